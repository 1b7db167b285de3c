// The key map: the bindings of keys (with the GOLD prefix and the Alt,
// Control and Shift modifiers) to editor commands, texts and keystroke
// macros; the key names, the built-in default map, the keys the main frame
// keeps for itself, the [keymap] text form with its escapes, and the
// first-match lookups the controller and the main frame make. The list is
// owned by the application and read by every editor window; the file side
// (reading and writing [keymap]) is ide/workbench/key_map_file.h. Window
// thread only; the tables are constant.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tv::ide {

// Bit 24 of a key message's data word: the key came with the extended-key
// bit (the gray navigation keys, the keypad Enter).
inline constexpr uint32_t kExtendedKeyBit = 1u << 24;

// One binding. Only entries with command kCommandText or kCommandMacro hold a
// text (the text to insert, or the encoded keystrokes of macro_keys.h).
struct KeyMapEntry {
  int32_t command = 0;       // an EditorCommandTable id; 0 = unknown command name
  int32_t key = 0;           // virtual-key code; 0 = unknown key name (never matches)
  int32_t keypad_code = 0;   // the code a keypad key delivers with NumLock on (96-105, 110), else 0
  int32_t extended = 0;      // 1: the key must come with the extended bit, 0: without
  int32_t gold = 0, alt = 0, control = 0, shift = 0;   // the prefix and modifiers that must be active
  std::string text;
};

// The list in lookup order: the first matching entry wins.
using KeyMap = std::vector<KeyMapEntry>;

// One row of KeyNameTable: a key's name in the text form and its button in
// the "Choose a key" dialog (button_id 0: no button).
struct KeyName {
  const char* name;
  int32_t key;
  int32_t extended;
  int32_t keypad_code;
  int32_t button_id;
};
inline constexpr size_t kKeyNameCount = 82;
extern const std::array<KeyName, kKeyNameCount> KeyNameTable;

// One row of DefaultKeyMap, as the text form writes it: the key text and the
// command name.
struct DefaultKeyBinding {
  const char* key_text;
  const char* command;
};
inline constexpr size_t kDefaultKeyMapCount = 112;
extern const std::array<DefaultKeyBinding, kDefaultKeyMapCount> DefaultKeyMap;

// One row of ReservedKeyTable: a key combination the main frame handles
// itself, which "Choose a key" shows as taken and refuses to map or reset.
struct ReservedKey {
  const char* key_text;
  int32_t menu_command;
  const char* text;
};
inline constexpr size_t kReservedKeyCount = 5;
extern const std::array<ReservedKey, kReservedKeyCount> ReservedKeyTable;

// Case-blind equality of two names (ASCII letters only), the one comparison
// of command names, key names and modifier words.
[[nodiscard]] bool key_text_equal(std::string_view a, std::string_view b);

// LoadDefaultKeyMap: empties `map` and fills it with DefaultKeyMap in order.
void LoadDefaultKeyMap(KeyMap* map);
// FreeKeyMap: removes every entry (and its text).
void FreeKeyMap(KeyMap* map);

// ParseKeyMapLine: fills `entry` from the two halves of a [keymap] line.
// Value: "text:" and more (any case) gives a text entry of the unescaped
// rest; "macro:" and more a macro entry of the rest as it stands; anything
// else the command of that name, or 0. Key: a KeyNameTable name (the text
// before the first "+", any case; unknown gives key 0), then "+gold",
// "+control", "+alt", "+shift" in any order and case (other words ignored).
// Always succeeds.
void ParseKeyMapLine(KeyMapEntry* entry, std::string_view value, std::string_view key_text);
// GetKeyName: the first KeyNameTable row whose key equals the entry's key or
// keypad code and whose extended flag equals the entry's; null when none.
[[nodiscard]] const KeyName* GetKeyName(const KeyMapEntry& entry);
// FormatKeyName: the key text of an entry: its name ("unknown" when the key
// has none, which reads back as a key that never matches), then "+gold",
// "+control", "+alt", "+shift" for the flags set, in that order.
[[nodiscard]] std::string FormatKeyName(const KeyMapEntry& entry);
// The value half of an entry's line: the command name, followed by the
// escaped text for "Text:" or the keystrokes for "Macro:"; "" for an unknown
// command.
[[nodiscard]] std::string FormatKeyMapValue(const KeyMapEntry& entry);

// EscapeKeyText: "\\" for a backslash, "\n", "\t", "\r", printable bytes
// (32-126) as themselves and every other byte as a backslash and three
// decimal digits. A blank at the very end is written "\032", since the
// settings file drops the blanks that end a value.
[[nodiscard]] std::string EscapeKeyText(std::string_view text);
// UnescapeKeyText: the reverse. n, t, r are read in either case; a backslash
// and three digits of a value up to 255 give that byte; any other backslash
// is dropped and what follows it read as usual.
[[nodiscard]] std::string UnescapeKeyText(std::string_view text);

// Same binding as the dialogs compare them: the key (key and keypad code
// counted as one), the extended flag and the four modifier flags.
[[nodiscard]] bool SameKey(const KeyMapEntry& a, const KeyMapEntry& b);
// The ReservedKeyTable row the entry's key combination equals, or null.
[[nodiscard]] const ReservedKey* FindReservedKey(const KeyMapEntry& entry);

// The state a key is looked up in: the GOLD state and the modifiers held.
struct KeyModifiers {
  bool gold = false, alt = false, control = false, shift = false;
};

// FindKeyMapEntry: the first entry whose key or keypad code is `key` (never
// 0), whose extended flag is bit 24 of `key_data`, and whose four flags equal
// `held`; null when none.
[[nodiscard]] const KeyMapEntry* FindKeyMapEntry(const KeyMap& map, int32_t key, uint32_t key_data,
                                                 KeyModifiers held);
// IsGoldKey: some entry of command kCommandGold matches the key and extended
// bit, has its gold flag equal to `gold_on` and no Alt, Control or Shift
// flag (the modifiers held are not consulted).
[[nodiscard]] bool IsGoldKey(const KeyMap& map, int32_t key, uint32_t key_data, bool gold_on);
// FindGoldAltCommand: with GOLD on and Alt held, the command of the first
// entry that matches the key and extended bit, has gold and alt set and
// Control and Shift flags equal to those held; 0 otherwise.
[[nodiscard]] int32_t FindGoldAltCommand(const KeyMap& map, int32_t key, uint32_t key_data, KeyModifiers held);

}  // namespace tv::ide
