// "Maintain User Abbreviations" and "Maintain User Expansions": the user's
// own tables in their tools files, edited in a two-column list with Add,
// Change and Delete (the rows and their rules: ide/sourcetools/subst_map.h).
// Opened from the Settings dialog's "Abbreviations..." and
// "Expansions..." buttons. Window thread only.
#pragma once

#include <wx/window.h>

#include "ide/workbench/prompts.h"
#include "ide/workbench/startup.h"

namespace tv::ide::shell {

void ShowMaintainAbbreviations(wxWindow* parent, AppState& app, MessageBoxes& boxes);
void ShowMaintainExpansions(wxWindow* parent, AppState& app, MessageBoxes& boxes);

}  // namespace tv::ide::shell
