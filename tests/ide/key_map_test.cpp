// The key map's tables, its [keymap] line form and escapes, the lookups, and
// the macro keystroke encoding.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ide/editor/editor.h"

namespace tv::ide {
namespace {

KeyMapEntry parse(std::string_view key_text, std::string_view value) {
  KeyMapEntry entry;
  ParseKeyMapLine(&entry, value, key_text);
  return entry;
}

TEST(KeyMapTables, CommandAndKeyNamesAreUniqueAndTheUsageIdsAreCommands) {
  EXPECT_EQ(EditorCommandTable.size(), 89u);
  std::set<int32_t> ids;
  for (const EditorCommand& row : EditorCommandTable) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(ids.insert(row.id).second);
    EXPECT_EQ(FindCommandId(row.name), row.id);   // no earlier row shadows a name
  }
  for (int32_t id : CommandUsageTable) {
    SCOPED_TRACE(id);
    EXPECT_NE(id, 0);
    EXPECT_TRUE(id == 1132 || ids.count(id) == 1);
  }
  for (const KeyName& row : KeyNameTable) {
    SCOPED_TRACE(row.name);
    KeyMapEntry entry = parse(row.name, "Cut");
    EXPECT_EQ(GetKeyName(entry), &row);   // each name reads back to its own row
    EXPECT_TRUE(row.button_id == 0 || (row.button_id >= 1325 && row.button_id <= 1429));
  }
}

TEST(KeyMapTables, DefaultMapInOrder) {
  KeyMap map;
  LoadDefaultKeyMap(&map);
  ASSERT_EQ(map.size(), 112u);
  for (size_t i = 0; i < map.size(); ++i) {
    SCOPED_TRACE(DefaultKeyMap[i].key_text);
    EXPECT_NE(map[i].command, 0);
    EXPECT_NE(map[i].key, 0);
    EXPECT_EQ(FormatKeyName(map[i]), DefaultKeyMap[i].key_text);   // the writer's word order
    EXPECT_EQ(FormatKeyMapValue(map[i]), DefaultKeyMap[i].command);
  }
  struct Row {
    size_t number;   // 1-based, as listed
    KeyMapEntry want;
  };
  const Row rows[] = {
      {1, {1151, 27, 0, 0, 0, 0, 0, 0, ""}},         // escape: gold
      {12, {1022, 70, 0, 0, 1, 1, 0, 0, ""}},        // F+gold+alt
      {34, {1103, 13, 0, 1, 0, 0, 0, 0, ""}},        // KPEnter: Paste
      {46, {1148, 37, 100, 0, 0, 0, 0, 0, ""}},      // KP4: Highlight line
      {51, {1103, 39, 102, 0, 1, 0, 0, 0, ""}},      // KP6+gold: Paste
      {63, {1139, 37, 0, 1, 0, 0, 0, 0, ""}},        // left
      {81, {1116, 107, 0, 0, 1, 0, 1, 0, ""}},       // add+gold+control
      {101, {1014, 46, 110, 0, 0, 0, 0, 0, ""}},     // KPPeriod
      {102, {1104, 46, 0, 1, 0, 0, 0, 1, ""}},       // delete+shift: Cut
      {112, {1034, 90, 0, 0, 1, 1, 0, 0, ""}},       // Z+gold+alt: Save and Exit
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.number);
    const KeyMapEntry& got = map[r.number - 1];
    EXPECT_EQ(got.command, r.want.command);
    EXPECT_EQ(got.key, r.want.key);
    EXPECT_EQ(got.keypad_code, r.want.keypad_code);
    EXPECT_EQ(got.extended, r.want.extended);
    EXPECT_TRUE(SameKey(got, r.want));
  }
  FreeKeyMap(&map);
  EXPECT_TRUE(map.empty());
}

TEST(KeyMapLine, ParsesKeysAndValues) {
  struct Case {
    const char* key_text;
    const char* value;
    int32_t command, key, keypad, extended, gold, alt, control, shift;
    std::string text;
  };
  const Case cases[] = {
      {"F4+gold", "text:x = 1\\n", 1152, 115, 0, 0, 1, 0, 0, 0, "x = 1\n"},
      {"e+CONTROL+Gold", "delete TO end of line", 1105, 69, 0, 0, 1, 0, 1, 0, ""},
      {"kp4", "Highlight line", 1148, 37, 100, 0, 0, 0, 0, 0, ""},
      {"KPEnter+shift+alt", "Cut", 1104, 13, 0, 1, 0, 1, 0, 1, ""},
      {"A+control+meta", "Select all", 57642, 65, 0, 0, 0, 0, 1, 0, ""},   // unknown word ignored
      {"nosuchkey+gold", "Cut", 1104, 0, 0, 0, 1, 0, 0, 0, ""},            // never matches
      {"F1", "no such command", 0, 112, 0, 0, 0, 0, 0, 0, ""},
      {"F1", "text:", 1152, 112, 0, 0, 0, 0, 0, 0, ""},
      {"F1", "macro:", 1153, 112, 0, 0, 0, 0, 0, 0, ""},
      {"F1", "MACRO:\\00641", 1153, 112, 0, 0, 0, 0, 0, 0, "\\00641"},     // kept encoded
      {"F1", "TEXT:a\\tb\\N\\003\\\\", 1152, 112, 0, 0, 0, 0, 0, 0, "a\tb\n\x03\\"},
      {"F1", "Text", 0, 112, 0, 0, 0, 0, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key_text) + "=" + c.value);
    const KeyMapEntry e = parse(c.key_text, c.value);
    EXPECT_EQ(e.command, c.command);
    EXPECT_EQ(e.key, c.key);
    EXPECT_EQ(e.keypad_code, c.keypad);
    EXPECT_EQ(e.extended, c.extended);
    EXPECT_EQ(e.gold, c.gold);
    EXPECT_EQ(e.alt, c.alt);
    EXPECT_EQ(e.control, c.control);
    EXPECT_EQ(e.shift, c.shift);
    EXPECT_EQ(e.text, c.text);
  }
}

TEST(KeyMapLine, FormatsWhatItReads) {
  EXPECT_EQ(FormatKeyName(parse("E+control+GOLD", "Cut")), "E+gold+control");
  EXPECT_EQ(FormatKeyName(parse("KP0+shift+alt+control+gold", "Cut")), "KP0+gold+control+alt+shift");
  EXPECT_EQ(FormatKeyMapValue(parse("F4+gold", "text:x = 1\\n")), "Text:x = 1\\n");
  EXPECT_EQ(FormatKeyMapValue(parse("F4", "macro:\\00641")), "Macro:\\00641");
  EXPECT_EQ(FormatKeyMapValue(parse("F4", "nothing known")), "");
  // An unknown key keeps a line of its own that reads back as unknown.
  const KeyMapEntry unknown = parse("nosuchkey+gold", "Cut");
  EXPECT_EQ(FormatKeyName(unknown), "unknown+gold");
  EXPECT_EQ(parse(FormatKeyName(unknown), "Cut").key, 0);
}

TEST(KeyMapEscapes, EscapeAndRoundTrip) {
  struct Case {
    std::string text, escaped;
  };
  const Case cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"x = 1\n", "x = 1\\n"},
      {"a\\b", "a\\\\b"},
      {"\t\r", "\\t\\r"},
      {std::string("\x03\x00z", 3), "\\003\\000z"},
      {"\x7f\x80\xff", "\\127\\128\\255"},
      {"\xc3\xa9t\xc3\xa9", "\\195\\169t\\195\\169"},   // UTF-8 bytes one by one
      {"\\123", "\\\\123"},
      {"ends in a blank ", "ends in a blank\\032"},       // the settings file trims a value
      {"  ", " \\032"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.escaped);
    EXPECT_EQ(EscapeKeyText(c.text), c.escaped);
    EXPECT_EQ(UnescapeKeyText(c.escaped), c.text);
  }
  // Every byte value comes back.
  std::string all;
  for (int b = 0; b < 256; ++b) all += char(b);
  EXPECT_EQ(UnescapeKeyText(EscapeKeyText(all)), all);
}

TEST(KeyMapEscapes, LenientReading) {
  struct Case {
    const char* escaped;
    const char* text;
  };
  const Case cases[] = {
      {"\\q", "q"},            // any other backslash is dropped
      {"end\\", "end"},
      {"\\N\\T\\R", "\n\t\r"},
      {"\\999", "999"},        // no byte: read as digits
      {"\\12x", "12x"},
      {"\\0650", "A0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.escaped);
    EXPECT_EQ(UnescapeKeyText(c.escaped), c.text);
  }
}

TEST(KeyMapLookup, FirstMatchWithGoldAndModifiers) {
  KeyMap map;
  LoadDefaultKeyMap(&map);
  const uint32_t ext = kExtendedKeyBit;
  auto command = [&](int32_t key, uint32_t data, KeyModifiers held) {
    const KeyMapEntry* e = FindKeyMapEntry(map, key, data, held);
    return e != nullptr ? e->command : -1;
  };
  EXPECT_TRUE(IsGoldKey(map, 27, 0, false));
  EXPECT_FALSE(IsGoldKey(map, 27, 0, true));          // Escape, Escape: the second is not GOLD
  EXPECT_EQ(command(27, 0, {true, false, false, false}), -1);
  EXPECT_EQ(command(37, 0, {}), 1148);                // KP4 (NumLock off): Highlight line
  EXPECT_EQ(command(100, 0, {}), 1148);               // its NumLock-on code
  EXPECT_EQ(command(37, 0, {true, false, false, false}), 1118);
  EXPECT_EQ(command(37, ext, {}), 1139);              // the gray Left
  EXPECT_EQ(command(37, ext, {false, false, true, false}), 1144);
  EXPECT_EQ(command(13, ext, {}), 1103);              // KPEnter
  EXPECT_EQ(command(13, 0, {}), -1);                  // the main Enter is not mapped
  EXPECT_EQ(command(46, ext, {false, false, false, true}), 1104);
  EXPECT_EQ(command(0, 0, {}), -1);
  EXPECT_EQ(FindGoldAltCommand(map, 79, 0, {true, true, false, false}), 57601);   // GOLD Alt O
  EXPECT_EQ(FindGoldAltCommand(map, 79, 0, {false, true, false, false}), 0);
  EXPECT_EQ(FindGoldAltCommand(map, 79, 0, {true, true, true, false}), 0);

  // The first of two entries for one key wins; GOLD with Control is never GOLD.
  KeyMap own = {parse("F2", "Cut"), parse("F2", "Paste"), parse("F1+control", "gold"), parse("nosuchkey", "Cut")};
  EXPECT_EQ(FindKeyMapEntry(own, 113, 0, {})->command, 1104);
  EXPECT_FALSE(IsGoldKey(own, 112, 0, false));
  EXPECT_EQ(FindKeyMapEntry(own, 0, 0, {}), nullptr);
}

TEST(KeyMapLookup, ReservedKeys) {
  ASSERT_NE(FindReservedKey(parse("V+alt", "")), nullptr);
  EXPECT_STREQ(FindReservedKey(parse("v+ALT", ""))->text, "Validate");
  EXPECT_EQ(FindReservedKey(parse("Backspace+alt", ""))->menu_command, 57643);
  EXPECT_EQ(FindReservedKey(parse("V+control", "")), nullptr);
  EXPECT_EQ(FindReservedKey(parse("V+alt+gold", "")), nullptr);
}

TEST(CommandUsage, CountsOnlyTheTable) {
  CommandUsage usage;
  usage.CountCommandUse(1106);
  usage.CountCommandUse(1106);
  usage.CountCommandUse(1132);
  usage.CountCommandUse(1099);   // Delete: not counted
  EXPECT_EQ(usage.count(1106), 2);
  EXPECT_EQ(usage.count(1132), 1);
  EXPECT_EQ(usage.count(1099), 0);
  EXPECT_EQ(usage.count(1052), 0);
}

std::string keys(std::initializer_list<std::pair<uint8_t, int32_t>> strokes) {
  std::string macro;
  for (auto [flags, key] : strokes) AppendMacroKeystroke(&macro, flags, key);
  return macro;
}

TEST(MacroKeys, EncodeAndDecode) {
  struct Case {
    const char* what;
    std::string macro;
    const char* encoded;
  };
  const Case cases[] = {
      {"abc", keys({{6, 65}, {6, 66}, {6, 67}}), "\\00641\\00642\\00643"},
      {"Shift held over AB", keys({{6, 16}, {6, 65}, {6, 66}, {2, 16}}), "\\00610\\00641\\00642\\00210"},
      {"GOLD then Down", keys({{6, 27}, {5, 40}}), "\\0061B\\00528"},
      {"Tab", keys({{6, 9}}), "\\006 9"},
      {"nothing", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string encoded = EncodeMacroKeys(c.macro);
    EXPECT_EQ(encoded, c.encoded);
    EXPECT_EQ(encoded.size(), c.macro.size() * 2);   // six characters a keystroke
    const std::string decoded = DecodeMacroKeys(encoded);
    const auto want = MacroKeystrokes(c.macro), got = MacroKeystrokes(decoded);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].flags, want[i].flags);
      EXPECT_EQ(got[i].key, want[i].key);
    }
  }
  const auto shift = MacroKeystrokes(keys({{6, 16}, {5, 40}, {2, 16}}));
  EXPECT_TRUE(shift[0].press());
  EXPECT_TRUE(shift[1].extended());
  EXPECT_FALSE(shift[2].press());
  EXPECT_EQ(DecodeMacroKeys("\\006 9"), "\x06" "09");   // a blank becomes "0"
}

TEST(MacroKeys, DamagedText) {
  EXPECT_EQ(MacroKeystrokes(DecodeMacroKeys("\\00641\\0064")).size(), 1u);   // short last group
  const auto odd = MacroKeystrokes(DecodeMacroKeys("\\006zz"));
  ASSERT_EQ(odd.size(), 1u);
  EXPECT_EQ(odd[0].key, 0);                                                   // not hexadecimal
  EXPECT_EQ(MacroKeystrokes(std::string("\x06" "4", 2)).size(), 0u);
}

TEST(MacroKeys, FileOpenMacro) {
  EXPECT_EQ(FileOpenMacro("no action"), "");
  const std::string macro = keys({{6, 16}, {6, 65}, {2, 16}, {5, 40}, {6, 9}});
  const auto played = MacroKeystrokes(FileOpenMacro(EncodeMacroKeys(macro)));
  const auto want = MacroKeystrokes(macro);
  ASSERT_EQ(played.size(), want.size());
  for (size_t i = 0; i < played.size(); ++i) {
    EXPECT_EQ(played[i].flags, want[i].flags);
    EXPECT_EQ(played[i].key, want[i].key);
  }
}

}  // namespace
}  // namespace tv::ide
