// Check for Updates on the window side: the fetch and comparison of
// ide/workbench/update_check.h, then "Newer version available!" (or, when
// the program is current, the same dialog as "You have the latest
// version"), its release notes whose addresses open on a click, "Choose a
// URL" when there are several, and "Update Now", which opens the local
// update page and closes the main window. Window thread only.
#pragma once

#include <wx/frame.h>

#include <string>

#include "ide/workbench/prompts.h"
#include "ide/workbench/startup.h"

namespace tv::ide::shell {

// Runs the whole check over `frame` (the main window, closed after "Update
// Now"); main_source: the main source's path, the update page's default
// folder.
void CheckForUpdates(wxFrame* frame, AppState& app, MessageBoxes& boxes, const std::string& main_source);

}  // namespace tv::ide::shell
