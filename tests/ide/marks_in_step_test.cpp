// Line marks live twice: as the model's attribute bits and as the main
// window's lists. Whatever edit, undo, redo, reload or clear runs, every list
// entry's line carries its bit and every marked line has its entry. The
// deletion and insertion cases of the bookmark commands, then random edits
// (the seed printed; TV_TEST_SEED replays one).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "ide/workbench/frame_state.h"
#include "workbench_support.h"

namespace tv::ide {
namespace {

std::string numbered_lines(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += "line " + std::to_string(i) + "\r\n";
  return text;
}

// The lines of `model` whose entries `marks` lists, in line order.
std::vector<int32_t> listed(const std::vector<LineMark>& marks, const SECEdit* model) {
  std::vector<int32_t> lines;
  for (const LineMark& m : marks)
    if (m.model == model) lines.push_back(m.line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::vector<int32_t> marked(const SECEdit& model, int bit) {
  std::vector<int32_t> lines;
  for (int32_t l = 0; l < model.GetLineCount(); ++l)
    if (model.TestLineAttribute(l, bit)) lines.push_back(l);
  return lines;
}

class MarksInStep : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::register_shipped_languages();
    ASSERT_EQ(model.InitModel("Tarvex"), 1);
    model.set_bookmark_lists(&frame);
    model.SetText(numbered_lines(30));
  }
  void TearDown() override { model.set_bookmark_lists(nullptr); }

  FrameState frame;
  TVDevEdit model;
};

TEST_F(MarksInStep, DeletingLinesDropsTheMarksInsideAndMovesTheOnesBelow) {
  model.ToggleLineAttribute(11, kAttrBookmark);
  model.ToggleLineAttribute(20, kAttrBookmark);
  model.ToggleLineAttribute(20, kAttrSearchMark);
  // Lines 10 to 12 deleted: from inside line 10 to inside line 12.
  ASSERT_EQ(model.DeleteText(10, 2, 12, 3), 1);
  EXPECT_EQ(listed(frame.bookmarks, &model), (std::vector<int32_t>{18}));
  EXPECT_EQ(listed(frame.search_marks, &model), (std::vector<int32_t>{18}));
  EXPECT_EQ(marked(model, kAttrBookmark), (std::vector<int32_t>{18}));
  EXPECT_EQ(marked(model, kAttrSearchMark), (std::vector<int32_t>{18}));
}

TEST_F(MarksInStep, InsertingTwoLinesAtColumnZeroMovesTheEntryDownByTwo) {
  model.ToggleLineAttribute(5, kAttrBookmark);
  model.ToggleLineAttribute(2, kAttrBookmark);
  ASSERT_EQ(model.InsertTextAt(5, 0, "new\r\nnew\r\n"), 1);
  EXPECT_EQ(listed(frame.bookmarks, &model), (std::vector<int32_t>{2, 7}));
  EXPECT_EQ(marked(model, kAttrBookmark), (std::vector<int32_t>{2, 7}));
  // Undo brings both back to where they were.
  ASSERT_NE(model.Undo(), nullptr);
  EXPECT_EQ(listed(frame.bookmarks, &model), (std::vector<int32_t>{2, 5}));
  EXPECT_EQ(marked(model, kAttrBookmark), (std::vector<int32_t>{2, 5}));
}

TEST_F(MarksInStep, ReloadAndClearLeaveNoEntryBehind) {
  model.ToggleLineAttribute(3, kAttrBookmark);
  model.ToggleLineAttribute(4, kAttrSearchMark);
  model.ClearLineAttribute(kAttrSearchMark);
  EXPECT_TRUE(frame.search_marks.empty());
  EXPECT_EQ(listed(frame.bookmarks, &model), (std::vector<int32_t>{3}));
  model.SetText(numbered_lines(5));
  EXPECT_TRUE(frame.bookmarks.empty());
  EXPECT_EQ(frame.current_bookmark, -1);
}

TEST_F(MarksInStep, RandomEditsKeepTheListsAndTheBitsTogether) {
  unsigned seed = std::random_device{}();
  if (const char* s = std::getenv("TV_TEST_SEED")) seed = static_cast<unsigned>(std::strtoul(s, nullptr, 10));
  std::printf("seed %u (TV_TEST_SEED replays it)\n", seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  auto pick = [&](int32_t n) { return static_cast<int32_t>(rng() % static_cast<unsigned>(std::max(1, n))); };
  static const char* const kTexts[] = {"x", "\r\n", "ab\r\ncd", "\r\n\r\n", "tail\r\n", "\r\nhead"};
  for (int step = 0; step < 3000; ++step) {
    const int32_t lines = model.GetLineCount();
    const int32_t line = pick(lines);
    const int32_t col = pick(model.GetLineLength(line) + 1);
    switch (rng() % 8) {
      case 0:
        model.ToggleLineAttribute(line, kAttrBookmark);
        break;
      case 1:
        model.ToggleLineAttribute(line, kAttrSearchMark);
        break;
      case 2:
      case 3:
        (void)model.InsertTextAt(line, col, kTexts[rng() % std::size(kTexts)]);
        break;
      case 4:
      case 5: {
        const int32_t to = std::min(lines - 1, line + pick(4));
        const int32_t to_col = to == line ? col + pick(model.GetLineLength(to) - col + 1) : pick(model.GetLineLength(to) + 1);
        (void)model.DeleteText(line, col, to, to_col);
        break;
      }
      case 6:
        (void)model.Undo();
        break;
      case 7:
        (void)model.Redo();
        break;
    }
    if (model.GetLineCount() < 5) (void)model.InsertTextAt(0, 0, numbered_lines(10));
    ASSERT_EQ(listed(frame.bookmarks, &model), marked(model, kAttrBookmark)) << "step " << step;
    ASSERT_EQ(listed(frame.search_marks, &model), marked(model, kAttrSearchMark)) << "step " << step;
    ASSERT_LE(frame.current_bookmark, static_cast<int32_t>(frame.bookmarks.size()) - 1);
  }
}

}  // namespace
}  // namespace tv::ide
