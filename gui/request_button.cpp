// The request button (see request_button.h) and the frame's requests 7026,
// 7027, 7028 and 7070.
#include "gui/request_button.h"

#include <cmath>

#include <wx/display.h>
#include <wx/weakref.h>

#include "channels/console_channel.h"
#include "channels/sarray.h"
#include "gui/color_button.h"
#include "gui/components.h"
#include "gui/console_view.h"
#include "gui/main_frame.h"
#include "gui/shell_requests.h"
#include "gui/text_measure.h"
#include "runtime/window_requests.h"

namespace tv::gui {

namespace {

constexpr int kButtonId = 1;

wxWeakRef<RequestButton>& current() {
  static wxWeakRef<RequestButton> button;
  return button;
}

wxColour colour_of(uint32_t bgr) { return wxColour(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

// The dialog frame around the button: one pixel of border each side here.
constexpr int kFrame = 1;

wxFont request_font(const CTRVMainFrame& frame, int point_size) {
  wxFont font(wxFontInfo(point_size).FaceName(frame.requestButtonFontName));
  if (!font.IsOk()) font = wxFont(wxFontInfo(point_size));
  return font;
}

}  // namespace

wxPoint request_button_origin(int col, int row, wxSize cell, const wxRect& view, bool minimised, wxSize window,
                              wxSize screen) {
  if (col < 1) col = 1;
  if (row < 1) row = 1;
  if (minimised) return wxPoint((screen.x - window.x) / 2, (screen.y - window.y) / 2);
  int x = view.x + (col - 1) * cell.x;
  int y = view.y + (row - 1) * cell.y;
  if (y > view.GetBottom()) y = view.GetBottom() + 1 - cell.y;
  if (x > view.GetRight()) x = view.GetRight() + 1 - cell.x;
  return wxPoint(x, y);
}

RequestButton::RequestButton(CTRVMainFrame& frame, const std::string& label, int col, int row)
    : wxPopupWindow(&frame, wxBORDER_RAISED),
      frame_(frame),
      col_(col < 1 ? 1 : col),
      row_(row < 1 ? 1 : row),
      base_point_size_(frame$point_size() > 0 ? frame$point_size() : 10) {
  const uint32_t* colours = channels::color_table();
  font_ = request_font(frame, frame.statusPointSize > 0 ? frame.statusPointSize : 12);
  base_font_height_ = font_.GetPixelSize().y > 0 ? font_.GetPixelSize().y : GetCharHeight();
  button_ = new ColorButton(this, kButtonId, " " + wx_text(label) + " ", colour_of(colours[13]), colour_of(colours[15]),
                            colour_of(colours[13]));
  button_->SetFont(font_);
  button_->Bind(wxEVT_BUTTON, &RequestButton::on_click, this);
  place();
}

RequestButton::~RequestButton() = default;

void RequestButton::place() {
  frame_rect_ = frame_.GetScreenRect();
  const wxSize text = button_->GetTextExtent(button_->GetLabel());
  const wxSize size(text.x + 2, text.y + 2);
  button_->SetSize(kFrame + 1, kFrame + 1, size.x, size.y);
  const wxSize window(size.x + 2 * kFrame + 4, size.y + 2 * kFrame + 4);
  SetClientSize(window);
  const CTRVView* view = frame_.view();
  wxSize cell(8, 16);
  wxRect on_screen(frame_.GetScreenPosition(), frame_.GetClientSize());
  if (view != nullptr) {
    cell = wxSize(view->CellWidth(), view->RowHeight());
    on_screen = wxRect(view->GetScreenPosition(), view->GetClientSize());
  }
  Move(request_button_origin(col_, row_, cell, on_screen, frame_.IsIconized(), GetSize(), wxGetDisplaySize()));
}

void RequestButton::follow_frame() {
  const wxRect now = frame_.GetScreenRect();
  const wxPoint moved = now.GetPosition() - frame_rect_.GetPosition();
  frame_rect_ = now;
  Move(GetPosition() + moved);
  frame_.SetFocus();
}

void RequestButton::rescale(int point_size) {
  // The font's height follows the point size, rounded half up.
  const double height = static_cast<double>(base_font_height_) * point_size / base_point_size_;
  const int pixels = static_cast<int>(std::floor(height + 0.5));
  wxFont font = font_;
  font.SetPixelSize(wxSize(0, pixels > 0 ? pixels : 1));
  font_ = font;
  button_->SetFont(font_);
  place();
  frame_.SetFocus();
}

void RequestButton::on_click(wxCommandEvent&) {
  // The same as pressing Enter: a carriage return behind what is typed.
  channels::typeahead$append("\r");
  CTRVMainFrame& frame = frame_;
  current() = nullptr;
  Destroy();
  CTRVMainFrame::reply();
  frame.SetFocus();
}

// ---- The frame's requests ------------------------------------------------------------

uint32_t request_button$request(CTRVMainFrame& frame, uint64_t wparam, uint64_t lparam) {
  const auto* record = reinterpret_cast<const runtime::RequestButtonText*>(static_cast<uintptr_t>(lparam));
  const std::string text = record != nullptr && record->text != nullptr && record->length > 0
                               ? std::string(record->text, static_cast<size_t>(record->length))
                               : std::string();
  const int col = static_cast<int>(wparam & 0xFFFF);
  const int row = static_cast<int>((wparam >> 16) & 0xFFFF);
  if (RequestButton* old = current().get()) old->Destroy();
  frame.ShowForRequest();
  auto* button = new RequestButton(frame, text, col, row);
  current() = button;
  button->Show();
  frame.SetFocus();
  return 0;  // the reply comes with the click or with 7026
}

uint32_t request_button$answered(CTRVMainFrame&, uint64_t, uint64_t) {
  if (RequestButton* b = current().get()) b->Destroy();
  current() = nullptr;
  CTRVMainFrame::reply();
  return 0;
}

bool request_button$up(const CTRVMainFrame&) { return current().get() != nullptr; }

void request_button$cancel(CTRVMainFrame& frame) {
  if (current().get() != nullptr) (void)request_button$answered(frame, 0, 0);
}

void request_button$follow_frame(CTRVMainFrame&) {
  if (RequestButton* b = current().get()) b->follow_frame();
}

void request_button$rescale(CTRVMainFrame&) {
  if (RequestButton* b = current().get()) b->rescale(frame$point_size());
}

RequestButton* request_button$current() { return current().get(); }

}  // namespace tv::gui
