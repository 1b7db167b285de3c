// Console screen array: writing, line feeds and scrolling, the history ring
// and its 500-row limit, rectangles as text, saved images.
#include "channels/sarray.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "runtime/channel_block.h"
#include "runtime/pool.h"
#include "runtime/status_codes.h"

namespace tv::channels {
namespace {

class SarrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(static_cast<void*>(&block_), 0, sizeof block_);
    a_ = create$sarray(5, 10);
    block_.screen_array = a_;
  }
  void TearDown() override { destroy$sarray(a_); }

  void write(const char* text) {
    std::lock_guard<std::recursive_mutex> hold(screen_lock());
    for (const char* p = text; *p; ++p) {
      if (*p == '\n') {
        sarray$tab(a_, 1);
        sarray$lf(&block_);
      } else {
        sarray$outchar(&block_, static_cast<uint8_t>(*p));
      }
    }
  }
  std::string row_text(int row) {
    std::string s;
    for (int c = 1; c <= a_->sary$cols; ++c) {
      const sary_cell* cell = sarray$cell(a_, row, c);
      s += cell->cell$kind == 0xFF ? '.' : static_cast<char>(cell->cell$char);
    }
    return s;
  }
  int cursor_row() { return static_cast<int>((a_->sary$linestart - a_->sary$screenstart) / a_->sary$rowbytes) + 1; }
  int cursor_col() { return static_cast<int>((a_->sary$cursor - a_->sary$linestart) / kCellBytes) + 1; }
  std::string region_text(int r1, int c1, int r2, int c2) {
    std::string out;
    // Like the console's line-image routines: each line loses its trailing blanks.
    LineSink sink{[](void* c, char ch) { *static_cast<std::string*>(c) += ch; },
                  [](void* c) {
                    auto* s = static_cast<std::string*>(c);
                    while (!s->empty() && s->back() == ' ') s->pop_back();
                    *s += '\n';
                  },
                  &out};
    sarray$iterate$area(a_, r1, c1, r2, c2, sink);
    return out;
  }

  runtime::ChannelBlock block_;
  sarray* a_ = nullptr;
};

TEST_F(SarrayTest, NewArrayIsEmptyWithCursorHome) {
  EXPECT_EQ(sarray$rows(a_), 5);
  EXPECT_EQ(sarray$cols(a_), 10);
  EXPECT_EQ(row_text(1), "..........");
  EXPECT_EQ(cursor_row(), 1);
  EXPECT_EQ(cursor_col(), 1);
  EXPECT_EQ(a_->sary$historyrows, 0);
}

TEST_F(SarrayTest, WritingStoresCharactersAndAttributes) {
  block_.attributes = 2;
  write("AB");
  EXPECT_EQ(row_text(1), "AB........");
  const sary_cell* c = sarray$cell(a_, 1, 1);
  EXPECT_EQ(c->cell$attr, 3u);  // bit 0 marks a written cell
  EXPECT_EQ(c->cell$dirty, 1);
  EXPECT_EQ(cursor_col(), 3);
}

TEST_F(SarrayTest, LastColumnIsOverwrittenNotWrapped) {
  write("0123456789XY");
  EXPECT_EQ(row_text(1), "012345678Y");
  EXPECT_EQ(cursor_row(), 1);
  EXPECT_EQ(cursor_col(), 10);
}

TEST_F(SarrayTest, MoveCutsToTheScreenAndTreatsZeroAsOne) {
  struct Case {
    int row, col, want_row, want_col;
  } cases[] = {{3, 4, 3, 4}, {99, 99, 5, 10}, {0, 0, 1, 1}, {-5, 2, 1, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.row << "," << c.col);
    sarray$move(a_, c.row, c.col);
    EXPECT_EQ(cursor_row(), c.want_row);
    EXPECT_EQ(cursor_col(), c.want_col);
  }
}

TEST_F(SarrayTest, LineFeedOnLastRowScrollsIntoHistory) {
  write("r1\nr2\nr3\nr4\nr5");
  EXPECT_EQ(row_text(5), "r5........");
  write("\n");
  EXPECT_EQ(row_text(1), "r2........");
  EXPECT_EQ(row_text(5), "..........");
  EXPECT_EQ(cursor_row(), 5);
  EXPECT_EQ(cursor_col(), 1);
  EXPECT_EQ(a_->sary$historyrows, 1);
  // The scrolled-off row is the oldest ring row; the view mirrors the region.
  std::string oldest(reinterpret_cast<char*>(a_->topScrollBuffer) + 47, 1);
  EXPECT_EQ(oldest, "r");
  EXPECT_EQ(std::memcmp(a_->topScrollScreen, a_->sary$screenstart, 5 * a_->sary$rowbytes), 0);
}

TEST_F(SarrayTest, LineFeedBelowTheRegionOnLastRowDoesNothing) {
  sarray$SetScroll(a_, 1, 3);
  sarray$move(a_, 5, 4);
  write("\n");
  EXPECT_EQ(cursor_row(), 5);
  EXPECT_EQ(cursor_col(), 1);  // the tab of the test's line end moved it; the LF did nothing
  EXPECT_EQ(a_->sary$historyrows, 0);
}

TEST_F(SarrayTest, HistoryStopsAtFiveHundredRows) {
  for (int i = 0; i < 520; ++i) write("x\n");
  EXPECT_EQ(a_->sary$historyrows, kHistoryRows);
  EXPECT_EQ(sarray$rows_above_view(a_), kHistoryRows);
  // Every further scroll drops the oldest row: the ring keeps its size.
  uint8_t* top = a_->topScrollBuffer;
  write("y\n");
  EXPECT_NE(a_->topScrollBuffer, top);
  EXPECT_EQ(sarray$rows_above_view(a_), kHistoryRows);
}

TEST_F(SarrayTest, SetScrollForgetsHistory) {
  for (int i = 0; i < 8; ++i) write("x\n");
  EXPECT_GT(a_->sary$historyrows, 0);
  sarray$SetScroll(a_, 2, 4);
  EXPECT_EQ(a_->sary$historyrows, 0);
  EXPECT_EQ(sarray$rows_above_view(a_), 0);
}

TEST_F(SarrayTest, IterateAreaGivesBlanksBeforeTextAndStopsAfterIt) {
  sarray$move(a_, 2, 3);
  write("AB");
  EXPECT_EQ(region_text(1, 1, 2, 10), "\n  AB\n");
  EXPECT_EQ(cursor_row(), 2);  // the cursor is unchanged
  EXPECT_EQ(cursor_col(), 5);
}

TEST_F(SarrayTest, ScrolledBackOutputGoesToTheRingOnly) {
  write("a\nb\nc\nd\ne");
  std::string before = row_text(1);
  {
    std::lock_guard<std::recursive_mutex> hold(screen_lock());
    sarray$set_scrollback(a_, 1);
  }
  write("\nnew");
  EXPECT_EQ(row_text(1), before);
  EXPECT_EQ(row_text(5), "e.........");
  // The new line is the newest ring row.
  const auto* newest = reinterpret_cast<const sary_cell*>(sarray$top_row_ptr(a_));
  EXPECT_EQ(newest[0].cell$char, 'n');
  EXPECT_EQ(newest[2].cell$char, 'w');
}

TEST_F(SarrayTest, SaveAndRestoreRoundTrip) {
  write("hello\nworld");
  uint8_t layout[kLayoutBlock];
  for (int i = 0; i < kLayoutBlock; ++i) layout[i] = static_cast<uint8_t>(i);
  int64_t length = 0;
  uint8_t* image = nullptr;
  ASSERT_EQ(save$sarray(a_, layout, &length, &image), 0);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(length, 208 + 5 * 600 + (500 * 600 + 5 * 600));

  sarray* target = create$sarray(1, 1);
  uint8_t back[kLayoutBlock] = {};
  ASSERT_EQ(restore$sarray(target, image, length, back), 0);
  EXPECT_EQ(std::memcmp(back, layout, kLayoutBlock), 0);
  EXPECT_EQ(sarray$rows(target), 5);
  EXPECT_EQ(sarray$is_enabled(target), 1);
  EXPECT_EQ(sarray$cell(target, 2, 1)->cell$char, 'w');
  EXPECT_EQ(target->sary$cursor - target->sary$screenstart, a_->sary$cursor - a_->sary$screenstart);
  destroy$sarray(target);
  runtime::pool$free(&image);
}

TEST_F(SarrayTest, DamagedImagesAreRefused) {
  uint8_t layout[kLayoutBlock] = {};
  int64_t length = 0;
  uint8_t* image = nullptr;
  ASSERT_EQ(save$sarray(a_, layout, &length, &image), 0);
  struct Case {
    const char* what;
    int offset;
    int64_t length;
    int want;
  } cases[] = {
      {"record byte", 60, length, tv::status::SARYCORRUPT},
      {"version", 0, length, tv::status::SARYVERSIONMISMATCH},
      {"magic", 16, length, tv::status::SARYCORRUPT},
      {"short image", -1, length - 1, tv::status::SARYCORRUPT},
      {"39 bytes", -1, 39, tv::status::SARYCORRUPT},
  };
  sarray* target = create$sarray(1, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string copy(reinterpret_cast<char*>(image), static_cast<size_t>(length));
    if (c.offset >= 0) copy[static_cast<size_t>(c.offset)] ^= 0x5A;
    uint8_t back[kLayoutBlock];
    EXPECT_EQ(restore$sarray(target, reinterpret_cast<uint8_t*>(copy.data()), c.length, back), c.want);
    EXPECT_EQ(sarray$rows(target), 1);  // untouched
  }
  destroy$sarray(target);
  runtime::pool$free(&image);
}

}  // namespace
}  // namespace tv::channels
