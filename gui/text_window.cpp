// Text windows (see text_window.h).
#include "gui/text_window.h"

#include <algorithm>

#include <vector>

#include <wx/display.h>

#include "gui/components.h"
#include "gui/console_view.h"
#include "gui/main_frame.h"
#include "gui/text_measure.h"
#include "runtime/text_window_requests.h"

namespace tv::gui {

namespace {
constexpr int kPaintDelayMs = 25;
constexpr int kListId = 1130;

long style_for(bool noclose) {
  long style = wxCAPTION | wxRESIZE_BORDER | wxMINIMIZE_BOX | wxMAXIMIZE_BOX;
  if (!noclose) style |= wxSYSTEM_MENU | wxCLOSE_BOX;
  return style;
}
}  // namespace

TextWindow::TextWindow(wxWindow* owner, const Params& params, const wxFont& console_font,
                       std::function<void(TextWindow*)> on_closed)
    : wxDialog(owner, wxID_ANY, params.title, wxDefaultPosition, wxDefaultSize, style_for(params.noclose)),
      on_closed_(std::move(on_closed)),
      paint_timer_(this),
      max_lines_(params.max_lines),
      noclose_(params.noclose) {
  list_ = new LineList(this, kListId, console_font, false);
  list_->on_user_scroll = [this] { list_->set_painting(true); };
  // The size in pixels: characters and lines in the console font's cell.
  const int width = std::max(1, params.width) * list_->char_width();
  const int height = std::max(1, params.height) * list_->line_height();
  SetClientSize(width, height);
  list_->SetSize(0, 0, width, height);
  const wxSize screen = wxGetDisplaySize();
  int top = params.top, left = params.left;
  if (top > screen.y) top = -1;
  if (left > screen.x) left = -1;
  if (top < 0 || left < 0) {
    top = (screen.y - height) / 2;
    left = (screen.x - width) / 2;
  }
  Move(left, top);
  Bind(wxEVT_CLOSE_WINDOW, &TextWindow::on_close, this);
  Bind(wxEVT_SIZE, &TextWindow::on_size, this);
  Bind(wxEVT_TIMER, &TextWindow::on_paint_timer, this);
  Show();
}

TextWindow::~TextWindow() { paint_timer_.Stop(); }

void TextWindow::write_text(const wxString& text, bool line_complete) {
  if (last_line_open_ && list_->count() > 0) {
    const wxString joined = list_->text(list_->count() - 1) + text;
    list_->remove_last();
    --line_count_;
    if (!line_widths_.empty()) line_widths_.pop_back();
    add_line(joined);
  } else {
    add_line(text);
  }
  last_line_open_ = !line_complete;
}

void TextWindow::add_line(const wxString& text) {
  const int width = fit_list_extent(*list_, text, &widest_);
  bool dropped = false;
  if (max_lines_ == -1 || line_count_ < max_lines_) {
    ++line_count_;
  } else {
    list_->remove_first();
    if (!line_widths_.empty()) line_widths_.pop_front();
    dropped = true;
  }
  line_widths_.push_back(width);
  paint_timer_.Stop();
  if (!bottom_scroll_pending_) list_->set_painting(false);
  list_->add_line(text);
  paint_timer_.StartOnce(kPaintDelayMs);
  if (dropped) {
    // Only a dropped line can narrow the widest: recompute from the widths kept.
    const int widest = line_widths_.empty() ? 0 : *std::max_element(line_widths_.begin(), line_widths_.end());
    if (widest != widest_) {
      widest_ = widest;
      list_->set_horizontal_extent(widest);
    }
  }
  scroll_pending_ = true;
}

void TextWindow::scroll_to_end_if_pending() {
  if (!scroll_pending_) return;
  scroll_pending_ = false;
  paint_timer_.Stop();
  bottom_scroll_pending_ = true;
  CallAfter([this] {
    list_->scroll(LineList::Scroll::kBottom);  // turns painting on
    list_->Refresh();
    bottom_scroll_pending_ = false;
  });
}

void TextWindow::on_paint_timer(wxTimerEvent&) {
  paint_timer_.Stop();
  if (!list_->painting()) list_->set_painting(true);  // repaints the whole list
  else list_->Refresh();
}

void TextWindow::on_size(wxSizeEvent& event) {
  if (list_ != nullptr) {
    list_->SetSize(GetClientSize());
    if (list_->horizontal_position() > 0) list_->Refresh();
  }
  event.Skip();
}

void TextWindow::close_by_program() {
  closing_by_program_ = true;
  Close(true);
}

void TextWindow::on_close(wxCloseEvent& event) {
  // A window without a close box is closed only by its program.
  if (noclose_ && !closing_by_program_ && event.CanVeto()) {
    event.Veto();
    return;
  }
  if (closed_) return;
  closed_ = true;
  paint_timer_.Stop();
  if (on_closed_) on_closed_(this);
  Destroy();
}

}  // namespace tv::gui

// ---- The frame's requests (7107 to 7110) ---------------------------------------------

namespace tv::gui {

namespace {

// One open text window and the program's variable that holds it.
struct TextWindowEntry {
  void** handle;       // the channel's handle variable
  TextWindow* window;
};
// The frame's list of text windows (the frame is the only one, window thread).
std::vector<TextWindowEntry>& text_windows() {
  static std::vector<TextWindowEntry> list;
  return list;
}

std::vector<TextWindowEntry>::iterator find_window(const void* window) {
  auto& list = text_windows();
  return std::find_if(list.begin(), list.end(), [window](const TextWindowEntry& e) { return e.window == window; });
}

// The frame keeps the keyboard: a text window shows output, the console takes input.
void frame_takes_focus(CTRVMainFrame& frame) {
  const wxWindow* focus = wxWindow::FindFocus();
  if (focus == nullptr || wxGetTopLevelParent(const_cast<wxWindow*>(focus)) != &frame) frame.SetFocus();
}

// A window its user closed: the entry goes and the program's handle reads 0.
void on_window_closed(TextWindow* window) {
  auto it = find_window(window);
  if (it == text_windows().end()) return;
  runtime::set_text_window_handle(it->handle, nullptr);
  text_windows().erase(it);
}

}  // namespace

uint32_t textwindow$open_request(CTRVMainFrame& frame, uint64_t wparam, uint64_t lparam) {
  auto* reply = reinterpret_cast<runtime::WindowReply*>(static_cast<uintptr_t>(wparam));
  const auto* request = reinterpret_cast<const runtime::TextWindowOpenRequest*>(static_cast<uintptr_t>(lparam));
  if (reply != nullptr) reply->result = 0;
  if (request == nullptr || request->window == nullptr) return 0;
  TextWindow::Params p;
  p.title = request->title != nullptr && request->title_length > 0
                ? wx_text(std::string_view(request->title, static_cast<size_t>(request->title_length)))
                : wxString();
  p.max_lines = request->max_lines;
  p.width = request->width;
  p.height = request->height;
  p.noclose = request->noclose != 0;
  p.top = request->top;
  p.left = request->left;
  const wxFont font = frame.view() != nullptr ? frame.view()->ConsoleFont() : wxFont(wxFontInfo(10).Family(wxFONTFAMILY_TELETYPE));
  auto* window = new TextWindow(&frame, p, font, on_window_closed);
  runtime::set_text_window_handle(request->window, window);
  text_windows().push_back({request->window, window});
  if (reply != nullptr) reply->result = 1;
  frame_takes_focus(frame);
  return 1;
}

uint32_t textwindow$write_request(CTRVMainFrame& frame, uint64_t wparam, uint64_t lparam) {
  auto* reply = reinterpret_cast<runtime::WindowReply*>(static_cast<uintptr_t>(wparam));
  const auto* request = reinterpret_cast<const runtime::TextWindowWriteRequest*>(static_cast<uintptr_t>(lparam));
  if (reply != nullptr) reply->result = 0;
  if (request == nullptr) return 0;
  // The handle is checked against the list before it is used: a window its
  // user closed is gone, and its old address must not be touched.
  auto it = find_window(request->window);
  if (it == text_windows().end() || !it->window->IsShown()) return 0;
  const std::string_view text = request->text != nullptr && request->length > 0
                                    ? std::string_view(request->text, static_cast<size_t>(request->length))
                                    : std::string_view();
  it->window->write_text(wx_text(text), request->line_complete != 0);
  if (reply != nullptr) reply->result = 1;
  frame_takes_focus(frame);
  return 1;
}

uint32_t textwindow$close_request(CTRVMainFrame&, uint64_t, uint64_t lparam) {
  auto it = find_window(reinterpret_cast<const void*>(static_cast<uintptr_t>(lparam)));
  if (it == text_windows().end()) return 0;
  TextWindow* window = it->window;
  text_windows().erase(it);
  window->close_by_program();
  return 0;
}

uint32_t textwindow$refresh_request(CTRVMainFrame&, uint64_t, uint64_t) {
  for (const TextWindowEntry& e : text_windows()) e.window->scroll_to_end_if_pending();
  return 0;
}

void textwindow$close_all(CTRVMainFrame&) {
  std::vector<TextWindowEntry> list;
  list.swap(text_windows());
  for (const TextWindowEntry& e : list) {
    runtime::set_text_window_handle(e.handle, nullptr);
    e.window->close_by_program();
  }
}

// The channel layer's device sends its requests through the bridge itself.
void textwindow$install_device() {}

}  // namespace tv::gui
