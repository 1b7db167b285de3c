// Plain forms of the frame's components (components.h) until each has its
// own file: no text windows, no balloons, no history, no request button.
#include <wx/dcclient.h>
#include <wx/dcscreen.h>
#include <wx/font.h>
#include <wx/statusbr.h>

#include "gui/components.h"
#include "gui/main_frame.h"

namespace tv::gui {





void options$run_dialog(CTRVMainFrame&) {}
bool colors$run_dialog(CTRVMainFrame&) { return false; }

wxStatusBar* status_bar$create(CTRVMainFrame&) { return nullptr; }
void status_bar$set_message(CTRVMainFrame& frame, std::string_view text, uint32_t) {
  if (wxStatusBar* bar = frame.GetStatusBar()) bar->SetStatusText(wxString::FromUTF8(text.data(), text.size()), 0);
}

int text$width(const wxFont& font, std::string_view text) {
  wxScreenDC dc;
  dc.SetFont(font);
  return dc.GetTextExtent(wxString::From8BitData(text.data(), text.size())).GetWidth();
}

}  // namespace tv::gui
