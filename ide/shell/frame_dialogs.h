// The frame's dialog, Help and launch commands: Change System Settings,
// Deployment Properties, About, Check for Updates, the help page, Launch
// TVDEV, Launch Tarvex 4GL, Command Prompt, Ordering Information and the
// home page, bound on the main frame by their command ids
// (ide/workbench/frame_commands.h), whichever menu or toolbar sends them.
// Window thread only.
#pragma once

#include <wx/window.h>

#include "ide/workbench/prompts.h"
#include "ide/workbench/startup.h"

namespace tv::ide::shell {

class CMainFrame;

// Binds the commands' handlers on `frame`.
void BindDialogCommands(CMainFrame* frame);

// The help page "tvdoc:tvdev.html", merged with the current source folder,
// opened with the desktop's opener ("Unable to open help file %s - error
// code %d" when it cannot be).
void OpenHelpPage(AppState& app, MessageBoxes& boxes);

}  // namespace tv::ide::shell
