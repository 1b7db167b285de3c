// The structure editor's windows over ide/structure: "Setup Data Structures"
// (the "Open Structure" file dialog, then the modeless "Structure
// Definition" dialog), the modeless "Fields", "Field Definition",
// "Semantics" and "Delete field" dialogs, and the modal "Validation Rules",
// "Bad Def File", "Create Data File" and "Expand KDX File" dialogs. One
// structure editor is open at a time. Window thread only.
#pragma once

#include <wx/window.h>

#include "ide/workbench/prompts.h"
#include "ide/workbench/startup.h"

namespace tv::ide::shell {

// Command 32897: brings an open structure editor to the front, or asks for a
// structure file and opens the editor for it.
void SetupDataStructures(wxWindow* frame, AppState& app, MessageBoxes& boxes);

}  // namespace tv::ide::shell
