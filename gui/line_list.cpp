// The owner-drawn line list (see line_list.h).
#include "gui/line_list.h"

#include <algorithm>

#include <wx/clipbrd.h>
#include <wx/dcclient.h>
#include <wx/menu.h>
#include <wx/settings.h>

#include "gui/text_measure.h"

namespace tv::gui {

namespace {
enum { kIdDeselectAll = wxID_HIGHEST + 643 };
const wxColour kWhite(255, 255, 255);
const wxColour kBlack(0, 0, 0);
const wxColour kRed(255, 0, 0);
wxColour inverted(const wxColour& c) { return wxColour(255 - c.Red(), 255 - c.Green(), 255 - c.Blue()); }
}  // namespace

LineList::LineList(wxWindow* parent, wxWindowID id, const wxFont& font, bool kinds_coloured)
    : wxScrolled<wxWindow>(parent, id, wxDefaultPosition, wxDefaultSize,
                           wxVSCROLL | wxHSCROLL | wxWANTS_CHARS | wxBORDER_SUNKEN),
      kinds_coloured_(kinds_coloured) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);  // every pixel is painted by on_paint
  SetBackgroundColour(kWhite);
  SetFont(font);
  {
    wxClientDC dc(this);
    dc.SetFont(font);
    const wxSize cell = char_cell(dc);
    char_width_ = std::max(1, cell.x);
    line_height_ = std::max(1, cell.y);
    average_width_ = static_cast<int>(dc.GetFontMetrics().averageWidth);
  }
  SetScrollRate(char_width_, line_height_);
  clipboard_sink = [](const wxString& text) {
    if (wxTheClipboard->Open()) {
      wxTheClipboard->SetData(new wxTextDataObject(text));
      wxTheClipboard->Close();
    }
  };
  Bind(wxEVT_PAINT, &LineList::on_paint, this);
  Bind(wxEVT_KEY_DOWN, &LineList::on_key, this);
  Bind(wxEVT_LEFT_DOWN, &LineList::on_left_down, this);
  Bind(wxEVT_MOTION, &LineList::on_motion, this);
  Bind(wxEVT_CONTEXT_MENU, &LineList::on_context_menu, this);
  Bind(wxEVT_MOUSEWHEEL, &LineList::on_wheel, this);
  Bind(wxEVT_SCROLLWIN_TOP, &LineList::on_scrollwin, this);
  Bind(wxEVT_SCROLLWIN_BOTTOM, &LineList::on_scrollwin, this);
  Bind(wxEVT_SCROLLWIN_LINEUP, &LineList::on_scrollwin, this);
  Bind(wxEVT_SCROLLWIN_LINEDOWN, &LineList::on_scrollwin, this);
  Bind(wxEVT_SCROLLWIN_PAGEUP, &LineList::on_scrollwin, this);
  Bind(wxEVT_SCROLLWIN_PAGEDOWN, &LineList::on_scrollwin, this);
  Bind(wxEVT_SCROLLWIN_THUMBTRACK, &LineList::on_scrollwin, this);
  Bind(wxEVT_SCROLLWIN_THUMBRELEASE, &LineList::on_scrollwin, this);
}

// ---- Lines ---------------------------------------------------------------------------

void LineList::add_line(const wxString& text, int32_t kind) {
  lines_.push_back({text, kind, false});
  update_virtual_size();
  if (painting_) refresh_line(lines_.size() - 1);
}

void LineList::remove_first() {
  if (lines_.empty()) return;
  if (lines_.front().selected) --selected_;
  lines_.pop_front();
  anchor_ = anchor_ > 0 ? anchor_ - 1 : 0;
  update_virtual_size();
  if (painting_) Refresh();  // every line moved up
}

void LineList::remove_last() {
  if (lines_.empty()) return;
  if (lines_.back().selected) --selected_;
  lines_.pop_back();
  update_virtual_size();
  if (painting_) refresh_line(lines_.size());
}

// ---- Geometry ------------------------------------------------------------------------

void LineList::set_horizontal_extent(int pixels) {
  if (pixels == extent_) return;
  extent_ = pixels;
  update_virtual_size();
  if (painting_) Refresh();
}

void LineList::update_virtual_size() {
  SetVirtualSize(extent_, static_cast<int>(lines_.size()) * line_height_);
}

size_t LineList::first_visible_line() const {
  int x = 0, y = 0;
  GetViewStart(&x, &y);
  return static_cast<size_t>(y);
}

int LineList::horizontal_position() const {
  int x = 0, y = 0;
  GetViewStart(&x, &y);
  return x * char_width_;
}

int LineList::lines_per_page() const { return std::max(1, GetClientSize().y / line_height_); }

void LineList::refresh_line(size_t line) {
  int x = 0, y = 0;
  CalcScrolledPosition(0, static_cast<int>(line) * line_height_, &x, &y);
  const wxSize client = GetClientSize();
  if (y + line_height_ <= 0 || y >= client.y) return;
  RefreshRect(wxRect(0, y, client.x, line_height_), false);
}

long LineList::line_at(int client_y) const {
  int x = 0, y = 0;
  CalcUnscrolledPosition(0, client_y, &x, &y);
  if (y < 0) return -1;
  const long line = y / line_height_;
  return line < static_cast<long>(lines_.size()) ? line : -1;
}

// ---- Painting ------------------------------------------------------------------------

void LineList::set_painting(bool on) {
  if (on == painting_) return;
  painting_ = on;
  if (on) Refresh();
}

void LineList::on_paint(wxPaintEvent&) {
  wxPaintDC dc(this);
  DoPrepareDC(dc);
  dc.SetFont(GetFont());
  const wxRect box = GetUpdateRegion().GetBox();
  int left = 0, top = 0;
  CalcUnscrolledPosition(box.x, box.y, &left, &top);
  const int width = std::max(box.width, extent_ - left);
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(kWhite));
  dc.DrawRectangle(left, top, width, box.height);
  if (lines_.empty()) return;
  const size_t first = static_cast<size_t>(std::max(0, top / line_height_));
  const size_t last = std::min(lines_.size() - 1, static_cast<size_t>((top + box.height) / line_height_));
  for (size_t i = first; i <= last && i < lines_.size(); ++i) {
    const Line& line = lines_[i];
    const wxColour text_colour = kinds_coloured_ && line.kind != 0 ? kRed : kBlack;
    const int y = static_cast<int>(i) * line_height_;
    if (line.selected) {
      // A selected line is shown inverted: text and background alike.
      dc.SetBrush(wxBrush(kBlack));
      dc.DrawRectangle(left, y, width, line_height_);
      dc.SetTextForeground(inverted(text_colour));
    } else {
      dc.SetTextForeground(text_colour);
    }
    dc.DrawText(line.text, 0, y);
  }
}

// ---- Selection and copy --------------------------------------------------------------

void LineList::select_range(size_t from, size_t to, bool add) {
  if (!add)
    for (Line& line : lines_) line.selected = false;
  if (from > to) std::swap(from, to);
  for (size_t i = from; i <= to && i < lines_.size(); ++i) lines_[i].selected = true;
  selected_ = static_cast<size_t>(std::count_if(lines_.begin(), lines_.end(), [](const Line& l) { return l.selected; }));
  Refresh();
}

void LineList::select_all() {
  if (!lines_.empty()) select_range(0, lines_.size() - 1, false);
}

void LineList::deselect_all() {
  for (Line& line : lines_) line.selected = false;
  selected_ = 0;
  Refresh();
}

void LineList::select_only(size_t line) {
  anchor_ = line;
  select_range(line, line, false);
}

wxString LineList::selected_text() const {
  wxString out;
  bool first = true;
  for (const Line& line : lines_) {
    if (!line.selected) continue;
    if (!first) out += "\r\n";
    out += line.text;
    first = false;
  }
  return out;
}

void LineList::copy_selection() {
  if (clipboard_sink) clipboard_sink(selected_text());
}

// ---- Scrolling -----------------------------------------------------------------------

void LineList::scroll(Scroll request) {
  if (on_user_scroll) on_user_scroll();
  int x = 0, y = 0;
  GetViewStart(&x, &y);
  const wxSize client = GetClientSize();
  const int max_y = std::max(0, static_cast<int>(lines_.size()) - client.y / line_height_);
  const int columns = (extent_ + char_width_ - 1) / char_width_;
  const int max_x = std::max(0, columns - client.x / char_width_);
  const int page = std::max(1, lines_per_page() - 1);  // the client height less one line
  switch (request) {
    case Scroll::kLineUp: y -= 1; break;
    case Scroll::kLineDown: y += 1; break;
    case Scroll::kLeft: x -= 1; break;
    case Scroll::kRight: x += 1; break;
    case Scroll::kPageUp: y -= page; break;
    case Scroll::kPageDown: y += page; break;
    case Scroll::kTop: y = 0; break;
    case Scroll::kBottom: y = max_y; break;
  }
  wxScrolled<wxWindow>::Scroll(std::clamp(x, 0, max_x), std::clamp(y, 0, max_y));
}

// ---- Input ---------------------------------------------------------------------------

void LineList::on_key(wxKeyEvent& event) {
  const bool ctrl = event.ControlDown();
  switch (event.GetKeyCode()) {
    case 'A':
      if (ctrl) return select_all();
      break;
    case 'C':
      if (ctrl) return copy_selection();
      break;
    case WXK_UP: return scroll(Scroll::kLineUp);
    case WXK_DOWN: return scroll(Scroll::kLineDown);
    case WXK_LEFT: return scroll(Scroll::kLeft);
    case WXK_RIGHT: return scroll(Scroll::kRight);
    case WXK_PAGEUP: return scroll(Scroll::kPageUp);
    case WXK_PAGEDOWN: return scroll(Scroll::kPageDown);
    case WXK_HOME:
      if (ctrl) return scroll(Scroll::kTop);
      break;
    case WXK_END:
      if (ctrl) return scroll(Scroll::kBottom);
      break;
    default: break;
  }
  event.Skip();
}

void LineList::on_left_down(wxMouseEvent& event) {
  SetFocus();
  const long line = line_at(event.GetY());
  drag_line_ = line;
  if (line < 0) return;
  const size_t at = static_cast<size_t>(line);
  if (event.ShiftDown()) {
    select_range(anchor_, at, event.ControlDown());
  } else if (event.ControlDown()) {
    lines_[at].selected = !lines_[at].selected;
    selected_ += lines_[at].selected ? 1 : static_cast<size_t>(-1);
    anchor_ = at;
    refresh_line(at);
  } else {
    select_only(at);
  }
}

void LineList::on_motion(wxMouseEvent& event) {
  if (!event.LeftIsDown() || lines_.empty()) return event.Skip();
  const long line = line_at(event.GetY());
  if (line < 0 || line == drag_line_) return;
  drag_line_ = line;
  select_range(anchor_, static_cast<size_t>(line), false);
}

void LineList::on_context_menu(wxContextMenuEvent&) {
  wxMenu menu;
  if (selected_ < lines_.size()) menu.Append(wxID_SELECTALL, "Select &All");
  if (selected_ > 0) {
    menu.Append(wxID_COPY, "&Copy");
    menu.Append(kIdDeselectAll, "Deselect All");
  }
  if (menu.GetMenuItemCount() == 0) return;
  switch (GetPopupMenuSelectionFromUser(menu)) {
    case wxID_SELECTALL: select_all(); break;
    case wxID_COPY: copy_selection(); break;
    case kIdDeselectAll: deselect_all(); break;
    default: break;
  }
}

void LineList::on_scrollwin(wxScrollWinEvent& event) {
  if (on_user_scroll) on_user_scroll();
  event.Skip();
}

void LineList::on_wheel(wxMouseEvent& event) {
  if (on_user_scroll) on_user_scroll();
  event.Skip();
}

}  // namespace tv::gui
