// The definition window: a modeless, scrollable window that shows a
// routine's, built-in's or statement's documentation in titled sections
// (titles red, lines blue, "main$" lines green, on RGB(240, 240, 255)). At
// most one per main frame: a new definition replaces it. Window thread
// only.
#pragma once

#include <wx/frame.h>

#include "ide/sourcetools/definition.h"

namespace tv::ide::shell {

class CMainFrame;

// ShowDefinitionWindow: replaces the frame's definition window by one for
// `layout`, placed at the main window's lower right; the focus stays with
// the main window.
void ShowDefinitionWindow(CMainFrame* frame, const DefinitionLayout& layout);

}  // namespace tv::ide::shell
