// The coloured push button (see color_button.h).
#include "gui/color_button.h"

#include <wx/dcclient.h>
#include <wx/renderer.h>
#include <wx/settings.h>

namespace tv::gui {

ColorButton::ColorButton(wxWindow* parent, wxWindowID id, const wxString& label, const wxColour& text,
                         const wxColour& background, const wxColour& highlight)
    : wxControl(parent, id, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE | wxWANTS_CHARS) {
  SetLabel(label);
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  set_colours(text, background, highlight);
  Bind(wxEVT_PAINT, &ColorButton::on_paint, this);
  Bind(wxEVT_LEFT_DOWN, &ColorButton::on_left_down, this);
  Bind(wxEVT_LEFT_UP, &ColorButton::on_left_up, this);
  Bind(wxEVT_KEY_DOWN, &ColorButton::on_key, this);
  Bind(wxEVT_MOUSE_CAPTURE_LOST, &ColorButton::on_capture_lost, this);
  Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) { Refresh(); e.Skip(); });
  Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) { Refresh(); e.Skip(); });
}

void ColorButton::set_colours(const wxColour& text, const wxColour& background, const wxColour& highlight) {
  text_ = text;
  background_ = background;
  highlight_ = highlight.IsOk() ? highlight : text;
  Refresh();
}

wxColour ColorButton::label_colour() const {
  if (!IsEnabled()) return wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT);
  if (pressed_ || HasFocus()) return highlight_;
  return text_;
}

wxSize ColorButton::DoGetBestSize() const {
  const wxSize t = GetTextExtent(GetLabel());
  return wxSize(t.x + 2, t.y + 2);
}

void ColorButton::on_paint(wxPaintEvent&) {
  wxPaintDC dc(this);
  const wxRect all(GetClientSize());
  wxRendererNative::Get().DrawPushButton(this, dc, all, pressed_ ? static_cast<int>(wxCONTROL_PRESSED) : 0);
  // The inside, within the frame's edges, in the background colour.
  const wxRect inside = wxRect(all).Deflate(2);
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(background_));
  dc.DrawRectangle(inside);
  dc.SetFont(GetFont());
  dc.SetTextForeground(label_colour());
  dc.SetTextBackground(background_);
  dc.SetBackgroundMode(wxBRUSHSTYLE_SOLID);
  dc.DrawLabel(GetLabel(), inside, wxALIGN_CENTRE);
}

void ColorButton::click() {
  wxCommandEvent event(wxEVT_BUTTON, GetId());
  event.SetEventObject(this);
  ProcessWindowEvent(event);
}

void ColorButton::on_left_down(wxMouseEvent&) {
  if (!IsEnabled()) return;
  SetFocus();
  pressed_ = true;
  if (!HasCapture()) CaptureMouse();
  Refresh();
}

void ColorButton::on_left_up(wxMouseEvent& event) {
  if (!pressed_) return;
  pressed_ = false;
  if (HasCapture()) ReleaseMouse();
  Refresh();
  if (wxRect(GetClientSize()).Contains(event.GetPosition())) click();
}

void ColorButton::on_capture_lost(wxMouseCaptureLostEvent&) {
  pressed_ = false;
  Refresh();
}

void ColorButton::on_key(wxKeyEvent& event) {
  switch (event.GetKeyCode()) {
    case WXK_SPACE:
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER: click(); return;
    default: event.Skip();
  }
}

}  // namespace tv::gui
