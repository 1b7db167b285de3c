// The start-up dialog, "TVDEV Startup": the welcome text, "Yes" (open the
// help), "No", and "Don't show me this dialog again". Start-up shows it last,
// outside edit mode, while [settings] "startup help" reads "yes". Window
// thread only.
#pragma once

#include <wx/window.h>

#include <functional>

#include "ide/workbench/startup.h"

namespace tv::ide::shell {

// Shows the dialog when startup_dialog_wanted(app); either button stores the
// check box (remember_startup_choice); "Yes" then calls open_help.
void ShowStartupDialogIfWanted(wxWindow* parent, AppState& app, const std::function<void()>& open_help);

}  // namespace tv::ide::shell
