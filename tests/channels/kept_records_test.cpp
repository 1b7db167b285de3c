// Kept records: a record is handed back only under the write counts it was
// kept under; counts that move drop everything; the byte limit stops keeping
// without losing what was kept; many records survive the table's growth.
#include "channels/kept_records.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tv::channels {
namespace {

kdx::KdxWriteCounts counts(uint32_t cache_writes, uint32_t disk_writes = 0, uint32_t prologue = 0,
                           uint32_t keydefs = 0) {
  return kdx::KdxWriteCounts{cache_writes, disk_writes, prologue, keydefs};
}

// A record pointer as the channel keys it: block, slot and sequence number.
uint64_t pointer(uint32_t block, uint16_t slot, uint16_t seq = 1) {
  return uint64_t{block} | uint64_t{slot} << 32 | uint64_t{seq} << 48;
}

TEST(KeptRecordsTest, HandedBackOnlyWhileNoCountMoved) {
  const kdx::KdxWriteCounts base = counts(7, 3, 2, 1);
  struct Case {
    const char* what;
    kdx::KdxWriteCounts now;
    bool found;
  } cases[] = {
      {"same counts", base, true},
      {"a bucket write through the cache", counts(8, 3, 2, 1), false},
      {"a write straight to the disk", counts(7, 4, 2, 1), false},
      {"a prologue write", counts(7, 3, 3, 1), false},
      {"a key definition write", counts(7, 3, 2, 2), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KeptRecords kept;
    kept.keep(base, pointer(9, 0), "first");
    kept.keep(base, pointer(9, 1), "second");
    EXPECT_EQ(kept.find(c.now, pointer(9, 1)), c.found ? "second" : "");
    // Once the counts moved, nothing comes back even under the old counts.
    EXPECT_EQ(kept.find(base, pointer(9, 0)), c.found ? "first" : "");
    EXPECT_EQ(kept.size(), c.found ? 2u : 0u);
  }
}

TEST(KeptRecordsTest, RecordsReadUnderOtherCountsReplaceTheOlderOnes) {
  KeptRecords kept;
  kept.keep(counts(1), pointer(9, 0), "old");
  kept.keep(counts(1), pointer(9, 1), "old too");
  kept.keep(counts(2), pointer(9, 2), "new");
  EXPECT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept.find(counts(2), pointer(9, 0)), "");
  EXPECT_EQ(kept.find(counts(2), pointer(9, 2)), "new");
  // The same pointer kept again (an appended pass) holds the later bytes; an
  // unknown pointer, another sequence number or an empty record gives nothing.
  kept.keep(counts(2), pointer(9, 2), "newer");
  kept.keep(counts(2), pointer(9, 3), "");
  EXPECT_EQ(kept.find(counts(2), pointer(9, 2)), "newer");
  EXPECT_EQ(kept.find(counts(2), pointer(9, 2, 2)), "");
  EXPECT_EQ(kept.find(counts(2), pointer(9, 3)), "");
  EXPECT_EQ(kept.find(counts(2), pointer(10, 2)), "");
  kept.clear();
  EXPECT_EQ(kept.find(counts(2), pointer(9, 2)), "");
}

TEST(KeptRecordsTest, ManyRecordsSurviveTheTablesGrowth) {
  KeptRecords kept;
  const kdx::KdxWriteCounts now = counts(5);
  const uint32_t n = 50'000;
  for (uint32_t i = 0; i < n; ++i) kept.keep(now, pointer(2 + i / 70 * 8, static_cast<uint16_t>(i % 70)), std::to_string(i));
  ASSERT_EQ(kept.size(), n);
  for (uint32_t i = 0; i < n; i += 7) {
    ASSERT_EQ(kept.find(now, pointer(2 + i / 70 * 8, static_cast<uint16_t>(i % 70))), std::to_string(i)) << i;
  }
}

TEST(KeptRecordsTest, TheByteLimitStopsKeepingAndKeepsWhatWasKept) {
  // Room for the first table (1,024 entries of 16 bytes) and a little more.
  KeptRecords kept(16 * 1024 + 100);
  const kdx::KdxWriteCounts now = counts(1);
  const std::string record(30, 'r');
  for (uint16_t i = 0; i < 10; ++i) kept.keep(now, pointer(9, i), record);
  EXPECT_EQ(kept.size(), 3u) << "three records of 30 bytes fit the 100 bytes past the table";
  EXPECT_EQ(kept.find(now, pointer(9, 2)), record);
  EXPECT_EQ(kept.find(now, pointer(9, 3)), "") << "read from the file as before";
}

}  // namespace
}  // namespace tv::channels
