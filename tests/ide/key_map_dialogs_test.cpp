// The rules of "Choose a key", "Map this key" and the macro-number field:
// selecting keys by button and by a captured keystroke, the display of a
// binding, the keys that cannot be mapped, mapping to a command, a text and
// a macro, Reset key and Reset All.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "ide/editor/editor.h"

namespace tv::ide {
namespace {

constexpr int32_t kButtonA = 1372, kButtonV = 1389, kButtonEscape = 1327, kButtonF10 = 1337, kButtonKP4 = 1415;

KeyMap defaults() {
  KeyMap map;
  LoadDefaultKeyMap(&map);
  return map;
}

TEST(ChooseAKey, DisplayNamesTheBindingOfTheSelectedKey) {
  struct Case {
    int32_t button;
    bool gold, control, shift, alt;
    const char* caption;
    const char* binding;
    bool map_enabled, reset_enabled;
  };
  const Case cases[] = {
      {kButtonEscape, false, false, false, false, "escape maps to:", "gold", true, true},
      {kButtonA, true, false, false, false, "A+gold maps to:", "Align equal signs", true, true},
      {kButtonF10, false, false, false, false, "F10 maps to:", "not assigned", true, false},
      {kButtonV, false, false, false, true, "V+alt maps to:", "Validate", false, false},   // reserved
      {kButtonKP4, false, true, false, false, "KP4+control maps to:", "Move left one word", true, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.caption);
    KeyboardDialogModel m(defaults());
    m.SetModifiers(k.gold, k.control, k.shift, k.alt);
    m.SelectButton(k.button);
    const auto d = m.display();
    EXPECT_EQ(d.caption, k.caption);
    EXPECT_EQ(d.binding, k.binding);
    EXPECT_EQ(d.map_enabled, k.map_enabled);
    EXPECT_EQ(d.reset_enabled, k.reset_enabled);
  }
  KeyboardDialogModel none(defaults());
  EXPECT_EQ(none.display().caption, "");
  EXPECT_FALSE(none.display().map_enabled);
}

TEST(ChooseAKey, TypingKeysNeedGoldAltOrControl) {
  KeyboardDialogModel m(defaults());
  m.SelectButton(kButtonA);
  ASSERT_NE(m.MapRefusal(), nullptr);
  EXPECT_STREQ(m.MapRefusal(), "\"normal\" keyboard keys must be mapped with gold/alt/control modifiers only");
  m.SetModifiers(false, false, true, false);   // Shift alone is not enough
  EXPECT_NE(m.MapRefusal(), nullptr);
  m.SetModifiers(false, true, false, false);
  EXPECT_EQ(m.MapRefusal(), nullptr);
  m.SetModifiers(false, false, false, false);
  m.SelectButton(kButtonF10);   // outside the typing block
  EXPECT_EQ(m.MapRefusal(), nullptr);
}

TEST(ChooseAKey, MapToCommandTextAndMacroThenReset) {
  const std::map<std::string, std::string> macros = {{"3", std::string("\x06" "41\x02" "10", 6)}};
  KeyboardDialogModel m(defaults());
  m.SelectButton(kButtonF10);
  struct Case {
    MapChoice choice;
    const char* binding;
  };
  const Case cases[] = {
      {{"move down ONE line", "", ""}, "Move down one line"},
      {{"", "x = 1\\n", ""}, "Text:x = 1\n"},
      {{"", "", "3"}, "Macro: A (shift up)"},
  };
  for (const Case& k : cases) {
    KeyMapEntry bound = m.entry();
    ASSERT_TRUE(ApplyMapChoice(k.choice, macros, &bound));
    m.Map(bound);
    EXPECT_EQ(m.display().binding, k.binding);
    EXPECT_EQ(m.working().size(), 113u);   // the F10 entry replaced each time
    EXPECT_TRUE(SameKey(m.working().back(), m.entry()));
  }
  EXPECT_EQ(m.working().back().text, "\\00641\\00210");
  m.ResetKey();
  EXPECT_EQ(m.display().binding, "not assigned");
  EXPECT_EQ(m.working().size(), 112u);
  // Reset All brings the defaults back after other changes.
  m.SelectButton(kButtonEscape);
  m.ResetKey();
  EXPECT_EQ(m.working().size(), 111u);
  m.ResetAll();
  ASSERT_EQ(m.working().size(), 112u);
  EXPECT_EQ(FormatKeyName(m.working()[0]), "escape");
  KeyMapEntry nothing = m.entry();
  EXPECT_FALSE(ApplyMapChoice({"", "", ""}, macros, &nothing));
  EXPECT_FALSE(ApplyMapChoice({"", "", "5"}, macros, &nothing));
  EXPECT_FALSE(ApplyMapChoice({"no such command", "", ""}, macros, &nothing));
}

TEST(ChooseAKey, ReservedKeysCannotBeMappedOrReset) {
  KeyMap map = defaults();
  KeyboardDialogModel m(map);
  m.SetModifiers(false, false, false, true);
  m.SelectButton(kButtonV);
  KeyMapEntry bound = m.entry();
  bound.command = FindCommandId("Cut");
  m.Map(bound);
  m.ResetKey();
  EXPECT_EQ(m.working().size(), map.size());
  EXPECT_EQ(m.display().binding, "Validate");
}

TEST(ChooseAKey, ACapturedKeySelectsItsButtonAndBoxes) {
  KeyboardDialogModel m(defaults());
  KeyMapEntry captured;
  captured.key = 37;   // the keypad's 4 without NumLock
  captured.gold = 1;
  ASSERT_TRUE(m.SelectCaptured(captured));
  EXPECT_EQ(m.button(), kButtonKP4);
  EXPECT_TRUE(m.gold());
  EXPECT_FALSE(m.control());
  EXPECT_EQ(m.display().binding, "Highlight paragraph");
  KeyMapEntry gray = captured;
  gray.extended = 1;   // the gray Left
  ASSERT_TRUE(m.SelectCaptured(gray));
  EXPECT_EQ(m.button(), 1405);
  KeyMapEntry unknown;
  unknown.key = 200;
  EXPECT_FALSE(m.SelectCaptured(unknown));
  EXPECT_EQ(m.button(), 1405);   // nothing selected by it
}

TEST(MapThisKey, TheMacroNumberField) {
  const std::map<std::string, std::string> macros = {{"3", "\x06" "41"}, {"4", ""}};
  struct Case {
    const char* typed;
    const char* refusal;
  };
  const Case cases[] = {{"", nullptr},          {"3", nullptr},         {"34", "One digit only!"},
                        {"x", "Digits Only!"},  {"5", "That macro is empty!"}, {"4", "That macro is empty!"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.typed);
    const char* got = CheckMacroNumber(k.typed, macros);
    if (k.refusal == nullptr) EXPECT_EQ(got, nullptr);
    else EXPECT_STREQ(got, k.refusal);
  }
  const auto names = SortedCommandNames();
  ASSERT_EQ(names.size(), 89u);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
}

TEST(MapThisKey, MacrosAreDescribedKeyByKey) {
  std::string macro;
  for (const auto& [flags, key] : std::initializer_list<std::pair<uint8_t, int32_t>>{
           {6, 16}, {6, 'A'}, {2, 16}, {5, 40}, {6, 17}, {6, 100}, {2, 17}, {6, 27}})
    AppendMacroKeystroke(&macro, flags, key);
  EXPECT_EQ(DescribeMacroKeys(macro), " shift A (shift up) down ctrl KP4 (ctrl up) escape");
}

}  // namespace
}  // namespace tv::ide
