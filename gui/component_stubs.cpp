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


}  // namespace tv::gui
