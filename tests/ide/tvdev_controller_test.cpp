// The language controller's key path over a fake window and application:
// the GOLD key and every case of the key dispatch, the key map's text and
// macro entries, the repeat count with its timer and the Break command, and
// keystroke macros (recording, the six-character encoding in the stored
// macros, playback, the aborted macro, a macro that would play itself).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/ide/tvdev_controller_fixture.h"

namespace tv::ide::testing {
namespace {

constexpr ScriptKey kDown{vk::kDown, true};
constexpr ScriptKey kUp{vk::kUp, true};
constexpr ScriptKey kEqual{187};
constexpr ScriptKey kL{'L'};

std::string keys(std::initializer_list<std::pair<uint8_t, int32_t>> strokes) {
  std::string out;
  for (const auto& [flags, key] : strokes) AppendMacroKeystroke(&out, flags, key);
  return out;
}

// A macro typing `text` (lower-case letters and blanks).
std::string typing(std::string_view text) {
  std::string out;
  for (const ScriptKey& k : keys_of(text)) AppendMacroKeystroke(&out, kMacroPress, k.key);
  return out;
}

void add_entry(FakeTVDevHost* host, std::string_view key_text, std::string_view value, bool first = true) {
  KeyMapEntry e;
  ParseKeyMapLine(&e, value, key_text);
  if (first) host->map.insert(host->map.begin(), e);
  else host->map.push_back(e);
}

// ---- the GOLD key ------------------------------------------------------------

TEST(TVDevGold, EscapeArmsGoldASecondEscapeSoundsAndClearsIt) {
  TVDevRig r("abc");
  EXPECT_TRUE(r.down(kGold));
  r.up(kGold);
  EXPECT_TRUE(r.host->gold_on);
  EXPECT_TRUE(r.host->sounds.empty());
  r.press(kGold);
  EXPECT_FALSE(r.host->gold_on);
  EXPECT_EQ(r.host->sounds, std::vector<std::string>{"BADGOLDSOUND"});
  EXPECT_EQ(r.text(), "abc");
}

TEST(TVDevGold, AnUnmappedKeyAfterGoldIsSwallowedWithTheSound) {
  TVDevRig r("abc");
  r.script({kGold, {'Q'}});
  EXPECT_EQ(r.text(), "abc");   // no "q" typed
  EXPECT_FALSE(r.host->gold_on);
  EXPECT_EQ(r.host->sounds.size(), 1u);
  r.type("q");
  EXPECT_EQ(r.text(), "qabc");
  EXPECT_EQ(r.host->sounds.size(), 1u);
}

TEST(TVDevGold, OnlyAnEntryWithoutModifiersMakesAGoldKey) {
  struct Case {
    const char* key_text;
    ScriptKey pressed;
    bool gold;
  };
  const Case cases[] = {
      {"F5", {vk::kF1 + 4}, true},
      {"F5+control", {vk::kF1 + 4, false, kModCtrl}, false},
      {"F5+control", {vk::kF1 + 4}, false},
      {"F5+shift", {vk::kF1 + 4, false, kModShift}, false},
      {"home", {vk::kHome, false}, false},   // the keypad's Home is not the gray one
      {"home", {vk::kHome, true}, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.key_text);
    TVDevRig r("abc");
    add_entry(r.host, k.key_text, "gold");
    r.press(k.pressed);
    EXPECT_EQ(r.host->gold_on, k.gold);
  }
}

TEST(TVDevGold, AltSpaceDoesNothing) {
  TVDevRig r("abc");
  (void)r.down({vk::kMenu, false, kModAlt});
  EXPECT_TRUE(r.down({vk::kSpace, false, kModAlt}));
  EXPECT_EQ(r.text(), "abc");
}

TEST(TVDevGold, GrayInsertWithTheShiftInsertSetting) {
  struct Case {
    bool shift_insert;
    ScriptKey pressed;
    bool overstrike;
  };
  const Case cases[] = {
      {true, {vk::kInsert, true, kModShift}, true},
      {true, {vk::kInsert, true}, false},   // plain Insert does nothing
      {false, {vk::kInsert, true}, true},   // the ordinary Insert key
  };
  for (const Case& k : cases) {
    TVDevRig r("abc");
    r.host->config.shift_insert = k.shift_insert;
    r.press(k.pressed);
    EXPECT_EQ(r.model.GetOverstrike(), k.overstrike) << k.shift_insert << " " << k.pressed.mods;
  }
}

TEST(TVDevGold, KeypadKeysAreReadByTheirNumLockOffMeaning) {
  struct Case {
    bool disable_keypad;
    ScriptKey pressed;
    const char* text;
    int32_t col;
  };
  const Case cases[] = {
      {false, {vk::kLeft, false}, "abfourc", 6},       // KP4, NumLock off
      {false, {vk::kNumpad0 + 4, false}, "abfourc", 6},  // KP4, NumLock on
      {false, {vk::kLeft, true}, "abc", 1},            // the gray Left
      {true, {vk::kLeft, false}, "abc", 1},            // keypad editing off: a plain Left
      {true, {vk::kNumpad0 + 4, false}, "ab4c", 3},    // ... and a digit
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.text) + (k.disable_keypad ? " off" : " on"));
    TVDevRig r("abc");
    add_entry(r.host, "KP4", "text:four");
    r.host->config.disable_keypad_editing = k.disable_keypad;
    r.c().MoveCaretTo(0, 2, false);
    r.press(k.pressed);
    EXPECT_EQ(r.text(), k.text);
    EXPECT_EQ(r.caret().col, k.col);
  }
}

// An output pane's controller is the plain editor's: no GOLD, no key map,
// no macros; its keys are the base controller's.
TEST(TVDevGold, AnOutputPaneHasThePlainEditorsKeys) {
  struct Case {
    std::vector<ScriptKey> keys;
    const char* text;
    int32_t col;
  };
  const Case cases[] = {
      {{kGold, kL}, "ablc", 3},               // no GOLD, no recording: "l" typed
      {{{vk::kLeft, false}}, "abc", 1},       // KP4 a plain Left, not its key-map text
      {{{vk::kF1 + 3}}, "abc", 2},            // F4 of the key map does nothing here
      {{kGold, {'1'}}, "ab1c", 3},            // no macro: "1" typed
      {{{'X', false, kModShift}}, "abXc", 3},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    TVDevRig r("abc");
    add_entry(r.host, "KP4", "text:four");
    add_entry(r.host, "F4", "text:four");
    r.host->macros["1"] = typing("zz");
    r.c().set_source_window(false);
    r.c().MoveCaretTo(0, 2, false);
    r.script(k.keys);
    EXPECT_EQ(r.text(), k.text);
    EXPECT_EQ(r.caret().col, k.col);
    EXPECT_FALSE(r.host->gold_on);
    EXPECT_FALSE(r.c().recording());
    EXPECT_TRUE(r.host->sounds.empty());
  }
}

TEST(TVDevGold, KeypadEnterPastesUnlessKeypadEditingIsOff) {
  for (const bool off : {false, true}) {
    TVDevRig r("abc");
    r.host->config.disable_keypad_editing = off;
    r.clip.data = {"X", false};
    r.c().MoveCaretTo(0, 1, false);
    r.press({vk::kReturn, true});
    EXPECT_EQ(r.text(), off ? "a\nbc" : "aXbc");
  }
}

TEST(TVDevGold, GoldDigitPlaysTheMacroOfThatName) {
  TVDevRig r("");
  r.host->macros["3"] = typing("abc");
  r.script({kGold, {'3'}});
  EXPECT_EQ(r.text(), "abc");
  EXPECT_FALSE(r.host->gold_on);
  // No macro 5: nothing, and no sound.
  r.script({kGold, {'5'}});
  EXPECT_EQ(r.text(), "abc");
  EXPECT_FALSE(r.host->gold_on);
  EXPECT_TRUE(r.host->sounds.empty());
  // GOLD Alt+4 is the GOLD+Alt command of that key, not macro 4.
  r.host->macros["4"] = typing("x");
  r.script({kGold, {'4', false, kModAlt}});
  EXPECT_EQ(r.host->gold_alt, std::vector<int32_t>{32850});
  EXPECT_EQ(r.text(), "abc");
}

TEST(TVDevGold, GoldAltCommandsComeFromTheKeyMap) {
  struct Case {
    ScriptKey pressed;
    int32_t command;
  };
  const Case cases[] = {{{'O', false, kModAlt}, 57601}, {{'N', false, kModAlt}, 57600},
                        {{'Z', false, kModAlt}, 1034},  {{'S', false, kModAlt}, 1161},
                        {{'C', false, kModAlt}, 1016},  {{'Q', false, kModAlt}, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.command);
    TVDevRig r("abc");
    r.script({kGold, k.pressed});
    if (k.command == 0) {
      EXPECT_TRUE(r.host->gold_alt.empty());
      EXPECT_EQ(r.host->sounds.size(), 1u);
    } else {
      EXPECT_EQ(r.host->gold_alt, std::vector<int32_t>{k.command});
    }
    EXPECT_FALSE(r.host->gold_on);
    EXPECT_EQ(r.text(), "abc");
  }
}

TEST(TVDevKeyMap, TextEntriesInsertAndCommandsAreCounted) {
  TVDevRig r("abc\ndef");
  add_entry(r.host, "F4+gold", "text:x = 1\\n");
  add_entry(r.host, "F8", "no such command");
  r.script({kGold, {vk::kF1 + 3}});
  EXPECT_EQ(r.text(), "x = 1\nabc\ndef");
  EXPECT_EQ(r.host->usage.count(1140), 0);
  r.press(kDown);
  EXPECT_EQ(r.caret().line, 2);
  EXPECT_EQ(r.host->usage.count(1140), 1);
  r.press({vk::kF1 + 7});   // an unknown command: the key goes on, and does nothing
  EXPECT_TRUE(r.host->sounds.empty());
  EXPECT_EQ(r.text(), "x = 1\nabc\ndef");
}

TEST(TVDevKeyMap, MacroEntriesPlayWithTheModifiersCleared) {
  TVDevRig r("");
  add_entry(r.host, "F6+control", "macro:" + EncodeMacroKeys(typing("ab")));
  r.press({vk::kF1 + 5, false, kModCtrl});
  EXPECT_EQ(r.text(), "ab");   // Control held would have typed nothing
}

// ---- the repeat count ----------------------------------------------------------

TEST(TVDevRepeat, GoldEqualThreeThenDownMovesThreeLines) {
  TVDevRig r("0\n1\n2\n3\n4\n5\n6");
  r.host->answers = {3};
  r.script({kGold, kEqual});
  ASSERT_EQ(r.host->asked.size(), 1u);
  EXPECT_EQ(r.host->asked[0].title, "Get Repeat Count");
  EXPECT_EQ(r.host->asked[0].prompt, "Enter number of times to repeat next key:");
  EXPECT_EQ(r.host->asked[0].initial, 1);
  EXPECT_EQ(r.host->asked[0].low, 1);
  EXPECT_EQ(r.host->asked[0].high, 999999);
  EXPECT_FALSE(r.host->gold_on);
  r.press(kDown);
  EXPECT_EQ(r.caret().line, 1);   // once at once, the rest from the timer
  EXPECT_TRUE(r.repeat_timer_running());
  r.run_repeat();
  EXPECT_EQ(r.caret().line, 3);
  EXPECT_EQ(r.host->repeat_log, (std::vector<bool>{true, false}));
  EXPECT_EQ(r.c().repeat_count(), 0);
  r.press(kDown);
  EXPECT_EQ(r.caret().line, 4);
}

TEST(TVDevRepeat, OneOrCancelRunsTheKeyOnceWithoutTheTimer) {
  for (const std::optional<int32_t> answer : {std::optional<int32_t>(1), std::optional<int32_t>()}) {
    TVDevRig r("0\n1\n2\n3");
    r.host->answers = {answer};
    r.script({kGold, kEqual, kDown});
    EXPECT_EQ(r.caret().line, 1);
    EXPECT_FALSE(r.repeat_timer_running());
    EXPECT_TRUE(r.host->repeat_log.empty());
  }
}

TEST(TVDevRepeat, AGoldKeyRepeatsWithItsGold) {
  TVDevRig r("");
  add_entry(r.host, "F4+gold", "text:ab");
  r.host->answers = {3};
  r.script({kGold, kEqual, kGold, {vk::kF1 + 3}});
  r.run_repeat();
  EXPECT_EQ(r.text(), "ababab");
  EXPECT_FALSE(r.host->gold_on);
}

TEST(TVDevRepeat, BreakStopsALongRepeatAtTheNextTick) {
  TVDevRig r("a\nb\nc");
  add_entry(r.host, "F4", "text:x");
  r.host->answers = {999999};
  r.script({kGold, kEqual, {vk::kF1 + 3}});
  ASSERT_TRUE(r.repeat_timer_running());
  r.c().OnTimer(kRepeatTimer);
  const int32_t left = r.c().repeat_count();
  EXPECT_GT(left, 0);   // a tick is a slice, not the whole count
  EXPECT_TRUE(r.repeat_timer_running());
  EXPECT_TRUE(r.c().ExecuteCommand(kCommandInterruptMacro));
  r.c().OnTimer(kRepeatTimer);
  EXPECT_FALSE(r.repeat_timer_running());
  EXPECT_EQ(r.c().repeat_count(), 0);
  EXPECT_EQ(r.host->repeat_log, (std::vector<bool>{true, false}));
  const size_t typed = r.text().size() - std::string("a\nb\nc").size();
  EXPECT_EQ(typed, static_cast<size_t>(999999 - left));
}

TEST(TVDevRepeat, ATickInsideAReplayedKeysDialogWaitsForIt) {
  // GOLD Alt+O (Open) repeated three times; its dialog's own event loop
  // ticks the repeat timer while it is open.
  TVDevRig r("");
  r.host->answers = {3};
  r.script({kGold, kEqual});
  (void)r.down({vk::kMenu, false, kModAlt});
  (void)r.down({vk::kEscape, false, kModAlt});
  int depth = 0, deepest = 0;
  r.host->on_gold_alt = [&](int32_t) {
    deepest = std::max(deepest, ++depth);
    if (depth < 50) r.c().OnTimer(kRepeatTimer);
    --depth;
  };
  (void)r.down({'O', false, kModAlt});
  r.run_repeat();
  EXPECT_EQ(r.host->gold_alt, (std::vector<int32_t>{57601, 57601, 57601}));
  EXPECT_EQ(deepest, 1);
}

TEST(TVDevRepeat, AGoldDigitRepeatPlaysTheMacroEachTime) {
  TVDevRig r("");
  r.host->macros["2"] = typing("xy");
  r.host->answers = {3};
  r.script({kGold, kEqual, kGold, {'2'}});
  r.run_repeat();
  EXPECT_EQ(r.text(), "xyxyxy");
  EXPECT_FALSE(r.host->gold_on);
}

// ---- macros ------------------------------------------------------------------------

TEST(TVDevMacros, GoldLabcGoldL3StoresOneMacroThatGoldThreePlays) {
  TVDevRig r("");
  r.script({kGold, kL});
  EXPECT_TRUE(r.c().recording());
  r.type("abc");
  r.host->answers = {3};
  r.script({kGold, kL});
  EXPECT_FALSE(r.c().recording());
  EXPECT_FALSE(r.host->gold_on);
  ASSERT_EQ(r.host->asked.size(), 1u);
  EXPECT_EQ(r.host->asked[0].title, "Get Macro Key");
  EXPECT_EQ(r.host->asked[0].prompt, "Enter number to use as macro key:");
  EXPECT_EQ(r.host->asked[0].initial, 1);
  EXPECT_EQ(r.host->asked[0].low, 0);
  EXPECT_EQ(r.host->asked[0].high, 9);
  EXPECT_EQ(r.host->stored, std::vector<std::string>{"3"});
  EXPECT_EQ(EncodeMacroKeys(r.host->macros["3"]), "\\00641\\00642\\00643");
  EXPECT_EQ(r.text(), "abc");
  r.script({kGold, {'3'}});
  EXPECT_EQ(r.text(), "abcabc");
}

TEST(TVDevMacros, CancelDropsTheRecording) {
  TVDevRig r("");
  r.script({kGold, kL});
  r.type("ab");
  r.host->answers = {std::nullopt};
  r.script({kGold, kL});
  EXPECT_FALSE(r.c().recording());
  EXPECT_TRUE(r.host->macros.empty());
}

TEST(TVDevMacros, GoldIsRecordedAsAnEscapeBeforeItsKey) {
  TVDevRig r("a\nb\nc");
  r.script({kGold, kL, kDown, kGold, kDown});
  r.host->answers = {4};
  r.script({kGold, kL});
  EXPECT_EQ(EncodeMacroKeys(r.host->macros["4"]), "\\00528\\0061B\\00528");
}

TEST(TVDevMacros, ShiftHeldOverABIsOnePressAndOneRelease) {
  TVDevRig r("");
  r.script({kGold, kL});
  (void)r.down({vk::kShift, false, kModShift});
  (void)r.down({vk::kShift, false, kModShift});   // the key repeats while held
  for (const int32_t key : {'A', 'B'}) {
    (void)r.down({key, false, kModShift});
    r.up({key, false, kModShift});
  }
  r.up({vk::kShift, false, 0});
  r.host->answers = {5};
  r.script({kGold, kL});
  EXPECT_EQ(r.host->macros["5"], keys({{6, 16}, {6, 'A'}, {6, 'B'}, {2, 16}}));
  EXPECT_EQ(r.text(), "AB");
  r.script({kGold, {'5'}});
  EXPECT_EQ(r.text(), "ABAB");
}

TEST(TVDevMacros, AFailingMotionAbortsTheMacro) {
  TVDevRig r("a\nb");
  r.host->macros["1"] = keys({{5, vk::kDown}, {5, vk::kDown}, {5, vk::kDown}, {5, vk::kDown}, {6, 'X'}});
  r.script({kGold, {'1'}});
  EXPECT_EQ(r.host->aborted, 1);
  EXPECT_EQ(r.text(), "a\nb");     // the "x" after the failure was not played
  EXPECT_FALSE(r.c().playing());
}

TEST(TVDevMacros, AStopBeforeTheMacroDoesNotKeepItFromPlaying) {
  // Up on the first line sets the stop flag outside any macro; a key-map
  // macro pressed next still plays.
  TVDevRig r("");
  add_entry(r.host, "F6", "macro:" + EncodeMacroKeys(typing("ok")));
  r.press(kUp);
  EXPECT_TRUE(r.c().stop_flag());
  r.press({vk::kF1 + 5});
  EXPECT_EQ(r.text(), "ok");
}

TEST(TVDevMacros, AMacroThatWouldPlayItselfIsRefusedWithTheSound) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> macros;
    char start;
    const char* text;
    size_t sounds;
  };
  const std::string gold = keys({{6, vk::kEscape}});
  const auto digit = [](char d) { return keys({{6, d}}); };
  const Case cases[] = {
      {"macro 3 holds GOLD 3", {{"3", typing("x") + gold + digit('3')}}, '3', "x", 1},
      {"only GOLD 3", {{"3", gold + digit('3')}}, '3', "", 1},
      {"two name each other", {{"1", typing("a") + gold + digit('2')}, {"2", typing("b") + gold + digit('1')}}, '1',
       "ab", 1},
      {"one calls another and goes on", {{"1", typing("a") + gold + digit('2') + typing("c")}, {"2", typing("b")}},
       '1', "abc", 0},
      {"the same macro twice in a row", {{"1", gold + digit('2') + gold + digit('2')}, {"2", typing("b")}}, '1', "bb",
       0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TVDevRig r("");
    for (const auto& [name, text] : k.macros) r.host->macros[name] = text;
    r.script({kGold, {k.start}});
    EXPECT_EQ(r.text(), k.text);
    EXPECT_EQ(r.host->sounds.size(), k.sounds);
    EXPECT_FALSE(r.c().playing());
    // The window takes keys again.
    r.type("z");
    EXPECT_EQ(r.text(), std::string(k.text) + "z");
  }
}

TEST(TVDevMacros, AnOnOpenMacroThatOpensAFileIsRefusedInTheNewWindow) {
  FakeTVDevHost host;
  TVDevRig first("", &host);
  TVDevRig opened("", &host);
  // GOLD Alt+O (Open file), then "x".
  const std::string on_open =
      keys({{6, vk::kEscape}, {6, vk::kMenu}, {6, 'O'}, {2, vk::kMenu}, {6, 'X'}});
  host.on_gold_alt = [&](int32_t id) {
    if (id == 57601) opened.c().StartMacroPlayback(on_open);
  };
  first.c().StartMacroPlayback(on_open);
  EXPECT_EQ(host.gold_alt, std::vector<int32_t>{57601});
  EXPECT_EQ(host.sounds, std::vector<std::string>{"BADGOLDSOUND"});
  EXPECT_EQ(first.text(), "x");
  EXPECT_EQ(opened.text(), "");
  // Once the first window's macro is over, the same macro plays anywhere.
  opened.c().StartMacroPlayback(typing("y"));
  EXPECT_EQ(opened.text(), "y");
}

TEST(TVDevMacros, TheFocusRereadsTheModifiers) {
  TVDevRig r("");
  (void)r.down({vk::kControl, false, kModCtrl});
  r.c().OnKillFocus();
  r.host->held = {};
  r.c().OnSetFocus();   // Control went up in another window
  add_entry(r.host, "F4", "text:plain");
  r.press({vk::kF1 + 3});
  EXPECT_EQ(r.text(), "plain");
}

}  // namespace
}  // namespace tv::ide::testing
