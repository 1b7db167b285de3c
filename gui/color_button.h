// ColorButton: a push button drawn in chosen colours: its frame (pressed
// while held), its inside in the background colour, and its label centred
// in the text colour, the highlight text colour while pressed or focused,
// and the system's grey text colour when disabled. A click, Space or Enter
// sends the ordinary button event. Used by the request button and the menus.
// Window thread only.
#pragma once

#include <wx/colour.h>
#include <wx/control.h>
#include <wx/font.h>

namespace tv::gui {

class ColorButton : public wxControl {
 public:
  // highlight: the label's colour while pressed or focused; an invalid
  // colour means the text colour.
  ColorButton(wxWindow* parent, wxWindowID id, const wxString& label, const wxColour& text,
              const wxColour& background, const wxColour& highlight = wxColour());

  void set_colours(const wxColour& text, const wxColour& background, const wxColour& highlight = wxColour());
  bool pressed() const { return pressed_; }
  // The colour the label is drawn in now (disabled, pressed or focused, or plain).
  wxColour label_colour() const;
  const wxColour& background() const { return background_; }
  // Sends the button event as a click does.
  void click();

 protected:
  wxSize DoGetBestSize() const override;

 private:
  void on_paint(wxPaintEvent& event);
  void on_left_down(wxMouseEvent& event);
  void on_left_up(wxMouseEvent& event);
  void on_key(wxKeyEvent& event);
  void on_capture_lost(wxMouseCaptureLostEvent& event);

  wxColour text_, background_, highlight_;
  bool pressed_ = false;
};

}  // namespace tv::gui
