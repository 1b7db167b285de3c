// The console window's own controls: ColorStatusBar, the main frame's status
// bar painted pane by pane in chosen colours and fonts (StatusPaneInfo per
// pane: sunken, raised or no frame, a fill colour, a text colour, grey for
// a disabled pane, and a size grip unless the frame is maximised), and
// TransBmp, a bitmap drawn with the colour of its top-left pixel
// transparent (the menu columns' marks). Window thread only.
#pragma once

#include <memory>
#include <vector>

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/dc.h>
#include <wx/font.h>
#include <wx/statusbr.h>

namespace tv::gui {

// CStatusPaneInfo: how one pane is drawn.
struct StatusPaneInfo {
  wxColour background;          // the fill colour (with `fill`)
  wxColour text;                // the text colour of an enabled pane
  std::unique_ptr<wxFont> font; // none: the bar's default font
  bool fill = false;            // fill the pane with `background`
  bool transparent = true;      // text drawn without its own background
  bool vertical_scroll = false; // kept for the pane's owner; nothing turns scrolling on
  bool horizontal_scroll = false;
  int horizontal_offset = 0;
  int vertical_offset = 0;
  // Pane style bits.
  bool no_borders = false;
  bool pop_out = false;
  bool disabled = false;
};

class ColorStatusBar : public wxStatusBar {
 public:
  // The six panes of the main frame: message (0), font (1, "/"), debugger
  // (2, "DBG"), and the Caps Lock, Num Lock and Scroll Lock indicators.
  explicit ColorStatusBar(wxWindow* parent);
  // A bar of `widths.size()` panes (wxStatusBar's widths: negative
  // stretches) whose texts and colours its owner sets; no pane follows the
  // keyboard by itself.
  ColorStatusBar(wxWindow* parent, const std::vector<int>& widths);

  StatusPaneInfo& pane(size_t i) { return panes_[i]; }
  size_t pane_count() const { return panes_.size(); }
  // Draws the whole bar as it appears (the paint handler draws this into
  // an off-screen bitmap); maximised: the frame is maximised (no size grip).
  void draw(wxDC& dc, wxSize size, bool maximised);
  // The lock indicators follow the keyboard (on idle).
  void update_indicators();

 private:
  void init(const int* widths);
  void on_paint(wxPaintEvent& event);
  void draw_pane(wxDC& dc, size_t i, const wxRect& rect);

  std::vector<StatusPaneInfo> panes_;
  wxFont default_font_;
  bool copy_background_ = false;  // nothing sets it: panes start from the button face
};

// CTransBmp: the colour of the bitmap's top-left pixel is transparent when
// drawn transparently; the mask is made on the first such draw.
class TransBmp {
 public:
  explicit TransBmp(const wxBitmap& bitmap) : bitmap_(bitmap) {}
  int width() const { return bitmap_.GetWidth(); }
  int height() const { return bitmap_.GetHeight(); }
  void draw(wxDC& dc, int x, int y) const { dc.DrawBitmap(bitmap_, x, y, false); }
  void draw_transparent(wxDC& dc, int x, int y);
  // Remakes the mask from the current top-left pixel.
  void make_mask();
  bool has_mask() const { return bitmap_.GetMask() != nullptr; }

 private:
  wxBitmap bitmap_;
};

}  // namespace tv::gui
