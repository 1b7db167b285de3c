// The language controller's bookmarks, jumps and definitions: Toggle
// bookmark on the cursor line (and into the main window's list), the walks
// and "Where was I?" handed to the frame, DeleteRange removing the marks of
// the lines it deletes and moving the later ones, Show Definition and Go to
// definition for known and unknown words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ide/workbench/frame_state.h"
#include "tests/ide/tvdev_controller_fixture.h"

namespace tv::ide::testing {
namespace {

class MarksHost final : public FakeTVDevHost {
 public:
  void run_jump_command(TVDevController*, int32_t id) override { jumps.push_back(id); }
  bool definition_known(const std::string& word, bool* builtin) override {
    ++refreshes;
    *builtin = word == "len";
    return word == "helper" || word == "len";
  }
  void show_definition(const std::string& word) override { log.push_back("show " + word); }
  void go_to_routine(const std::string& word) override { log.push_back("go " + word); }
  void show_definition_text(const std::string& text) override { log.push_back("text " + text); }
  std::string found_include_file(const std::string& line) override {
    ++include_lookups;
    return line.rfind("%include 'defs'", 0) == 0 ? "/src/defs.tvinc" : "";
  }
  void show_file_comment(const std::string& path) override { log.push_back("describe " + path); }
  bool run_frame_command(int32_t id) override {
    log.push_back("frame " + std::to_string(id));
    return true;
  }
  std::vector<int32_t> jumps;
  int include_lookups = 0;
  std::vector<std::string> log;
  int refreshes = 0;
};

std::string lines(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

std::vector<int32_t> listed(const std::vector<LineMark>& marks) {
  std::vector<int32_t> out;
  for (const LineMark& m : marks) out.push_back(m.line);
  return out;
}

TEST(TVDevControllerMarks, ToggleAndTheWalksGoThroughTheFrame) {
  MarksHost host;
  TVDevRig rig(lines(30), &host);
  FrameState frame;
  rig.model.set_bookmark_lists(&frame);
  rig.c().MoveCaretTo(4, 2, false);
  ASSERT_TRUE(rig.c().ExecuteCommand(1082));
  EXPECT_TRUE(rig.model.TestLineAttribute(4, kAttrBookmark));
  EXPECT_EQ(listed(frame.bookmarks), (std::vector<int32_t>{4}));
  for (int32_t id : {1083, 1084, 1117}) ASSERT_TRUE(rig.c().ExecuteCommand(id));
  EXPECT_EQ(host.jumps, (std::vector<int32_t>{1083, 1084, 1117}));
  ASSERT_TRUE(rig.c().ExecuteCommand(1082));
  EXPECT_TRUE(frame.bookmarks.empty());
  EXPECT_TRUE(host.sounds.empty());
  rig.model.set_bookmark_lists(nullptr);
}

TEST(TVDevControllerMarks, DeleteRangeRemovesTheMarksOfItsLinesAndMovesTheRest) {
  MarksHost host;
  TVDevRig rig(lines(30), &host);
  FrameState frame;
  rig.model.set_bookmark_lists(&frame);
  for (int32_t l : {10, 11, 12, 20}) rig.model.ToggleLineAttribute(l, kAttrBookmark);
  rig.model.ToggleLineAttribute(20, kAttrSearchMark);
  rig.model.ToggleLineAttribute(12, kAttrSearchMark);
  ASSERT_EQ(rig.c().DeleteRange(10, 2, 12, 3), 1);
  EXPECT_EQ(listed(frame.bookmarks), (std::vector<int32_t>{18}));
  EXPECT_EQ(listed(frame.search_marks), (std::vector<int32_t>{18}));
  EXPECT_FALSE(rig.model.TestLineAttribute(10, kAttrBookmark));
  EXPECT_TRUE(rig.model.TestLineAttribute(18, kAttrBookmark));
  // Within one line no mark changes.
  rig.model.ToggleLineAttribute(5, kAttrBookmark);
  ASSERT_EQ(rig.c().DeleteRange(5, 0, 5, 3), 1);
  EXPECT_TRUE(rig.model.TestLineAttribute(5, kAttrBookmark));
  rig.model.set_bookmark_lists(nullptr);
}

TEST(TVDevControllerMarks, DefinitionsOfKnownAndUnknownWords) {
  MarksHost host;
  TVDevRig rig("call helper(1)\nx = len(a$)\ny = nothing\n", &host, "Tarvex");
  struct Case {
    int32_t line, col, command;
    const char* logged;   // "" for nothing
  } const cases[] = {
      {0, 6, 1020, "show helper"},   {0, 6, 1021, "go helper"},  {1, 5, 1020, "show len"},
      {1, 5, 1021, "go len"},        {2, 6, 1020, "text routine nothing not defined"},
      {2, 6, 1021, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.line) + " " + std::to_string(c.command));
    host.log.clear();
    rig.c().MoveCaretTo(c.line, c.col, false);
    ASSERT_TRUE(rig.c().ExecuteCommand(c.command));
    EXPECT_EQ(host.log, std::string(c.logged).empty() ? std::vector<std::string>{}
                                                      : std::vector<std::string>{c.logged});
  }
  EXPECT_EQ(host.refreshes, 6);
}

// The items the context menu adds after the edit commands' (whose count is
// that of edit_context_menu_items()), as "id text" strings.
std::vector<std::string> added_items(const FakeViewport& view) {
  std::vector<std::string> out;
  for (size_t i = edit_context_menu_items().size(); i < view.menu.size(); ++i)
    out.push_back(std::to_string(view.menu[i].command) + " " + view.menu[i].text);
  return out;
}

TEST(TVDevControllerMarks, ContextMenuOffersTheDefinitionsOfTheClickedWord) {
  MarksHost host;
  TVDevRig rig("call helper(1)\nx = len(a$)\n%include 'defs'\n%include 'gone'\ny = nothing\n", &host, "Tarvex");
  const std::string reset = "32934 Reset toolbar contents and positions";
  struct Case {
    int32_t line, col;
    std::vector<std::string> added;
  } const cases[] = {
      {0, 6, {"0 ", "32770 Show Definition", "32769 Go to Definition", reset}},
      {1, 5, {"0 ", "32770 Show Definition", reset}},   // a built-in name: nothing to go to
      {2, 3, {"0 ", "32799 Describe Include File", reset}},
      {3, 3, {reset}},                                    // an include file that is not found
      {4, 6, {reset}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    rig.c().MoveCaretTo(0, 0, false);
    // A click at the word's cell: the cursor goes there before the menu is made.
    const EditPoint click{SECEditController::kGutterWidth + c.col * 8 + 2, c.line * 16 + 4};
    rig.c().OnContextMenu(click);
    EXPECT_EQ(rig.caret().line, c.line);
    EXPECT_EQ(rig.view.menu_at, click);
    EXPECT_EQ(added_items(rig.view), c.added);
  }
  // From the keyboard: at (5, 5), at the cursor as it stands.
  rig.c().MoveCaretTo(0, 7, false);
  rig.c().OnContextMenu({-1, -1});
  EXPECT_EQ(rig.view.menu_at, (EditPoint{5, 5}));
  EXPECT_EQ(rig.caret(), (SECEditLineCol{0, 7}));
  EXPECT_EQ(added_items(rig.view).size(), 4u);
}

TEST(TVDevControllerMarks, ContextMenuCommandsRunAtTheClickedPlace) {
  MarksHost host;
  TVDevRig rig("call helper(1)\n%include 'defs'\n", &host, "Tarvex");
  struct Case {
    int32_t line, col, command;
    const char* logged;
  } const cases[] = {
      {0, 6, kCmdMenuShowDefinition, "show helper"},
      {0, 6, kCmdMenuGoToDefinition, "go helper"},
      {1, 2, kCmdMenuDescribeInclude, "describe /src/defs.tvinc"},
      {0, 1, kCmdMenuResetToolbars, "frame 32934"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    host.log.clear();
    rig.c().MoveCaretTo(1, 0, false);
    rig.c().OnContextMenu({SECEditController::kGutterWidth + c.col * 8 + 2, c.line * 16 + 4});
    ASSERT_TRUE(rig.c().ExecuteCommand(c.command));
    EXPECT_EQ(host.log, std::vector<std::string>{c.logged});
  }
  // Not on an include line: Describe Include File does nothing.
  host.log.clear();
  rig.c().MoveCaretTo(0, 0, false);
  ASSERT_TRUE(rig.c().ExecuteCommand(kCmdMenuDescribeInclude));
  EXPECT_TRUE(host.log.empty());
}

TEST(TVDevControllerMarks, AnOutputPanesMenuHasTheEditCommandsOnly) {
  MarksHost host;
  TVDevRig rig("call helper(1)\n", &host, "Tarvex");
  rig.c().set_source_window(false);
  rig.c().OnContextMenu({SECEditController::kGutterWidth + 6 * 8 + 2, 4});
  std::vector<std::string> got, want;
  for (const EditMenuItem& item : rig.view.menu) got.push_back(std::to_string(item.command) + " " + item.text);
  for (const EditMenuItem& item : edit_context_menu_items()) want.push_back(std::to_string(item.command) + " " + item.text);
  EXPECT_EQ(got, want);
  EXPECT_EQ(host.include_lookups, 0);
}

TEST(TVDevControllerMarks, TheWheelScrollsTwoLinesANotch) {
  struct Case {
    int32_t delta, top;
  } const cases[] = {{-120, 22}, {120, 18}, {-60, 20}, {119, 20}, {-240, 24}, {360, 14}, {-130, 22}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.delta);
    TVDevRig rig(lines(100));
    rig.view.top = 20;
    rig.c().OnMouseWheelLines(c.delta);
    EXPECT_EQ(rig.view.top, c.top);
    EXPECT_EQ(rig.caret(), (SECEditLineCol{0, 0}));   // the cursor stays
  }
  TVDevRig rig(lines(100));
  rig.c().OnMouseWheelLines(120);   // at the top: nothing moves
  EXPECT_EQ(rig.view.top, 0);
}

TEST(TVDevControllerMarks, TheWindowAddsUpATouchpadsTurnsIntoNotches) {
  // Each row: the turns of successive events and the notches each passes on.
  struct Case {
    std::vector<int32_t> turns, notches;
  } const cases[] = {
      {{-120, 120, -240}, {-120, 120, -240}},   // a wheel: every event whole
      {{-40, -40, -40, -40}, {0, 0, -120, 0}},  // a touchpad's small turns
      {{-100, 50, 80}, {0, 0, 120}},            // the other way drops the rest
      {{-130, -110}, {-120, -120}},             // a notch and a bit: the bit stays
  };
  for (const Case& c : cases) {
    int32_t rest = 0;
    std::vector<int32_t> got;
    for (const int32_t turn : c.turns) got.push_back(take_wheel_notches(&rest, turn));
    EXPECT_EQ(got, c.notches);
  }
}

TEST(TVDevControllerMarks, ScrollLineToCenterPutsTheLineInTheMiddleRow) {
  // Ten rows: the middle row is the sixth (index 5).
  struct Case {
    int32_t cursor, line, top;
  } const cases[] = {{0, 50, 45}, {30, -1, 25}, {0, 2, 0}, {0, 99, 94}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TVDevRig rig(lines(100));
    rig.c().MoveCaretTo(c.cursor, 0, false);
    rig.c().ScrollLineToCenter(c.line);
    EXPECT_EQ(rig.view.top, c.top);
  }
}

TEST(TVDevControllerMarks, GoToLineColMakesAHiddenLastLineTheTopLine) {
  struct Case {
    int32_t top, line, col, last;
    SECEditLineCol caret;
    int32_t top_after;
  } const cases[] = {
      {0, 40, 3, 40, {40, 3}, 40},   // below the window
      {0, 5, 2, 5, {5, 2}, 0},       // in view: no scroll
      {0, 9, 0, 9, {9, 0}, 0},       // the last whole row
      {0, 10, 0, 10, {10, 0}, 10},   // just below the window
      {50, 3, 1, 3, {3, 1}, 3},      // above the window
      {0, 12, 0, 30, {12, 0}, 30},   // the last line given apart from the cursor's
      {0, 101, 0, 101, {0, 0}, 0},   // past the last line (100, empty): nothing
      {0, -1, 0, -1, {0, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.line) + " " + std::to_string(c.last));
    TVDevRig rig(lines(100));
    rig.view.top = c.top;
    rig.c().GoToLineCol(c.line, c.col, c.last);
    EXPECT_EQ(rig.caret(), c.caret);
    EXPECT_EQ(rig.view.top, c.top_after);
  }
}

TEST(TVDevControllerMarks, GoDownPutsTheTargetLineAtTheTop) {
  FakeTVDevHost host;
  TVDevRig rig(lines(200), &host);
  host.answers = {50, 20};
  ASSERT_TRUE(rig.c().ExecuteCommand(1125));
  EXPECT_EQ(rig.caret(), (SECEditLineCol{50, 0}));
  EXPECT_EQ(rig.view.top, 50);
  // Up within the window: no scroll.
  rig.c().MoveCaretTo(55, 0, false);
  host.answers = {3};
  ASSERT_TRUE(rig.c().ExecuteCommand(1149));
  EXPECT_EQ(rig.caret(), (SECEditLineCol{52, 0}));
  EXPECT_EQ(rig.view.top, 50);
}

}  // namespace
}  // namespace tv::ide::testing
