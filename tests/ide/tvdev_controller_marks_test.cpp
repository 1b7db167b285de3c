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
  std::vector<int32_t> jumps;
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

}  // namespace
}  // namespace tv::ide::testing
