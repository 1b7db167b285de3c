// BalloonHelp: the speech-balloon popup in which the main frame shows error
// and information messages beside the console: a rounded body with a
// triangular tail pointing at an anchor point, an icon, an optional title, a
// close button and word-wrapped content (wrapped at half the work area's
// width). It hides itself after its timeout, when its close button is
// clicked, or when the frame asks (7105), and then tells the frame (7045) so
// the next queued message can be shown; a hidden balloon is refilled and
// shown again. Right-clicking offers "&Copy" of the content. The placement
// and shape are computed by balloon_shape, a pure function. Window thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <wx/bitmap.h>
#include <wx/font.h>
#include <wx/gdicmn.h>
#include <wx/popupwin.h>
#include <wx/timer.h>

namespace tv::gui {

// ---- Geometry ----------------------------------------------------------------------

// GetAnchorQuadrant: bit 0 when the anchor lies left of the work area's
// horizontal middle, bit 1 when it lies at or below its vertical middle.
int anchor_quadrant(wxPoint anchor, const wxRect& work_area);

// Where the balloon goes for a client area of `client` (W by H): the window
// (screen coordinates, W + 16 by H + 36), the tail's three points (window
// coordinates; tail[1] is the tip) and the rounded body.
struct BalloonShape {
  int quadrant = 0;
  wxRect window;
  wxPoint tail[3];
  wxRect body;
  // The client area inside the window (8 in from every side, 20 more off the tail's side).
  wxRect client;
};
BalloonShape balloon_shape(wxPoint anchor, const wxRect& work_area, wxSize client);

// The content's lines wrapped at `limit` pixels by `measure` (words at blanks;
// a word wider than the limit stands alone); line feeds break lines.
std::vector<wxString> wrap_words(const wxString& text, int limit, const std::function<int(const wxString&)>& measure);

// ---- The balloon -------------------------------------------------------------------

class BalloonHelp : public wxPopupWindow {
 public:
  enum : uint32_t {
    kOptionDeleteSelf = 0x200,
    kOptionCloseButton = 0x400,
    kOptionTopmost = 0x1000,
    kOptionNoFadeIn = 0x4000,
    kOptionNoFadeOut = 0x8000,
  };
  enum class Icon { kNone, kError, kInformation };
  enum class ButtonState { kFlat, kHot, kPushed };
  static constexpr int kDefaultTimeoutMs = 4000;

  explicit BalloonHelp(wxWindow* owner);
  ~BalloonHelp() override;

  // CBalloonHelp::Create: fills the balloon and shows it at the anchor
  // (screen coordinates). A timeout of 0 means 4000 ms. A missing font is
  // the toolkit's default GUI font.
  bool create(const wxString& title, const wxString& content, wxPoint anchor, Icon icon, int timeout_ms,
              const wxColour& background, const wxFont* content_font);
  void show_balloon();             // shows without taking the focus; starts the timer
  void hide_balloon(bool notify);  // hides; with notify, on_done runs (7045)
  void reshow(int timeout_ms);     // 0 means 4000 ms; placed again and shown
  void close_balloon();            // WM_CLOSE: hidden without notify, then destroyed
  void position_window(bool redraw);
  void copy_content();             // the content to the clipboard sink (the "&Copy" entry)

  // Setters; the relayout ones place the window again when it is shown.
  void set_title(const wxString& title);
  void set_content(const wxString& content) { content_ = content; }
  void set_timeout(int timeout_ms);  // 0 stops the timer: the balloon stays until closed
  void set_anchor(wxPoint anchor) { anchor_ = anchor; }
  void set_icon(Icon icon);
  bool set_background(const wxColour& colour);  // true when it changed
  void set_foreground(const wxColour& colour) { text_colour_ = colour; }
  void set_content_font(const wxFont& font);

  // Queries.
  wxSize client_size_needed();  // CBalloonHelp::GetClientSize
  const BalloonShape& shape() const { return shape_; }
  const wxString& content() const { return content_; }
  wxPoint anchor() const { return anchor_; }
  Icon icon() const { return icon_; }
  int timeout() const { return timeout_ms_; }
  uint32_t options() const { return options_; }
  const wxColour& background() const { return background_; }
  bool timer_running() const { return timer_.IsRunning(); }
  wxRect close_button_rect() const;  // window coordinates
  ButtonState button_state() const { return button_state_; }

  std::function<void()> on_done;     // hidden with notify
  std::function<void()> on_timeout;  // the timer ended the balloon (before on_done)
  std::function<void(const wxString&)> clipboard_sink;

 private:
  wxSize header_size(wxDC& dc, bool draw, const wxRect& area);
  wxSize content_size(wxDC& dc, bool draw, const wxRect& area);
  wxRect work_area() const;
  void on_paint(wxPaintEvent& event);
  void on_left_down(wxMouseEvent& event);
  void on_left_up(wxMouseEvent& event);
  void on_motion(wxMouseEvent& event);
  void on_right_down(wxMouseEvent& event);
  void on_timer(wxTimerEvent& event);
  void on_capture_lost(wxMouseCaptureLostEvent& event);
  void set_button_state(ButtonState state);

  uint32_t options_ = 0;
  int timeout_ms_ = 0;
  wxTimer timer_;
  wxString title_;
  wxString content_;
  wxPoint anchor_;
  Icon icon_ = Icon::kNone;
  wxBitmap icon_bitmap_;
  wxFont title_font_;
  wxFont content_font_;
  wxColour background_;
  wxColour text_colour_;
  BalloonShape shape_;
  ButtonState button_state_ = ButtonState::kFlat;
  bool button_pressed_ = false;
};

}  // namespace tv::gui
