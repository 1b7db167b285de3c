// [keymap] of the user tools file and [macros] of the profile, read and
// written through the settings file.
#include <gtest/gtest.h>

#include <string>

#include "common/settings_file.h"
#include "ide/editor/editor.h"
#include "workbench_support.h"

namespace tv::ide {
namespace {

using testing::read_bytes;
using testing::ScratchDir;
using testing::ScriptedBoxes;
using testing::write_bytes;

// A [keymap] section of `count` usable lines (F-keys with GOLD and commands),
// after two comment lines and a line without "=".
std::string keymap_section(int count) {
  std::string text = "[settings]\nkeep=this\n[keymap]\n// written by hand=1\n!old=2\nno equal sign here\n";
  const char* keys[] = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12"};
  for (int i = 0; i < count; ++i) text += std::string(keys[i]) + "+gold=Cut\n";
  return text + "[other]\nx=1\n";
}

std::string question(int n) {
  return "There are only " + std::to_string(n) + " entries in the key map! Should I use the defaults instead?";
}

TEST(KeyMapFile, ElevenLinesNoQuestionTenLinesAsk) {
  struct Case {
    int lines;
    int answer;          // 0: no question expected
    size_t entries;      // after loading
    bool rewritten;      // the section was replaced by the defaults
  };
  const Case cases[] = {
      {11, 0, 11, false},
      {10, kIdNo, 10, false},
      {10, kIdYes, 112, true},
      {1, kIdNo, 1, false},
      {0, 0, 112, true},   // only comments: the defaults, saved
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.lines) + " lines, answer " + std::to_string(c.answer));
    ScratchDir dir;
    const std::string tools = dir.file("tools.ini");
    const std::string before = keymap_section(c.lines);
    write_bytes(tools, before);
    ScriptedBoxes boxes;
    if (c.answer != 0) boxes.answers.push_back(c.answer);
    KeyMap map;
    EXPECT_EQ(LoadKeyMap(tools, boxes, &map), 0);
    EXPECT_EQ(map.size(), c.entries);
    if (c.answer != 0) {
      ASSERT_EQ(boxes.shown.size(), 1u);
      EXPECT_EQ(boxes.shown[0], question(c.lines));
    } else {
      EXPECT_TRUE(boxes.shown.empty());
    }
    if (!c.rewritten) {
      EXPECT_EQ(read_bytes(tools), before);
      EXPECT_EQ(map[0].key, 112);
      EXPECT_EQ(map[0].gold, 1);
      EXPECT_EQ(map[0].command, 1104);
      continue;
    }
    std::vector<common::ProfileEntry> lines;
    ASSERT_TRUE(common::profile_read_section(tools, "keymap", &lines));
    ASSERT_EQ(lines.size(), 112u);
    EXPECT_EQ(lines[0], common::ProfileEntry("escape", "gold"));
    EXPECT_EQ(lines[111], common::ProfileEntry("Z+gold+alt", "Save and Exit"));
    EXPECT_EQ(common::profile_read(tools, "settings", "keep", ""), "this");   // other sections kept
    EXPECT_EQ(common::profile_read(tools, "other", "x", ""), "1");
  }
}

TEST(KeyMapFile, MissingSectionGivesTheDefaultsSaved) {
  ScratchDir dir;
  const std::string tools = dir.file("tools.ini");
  write_bytes(tools, "[user abbreviations]\n");
  ScriptedBoxes boxes;
  KeyMap map;
  EXPECT_EQ(LoadKeyMap(tools, boxes, &map), 0);
  EXPECT_EQ(map.size(), 112u);
  EXPECT_TRUE(boxes.shown.empty());
  KeyMap again;
  EXPECT_EQ(LoadKeyMap(tools, boxes, &again), 0);
  ASSERT_EQ(again.size(), 112u);
  for (size_t i = 0; i < map.size(); ++i) EXPECT_TRUE(SameKey(map[i], again[i]) && map[i].command == again[i].command);
}

TEST(KeyMapFile, HandWrittenLinesReadAndSavedInTheWritersForm) {
  ScratchDir dir;
  const std::string tools = dir.file("tools.ini");
  std::string text = "[keymap]\n"
                     "escape=gold\n"
                     "F4+gold=text:x = 1\\n\n"
                     "E+CONTROL+GOLD=delete to END of line\n"
                     "F5=TEXT:\\003\\t\\\\ \n"        // the blank after the escapes is trimmed by the file
                     "F6+gold=macro:\\00641\\00642\n"
                     "nosuchkey=Cut\n"
                     "F7=no such command\n";
  for (const char* k : {"F8", "F9", "F10", "F11"}) text += std::string(k) + "=Cut\n";
  write_bytes(tools, text);
  ScriptedBoxes boxes;
  KeyMap map;
  ASSERT_EQ(LoadKeyMap(tools, boxes, &map), 0);
  ASSERT_EQ(map.size(), 11u);
  EXPECT_TRUE(boxes.shown.empty());
  EXPECT_TRUE(IsGoldKey(map, 27, 0, false));
  const KeyMapEntry* f4 = FindKeyMapEntry(map, 115, 0, {true, false, false, false});
  ASSERT_NE(f4, nullptr);
  EXPECT_EQ(f4->command, kCommandText);
  EXPECT_EQ(f4->text, "x = 1\n");
  const KeyMapEntry* e = FindKeyMapEntry(map, 69, 0, {true, false, true, false});
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->command, 1105);
  EXPECT_EQ(map[3].text, "\x03\t\\");

  ASSERT_EQ(SaveKeyMap(tools, boxes, map), 0);
  const std::string saved = read_bytes(tools);
  EXPECT_NE(saved.find("F4+gold=Text:x = 1\\n\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("E+gold+control=Delete to end of line\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("F5=Text:\\003\\t\\\\\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("F6+gold=Macro:\\00641\\00642\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("unknown=Cut\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("F7=\n"), std::string::npos) << saved;

  KeyMap again;
  ASSERT_EQ(LoadKeyMap(tools, boxes, &again), 0);
  ASSERT_EQ(again.size(), map.size());
  for (size_t i = 0; i < map.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(SameKey(again[i], map[i]));
    EXPECT_EQ(again[i].command, map[i].command);
    EXPECT_EQ(again[i].text, map[i].text);
  }
}

TEST(KeyMapFile, TextsOfEveryByteSurviveTheFile) {
  ScratchDir dir;
  const std::string tools = dir.file("tools.ini");
  KeyMap map;
  LoadDefaultKeyMap(&map);
  std::string all;
  for (int b = 0; b < 256; ++b) all += char(b);
  for (const std::string& text : {all, std::string(" leading and trailing "), std::string("[not a section]")}) {
    KeyMapEntry entry = map[0];
    entry.command = kCommandText;
    entry.key = 115;
    entry.text = text;
    map.push_back(entry);
  }
  ScriptedBoxes boxes;
  ASSERT_EQ(SaveKeyMap(tools, boxes, map), 0);
  KeyMap again;
  ASSERT_EQ(LoadKeyMap(tools, boxes, &again), 0);
  ASSERT_EQ(again.size(), map.size());
  for (size_t i = 112; i < map.size(); ++i) EXPECT_EQ(again[i].text, map[i].text);
}

TEST(KeyMapFile, TooLargeKeepsTheOldSection) {
  // One line "F4=Text:" + n bytes fits while 1 + its length + 1 <= 32,767.
  const size_t fits = kKeyMapSectionLimit - 2 - std::string("F4=Text:").size();
  for (size_t n : {fits, fits + 1}) {
    SCOPED_TRACE(n);
    ScratchDir dir;
    const std::string tools = dir.file("tools.ini");
    const std::string before = "[keymap]\n// my notes\nescape=gold\n[settings]\nx=1\n";
    write_bytes(tools, before);
    KeyMap map(1);
    map[0].command = kCommandText;
    map[0].key = 115;
    map[0].text.assign(n, 'x');
    ScriptedBoxes boxes;
    const int status = SaveKeyMap(tools, boxes, map);
    if (n == fits) {
      EXPECT_EQ(status, 0);
      EXPECT_TRUE(boxes.shown.empty());
      EXPECT_EQ(common::profile_read(tools, "keymap", "F4", ""), "Text:" + std::string(n, 'x'));
    } else {
      EXPECT_EQ(status, kKeyMapTooLarge);
      ASSERT_EQ(boxes.shown.size(), 1u);
      EXPECT_EQ(boxes.shown[0], "key map is too large for ini file! terminating");
      EXPECT_EQ(read_bytes(tools), before);
    }
  }
}

TEST(MacroFile, GoldLabcGoldL3GivesOneLineOfSixCharacterGroups) {
  ScratchDir dir;
  const std::string profile = dir.file("profile.ini");
  write_bytes(profile, "[settings]\non open do=no action\n[macros]\n1=\\00641\n");
  MacroMap macros;
  LoadMacros(profile, &macros);
  ASSERT_EQ(macros.size(), 1u);
  std::string abc;
  for (int key : {65, 66, 67}) AppendMacroKeystroke(&abc, kMacroPress, key);
  macros["3"] = abc;
  ASSERT_EQ(SaveMacros(profile, macros), 0);
  const std::string line = common::profile_read(profile, "macros", "3", "");
  EXPECT_EQ(line, "\\00641\\00642\\00643");
  ASSERT_EQ(line.size(), 18u);
  for (size_t i = 0; i < line.size(); i += 6) EXPECT_EQ(line[i], '\\');
  EXPECT_EQ(common::profile_read(profile, "macros", "1", ""), "\\00641");
  EXPECT_EQ(common::profile_read(profile, "settings", "on open do", ""), "no action");

  MacroMap again;
  LoadMacros(profile, &again);
  ASSERT_EQ(again.size(), 2u);
  const auto played = MacroKeystrokes(again["3"]);
  ASSERT_EQ(played.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(played[i].key, 65 + int(i));
    EXPECT_TRUE(played[i].press());
    EXPECT_FALSE(played[i].extended());
  }
}

TEST(MacroFile, LaterLineReplacesAndDamagedLinesAreSafe) {
  ScratchDir dir;
  const std::string profile = dir.file("profile.ini");
  write_bytes(profile, "[macros]\n2=\\00641\nno equal\n2=\\00642\\00643\n5=\\0\n7=garbage text\n");
  MacroMap macros;
  LoadMacros(profile, &macros);
  ASSERT_EQ(macros.size(), 3u);
  EXPECT_EQ(MacroKeystrokes(macros["2"]).size(), 2u);
  EXPECT_TRUE(MacroKeystrokes(macros["5"]).empty());
  EXPECT_EQ(MacroKeystrokes(macros["7"]).size(), 2u);   // played as key 0, which does nothing

  MacroMap none;
  LoadMacros(dir.file("missing.ini"), &none);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(SaveMacros(dir.file("untouched.ini"), none), 0);
  EXPECT_FALSE(std::filesystem::exists(dir.file("untouched.ini")));
}

}  // namespace
}  // namespace tv::ide
