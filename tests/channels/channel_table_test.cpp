// Channel table: LUN allocation and release, user channel numbers, the console
// on #0, opens that fail, reserved kinds.
#include "channels/channels.h"

#include <gtest/gtest.h>

#include "channel_test_support.h"
#include "runtime/signal_error.h"
#include "runtime/status_codes.h"

namespace tv::channels {
namespace {

using runtime::LunTable;

class ChannelTable : public ChannelTest {};

TEST_F(ChannelTable, ConsoleIsUserChannelZeroOnLunZero) {
  EXPECT_EQ(UserChannelMap[0], 0);
  ChannelBlock* b = runtime::valid_lun(0);
  EXPECT_EQ(b->kind, runtime::kKindConsole);
  EXPECT_EQ(std::string(b->file_name), "sys$output");
  EXPECT_EQ(b->margin, 80);
  EXPECT_EQ(b->zone, 20);
  EXPECT_EQ(b->cursor_row, b->screen_rows);
  EXPECT_NE(b->screen_array, nullptr);
  for (int n = 1; n < kUserChannels; ++n) ASSERT_EQ(UserChannelMap[n], -1) << n;
}

TEST_F(ChannelTable, AllocationTakesTheLowestFreeSlotUntilFull) {
  std::vector<int> luns;
  int lun = -1;
  for (int i = 1; i <= runtime::kLunMax; ++i) {
    ASSERT_EQ(lun$alloc(&lun), 0);
    ASSERT_EQ(lun, i);
    luns.push_back(lun);
  }
  EXPECT_EQ(lun$alloc(&lun), tv::status::TOOMANYFILES);
  EXPECT_EQ(LunTable[runtime::kLunMax + 1], nullptr);
  // A freed slot is handed out again.
  int freed = 200;
  lun$free_block(&freed, LunTable[200]);
  EXPECT_EQ(freed, -1);
  EXPECT_EQ(LunTable[200], nullptr);
  ASSERT_EQ(lun$alloc(&lun), 0);
  EXPECT_EQ(lun, 200);
  for (int l : luns) {
    int v = l;
    lun$free_block(&v, LunTable[l]);
  }
}

TEST_F(ChannelTable, UserChannelNumbersAreChecked) {
  struct Case {
    int n;
    int want;
  } cases[] = {{-1, tv::status::BADCHANNEL}, {240, tv::status::BADCHANNEL}, {5, tv::status::FILENOTOPEN}, {0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    int lun = -1;
    EXPECT_EQ(user_channel_lun(c.n, &lun), c.want);
  }
  OpenRequest r;
  EXPECT_EQ(channel$open_user(240, "x", r), tv::status::BADCHANNEL);
  EXPECT_EQ(channel$open_user(-1, "x", r), tv::status::BADCHANNEL);
  EXPECT_EQ(channel$open_user(0, "x", r), tv::status::CHANNELINUSE);
  EXPECT_EQ(channel$print_text(-1, "ignored", 2), 0);
  EXPECT_EQ(channel$print_text(7, "x", 2), tv::status::FILENOTOPEN);
}

TEST_F(ChannelTable, NextFreeUserChannelSkipsOpenOnes) {
  EXPECT_EQ(next_free_user_channel(), 1);
  OpenRequest r;
  r.mode = 2;
  ASSERT_EQ(channel$open_user(1, temp_path("a.txt"), r), 0);
  EXPECT_EQ(next_free_user_channel(), 2);
}

TEST_F(ChannelTable, FreedLunIsReusedWithALargerOpenId) {
  OpenRequest r;
  r.mode = 2;
  ASSERT_EQ(channel$open_user(3, temp_path("one.txt"), r), 0);
  int lun = UserChannelMap[3];
  int32_t first = 0;
  lun$check_open(&first, lun);
  ASSERT_EQ(lun$close(&UserChannelMap[3], true), 0);
  EXPECT_EQ(UserChannelMap[3], -1);
  ASSERT_EQ(channel$open_user(4, temp_path("two.txt"), r), 0);
  EXPECT_EQ(UserChannelMap[4], lun);
  int32_t second = 0;
  lun$check_open(&second, lun);
  EXPECT_GT(second, first);
}

TEST_F(ChannelTable, ConsoleIsNeverClosed) {
  int zero = UserChannelMap[0];
  EXPECT_EQ(lun$close(&zero, true), 0);
  EXPECT_NE(LunTable[0], nullptr);
  OpenRequest r;
  r.mode = 2;
  ASSERT_EQ(channel$open_user(9, temp_path("c.txt"), r), 0);
  EXPECT_EQ(channel$close_all(), 0);
  EXPECT_EQ(UserChannelMap[9], -1);
  EXPECT_EQ(UserChannelMap[0], 0);
  EXPECT_NE(LunTable[0], nullptr);
}

TEST_F(ChannelTable, BadLunRaisesBugcheck) {
  for (int lun : {399, 5000, 77}) {
    SCOPED_TRACE(lun);
    try {
      (void)runtime::valid_lun(lun);
      FAIL() << "no error raised";
    } catch (const runtime::RunError& e) {
      EXPECT_EQ(e.status(), tv::status::BUGCHECK);
      EXPECT_EQ(e.text(), lun == 77 ? "LUN[77] was zero in valid_lun()" : "LUN was out of range in valid_lun()");
    }
  }
}

TEST_F(ChannelTable, FailedOpensLeaveNoSlotTaken) {
  int before = 0;
  for (auto* b : LunTable) before += b != nullptr;
  OpenRequest r;
  for (int i = 0; i < 500; ++i) ASSERT_EQ(channel$open_user(2, temp_path("missing.txt"), r), tv::status::FILENOTFOUND);
  int after = 0;
  for (auto* b : LunTable) after += b != nullptr;
  EXPECT_EQ(after, before);
  EXPECT_EQ(UserChannelMap[2], -1);
  EXPECT_NE(pending_open_error().find("Could not open"), std::string::npos);
}

TEST_F(ChannelTable, ReservedKindsFailEveryOperationAndStayClosed) {
  for (int kind = runtime::kKindReservedFirst; kind <= runtime::kKindReservedLast; ++kind) {
    SCOPED_TRACE(kind);
    int lun = -1;
    EXPECT_EQ(lun$open_internal(&lun, "table", "", kind, 0, 0, 0, 0, ""), 1);
    EXPECT_EQ(lun, -1);
  }
  EXPECT_EQ(setsys$stub_check(3), 1);
  EXPECT_EQ(keymap$stub_lookup(101), 1);
  EXPECT_EQ(pool$stub_first_use(), 66560);
}

TEST_F(ChannelTable, OperationsTheConsoleDoesNotSupport) {
  runtime::DESC_S text;
  runtime::desc$init_text(&text, "x", 1);
  EXPECT_EQ(lun$update(0, &text), tv::status::NOTOUTPUT);  // console output is stream output
  EXPECT_EQ(lun$delete(0, &text), tv::status::NOTALLOWED);
  EXPECT_EQ(lun$rewind(0), tv::status::NOTALLOWED);
  EXPECT_EQ(lun$find(runtime::valid_lun(0)), tv::status::NOTALLOWED);
  EXPECT_EQ(lun$seek_record(0, 1), tv::status::NOTALLOWED);
}

TEST_F(ChannelTable, LayoutOnlyKindFindsAndHoldsARecord) {
  int lun = -1;
  ASSERT_EQ(lun$open_internal(&lun, "layout", "", runtime::kKindLayout, 1, 0, 0, 0, ""), 0);
  ChannelBlock* b = runtime::valid_lun(lun);
  EXPECT_EQ(lun$find(b), 0);
  EXPECT_TRUE(b->state_flags & runtime::kStateRecordHeld);
  EXPECT_EQ(lun$rewind(lun), 0);
  EXPECT_FALSE(b->state_flags & runtime::kStateRecordHeld);
  EXPECT_EQ(lun$seek_record(lun, 4), tv::status::NOTALLOWED);  // mode 1 is not relative
  ASSERT_EQ(lun$close(&lun, false), 0);
}

}  // namespace
}  // namespace tv::channels

namespace tv::channels {
namespace {

// The second text kind opens like a text file; closing it must release the
// file (many opens and closes keep working and leave no slot behind).
int open_descriptors() {
  platform::DirSearch* search = nullptr;
  if (platform::dir_search_open("/proc/self/fd", "*", &search) != 0) return -1;
  int n = 0;
  char name[64];
  while (platform::dir_search_next(search, name, sizeof name) == 0) ++n;
  platform::dir_search_close(search);
  return n;
}

TEST_F(ChannelTable, SecondTextKindReleasesItsFileAtClose) {
  int before = open_descriptors();
  for (int i = 0; i < 50; ++i) {
    int lun = -1;
    ASSERT_EQ(lun$open_internal(&lun, data_path("lines.txt"), "", runtime::kKindText2, 0, 0, 0, 0, ""), 0) << i;
    ChannelBlock* b = runtime::valid_lun(lun);
    EXPECT_EQ(lun$find(b), 0);
    EXPECT_FALSE(b->state_flags & runtime::kStateRecordHeld);  // mode 0 reads take no lock
    ASSERT_EQ(lun$close(&lun, false), 0);
  }
  EXPECT_EQ(open_descriptors(), before);
}

}  // namespace
}  // namespace tv::channels
