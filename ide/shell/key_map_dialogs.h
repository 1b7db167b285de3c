// The key-map dialogs in windows: "Choose a key" (the "Keystroke Function
// Mappings" command) with a button per key laid out as on a PC keyboard and
// the Gold, Control, Shift and Alt boxes, "Map this key" and "Type a key".
// Their rules are ide/editor/key_map_dialogs.h. Window thread only.
#pragma once

namespace tv::ide::shell {

class CMainFrame;

// Shows "Choose a key" over `frame`; "Save and Exit" puts the working list
// in the application's key map and saves [keymap] of the user tools file.
void ShowKeyMappingsDialog(CMainFrame* frame);

}  // namespace tv::ide::shell
