// The Settings dialog ("Settings", Tools > Change System Settings): every
// setting of the profile the user may change, read from the application's
// settings when it opens and written to them and the profile with OK
// (ide/workbench/settings_form.h). A change of "Disable Keyword Coloring"
// asks whether to restart now. Window thread only.
#pragma once

#include <wx/window.h>

#include "ide/workbench/prompts.h"
#include "ide/workbench/startup.h"

namespace tv::ide::shell {

// Runs the dialog. True when OK was pressed after a colouring change and the
// restart question was answered Yes: the caller then closes the main window,
// and a new tvdev starts when this one ends (app.restart_at_exit).
bool RunSettingsDialog(wxWindow* parent, AppState& app, MessageBoxes& boxes);

}  // namespace tv::ide::shell
