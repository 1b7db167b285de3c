// Collections: the cursor, the memory limits, the spill to a private fast
// file (its rows in order, its reuse and removal), the row table's growth, and
// sorting in memory and spilled against std::stable_sort.
#include "tables/collection.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "channels/channel_test_support.h"
#include "platform/file_fault.h"
#include "runtime/status_codes.h"

namespace tv::tables {
namespace {

using channels::ChannelTest;

bool exists(const char* name) { return name != nullptr && ::access(name, F_OK) == 0; }

// Rows: [0,4) the row number (the reference a reader gets back), [4,8) a
// 2-letter key, [8,12) a signed 32-bit key, then filler to recsize.
std::string make_row(int32_t number, const char* text, int32_t value, int32_t recsize) {
  std::string row(static_cast<size_t>(recsize), '.');
  std::memcpy(row.data(), &number, 4);
  std::memcpy(row.data() + 4, text, 4);
  std::memcpy(row.data() + 8, &value, 4);
  return row;
}
int32_t number_of(const std::string& row) {
  int32_t n;
  std::memcpy(&n, row.data(), 4);
  return n;
}

class CollectionTest : public ChannelTest {
 protected:
  void TearDown() override {
    EXPECT_EQ(collection$free(&c_), 0);
    ChannelTest::TearDown();
  }
  CollectionOwner owner_;
  CollectionBlock* c_ = nullptr;
};

TEST_F(CollectionTest, CursorAnswersAtTheEnds) {
  ASSERT_EQ(collection$create(&c_, &owner_, 4, 12), 0);
  std::string row;
  EXPECT_EQ(collection$get(c_, &row), tv::status::EOFINP);  // empty
  EXPECT_EQ(collection$seek_end(c_), 0);
  EXPECT_EQ(c_->current, 0);
  for (int i = 1; i <= 3; ++i) ASSERT_EQ(collection$put(c_, make_row(i, "aaaa", i, 12)), 0);
  EXPECT_EQ(c_->current, 3);
  EXPECT_EQ(collection$put(c_, "short"), tv::status::NOTALLOWED);
  EXPECT_EQ(collection$seek(c_, &row, 4), tv::status::EOFINP);
  ASSERT_EQ(collection$seek(c_, &row, 2), 0);
  EXPECT_EQ(row.size(), 4u);  // cursize bytes come back
  EXPECT_EQ(number_of(row), 2);
  ASSERT_EQ(collection$seek(c_, &row, 3), 0);  // current + 1: a plain next
  EXPECT_EQ(number_of(row), 3);
  EXPECT_EQ(collection$get(c_, &row), tv::status::EOFINP);
  c_->current = -99;  // an ended extract
  EXPECT_EQ(collection$get(c_, &row), tv::status::NOEXTRACT);
  ASSERT_EQ(collection$seek(c_, &row, 1), 0);
  EXPECT_EQ(number_of(row), 1);
  EXPECT_EQ(collection$seek_end(c_), 0);
  EXPECT_EQ(collection$get(c_, &row), tv::status::EOFINP);
  EXPECT_EQ(c_->flags & kCollectionUnsorted, 0);  // the owner has no keys
}

TEST_F(CollectionTest, MemoryLimitsAtCreateAndRestart) {
  struct Case {
    int32_t setting, recsize, at_create, at_restart;
  };
  const Case cases[] = {{0, 100, 2'560'000, 720'000}, {1, 1000, 1000, 1000}, {3, 7, 428'571, 428'571}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.recsize);
    owner_.memory_setting = k.setting;
    CollectionBlock* c = nullptr;
    ASSERT_EQ(collection$create(&c, &owner_, 4, k.recsize), 0);
    EXPECT_EQ(c->memory_limit, k.at_create);
    ASSERT_EQ(collection$restart(&c, &owner_, 4, k.recsize, false), 0);
    EXPECT_EQ(c->memory_limit, k.at_restart);
    ASSERT_EQ(collection$free(&c), 0);
    EXPECT_EQ(c, nullptr);
  }
}

// Owner setting 1 MB and 1,000-byte rows: the 1,001st put spills every row to
// a private file, in order, and reading goes on from there.
TEST_F(CollectionTest, SpillsPastTheLimitAndReadsOnFromTheFile) {
  owner_.memory_setting = 1;
  ASSERT_EQ(collection$create(&c_, &owner_, 8, 1000), 0);
  for (int i = 1; i <= 1000; ++i) ASSERT_EQ(collection$put(c_, make_row(i, "abcd", i, 1000)), 0);
  EXPECT_NE(c_->flags & kCollectionInMemory, 0);
  EXPECT_EQ(c_->filelun, 0);
  ASSERT_EQ(collection$put(c_, make_row(1001, "abcd", 1001, 1000)), 0);
  EXPECT_EQ(c_->flags & kCollectionInMemory, 0);
  ASSERT_GT(c_->filelun, 0);
  ASSERT_TRUE(exists(c_->filenamptr));
  struct stat st;
  ASSERT_EQ(::stat(c_->filenamptr, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(collection$put(c_, make_row(1002, "abcd", 1002, 1000)), 0);
  std::string row;
  ASSERT_EQ(collection$seek(c_, &row, 1), 0);
  for (int i = 1; i <= 1002; ++i) {
    if (i > 1) {
      ASSERT_EQ(collection$get(c_, &row), 0) << i;
    }
    ASSERT_EQ(number_of(row), i);
  }
  EXPECT_EQ(collection$get(c_, &row), tv::status::EOFINP);
  ASSERT_EQ(collection$seek(c_, &row, 501), 0);
  EXPECT_EQ(number_of(row), 501);
  const std::string name = c_->filenamptr;
  ASSERT_EQ(collection$close(c_), 0);
  EXPECT_FALSE(exists(name.c_str()));
}

// Restart without force keeps the spill file, and a pass that spills again
// writes it from its first record; with force (or a new row size) the file
// goes.
TEST_F(CollectionTest, RestartKeepsOrDeletesTheSpillFile) {
  owner_.memory_setting = 1;
  ASSERT_EQ(collection$create(&c_, &owner_, 8, 1000), 0);
  for (int i = 1; i <= 1500; ++i) ASSERT_EQ(collection$put(c_, make_row(i, "abcd", i, 1000)), 0);
  const std::string first = c_->filenamptr;
  ASSERT_EQ(collection$restart(&c_, &owner_, 8, 1000, false), 0);
  EXPECT_TRUE(exists(first.c_str()));
  EXPECT_EQ(c_->maxcount, 0);
  for (int i = 1; i <= 1200; ++i) ASSERT_EQ(collection$put(c_, make_row(5000 + i, "abcd", i, 1000)), 0);
  EXPECT_EQ(c_->filenamptr, first);  // the same file, reused
  std::string row;
  for (int n : {1, 2, 1001, 1200}) {
    ASSERT_EQ(collection$seek(c_, &row, n), 0);
    EXPECT_EQ(number_of(row), 5000 + n) << n;
  }
  EXPECT_EQ(collection$seek(c_, &row, 1201), tv::status::EOFINP);
  ASSERT_EQ(collection$restart(&c_, &owner_, 8, 1000, true), 0);
  EXPECT_FALSE(exists(first.c_str()));
  EXPECT_EQ(c_->filelun, 0);
  EXPECT_NE(c_->flags & kCollectionInMemory, 0);
}

// A failing write of the spill file (its creation or a row) is answered by
// the put as 324, and the block can still be freed with its file deleted.
TEST_F(CollectionTest, AFailingSpillWriteIsAnswered) {
  owner_.memory_setting = 1;
  for (uint64_t n : {1, 2, 5, 40, 300}) {
    SCOPED_TRACE(n);
    ASSERT_EQ(collection$restart(&c_, &owner_, 8, 1000, true), 0);
    int st = 0;
    int i = 1;
    for (; i <= 1000 && st == 0; ++i) st = collection$put(c_, make_row(i, "abcd", i, 1000));
    ASSERT_EQ(st, 0);
    platform::file_fault_fail_nth_write(n);
    for (; i <= 1100 && st == 0; ++i) st = collection$put(c_, make_row(i, "abcd", i, 1000));
    platform::file_fault_fail_nth_write(0);
    EXPECT_EQ(st, tv::status::FILEERROR);
    const std::string name = c_->filenamptr != nullptr ? c_->filenamptr : "";
    ASSERT_EQ(collection$free(&c_), 0);
    EXPECT_FALSE(exists(name.c_str()));
  }
}

TEST_F(CollectionTest, RowTableGrowsWithoutMovingRows) {
  ASSERT_EQ(collection$create(&c_, &owner_, 4, 12), 0);
  for (int i = 1; i <= 10240; ++i) ASSERT_EQ(collection$put(c_, make_row(i, "abcd", i, 12)), 0);
  EXPECT_EQ(c_->capacity, 10240);
  char* first = c_->row_table[0];
  char* last = c_->row_table[10239];
  ASSERT_EQ(collection$put(c_, make_row(10241, "abcd", 0, 12)), 0);
  EXPECT_EQ(c_->capacity, 20480);
  EXPECT_EQ(c_->row_table[0], first);
  EXPECT_EQ(c_->row_table[10239], last);
  std::string row;
  ASSERT_EQ(collection$seek(c_, &row, 10241), 0);
  EXPECT_EQ(number_of(row), 10241);
}

// Two keys (text ascending, then a signed number descending); rows with equal
// keys keep the order they were put in. In memory the 512,000-byte sort budget
// already needs runs; spilled, the rows are written back over the file.
TEST_F(CollectionTest, SortsInMemoryAndSpilledLikeStableSort) {
  const CollectionSortKey keys[] = {{1, 0, 4, 2}, {19, 1, 8, 4}};
  owner_.sort_keys = keys;
  owner_.sort_key_count = 2;
  struct Case {
    const char* name;
    int32_t setting, rows, recsize;
    bool spilled;
  };
  const Case cases[] = {{"in memory", 0, 30000, 40, false}, {"spilled", 1, 5000, 400, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    owner_.memory_setting = k.setting;
    ASSERT_EQ(collection$restart(&c_, &owner_, 4, k.recsize, true), 0);
    std::mt19937 rng(static_cast<uint32_t>(k.rows));
    std::vector<std::string> rows;
    for (int i = 1; i <= k.rows; ++i) {
      const char text[4] = {static_cast<char>('a' + rng() % 3), static_cast<char>('a' + rng() % 3), 'x', 'y'};
      rows.push_back(make_row(i, text, static_cast<int32_t>(rng() % 5) - 2, k.recsize));
      ASSERT_EQ(collection$put(c_, rows.back()), 0);
    }
    EXPECT_NE(c_->flags & kCollectionUnsorted, 0);
    EXPECT_EQ((c_->flags & kCollectionInMemory) == 0, k.spilled);
    auto less = [](const std::string& a, const std::string& b) {
      if (int c = std::memcmp(a.data() + 4, b.data() + 4, 2); c != 0) return c < 0;
      int32_t x, y;
      std::memcpy(&x, a.data() + 8, 4);
      std::memcpy(&y, b.data() + 8, 4);
      return x > y;
    };
    std::stable_sort(rows.begin(), rows.end(), less);
    ASSERT_EQ(k.spilled ? collection$sort_spill(c_) : collection$sort_memory(c_), 0);
    c_->flags &= static_cast<uint8_t>(~kCollectionUnsorted);
    c_->current = 0;
    std::string row;
    for (int i = 0; i < k.rows; ++i) {
      ASSERT_EQ(collection$get(c_, &row), 0) << i;
      ASSERT_EQ(number_of(row), number_of(rows[static_cast<size_t>(i)])) << "row " << i;
    }
    EXPECT_EQ(collection$get(c_, &row), tv::status::EOFINP);
  }
}

}  // namespace
}  // namespace tv::tables
