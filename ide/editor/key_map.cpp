// The key map's tables, text form and lookups (key_map.h).
#include "ide/editor/key_map.h"

#include <cstdio>

#include "ide/editor/command_table.h"

namespace tv::ide {

const std::array<KeyName, kKeyNameCount> KeyNameTable = {{
    {"escape", 27, 0, 0, 1327},
    {"0", 48, 0, 0, 1353},
    {"1", 49, 0, 0, 1344},
    {"2", 50, 0, 0, 1345},
    {"3", 51, 0, 0, 1346},
    {"4", 52, 0, 0, 1347},
    {"5", 53, 0, 0, 1348},
    {"6", 54, 0, 0, 1349},
    {"7", 55, 0, 0, 1350},
    {"8", 56, 0, 0, 1351},
    {"9", 57, 0, 0, 1352},
    {"A", 65, 0, 0, 1372},
    {"B", 66, 0, 0, 1390},
    {"C", 67, 0, 0, 1388},
    {"D", 68, 0, 0, 1374},
    {"E", 69, 0, 0, 1360},
    {"F", 70, 0, 0, 1375},
    {"G", 71, 0, 0, 1376},
    {"H", 72, 0, 0, 1377},
    {"I", 73, 0, 0, 1365},
    {"J", 74, 0, 0, 1378},
    {"K", 75, 0, 0, 1379},
    {"L", 76, 0, 0, 1380},
    {"M", 77, 0, 0, 1392},
    {"N", 78, 0, 0, 1391},
    {"O", 79, 0, 0, 1366},
    {"P", 80, 0, 0, 1367},
    {"Q", 81, 0, 0, 1358},
    {"R", 82, 0, 0, 1361},
    {"S", 83, 0, 0, 1373},
    {"T", 84, 0, 0, 1362},
    {"U", 85, 0, 0, 1364},
    {"V", 86, 0, 0, 1389},
    {"W", 87, 0, 0, 1359},
    {"X", 88, 0, 0, 1387},
    {"Y", 89, 0, 0, 1363},
    {"Z", 90, 0, 0, 1386},
    {"equal", 187, 0, 0, 1355},
    {"period", 190, 0, 0, 1394},
    {"slash", 191, 0, 0, 1395},
    {"enter", 13, 0, 0, 1384},
    {"insert", 45, 1, 0, 1396},
    {"delete", 46, 1, 0, 1428},
    {"home", 36, 1, 0, 1397},
    {"end", 35, 1, 0, 1402},
    {"down", 40, 1, 0, 1406},
    {"up", 38, 1, 0, 1404},
    {"next", 34, 1, 0, 1403},
    {"prior", 33, 1, 0, 1400},
    {"left", 37, 1, 0, 1405},
    {"right", 39, 1, 0, 1407},
    {"clear", 12, 1, 0, 0},
    {"tab", 9, 0, 0, 1357},
    {"add", 107, 0, 0, 1429},
    {"subtract", 109, 0, 0, 1411},
    {"multiply", 106, 0, 0, 1410},
    {"divide", 111, 0, 0, 1409},
    {"F1", 112, 0, 0, 1328},
    {"F2", 113, 0, 0, 1329},
    {"F3", 114, 0, 0, 1330},
    {"F4", 115, 0, 0, 1331},
    {"F5", 116, 0, 0, 1332},
    {"F6", 117, 0, 0, 1333},
    {"F7", 118, 0, 0, 1334},
    {"F8", 119, 0, 0, 1335},
    {"F9", 120, 0, 0, 1336},
    {"F10", 121, 0, 0, 1337},
    {"F11", 122, 0, 0, 1338},
    {"F12", 123, 0, 0, 1339},
    {"KPEnter", 13, 1, 0, 1424},
    {"KP0", 45, 0, 96, 1421},
    {"KP1", 35, 0, 97, 1418},
    {"KP2", 40, 0, 98, 1419},
    {"KP3", 34, 0, 99, 1420},
    {"KP4", 37, 0, 100, 1415},
    {"KP5", 12, 0, 101, 1416},
    {"KP6", 39, 0, 102, 1417},
    {"KP7", 36, 0, 103, 1412},
    {"KP8", 38, 0, 104, 1413},
    {"KP9", 33, 0, 105, 1414},
    {"KPPeriod", 46, 0, 110, 1423},
    {"Backspace", 8, 0, 0, 1356},
}};

const std::array<DefaultKeyBinding, kDefaultKeyMapCount> DefaultKeyMap = {{
    {"escape", "gold"},
    {"A+control", "Select all"},
    {"A+gold", "Align equal signs"},
    {"B+control", "Where was I?"},
    {"C+control", "Copy"},
    {"C+gold", "Generate debug trace"},
    {"D+gold", "Document routine"},
    {"E+gold+control", "Delete to end of line"},
    {"E+control", "Move to end of line"},
    {"F+control", "Find"},
    {"F+gold", "Fixup Right Margin (default: current paragraph)"},
    {"F+gold+alt", "Fixup Right Margin (default: current paragraph, no fill)"},
    {"F+gold+control", "Define find"},
    {"G+control", "Find next"},
    {"H+control", "Move to beginning of this or previous line"},
    {"L+gold", "Start recording a macro"},
    {"M+control", "Toggle bookmark"},
    {"N+control", "Next bookmark"},
    {"O+gold", "Organize code"},
    {"P+control", "Previous bookmark"},
    {"P+gold", "Program template"},
    {"R+control", "Restore selection"},
    {"R+gold", "Routine template"},
    {"S+gold", "Sort text"},
    {"T+control", "Trim paste"},
    {"U+control", "Delete to beginning of line"},
    {"V+control", "Paste"},
    {"X+control", "Cut"},
    {"Y+control", "Redo"},
    {"Z+control", "Undo"},
    {"equal+gold", "Repeat"},
    {"period+gold", "Toggle select mode"},
    {"slash+gold", "Comment"},
    {"KPEnter", "Paste"},
    {"KPEnter+gold", "Replace"},
    {"KP0+gold", "Insert blank line prior"},
    {"KP0", "Move to beginning of next line"},
    {"KP1", "Move right one word"},
    {"KP1+gold", "Reverse case"},
    {"KP2+gold", "Delete to end of line"},
    {"KP2", "Move to end of line"},
    {"KP2+alt", "Go down"},
    {"KP3+gold", "Delete to end of word"},
    {"KP3", "Page Down"},
    {"KP4+control", "Move left one word"},
    {"KP4", "Highlight line"},
    {"KP4+gold", "Highlight paragraph"},
    {"KP5", "Copy selected line"},
    {"KP5+gold", "Copy paragraph"},
    {"KP6", "Cut"},
    {"KP6+gold", "Paste"},
    {"KP7", "Page Up"},
    {"KP8", "Page Down"},
    {"KP8+gold", "Fixup Right Margin (default: current paragraph)"},
    {"KP8+alt", "Go up"},
    {"KP9", "Trim paste"},
    {"down+alt", "Go down"},
    {"down", "Move down one line"},
    {"down+gold", "Convert to lower case"},
    {"up", "Move up one line"},
    {"up+gold", "Convert to upper case"},
    {"up+alt", "Go up"},
    {"left", "Move left one character"},
    {"left+control", "Move left one word"},
    {"right+control", "Move right one word"},
    {"right", "Move right one character"},
    {"home", "Move to beginning of line"},
    {"home+gold", "Delete to beginning of line"},
    {"home+control", "Move to top of file"},
    {"end+gold", "Delete to end of line"},
    {"end", "Move to end or beginning of line"},
    {"next", "Page Down"},
    {"next+gold", "Move to bottom of file"},
    {"prior", "Page Up"},
    {"prior+gold", "Move to top of file"},
    {"tab", "Tab"},
    {"tab+control", "BackTab"},
    {"add", "Delete current word"},
    {"add+gold", "Paste current word"},
    {"add+control", "Delete current character"},
    {"add+gold+control", "Paste current character"},
    {"subtract", "Delete current line"},
    {"subtract+gold", "Paste current line"},
    {"multiply", "Find next"},
    {"multiply+gold", "Find"},
    {"divide", "Substitute expansion"},
    {"F1", "Move to beginning of next line"},
    {"F2+gold", "Delete from cursor to next word"},
    {"F2", "Move right one word"},
    {"F3+gold", "Find"},
    {"F3", "Find next"},
    {"F5", "Delete current line"},
    {"F5+gold", "Paste current line"},
    {"F6", "Delete current word"},
    {"F6+gold", "Paste current word"},
    {"F7", "Delete current character"},
    {"F7+gold", "Paste current character"},
    {"F9", "Substitute expansion"},
    {"F11", "Go to definition"},
    {"F12", "Show definition"},
    {"KPPeriod", "Toggle select mode"},
    {"delete+shift", "Cut"},
    {"delete", "Delete"},
    {"C+gold+alt", "Command prompt"},
    {"N+gold+alt", "New file"},
    {"L+gold+alt", "Launch TVDEV"},
    {"O+gold+alt", "Open file"},
    {"P+gold+alt", "Purge files"},
    {"S+gold+alt", "Save file"},
    {"T+gold+alt", "Open temp file"},
    {"4+gold+alt", "Launch console window"},
    {"Z+gold+alt", "Save and Exit"},
}};

const std::array<ReservedKey, kReservedKeyCount> ReservedKeyTable = {{
    {"I+alt", 32840, "Open Include Files"},
    {"V+alt", 32780, "Validate"},
    {"R+alt", 32795, "Run Tarvex"},
    {"Backspace+alt", 57643, "Undo"},
    {"X+alt", 32860, "Clear Search Bookmarks"},
}};

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && key_text_equal(text.substr(0, prefix.size()), prefix);
}

const KeyName* key_name_row(std::string_view name) {
  for (const KeyName& row : KeyNameTable)
    if (key_text_equal(row.name, name)) return &row;
  return nullptr;
}

// The key and extended bit of a message match the entry's.
bool key_matches(const KeyMapEntry& entry, int32_t key, uint32_t key_data) {
  if (key == 0) return false;
  if (entry.key != key && entry.keypad_code != key) return false;
  return entry.extended == ((key_data & kExtendedKeyBit) != 0 ? 1 : 0);
}

KeyMapEntry parsed(std::string_view key_text, std::string_view value) {
  KeyMapEntry entry;
  ParseKeyMapLine(&entry, value, key_text);
  return entry;
}

}  // namespace

bool key_text_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

void LoadDefaultKeyMap(KeyMap* map) {
  map->clear();
  map->reserve(DefaultKeyMap.size());
  for (const DefaultKeyBinding& row : DefaultKeyMap) map->push_back(parsed(row.key_text, row.command));
}

void FreeKeyMap(KeyMap* map) { map->clear(); }

void ParseKeyMapLine(KeyMapEntry* entry, std::string_view value, std::string_view key_text) {
  *entry = KeyMapEntry{};
  if (value.size() > 5 && starts_with_nocase(value, "text:")) {
    entry->command = kCommandText;
    entry->text = UnescapeKeyText(value.substr(5));
  } else if (value.size() >= 7 && starts_with_nocase(value, "macro:")) {
    entry->command = kCommandMacro;
    entry->text = std::string(value.substr(6));
  } else {
    // "text:" and "macro:" alone are the names "Text:" and "Macro:": an
    // empty text, a macro of no keystrokes.
    entry->command = FindCommandId(value);
  }
  size_t plus = key_text.find('+');
  if (const KeyName* row = key_name_row(key_text.substr(0, plus))) {
    entry->key = row->key;
    entry->extended = row->extended;
    entry->keypad_code = row->keypad_code;
  }
  while (plus != std::string_view::npos) {
    const size_t start = plus + 1;
    plus = key_text.find('+', start);
    const std::string_view word = key_text.substr(start, plus == std::string_view::npos ? plus : plus - start);
    if (key_text_equal(word, "gold")) entry->gold = 1;
    else if (key_text_equal(word, "control")) entry->control = 1;
    else if (key_text_equal(word, "alt")) entry->alt = 1;
    else if (key_text_equal(word, "shift")) entry->shift = 1;
  }
}

const KeyName* GetKeyName(const KeyMapEntry& entry) {
  for (const KeyName& row : KeyNameTable)
    if ((row.key == entry.key || row.key == entry.keypad_code) && row.extended == entry.extended) return &row;
  return nullptr;
}

std::string FormatKeyName(const KeyMapEntry& entry) {
  const KeyName* row = entry.key != 0 ? GetKeyName(entry) : nullptr;
  std::string text = row != nullptr ? row->name : "unknown";
  if (entry.gold) text += "+gold";
  if (entry.control) text += "+control";
  if (entry.alt) text += "+alt";
  if (entry.shift) text += "+shift";
  return text;
}

std::string FormatKeyMapValue(const KeyMapEntry& entry) {
  const char* name = GetCommandName(entry.command);
  if (name == nullptr) return {};
  std::string value = name;
  if (entry.command == kCommandText) value += EscapeKeyText(entry.text);
  else if (entry.command == kCommandMacro) value += entry.text;
  return value;
}

std::string EscapeKeyText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c >= 32 && c <= 126 && !(c == ' ' && i + 1 == text.size())) {
          out += char(c);
        } else {
          char digits[8];
          std::snprintf(digits, sizeof digits, "\\%03d", int(c));
          out += digits;
        }
    }
  }
  return out;
}

std::string UnescapeKeyText(std::string_view text) {
  auto digit = [&](size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '\\') {
      out += text[i++];
      continue;
    }
    ++i;   // the backslash
    if (i >= text.size()) break;
    const char c = lower(text[i]);
    if (c == '\\') out += '\\', ++i;
    else if (c == 'n') out += '\n', ++i;
    else if (c == 't') out += '\t', ++i;
    else if (c == 'r') out += '\r', ++i;
    else if (digit(i) && digit(i + 1) && digit(i + 2)) {
      const int value = (text[i] - '0') * 100 + (text[i + 1] - '0') * 10 + (text[i + 2] - '0');
      // Above 255 is no byte: the backslash is dropped and the digits read as
      // they stand.
      if (value <= 255) out += char(value), i += 3;
    }
    // Any other character after a backslash: the backslash is dropped.
  }
  return out;
}

bool SameKey(const KeyMapEntry& a, const KeyMapEntry& b) {
  const bool same_key = a.key == b.key || (a.keypad_code != 0 && a.keypad_code == b.key) ||
                        (b.keypad_code != 0 && b.keypad_code == a.key);
  return same_key && a.extended == b.extended && a.gold == b.gold &&
         a.alt == b.alt && a.control == b.control && a.shift == b.shift;
}

const ReservedKey* FindReservedKey(const KeyMapEntry& entry) {
  for (const ReservedKey& row : ReservedKeyTable)
    if (SameKey(parsed(row.key_text, ""), entry)) return &row;
  return nullptr;
}

const KeyMapEntry* FindKeyMapEntry(const KeyMap& map, int32_t key, uint32_t key_data, KeyModifiers held) {
  for (const KeyMapEntry& entry : map)
    if (key_matches(entry, key, key_data) && entry.gold == int32_t(held.gold) && entry.alt == int32_t(held.alt) &&
        entry.control == int32_t(held.control) && entry.shift == int32_t(held.shift))
      return &entry;
  return nullptr;
}

bool IsGoldKey(const KeyMap& map, int32_t key, uint32_t key_data, bool gold_on) {
  for (const KeyMapEntry& entry : map)
    if (entry.command == kCommandGold && key_matches(entry, key, key_data) && entry.gold == int32_t(gold_on) &&
        !entry.alt && !entry.control && !entry.shift)
      return true;
  return false;
}

int32_t FindGoldAltCommand(const KeyMap& map, int32_t key, uint32_t key_data, KeyModifiers held) {
  if (!held.gold || !held.alt) return 0;
  for (const KeyMapEntry& entry : map)
    if (key_matches(entry, key, key_data) && entry.gold && entry.alt && entry.control == int32_t(held.control) &&
        entry.shift == int32_t(held.shift))
      return entry.command;
  return 0;
}

}  // namespace tv::ide
