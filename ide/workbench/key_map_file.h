// The key map and the stored macros in their files: section [keymap] of the
// user tools file and section [macros] of the profile (each a settings file,
// common/settings_file.h, read and replaced a section at a time). The
// application calls these at start-up and when "Choose a key" or "Get Macro
// Key" stores a change. Window thread only (questions go through
// MessageBoxes).
#pragma once

#include <cerrno>
#include <map>
#include <string>

#include "ide/editor/key_map.h"
#include "ide/workbench/prompts.h"

namespace tv::ide {

// The largest section the key map and macros are read from and the key map
// written into: its lines, each with a terminating byte, and one more byte.
inline constexpr size_t kKeyMapSectionLimit = 32767;

// The texts, exactly.
inline constexpr const char* kFewKeyMapEntriesQuestion =
    "There are only %d entries in the key map! Should I use the defaults instead?";
inline constexpr const char* kKeyMapTooLargeText = "key map is too large for ini file! terminating";

// SaveKeyMap's answer when the section would not fit: nothing was written.
inline constexpr int kKeyMapTooLarge = EFBIG;

// LoadKeyMap: `map` becomes the entries of [keymap] of `tools_path` in file
// order (lines whose key begins with "!" or "//" are comments; reading stops
// at the first line past kKeyMapSectionLimit). With 1 to 10 entries the
// question kFewKeyMapEntriesQuestion is asked (Yes/No); Yes, or no entry at
// all, gives the default map, which is saved at once. 0, or the errno or
// kKeyMapTooLarge of that save (the map is loaded in every case).
int LoadKeyMap(const std::string& tools_path, MessageBoxes& boxes, KeyMap* map);
// SaveKeyMap: replaces [keymap] of `tools_path` by one line per entry in
// order (FormatKeyName, "=", FormatKeyMapValue). When the lines would not fit
// in kKeyMapSectionLimit, shows kKeyMapTooLargeText, writes nothing (the old
// section stays) and answers kKeyMapTooLarge; else 0 or the write's errno.
int SaveKeyMap(const std::string& tools_path, MessageBoxes& boxes, const KeyMap& map);

// The stored macros by name ("0" to "9" from "Get Macro Key"; other names
// read from the profile are kept), each in memory form (macro_keys.h).
using MacroMap = std::map<std::string, std::string>;

// LoadMacros: the lines of [macros] of `profile_path` (up to
// kKeyMapSectionLimit), each name and DecodeMacroKeys of its value; a later
// line of the same name replaces an earlier one. A missing file or section
// leaves `macros` empty.
void LoadMacros(const std::string& profile_path, MacroMap* macros);
// SaveMacros: every stored macro written as name=EncodeMacroKeys into
// [macros] (names not stored are left as they are), in one replacement of
// the file. 0 or an errno value.
int SaveMacros(const std::string& profile_path, const MacroMap& macros);

}  // namespace tv::ide
