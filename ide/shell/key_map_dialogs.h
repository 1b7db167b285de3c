// The key-map dialogs in windows: "Choose a key" (the "Keystroke Function
// Mappings" command) with a button per key laid out as on a PC keyboard and
// the Gold, Control, Shift and Alt boxes, "Map this key" and "Type a key".
// "Specify File Open Instructions" is the settings dialog's. Their rules are
// ide/editor/key_map_dialogs.h. Window thread only.
#pragma once

#include <wx/window.h>

#include <map>
#include <optional>
#include <string>

namespace tv::ide::shell {

class CMainFrame;

// "Specify File Open Instructions" over `parent`, showing `current`: "Apply"
// answers the text shown (for "on open do"), Cancel nullopt.
std::optional<std::string> SpecifyFileOpenInstructions(wxWindow* parent, const std::string& current,
                                                       const std::map<std::string, std::string>& macros);

// Shows "Choose a key" over `frame`; "Save and Exit" puts the working list
// in the application's key map and saves [keymap] of the user tools file.
void ShowKeyMappingsDialog(CMainFrame* frame);

}  // namespace tv::ide::shell
