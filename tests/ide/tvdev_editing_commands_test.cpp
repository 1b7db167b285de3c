// The language controller's editing commands and typing rules over a fake
// window: the line, word and character buffers, select mode, motions and
// their stop flag, highlighting and copying lines and blocks, the saved
// selection, enclosed text, case outside quotes, Comment, Enter's
// indentation after the block keywords, Tab with the completion hook, and
// BackTab's columns.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ide/editor/tvdev_controller.h"
#include "tests/ide/controller_fixture.h"

namespace tv::ide::testing {
namespace {

// The application side of the controller: the default key map, the GOLD
// state, the sounds played.
class FakeHost final : public TVDevHost {
 public:
  FakeHost() { LoadDefaultKeyMap(&map); }
  const KeyMap& key_map() const override { return map; }
  bool gold() const override { return gold_on; }
  void set_gold(bool on) override { gold_on = on; }
  TVDevControllerSettings settings() const override { return {}; }
  const std::string* find_macro(std::string_view) const override { return nullptr; }
  void store_macro(const std::string&, const std::string&) override {}
  void play_sound(std::string_view name) override { sounds.emplace_back(name); }
  std::optional<int32_t> ask_number(const std::string&, const std::string&, int32_t, int32_t, int32_t) override {
    return std::nullopt;
  }
  void indicators_changed() override { ++indicator_changes; }

  KeyMap map;
  bool gold_on = false;
  std::vector<std::string> sounds;
  int indicator_changes = 0;
};

// A source (or other) document in a fake window with the language controller.
struct LangRig {
  explicit LangRig(std::string_view text, bool source = true, std::string_view brk = "\n") {
    register_controller_languages();
    model.InitModel("Tarvex");
    model.SetFileKind(source ? "prog.tvsrc" : "notes.txt");
    model.SetText(text);
    model.set_line_ends(brk.back(), brk.size() > 1 ? brk.front() : 0);
    model.ClearHistory();
    controller = std::make_unique<TVDevController>(&model, EditServices{&view, &clip, nullptr}, &host);
    controller->OnSetFocus();
  }
  TVDevController& c() { return *controller; }
  std::string text() const { return model.GetAllText(); }
  void run(int32_t id) { ASSERT_TRUE(controller->ExecuteCommand(id)) << id; }
  void at(int32_t line, int32_t col) { controller->MoveCaretTo(line, col, false); }
  SECEditLineCol cursor() const { return controller->GetCaretPos(); }
  std::string selected() const { return controller->HasSelection() ? controller->GetSelectedText() : std::string(); }
  void type(std::string_view s) {
    for (char ch : s) controller->OnChar(std::string_view(&ch, 1));
  }
  // A key as the window delivers it: its virtual key, the extended bit, the
  // modifiers held.
  bool key(int32_t vkey, bool extended = false, uint32_t modifiers = 0) {
    return controller->OnKeyMessage({KeyMessage::kKeyDown, vkey, extended ? kExtendedKeyBit : 0u, false}, modifiers);
  }

  FakeHost host;
  TVDevEdit model;
  FakeViewport view;
  FakeClipboard clip;
  std::unique_ptr<TVDevController> controller;
};

// The command ids of the key map's vocabulary.
enum : int32_t {
  kBeginThisOrPrevious = 1134, kBottom = 1137, kBeginLine = 1147, kBeginNextLine = 1133, kCharLeft = 1139,
  kCharRight = 1138, kComment = 1128, kCopyLine = 1159, kCopyParagraph = 1160, kDeleteToBegin = 1109,
  kDeleteChar = 1115, kDeleteToEndWord = 1114, kDeleteLine = 1111, kDeleteWord = 1112, kDeleteToEnd = 1105,
  kCopy = 57634, kSelectAll = 57642, kUndo = 57643, kEndLine = 1146, kEndOrBegin = 1135, kHighlightLine = 1148,
  kHighlightParagraph = 1118, kBlankLinePrior = 1130, kDown = 1140, kUp = 1141, kPageDown = 1142, kPageUp = 1143,
  kPasteChar = 1116, kPasteLine = 1110, kPasteWord = 1113, kReverseCase = 1108, kRestore = 1119,
  kEnclosed = 1251, kSelectMode = 1014, kTop = 1136, kLower = 1106, kUpper = 1107, kWordLeft = 1144,
  kWordRight = 1145, kDeleteToNextWord = 1164, kTab = 1017, kBackTab = 1018, kOverstrike = 1042,
  kInsert = 1047, kToggleInsert = 1052,
};

// ---- cut buffers -----------------------------------------------------------

TEST(TVDevEditing, DeleteLineOnTheLastLineKeepsTheLineBreakAndPastesBack) {
  LangRig r("first\nlast words");
  r.at(1, 4);
  r.run(kDeleteLine);
  EXPECT_EQ(r.text(), "first\n");
  EXPECT_EQ(r.cursor(), (SECEditLineCol{1, 0}));
  r.run(kPasteLine);
  EXPECT_EQ(r.text(), "first\nlast words");
  // A line inside the text goes with its line break.
  r.at(0, 2);
  r.run(kDeleteLine);
  EXPECT_EQ(r.text(), "last words");
  r.at(0, 0);
  r.run(kPasteLine);
  EXPECT_EQ(r.text(), "first\nlast words");
}

TEST(TVDevEditing, DeleteCharacterAtTheEndOfALineJoinsAndKeepsTheBreak) {
  LangRig r("ab\r\ncd", true, "\r\n");
  r.at(0, 2);
  r.run(kDeleteChar);
  EXPECT_EQ(r.text(), "abcd");
  r.at(0, 4);
  r.run(kPasteChar);
  EXPECT_EQ(r.text(), "abcd\r\n");
  // The buffer holds the last delete only; at the end of the document
  // nothing is deleted and the buffer stays.
  LangRig e("xy");
  e.at(0, 0);
  e.run(kDeleteChar);
  e.run(kDeleteChar);
  EXPECT_EQ(e.text(), "");
  e.run(kPasteChar);
  EXPECT_EQ(e.text(), "y");
  e.at(0, 1);
  e.run(kDeleteChar);
  e.run(kPasteChar);
  EXPECT_EQ(e.text(), "yy");
}

TEST(TVDevEditing, LineBufferCommandsReplaceTheBuffer) {
  LangRig r("print total\nnext");
  r.at(0, 6);
  r.run(kDeleteToEnd);
  EXPECT_EQ(r.text(), "print \nnext");
  r.at(0, 3);
  r.run(kDeleteToBegin);
  EXPECT_EQ(r.text(), "nt \nnext");
  r.at(1, 4);
  r.run(kPasteLine);
  EXPECT_EQ(r.text(), "nt \nnextpri");
  // "Delete to end of line" takes a selection away first.
  LangRig s("one two three");
  s.c().SelectRange({0, 0}, {0, 4}, kSelStream);
  s.run(kDeleteToEnd);
  EXPECT_EQ(s.text(), "");
  s.run(kPasteLine);
  EXPECT_EQ(s.text(), "two three");
}

TEST(TVDevEditing, WordBufferTakesTheWordAndItsBlanks) {
  struct Case {
    const char* text;
    int32_t col;
    int32_t command;
    const char* after;
    const char* buffer;
  };
  const Case cases[] = {
      {"print  total + 1", 2, kDeleteWord, "total + 1", "print  "},      // from the word's start
      {"print  total + 1", 5, kDeleteWord, "printtotal + 1", "  "},      // in blanks: the blanks only
      {"print \ttotal", 7, kDeleteWord, "print \t", "total"},
      {"print  total", 12, kDeleteWord, "print  total", ""},             // at the end: nothing
      {"print  total", 2, kDeleteToEndWord, "prtotal", "int  "},
      {"print  total", 5, kDeleteToEndWord, "print  total", ""},         // not on a word
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.text) + " @" + std::to_string(k.col));
    LangRig r(k.text);
    r.at(0, k.col);
    r.run(k.command);
    EXPECT_EQ(r.text(), k.after);
    // The buffer, pasted at the end of a fresh line.
    r.model.InsertTextAt(0, r.model.GetLineLength(0), "\n");
    r.at(1, 0);
    r.run(kPasteWord);
    EXPECT_EQ(std::string(r.model.line_text(1)), k.buffer);
  }
}

TEST(TVDevEditing, DeleteToNextWordStopsWhenNothingIsDeleted) {
  LangRig r("alpha beta");
  r.at(0, 1);
  r.run(kDeleteToNextWord);
  EXPECT_EQ(r.text(), "abeta");
  EXPECT_FALSE(r.c().stop_flag());
  r.at(0, 5);
  r.run(kDeleteToNextWord);
  EXPECT_TRUE(r.c().stop_flag());
  EXPECT_EQ(r.text(), "abeta");
}

// The default key map's editing keys, as key scripts of (virtual key,
// extended bit); NumLock is off, so the keypad keys arrive as the gray keys'
// codes without the extended bit.
TEST(TVDevEditing, KeypadAndFunctionKeysRunTheEditingCommands) {
  LangRig r("alpha beta\nsecond line\n\nthird\n");
  const int32_t kKP2 = vk::kDown, kKP4 = vk::kLeft, kKP6 = vk::kRight;
  const int32_t kAdd = 107, kSubtract = 109;
  EXPECT_TRUE(r.key(kKP4));   // "Highlight line"
  EXPECT_EQ(r.selected(), "alpha beta");
  EXPECT_TRUE(r.key(vk::kEscape));
  EXPECT_TRUE(r.key(kKP4));   // GOLD KP4: "Highlight paragraph"
  EXPECT_EQ(r.selected(), "alpha beta\nsecond line");
  EXPECT_TRUE(r.key(kKP6));   // "Cut"
  EXPECT_EQ(r.clip.data.text, "alpha beta\nsecond line");
  EXPECT_EQ(r.text(), "\n\nthird\n");
  r.at(2, 2);
  EXPECT_TRUE(r.key(vk::kEscape));
  EXPECT_TRUE(r.key(kKP2));   // GOLD KP2: "Delete to end of line"
  EXPECT_EQ(r.text(), "\n\nth\n");
  EXPECT_EQ(r.c().line_buffer(), "ird");
  EXPECT_TRUE(r.key(kSubtract));   // "Delete current line"
  EXPECT_EQ(r.text(), "\n\n");
  EXPECT_EQ(r.c().line_buffer(), "th\n");
  r.at(0, 0);
  EXPECT_TRUE(r.key(vk::kEscape));
  EXPECT_TRUE(r.key(kSubtract));   // GOLD minus: "Paste current line"
  EXPECT_EQ(r.text(), "th\n\n\n");
  r.at(0, 0);
  EXPECT_TRUE(r.key(kAdd));   // "Delete current word"
  EXPECT_EQ(r.c().word_buffer(), "th");
  EXPECT_TRUE(r.key(vk::kF1 + 6));   // F7: "Delete current character"
  EXPECT_EQ(r.c().char_buffer(), "\n");
  EXPECT_EQ(r.text(), "\n\n");
  EXPECT_TRUE(r.host.sounds.empty());
  // Enter and Tab reach the language controller's handlers.
  LangRig e("  for i = 1 to 3");
  e.at(0, 16);
  EXPECT_TRUE(e.key(vk::kReturn));
  EXPECT_EQ(e.text(), "  for i = 1 to 3\n    ");
  int completions = 0;
  e.c().set_tab_completion([&](TVDevController&) { return ++completions, false; });
  EXPECT_TRUE(e.key(vk::kTab));
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(e.text(), "  for i = 1 to 3\n      ");
}

// ---- motions and select mode -----------------------------------------------

TEST(TVDevEditing, MotionsSetTheStopFlagWhenTheCursorCannotMove) {
  LangRig r("ab\ncd");
  r.run(kCharLeft);
  EXPECT_TRUE(r.c().stop_flag());
  r.run(kCharRight);
  EXPECT_FALSE(r.c().stop_flag());
  r.run(kUp);
  EXPECT_TRUE(r.c().stop_flag());
  r.run(kDown);
  EXPECT_FALSE(r.c().stop_flag());
  r.run(kDown);
  EXPECT_TRUE(r.c().stop_flag());
  r.at(1, 2);
  r.run(kWordRight);
  EXPECT_TRUE(r.c().stop_flag());
  r.run(kWordLeft);
  EXPECT_FALSE(r.c().stop_flag());
  EXPECT_EQ(r.cursor(), (SECEditLineCol{1, 0}));
}

TEST(TVDevEditing, LineMotions) {
  LangRig r("abc\n  de\nlast");
  struct Step {
    int32_t command;
    SECEditLineCol want;
  };
  r.at(1, 3);
  const Step steps[] = {
      {kBeginThisOrPrevious, {1, 0}}, {kBeginThisOrPrevious, {0, 0}}, {kEndLine, {0, 3}}, {kEndLine, {1, 4}},
      {kEndOrBegin, {1, 0}},          {kEndOrBegin, {1, 4}},          {kBeginLine, {1, 0}}, {kBeginNextLine, {2, 0}},
      {kTop, {0, 0}},                 {kBottom, {2, 4}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.command);
    r.run(s.command);
    EXPECT_EQ(r.cursor(), s.want);
  }
  // A line motion that stays where it is never stops a macro.
  r.at(1, 0);
  r.run(kCharLeft);
  ASSERT_FALSE(r.c().stop_flag());
  r.at(1, 0);
  r.run(kBeginLine);
  EXPECT_FALSE(r.c().stop_flag());
  r.run(kBottom);
  // At the end of the document "Move to beginning of next line" adds a line.
  r.run(kBeginNextLine);
  EXPECT_EQ(r.text(), "abc\n  de\nlast\n");
  EXPECT_EQ(r.cursor(), (SECEditLineCol{3, 0}));
  r.run(kBeginNextLine);   // on the empty last line: nothing more
  EXPECT_EQ(r.text(), "abc\n  de\nlast\n");
  // "Insert blank line prior": an empty line above, the cursor on it.
  r.at(1, 3);
  r.run(kBlankLinePrior);
  EXPECT_EQ(r.text(), "abc\n\n  de\nlast\n");
  EXPECT_EQ(r.cursor(), (SECEditLineCol{1, 0}));
}

TEST(TVDevEditing, PageDownNearTheEndStopsOnTheLineBeforeTheLast) {
  std::string text;
  for (int i = 0; i < 30; ++i) text += "line " + std::to_string(i) + "\n";
  text += "end";
  LangRig r(text);   // the fake window shows 10 rows
  r.run(kPageDown);
  EXPECT_EQ(r.cursor().line, 8);
  EXPECT_EQ(r.view.top, 8);
  r.at(25, 0);
  r.run(kPageDown);
  EXPECT_EQ(r.cursor().line, 29);
  EXPECT_FALSE(r.c().stop_flag());
  r.run(kPageDown);
  EXPECT_EQ(r.cursor().line, 29);
  EXPECT_TRUE(r.c().stop_flag());
  r.run(kPageUp);
  EXPECT_LT(r.cursor().line, 29);
}

TEST(TVDevEditing, SelectModeExtendsEveryMotionAndCopyEndsIt) {
  // The keys as the window delivers them: the keypad's period (NumLock off:
  // Delete without the extended bit) is "Toggle select mode", the gray Down
  // arrow comes with the extended bit, the keypad's 5 is "Copy selected line".
  LangRig r("one\ntwo\nthree\nfour\n");
  EXPECT_TRUE(r.key(vk::kDelete));
  EXPECT_TRUE(r.c().select_mode());
  EXPECT_EQ(r.host.indicator_changes, 1);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(r.key(vk::kDown, true));
  EXPECT_EQ(r.selected(), "one\ntwo\nthree\n");
  EXPECT_TRUE(r.key(vk::kClear));
  EXPECT_EQ(r.clip.data.text, "one\ntwo\nthree\n");
  EXPECT_FALSE(r.c().select_mode());
  EXPECT_FALSE(r.c().HasSelection());
  EXPECT_TRUE(r.key(vk::kDown, true));
  EXPECT_FALSE(r.c().HasSelection());
  EXPECT_TRUE(r.host.sounds.empty());
  // Switching select mode off clears the selection; the anchor is where the
  // cursor was when it went on.
  r.at(0, 1);
  r.run(kSelectMode);
  r.run(kCharRight);
  r.run(kCharRight);
  EXPECT_EQ(r.selected(), "ne");
  r.run(kCharLeft);
  EXPECT_EQ(r.selected(), "n");
  r.run(kSelectMode);
  EXPECT_FALSE(r.c().HasSelection());
}

// ---- highlighting, copying and the saved selection -------------------------

TEST(TVDevEditing, HighlightAndCopyLinesAndParagraphs) {
  LangRig r("for i = 1 to 2\n  print i\n  print j\nnext\n\nother\n");
  r.at(1, 4);
  r.run(kHighlightLine);
  EXPECT_EQ(r.selected(), "  print i");
  EXPECT_EQ(r.cursor(), (SECEditLineCol{1, 4}));
  r.run(kHighlightParagraph);
  EXPECT_EQ(r.selected(), "  print i\n  print j");
  EXPECT_EQ(r.cursor(), (SECEditLineCol{1, 4}));
  // With a selection: the ordinary copy, then the selection goes.
  r.run(kCopyLine);
  EXPECT_EQ(r.clip.data.text, "  print i\n  print j");
  EXPECT_FALSE(r.c().HasSelection());
  // Without one: the cursor line, or the block, from column 0 to the end.
  r.at(0, 3);
  r.run(kCopyLine);
  EXPECT_EQ(r.clip.data.text, "for i = 1 to 2");
  r.run(kCopyParagraph);
  EXPECT_EQ(r.clip.data.text, "for i = 1 to 2\n  print i\n  print j\nnext");
  EXPECT_FALSE(r.c().HasSelection());
  // The copied block is the saved selection.
  r.run(kRestore);
  EXPECT_EQ(r.selected(), "for i = 1 to 2\n  print i\n  print j\nnext");
  EXPECT_EQ(r.cursor(), (SECEditLineCol{3, 4}));
}

TEST(TVDevEditing, RestoreSelectionOnlyWhileItsTextIsUnchanged) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "row " + std::to_string(i) + "\n";
  LangRig r(text);
  r.c().SelectRange({20, 0}, {22, 2}, kSelStream);
  r.at(0, 0);   // the cursor moved away: the selection goes, and is saved
  r.c().ClearSelection(true);
  EXPECT_FALSE(r.c().HasSelection());
  r.view.top = 0;
  r.run(kRestore);
  EXPECT_EQ(r.selected(), "row 20\nrow 21\nro");
  EXPECT_EQ(r.cursor(), (SECEditLineCol{22, 2}));
  EXPECT_EQ(r.view.top, 20);   // the range's first line on top
  // A range taller than the window: its last line at the bottom.
  r.c().SelectRange({5, 0}, {30, 1}, kSelStream);
  r.c().ClearSelection(true);
  r.view.top = 0;
  r.run(kRestore);
  EXPECT_EQ(r.view.top, 21);   // 10 rows: lines 21 to 30
  // After a change inside the range the saved selection is forgotten.
  r.c().SelectRange({20, 0}, {22, 2}, kSelStream);
  r.c().ClearSelection(true);
  r.model.InsertTextAt(21, 0, "x");
  r.run(kRestore);
  EXPECT_FALSE(r.c().HasSelection());
  r.model.DeleteText(21, 0, 21, 1);
  r.run(kRestore);
  EXPECT_FALSE(r.c().HasSelection());
}

TEST(TVDevEditing, SelectAllKeepsTheCursorAndTheView) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "row\n";
  LangRig r(text);
  r.at(25, 2);
  r.view.top = 20;
  r.run(kSelectAll);
  EXPECT_EQ(r.selected(), text);
  EXPECT_EQ(r.cursor(), (SECEditLineCol{25, 2}));
  EXPECT_EQ(r.view.top, 20);
}

TEST(TVDevEditing, SelectEnclosedText) {
  LangRig r("x = f(abc, d)\nprint \"hello world\"\nab\n");
  r.at(0, 9);
  r.run(kEnclosed);
  EXPECT_EQ(r.selected(), "abc");
  EXPECT_EQ(r.cursor(), (SECEditLineCol{0, 9}));
  r.run(kEnclosed);   // with a selection: it only goes
  EXPECT_FALSE(r.c().HasSelection());
  r.at(1, 10);
  r.run(kEnclosed);
  EXPECT_EQ(r.selected(), "hello world");
  EXPECT_TRUE(r.host.sounds.empty());
  r.c().ClearSelection(true);
  r.at(2, 1);   // a line too short
  r.run(kEnclosed);
  EXPECT_FALSE(r.c().HasSelection());
  EXPECT_EQ(r.host.sounds, std::vector<std::string>{"BADGOLDSOUND"});
}

// ---- case and comments -----------------------------------------------------

TEST(TVDevEditing, CaseCommandsLeaveQuotedTextAlone) {
  LangRig r("print \"Hello, World\", total\n");
  r.run(kHighlightLine);
  r.run(kUpper);
  EXPECT_EQ(r.text(), "PRINT \"Hello, World\", TOTAL\n");
  EXPECT_FALSE(r.c().HasSelection());
  r.run(kHighlightLine);
  r.run(kLower);
  EXPECT_EQ(r.text(), "print \"Hello, World\", total\n");
  r.run(kHighlightLine);
  r.run(kReverseCase);
  EXPECT_EQ(r.text(), "PRINT \"hELLO, wORLD\", TOTAL\n");
  // Without a selection: the character right of the cursor, one at a time.
  LangRig s("abc");
  s.run(kUpper);
  s.run(kUpper);
  EXPECT_EQ(s.text(), "ABc");
  s.at(0, 3);
  s.run(kUpper);   // at the end of the text nothing is selected
  EXPECT_EQ(s.text(), "ABc");
}

TEST(TVDevEditing, CommentTwiceGivesTheTextBackAndUndoesInOneStep) {
  const char* text = "\nprint a\n//print b\n\n  print c\nx\n";
  LangRig r(text);
  r.c().SelectRange({0, 0}, {5, 0}, kSelStream);   // the last line only up to its start
  r.run(kComment);
  // Blank lines inside the range are commented too, the outer ones not.
  EXPECT_EQ(r.text(), "\n//print a\nprint b\n//\n//  print c\nx\n");
  EXPECT_FALSE(r.c().HasSelection());
  r.run(kUndo);
  EXPECT_EQ(r.text(), text);
  r.c().SelectRange({0, 0}, {5, 0}, kSelStream);
  r.run(kComment);
  r.c().SelectRange({0, 0}, {5, 0}, kSelStream);
  r.run(kComment);
  EXPECT_EQ(r.text(), text);
  // Without a selection the cursor line, then the start of the next line.
  r.at(1, 3);
  r.run(kComment);
  EXPECT_EQ(std::string(r.model.line_text(1)), "//print a");
  EXPECT_EQ(r.cursor(), (SECEditLineCol{2, 0}));
  r.at(3, 0);   // a blank line: only the cursor moves
  r.run(kComment);
  EXPECT_EQ(std::string(r.model.line_text(3)), "");
  EXPECT_EQ(r.cursor(), (SECEditLineCol{4, 0}));
}

TEST(TVDevEditing, InsertAndOverstrike) {
  LangRig r("abc");
  r.run(kOverstrike);
  EXPECT_TRUE(r.model.GetOverstrike());
  r.type("X");
  EXPECT_EQ(r.text(), "Xbc");
  r.run(kToggleInsert);
  EXPECT_FALSE(r.model.GetOverstrike());
  r.type("Y");
  EXPECT_EQ(r.text(), "XYbc");
  r.run(kOverstrike);
  r.run(kInsert);
  EXPECT_FALSE(r.model.GetOverstrike());
}

// ---- typing, Enter, Tab, BackTab -------------------------------------------

TEST(TVDevEditing, TypingUndoesByCharacterClass) {
  LangRig r("\n");
  r.type("abc");
  r.run(kUndo);
  EXPECT_EQ(r.text(), "\n");
  r.type("ab+");
  r.run(kUndo);
  EXPECT_EQ(r.text(), "ab\n");
  // In select mode the text goes in at the cursor and the selection follows.
  LangRig s("one two");
  s.run(kSelectMode);
  s.run(kCharRight);
  s.type("X");
  EXPECT_EQ(s.text(), "oXne two");
  EXPECT_EQ(s.selected(), "oX");
}

TEST(TVDevEditing, EnterIndentsAfterTheBlockKeywords) {
  struct Case {
    const char* line;
    bool source;
    const char* want;   // the new line's indentation
  };
  const Case cases[] = {
      {"  for i = 1 to 10", true, "    "},
      {"  if a = 1 then print a", true, "  "},    // a one-line IF ... THEN statement
      {"  if a = 1 then", true, "    "},
      {"  IF A = 1 THEN", true, "  "},            // keywords count as written
      {"100 for i = 1 to 3", true, "  "},         // after a line number
      {"  for i = 1 to 10", false, "  "},         // not a source file
      {"print x", true, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.line);
    LangRig r(std::string(k.line) + "\nend", k.source);
    r.at(0, r.model.GetLineLength(0));
    r.c().OnEnter();
    EXPECT_EQ(std::string(r.model.line_text(1)), k.want);
    EXPECT_EQ(r.cursor(), (SECEditLineCol{1, static_cast<int32_t>(std::string(k.want).size())}));
    r.type("x");
    EXPECT_EQ(std::string(r.model.line_text(1)), std::string(k.want) + "x");
  }
  // Overstrike: the start of the next line, nothing inserted.
  LangRig o("for i\n  next");
  o.run(kOverstrike);
  o.at(0, 2);
  o.c().OnEnter();
  EXPECT_EQ(o.text(), "for i\n  next");
  EXPECT_EQ(o.cursor(), (SECEditLineCol{1, 0}));
}

TEST(TVDevEditing, TabInOverstrikeMovesToTheNextStop) {
  LangRig r("abcdefghijkl");
  r.run(kOverstrike);
  r.at(0, 5);
  r.run(kTab);
  EXPECT_EQ(r.cursor(), (SECEditLineCol{0, 8}));
  EXPECT_EQ(r.text(), "abcdefghijkl");
}

TEST(TVDevEditing, TabRunsTheCompletionHookInSourceFilesOnly) {
  int calls = 0;
  bool answer = true;
  auto hook = [&](TVDevController& c) {
    ++calls;
    if (answer) (void)c.InsertTextAtLine(c.GetCaretPos().line, c.GetCaretPos().col, "EXPANDED");
    return answer;
  };
  LangRig r("pr");
  r.c().set_tab_completion(hook);
  r.at(0, 2);
  r.run(kTab);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(r.text(), "prEXPANDED");
  r.run(kUndo);
  EXPECT_EQ(r.text(), "pr");
  answer = false;
  r.run(kTab);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(r.text(), "pr  ");   // the configuration replaces tabs
  LangRig n("pr", false);
  n.c().set_tab_completion(hook);
  n.at(0, 2);
  n.run(kTab);
  EXPECT_EQ(calls, 2);
}

TEST(TVDevEditing, TabAndBackTabIndentAndOutdentSelectedLines) {
  LangRig r("a\n\tb\n\n  c\nd");
  r.c().SelectRange({0, 0}, {4, 0}, kSelStream);   // d only up to its start: left out
  r.run(kTab);
  // One indentation step after the old indentation, which is rewritten as
  // blanks when it is longer than one character.
  EXPECT_EQ(r.text(), "  a\n\t  b\n\n    c\nd");
  EXPECT_TRUE(r.c().HasSelection());
  r.run(kBackTab);
  EXPECT_EQ(r.text(), "a\n  b\n\n  c\nd");
  r.run(kUndo);
  EXPECT_EQ(r.text(), "  a\n\t  b\n\n    c\nd");
  // A single whole line indented by more than 11 columns goes back by 8.
  LangRig s("              x\ny");
  s.c().SelectRange({0, 0}, {0, 0}, kSelLine);
  s.run(kBackTab);
  EXPECT_EQ(std::string(s.model.line_text(0)), "      x");
  s.run(kBackTab);
  EXPECT_EQ(std::string(s.model.line_text(0)), "    x");
}

TEST(TVDevEditing, BackTabMovesTheCursorWithoutDeleting) {
  struct Case {
    int32_t from, to;
  };
  const Case cases[] = {{12, 10}, {16, 8}, {1, 0}, {0, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.from);
    LangRig r("abcdefghijklmnopqrstuvwxyz");
    r.at(0, k.from);
    r.run(kBackTab);
    EXPECT_EQ(r.cursor(), (SECEditLineCol{0, k.to}));
    EXPECT_EQ(r.text(), "abcdefghijklmnopqrstuvwxyz");
  }
}

}  // namespace
}  // namespace tv::ide::testing
