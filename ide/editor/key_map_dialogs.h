// The rules of the key-map dialogs without their windows: "Choose a key"
// (the "Keystroke Function Mappings" command) works on a copy of the
// application's key map; a key button or a captured keystroke selects a
// key, the Gold, Control, Shift and Alt boxes its modifiers; the display
// names the binding; "Map this key" binds it to a command, a text or a
// stored macro; "Reset key" and "Reset All" take bindings back. The window
// side (ide/shell) shows the buttons and fields and calls these. Window
// thread only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ide/editor/key_map.h"

namespace tv::ide {

// The texts, exactly.
inline constexpr const char* kNormalKeysText = "\"normal\" keyboard keys must be mapped with gold/alt/control modifiers only";
inline constexpr const char* kResetAllQuestion = "Are you SURE you want to restore all keyboard mapping defaults?";
inline constexpr const char* kMapsToSuffix = " maps to:";
inline constexpr const char* kNotAssignedText = "not assigned";
inline constexpr const char* kOneDigitText = "One digit only!";
inline constexpr const char* kDigitsOnlyText = "Digits Only!";
inline constexpr const char* kEmptyMacroText = "That macro is empty!";

// The key buttons of the main typing block: without Gold, Alt or Control
// they type and cannot be mapped.
inline constexpr int32_t kTypingBlockFirst = 1344;
inline constexpr int32_t kTypingBlockLast = 1395;

// A macro's keystrokes as the display names them: " " and the key's name
// for each press, " (" and the name and " up)" for each release; the
// modifier keys are "shift", "ctrl" and "alt".
[[nodiscard]] std::string DescribeMacroKeys(std::string_view macro);

class KeyboardDialogModel {
 public:
  // The working list starts as a copy of `map`.
  explicit KeyboardDialogModel(const KeyMap& map) : working_(map) {}

  // A key button was clicked: the working entry takes the key of the first
  // KeyNameTable row with that button id (none: no key) and the boxes'
  // modifiers.
  void SelectButton(int32_t button_id);
  // The check boxes changed: the current key is selected again with them.
  void SetModifiers(bool gold, bool control, bool shift, bool alt);
  // "Type a key" captured `entry`'s key and flags: its key name's row gives
  // the button; the boxes follow the flags. False when the key has no row.
  bool SelectCaptured(const KeyMapEntry& captured);

  int32_t button() const { return button_; }
  bool gold() const { return entry_.gold != 0; }
  bool control() const { return entry_.control != 0; }
  bool shift() const { return entry_.shift != 0; }
  bool alt() const { return entry_.alt != 0; }
  const KeyMapEntry& entry() const { return entry_; }

  // The display: the line above the binding (the key text and " maps to:",
  // empty before a key is chosen), the binding, and which buttons are on.
  struct Display {
    std::string caption;
    std::string binding;
    bool map_enabled = false;
    bool reset_enabled = false;
  };
  [[nodiscard]] Display display() const;

  // "Map this key...": null when the key may be mapped, else the message
  // to show (kNormalKeysText).
  [[nodiscard]] const char* MapRefusal() const;
  // "Map it": the equal entry goes and `bound` (the working entry with its
  // command and text set) is appended.
  void Map(const KeyMapEntry& bound);
  // "Reset key": the first equal entry goes.
  void ResetKey();
  // "Reset All" after the question's Yes.
  void ResetAll();

  const KeyMap& working() const { return working_; }

 private:
  const KeyMapEntry* bound_entry() const;

  KeyMap working_;
  KeyMapEntry entry_;
  int32_t button_ = 0;
  bool chosen_ = false;
};

// "Map this key": what the user chose, in the dialog's order of precedence:
// a command name of the list, else a text, else a macro number.
struct MapChoice {
  std::string command;   // a name of EditorCommandTable, or ""
  std::string text;      // the text as typed (escapes resolved when mapped)
  std::string macro;     // one digit, or ""
};

// The command names of the "to function:" list, sorted.
[[nodiscard]] std::vector<std::string> SortedCommandNames();

// The macro-number field's check of its new text `typed`: null when it is
// accepted, else the message ("One digit only!", "Digits Only!", "That macro
// is empty!"); `macros` are the stored ones.
[[nodiscard]] const char* CheckMacroNumber(std::string_view typed, const std::map<std::string, std::string>& macros);

// "Map it": `entry` bound as chosen: the command's id, a text entry of the
// unescaped text, or a macro entry of the stored macro's encoded keystrokes.
// False when nothing usable was chosen.
bool ApplyMapChoice(const MapChoice& choice, const std::map<std::string, std::string>& macros, KeyMapEntry* entry);

// "Specify File Open Instructions" (the settings dialog's "Assign Macro..."):
// "Look Up" of macro `number` gives the instruction text: "no action" for 0
// or a number without a stored macro, else the macro's encoded keystrokes
// (which "on open do" keeps).
inline constexpr const char* kNoActionText = "no action";
inline constexpr const char* kFileOpenMacroPrompt = "Specify a macro number 0 means \"none\"):";
[[nodiscard]] std::string LookUpFileOpenMacro(int32_t number, const std::map<std::string, std::string>& macros);

}  // namespace tv::ide
