// The platform's own dialogs that the console's windows open: the colour
// chooser, the font dialog, a message box, the list of installed font
// families, and the print and page set-up dialogs. They stand behind this interface so that tests can answer them;
// the toolkit's are used unless a test puts its own in place. Window thread.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include <wx/cmndata.h>
#include <wx/colour.h>
#include <wx/print.h>
#include <wx/string.h>
#include <wx/window.h>

namespace tv::gui {

// The about box's texts: the product, its version and build, the legal
// notice and the support line.
struct AboutTexts {
  wxString product, version, build, legal, support;
};

class NativeDialogs {
 public:
  virtual ~NativeDialogs() = default;
  // The colour chooser, fully open, any colour, starting at `initial`; none when cancelled.
  virtual std::optional<wxColour> choose_colour(wxWindow* parent, const wxColour& initial) = 0;
  // The font dialog for screen fonts from a face and a point size; the chosen
  // face and point size, none when cancelled.
  virtual std::optional<std::pair<wxString, int>> choose_font(wxWindow* parent, const wxString& face, int points) = 0;
  // A message box with an OK button.
  virtual void message_box(wxWindow* parent, const wxString& text) = 0;
  // The about box (modal).
  virtual void about_box(wxWindow* parent, const AboutTexts& texts) = 0;
  // The names of the installed font families.
  virtual std::vector<wxString> font_families() = 0;
  // Prints `printout` with the settings in `data`: with `prompt` the print
  // dialog asks for the printer first (on GTK the dialog and the print run are
  // one operation), without it the printer last chosen is used. The chosen
  // settings are kept in `data`. True when the job was printed; false when
  // the user cancelled or printing failed.
  virtual bool print(wxWindow* parent, wxPrintout& printout, wxPrintDialogData& data, bool prompt) = 0;
  // The page set-up dialog (paper, orientation, margins) over `data`; true
  // when the user accepted it (`data` then holds the choice).
  virtual bool page_setup(wxWindow* parent, wxPageSetupDialogData& data) = 0;
};

// The dialogs in use: the toolkit's, or the ones set_native_dialogs put in place.
NativeDialogs& native_dialogs();
// Puts `dialogs` in place (null: the toolkit's again). REQUIRES: it outlives its use.
void set_native_dialogs(NativeDialogs* dialogs);

}  // namespace tv::gui
