// The status bar with coloured panes and the transparent bitmap (see
// own_controls.h), and the frame's status-bar functions of components.h.
#include "gui/own_controls.h"

#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/settings.h>
#include <wx/utils.h>

#include "gui/components.h"
#include "gui/main_frame.h"
#include "gui/text_measure.h"

namespace tv::gui {

namespace {
wxColour colour_of(uint32_t bgr) { return wxColour(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }
const wxColour kDisabledText(128, 128, 128);
}  // namespace

// ---- ColorStatusBar -------------------------------------------------------------------

ColorStatusBar::ColorStatusBar(wxWindow* parent)
    : wxStatusBar(parent, wxID_ANY, wxSTB_DEFAULT_STYLE), panes_(6) {
  static const int kWidths[6] = {-2, -1, 50, 40, 40, 40};
  init(kWidths);
  SetStatusText("/", 1);
  Bind(wxEVT_IDLE, [this](wxIdleEvent& e) {
    update_indicators();
    e.Skip();
  });
}

ColorStatusBar::ColorStatusBar(wxWindow* parent, const std::vector<int>& widths)
    : wxStatusBar(parent, wxID_ANY, wxSTB_DEFAULT_STYLE), panes_(widths.size()) {
  init(widths.data());
}

void ColorStatusBar::init(const int* widths) {
  SetFieldsCount(static_cast<int>(panes_.size()), widths);
  default_font_ = wxFont(wxFontInfo(8).Family(wxFONTFAMILY_SWISS));
  for (StatusPaneInfo& p : panes_) {
    p.background = wxSystemSettings::GetColour(wxSYS_COLOUR_MENU);
    p.text = wxSystemSettings::GetColour(wxSYS_COLOUR_MENUTEXT);
  }
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &ColorStatusBar::on_paint, this);
}

void ColorStatusBar::update_indicators() {
  static const struct {
    wxKeyCode key;
    const char* text;
  } kLocks[3] = {{WXK_CAPITAL, "CAP"}, {WXK_NUMLOCK, "NUM"}, {WXK_SCROLL, "SCRL"}};
  for (int i = 0; i < 3; ++i) {
    const wxString want = wxGetKeyState(kLocks[i].key) ? kLocks[i].text : "";
    if (GetStatusText(3 + i) != want) SetStatusText(want, 3 + i);
  }
}

void ColorStatusBar::on_paint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  const wxWindow* top = wxGetTopLevelParent(this);
  const auto* frame = dynamic_cast<const wxFrame*>(top);
  draw(dc, GetClientSize(), frame != nullptr && frame->IsMaximized());
}

void ColorStatusBar::draw(wxDC& dc, wxSize size, bool maximised) {
  const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
  const wxColour shadow = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW);
  const wxColour highlight = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNHIGHLIGHT);
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(face));
  dc.DrawRectangle(0, 0, size.x, size.y);
  const size_t n = std::min(panes_.size(), static_cast<size_t>(GetFieldsCount()));
  for (size_t i = 0; i < n; ++i) {
    wxRect r;
    if (!GetFieldRect(static_cast<int>(i), r)) continue;
    const StatusPaneInfo& p = panes_[i];
    const bool raised = p.no_borders && p.pop_out;
    const bool framed = !p.no_borders || raised;
    if (framed) {
      r.height -= 1;
      const wxColour top_left = raised ? highlight : shadow;
      const wxColour bottom_right = raised ? shadow : *wxWHITE;
      dc.SetPen(wxPen(top_left));
      dc.DrawLine(r.x, r.y, r.x, r.GetBottom() + 1);
      dc.DrawLine(r.x, r.y, r.GetRight() + 1, r.y);
      dc.SetPen(wxPen(bottom_right));
      dc.DrawLine(r.x, r.GetBottom(), r.GetRight() + 1, r.GetBottom());
      dc.DrawLine(r.GetRight(), r.y, r.GetRight(), r.GetBottom() + 1);
    }
    draw_pane(dc, i, r.Deflate(1));
  }
  if (!maximised) {
    // The size grip: diagonal lines in the bottom-right corner.
    const int right = size.x - 1, bottom = size.y - 1;
    dc.SetPen(wxPen(highlight));
    for (int k : {15, 11, 7, 3}) dc.DrawLine(right - k, bottom, right + 1, bottom - k - 1);
    dc.SetPen(wxPen(shadow));
    for (int k : {14, 10, 6, 2, 13, 9, 5, 1}) dc.DrawLine(right - k, bottom, right + 1, bottom - k - 1);
  }
}

void ColorStatusBar::draw_pane(wxDC& dc, size_t i, const wxRect& rect) {
  if (rect.width <= 0 || rect.height <= 0) return;
  const StatusPaneInfo& p = panes_[i];
  wxBitmap bitmap(rect.width, rect.height);
  wxMemoryDC pane(bitmap);
  pane.SetPen(*wxTRANSPARENT_PEN);
  pane.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
  pane.DrawRectangle(0, 0, rect.width, rect.height);
  if (p.fill) {
    pane.SetBrush(wxBrush(p.background));
    pane.DrawRectangle(0, 0, rect.width, rect.height);
  }
  pane.SetFont(p.font != nullptr ? *p.font : default_font_);
  pane.SetBackgroundMode(p.transparent ? wxBRUSHSTYLE_TRANSPARENT : wxBRUSHSTYLE_SOLID);
  pane.SetTextBackground(p.background);
  pane.SetTextForeground(p.disabled ? kDisabledText : p.text);
  pane.DrawText(GetStatusText(static_cast<int>(i)), 0, 0);
  pane.SelectObject(wxNullBitmap);
  dc.DrawBitmap(bitmap, rect.x, rect.y, false);
}

// ---- TransBmp ----------------------------------------------------------------------------

void TransBmp::make_mask() {
  if (!bitmap_.IsOk()) return;
  const wxImage image = bitmap_.ConvertToImage();
  const wxColour corner(image.GetRed(0, 0), image.GetGreen(0, 0), image.GetBlue(0, 0));
  bitmap_.SetMask(new wxMask(bitmap_, corner));
}

void TransBmp::draw_transparent(wxDC& dc, int x, int y) {
  if (!has_mask()) make_mask();
  dc.DrawBitmap(bitmap_, x, y, true);
}

// ---- The frame's status bar ---------------------------------------------------------

wxStatusBar* status_bar$create(CTRVMainFrame& frame) { return new ColorStatusBar(&frame); }

void status_bar$set_message(CTRVMainFrame& frame, std::string_view text, uint32_t colour) {
  wxStatusBar* bar = frame.GetStatusBar();
  if (bar == nullptr) return;
  if (auto* coloured = dynamic_cast<ColorStatusBar*>(bar)) coloured->pane(0).text = colour_of(colour);
  bar->SetStatusText(wx_text(text), 0);
  bar->Refresh();
}

int text$width(const wxFont& font, std::string_view text) {
  wxBitmap scratch(1, 1);
  wxMemoryDC dc(scratch);
  dc.SetFont(font);
  return dc.GetTextExtent(wx_text(text)).GetWidth();
}

}  // namespace tv::gui
