// The key-map dialogs' rules (key_map_dialogs.h).
#include "ide/editor/key_map_dialogs.h"

#include <algorithm>
#include <cstdio>

#include "ide/editor/command_table.h"
#include "ide/editor/macro_keys.h"

namespace tv::ide {

namespace {

std::string key_name_of(int32_t key, bool extended) {
  if (key == 16) return "shift";
  if (key == 17) return "ctrl";
  if (key == 18) return "alt";
  // The keypad's keys with NumLock on (96-105, 110) are named by their rows.
  for (const KeyName& row : KeyNameTable)
    if ((row.key == key || row.keypad_code == key) && row.extended == (extended ? 1 : 0)) return row.name;
  char hex[8];
  std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(key));
  return hex;
}

}  // namespace

std::string DescribeMacroKeys(std::string_view macro) {
  std::string out;
  for (const MacroKeystroke& k : MacroKeystrokes(macro)) {
    const std::string name = key_name_of(k.key, k.extended());
    if (k.press()) out += " " + name;
    else out += " (" + name + " up)";
  }
  return out;
}

void KeyboardDialogModel::SelectButton(int32_t button_id) {
  button_ = button_id;
  chosen_ = true;
  entry_.key = entry_.extended = entry_.keypad_code = 0;
  for (const KeyName& row : KeyNameTable)
    if (button_id != 0 && row.button_id == button_id) {
      entry_.key = row.key;
      entry_.extended = row.extended;
      entry_.keypad_code = row.keypad_code;
      break;
    }
}

void KeyboardDialogModel::SetModifiers(bool gold, bool control, bool shift, bool alt) {
  entry_.gold = gold ? 1 : 0;
  entry_.control = control ? 1 : 0;
  entry_.shift = shift ? 1 : 0;
  entry_.alt = alt ? 1 : 0;
  if (chosen_) SelectButton(button_);
}

bool KeyboardDialogModel::SelectCaptured(const KeyMapEntry& captured) {
  const KeyName* row = GetKeyName(captured);
  if (row == nullptr) return false;
  SetModifiers(captured.gold != 0, captured.control != 0, captured.shift != 0, captured.alt != 0);
  SelectButton(row->button_id);
  if (row->button_id == 0) {   // a key without a button ("clear"): its row still names it
    entry_.key = row->key;
    entry_.extended = row->extended;
    entry_.keypad_code = row->keypad_code;
  }
  return true;
}

const KeyMapEntry* KeyboardDialogModel::bound_entry() const {
  for (const KeyMapEntry& e : working_)
    if (SameKey(e, entry_)) return &e;
  return nullptr;
}

KeyboardDialogModel::Display KeyboardDialogModel::display() const {
  Display d;
  if (!chosen_) return d;
  d.caption = FormatKeyName(entry_) + kMapsToSuffix;
  d.map_enabled = entry_.key != 0;
  if (const ReservedKey* reserved = FindReservedKey(entry_)) {
    d.binding = reserved->text;
    d.map_enabled = false;
    return d;
  }
  const KeyMapEntry* e = bound_entry();
  if (e == nullptr || entry_.key == 0) {
    d.binding = kNotAssignedText;
    return d;
  }
  const char* name = GetCommandName(e->command);
  d.binding = name != nullptr ? name : "";
  if (e->command == kCommandText) d.binding += e->text;
  if (e->command == kCommandMacro) d.binding += DescribeMacroKeys(DecodeMacroKeys(e->text));
  d.reset_enabled = true;
  return d;
}

const char* KeyboardDialogModel::MapRefusal() const {
  if (!gold() && !alt() && !control() && button_ >= kTypingBlockFirst && button_ <= kTypingBlockLast)
    return kNormalKeysText;
  return nullptr;
}

void KeyboardDialogModel::Map(const KeyMapEntry& bound) {
  if (FindReservedKey(bound) != nullptr || bound.key == 0) return;
  for (auto it = working_.begin(); it != working_.end(); ++it)
    if (SameKey(*it, bound)) {
      working_.erase(it);
      break;
    }
  working_.push_back(bound);
}

void KeyboardDialogModel::ResetKey() {
  if (FindReservedKey(entry_) != nullptr) return;
  for (auto it = working_.begin(); it != working_.end(); ++it)
    if (SameKey(*it, entry_)) {
      working_.erase(it);
      return;
    }
}

void KeyboardDialogModel::ResetAll() { LoadDefaultKeyMap(&working_); }

std::vector<std::string> SortedCommandNames() {
  std::vector<std::string> names;
  for (const EditorCommand& c : EditorCommandTable) names.emplace_back(c.name);
  std::sort(names.begin(), names.end());
  return names;
}

const char* CheckMacroNumber(std::string_view typed, const std::map<std::string, std::string>& macros) {
  if (typed.empty()) return nullptr;
  if (typed.size() > 1) return kOneDigitText;
  if (typed[0] < '0' || typed[0] > '9') return kDigitsOnlyText;
  const auto it = macros.find(std::string(typed));
  if (it == macros.end() || it->second.empty()) return kEmptyMacroText;
  return nullptr;
}

bool ApplyMapChoice(const MapChoice& choice, const std::map<std::string, std::string>& macros, KeyMapEntry* entry) {
  entry->text.clear();
  if (!choice.command.empty()) {
    const int32_t id = FindCommandId(choice.command);
    if (id == 0) return false;
    entry->command = id;
    return true;
  }
  if (!choice.text.empty()) {
    entry->command = kCommandText;
    entry->text = UnescapeKeyText(choice.text);
    return true;
  }
  const auto it = macros.find(choice.macro);
  if (choice.macro.empty() || it == macros.end() || it->second.empty()) return false;
  entry->command = kCommandMacro;
  entry->text = EncodeMacroKeys(it->second);
  return true;
}

std::string LookUpFileOpenMacro(int32_t number, const std::map<std::string, std::string>& macros) {
  if (number == 0) return kNoActionText;
  const auto it = macros.find(std::to_string(number));
  if (it == macros.end() || it->second.empty()) return kNoActionText;
  return EncodeMacroKeys(it->second);
}

}  // namespace tv::ide
