// The walks through bookmarks and search marks: the order of Next and
// Previous with their wrap and stop rules, the jump origin each jump leaves,
// the two clears across documents, and a dead model never coming back
// through the jump-origin record.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ide/workbench/mark_navigation.h"
#include "workbench_support.h"

namespace tv::ide {
namespace {

using testing::ScriptedBoxes;

// The caret of a window side: where it is, and the jumps made.
class FakeJumps final : public MarkJumps {
 public:
  SECEdit* caret_model() override { return model; }
  int32_t caret_line() override { return line; }
  void go_to(SECEdit* to, int32_t to_line) override {
    model = to;
    line = to_line;
    ++jumps;
  }
  SECEdit* model = nullptr;
  int32_t line = 0;
  int jumps = 0;
};

class MarkNavigationTest : public ::testing::Test {
 protected:
  std::unique_ptr<TVDevEdit> make_model() {
    auto m = std::make_unique<TVDevEdit>();
    std::string text;
    for (int i = 0; i < 30; ++i) text += "line " + std::to_string(i) + "\n";
    m->SetText(text);
    m->set_bookmark_lists(&frame);
    return m;
  }
  // The lines of `model` that carry `bit`.
  static std::vector<int32_t> lines_with(const SECEdit& model, int bit) {
    std::vector<int32_t> out;
    for (int32_t l = 0; l < model.GetLineCount(); ++l)
      if (model.TestLineAttribute(l, bit)) out.push_back(l);
    return out;
  }
  FrameState frame;
  ScriptedBoxes boxes;
  FakeJumps caret;
};

struct Step {
  int32_t command;
  int32_t caret_after;    // the caret's line after the command
  int32_t current_after;  // the list's current entry after it
  int32_t origin_after;   // the one line with attribute 14 (-1 for none)
};

struct WalkCase {
  const char* name;
  std::vector<int32_t> marks;   // lines marked, in order
  int bit;                      // 17 bookmarks, 15 search marks
  int32_t caret;                // the caret's line at the start
  std::vector<Step> steps;
};

TEST_F(MarkNavigationTest, WalksFollowTheirOrderAndLeaveTheOrigin) {
  const WalkCase cases[] = {
      {"next from none takes the first, then wraps",
       {5, 20}, kAttrBookmark, 10,
       {{kCmdNextBookmark, 5, 0, 10}, {kCmdNextBookmark, 20, 1, 5}, {kCmdNextBookmark, 5, 0, 20}}},
      {"previous from none takes the last; at the first it moves nowhere, then starts from the last",
       {5, 20}, kAttrBookmark, 10,
       {{kCmdPreviousBookmark, 20, 1, 10},
        {kCmdPreviousBookmark, 5, 0, 20},
        {kCmdPreviousBookmark, 5, -1, 20},
        {kCmdPreviousBookmark, 20, 1, 5}}},
      {"previous from none with the caret on the last goes to the one before",
       {5, 20}, kAttrBookmark, 20,
       {{kCmdPreviousBookmark, 5, 0, 20}}},
      {"Where was I? after Next bookmark returns to the line left, and the origin goes",
       {5, 20}, kAttrBookmark, 10,
       {{kCmdNextBookmark, 5, 0, 10}, {kCmdWhereWasI, 10, 0, -1}, {kCmdWhereWasI, 10, 0, -1}}},
      {"a jump back onto the origin leaves the origin where it stood",
       {5}, kAttrBookmark, 3,
       {{kCmdNextBookmark, 5, 0, 3}, {kCmdNextBookmark, 5, 0, 3}}},
      {"next search mark runs to none after the last, then starts again",
       {3, 6, 9}, kAttrSearchMark, 0,
       {{kCmdNextSearchMark, 3, 0, 0},
        {kCmdNextSearchMark, 6, 1, 3},
        {kCmdNextSearchMark, 9, 2, 6},
        {kCmdNextSearchMark, 9, -1, 6},
        {kCmdNextSearchMark, 3, 0, 9}}},
      {"previous search mark runs to none before the first, then takes the last",
       {3, 6, 9}, kAttrSearchMark, 12,
       {{kCmdPreviousSearchMark, 9, 2, 12},
        {kCmdPreviousSearchMark, 6, 1, 9},
        {kCmdPreviousSearchMark, 3, 0, 6},
        {kCmdPreviousSearchMark, 3, -1, 6},
        {kCmdPreviousSearchMark, 9, 2, 3}}},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.name);
    FrameState fresh_frame;
    auto model = std::make_unique<TVDevEdit>();
    std::string text;
    for (int i = 0; i < 30; ++i) text += "line\n";
    model->SetText(text);
    model->set_bookmark_lists(&fresh_frame);
    for (int32_t l : c.marks) model->ToggleLineAttribute(l, c.bit);
    ASSERT_EQ(fresh_frame.bookmarks.size() + fresh_frame.search_marks.size(), c.marks.size());
    FakeJumps at;
    at.model = model.get();
    at.line = c.caret;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      SCOPED_TRACE("step " + std::to_string(i));
      ASSERT_TRUE(run_mark_command(s.command, fresh_frame, at, boxes));
      EXPECT_EQ(at.model, model.get());
      EXPECT_EQ(at.line, s.caret_after);
      EXPECT_EQ(c.bit == kAttrBookmark ? fresh_frame.current_bookmark : fresh_frame.current_search_mark,
                s.current_after);
      const std::vector<int32_t> origin = lines_with(*model, kAttrJumpOrigin);
      EXPECT_EQ(origin, s.origin_after < 0 ? std::vector<int32_t>{} : std::vector<int32_t>{s.origin_after});
      EXPECT_EQ(fresh_frame.jump_origin.model, s.origin_after < 0 ? nullptr : model.get());
    }
  }
}

TEST_F(MarkNavigationTest, SearchMarkStopHoldsNextAndPreviousStaysOnce) {
  auto a = make_model();
  for (int32_t l : {3, 6, 9}) a->ToggleLineAttribute(l, kAttrSearchMark);
  caret.model = a.get();
  caret.line = 0;
  next_search_mark(frame, caret);
  next_search_mark(frame, caret);
  ASSERT_EQ(caret.line, 6);
  frame.search_mark_stop = true;
  const int jumps = caret.jumps;
  next_search_mark(frame, caret);   // stopped: nothing happens
  EXPECT_EQ(caret.jumps, jumps);
  EXPECT_EQ(frame.current_search_mark, 1);
  EXPECT_EQ(lines_with(*a, kAttrJumpOrigin), std::vector<int32_t>{3});
  previous_search_mark(frame, caret);   // clears the stop, stays on the entry
  EXPECT_FALSE(frame.search_mark_stop);
  EXPECT_EQ(frame.current_search_mark, 1);
  EXPECT_EQ(caret.line, 6);
  previous_search_mark(frame, caret);
  EXPECT_EQ(caret.line, 3);
}

TEST_F(MarkNavigationTest, JumpsCrossDocumentsWithOneOriginInAll) {
  auto a = make_model();
  auto b = make_model();
  b->ToggleLineAttribute(4, kAttrBookmark);
  a->ToggleLineAttribute(7, kAttrBookmark);
  caret.model = a.get();
  caret.line = 2;
  next_bookmark(frame, caret);
  EXPECT_EQ(caret.model, b.get());
  EXPECT_EQ(caret.line, 4);
  EXPECT_EQ(lines_with(*a, kAttrJumpOrigin), std::vector<int32_t>{2});
  next_bookmark(frame, caret);
  EXPECT_EQ(caret.model, a.get());
  EXPECT_EQ(caret.line, 7);
  EXPECT_TRUE(lines_with(*a, kAttrJumpOrigin).empty());
  EXPECT_EQ(lines_with(*b, kAttrJumpOrigin), std::vector<int32_t>{4});
  EXPECT_EQ(frame.jump_origin.model, b.get());
}

TEST_F(MarkNavigationTest, ClearAllBookmarksAsksAndClearsEveryDocument) {
  auto a = make_model();
  auto b = make_model();
  a->ToggleLineAttribute(5, kAttrBookmark);
  b->ToggleLineAttribute(20, kAttrBookmark);
  frame.current_bookmark = 1;

  boxes.answers = {kIdNo};
  EXPECT_TRUE(run_mark_command(kCmdClearAllBookmarks, frame, caret, boxes));
  EXPECT_EQ(boxes.shown, std::vector<std::string>{"Are you SURE you want to clear all bookmarks?"});
  EXPECT_EQ(frame.bookmarks.size(), 2u);
  EXPECT_EQ(frame.current_bookmark, 1);
  EXPECT_EQ(lines_with(*a, kAttrBookmark), std::vector<int32_t>{5});

  boxes.answers = {kIdYes};
  EXPECT_TRUE(clear_all_bookmarks(frame, boxes));
  EXPECT_TRUE(frame.bookmarks.empty());
  EXPECT_EQ(frame.current_bookmark, -1);
  EXPECT_TRUE(lines_with(*a, kAttrBookmark).empty());
  EXPECT_TRUE(lines_with(*b, kAttrBookmark).empty());
  next_bookmark(frame, caret);   // nothing to walk
  EXPECT_EQ(caret.jumps, 0);
}

TEST_F(MarkNavigationTest, ClearSearchMarksClearsEveryDocument) {
  auto a = make_model();
  auto b = make_model();
  for (int32_t l : {1, 2}) a->ToggleLineAttribute(l, kAttrSearchMark);
  b->ToggleLineAttribute(0, kAttrSearchMark);
  a->ToggleLineAttribute(2, kAttrBookmark);
  frame.current_search_mark = 2;
  EXPECT_TRUE(run_mark_command(kCmdClearSearchMarks, frame, caret, boxes));
  EXPECT_TRUE(frame.search_marks.empty());
  EXPECT_EQ(frame.current_search_mark, -1);
  EXPECT_TRUE(lines_with(*a, kAttrSearchMark).empty());
  EXPECT_TRUE(lines_with(*b, kAttrSearchMark).empty());
  EXPECT_EQ(lines_with(*a, kAttrBookmark), std::vector<int32_t>{2});   // other marks stay
  EXPECT_FALSE(run_mark_command(32843, frame, caret, boxes));   // not a mark command
}

TEST_F(MarkNavigationTest, ADeadPreviousOriginIsNeverBroughtBack) {
  auto a = make_model();
  auto b = make_model();
  b->ToggleLineAttribute(4, kAttrBookmark);
  b->ToggleLineAttribute(8, kAttrBookmark);
  caret.model = a.get();
  caret.line = 2;
  next_bookmark(frame, caret);   // a:2 -> b:4, the origin on a:2
  next_bookmark(frame, caret);   // b:4 -> b:8, the origin on b:4, before it a:2
  ASSERT_EQ(frame.previous_origin.model, a.get());
  a.reset();
  EXPECT_EQ(frame.previous_origin.model, nullptr);
  // A move back onto the origin (a click, a find) runs the after-jump check.
  unmark_found_line(frame, b.get(), 4);
  EXPECT_EQ(frame.jump_origin.model, nullptr);
  EXPECT_TRUE(lines_with(*b, kAttrJumpOrigin).empty());
  caret.line = 6;
  next_bookmark(frame, caret);   // the record still works afterwards
  EXPECT_EQ(frame.jump_origin.model, b.get());
  EXPECT_EQ(lines_with(*b, kAttrJumpOrigin), std::vector<int32_t>{6});
}

}  // namespace
}  // namespace tv::ide
