// The OS-object handle table: handle layout, reuse counts, stale and foreign
// handles, growth.
#include "common/oshandle.h"

#include <gtest/gtest.h>

#include <vector>

namespace tv::common {
namespace {

TEST(OsHandle, ReuseCountMakesOldHandlesStale) {
  ASSERT_TRUE(status_ok(oshandle_table_init(0)));
  oshandle h = 0;
  OSHANDLE_ENTRY_DEF* e = nullptr;
  ASSERT_EQ(oshandle_alloc(&h, &e, kHandleFile, 64, 0), kst::SUCCESS);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(e->handle, h);
  EXPECT_NE(e->object, nullptr);
  EXPECT_EQ(e->object_size, 64u);
  const uint32_t number = h & 0xFFFFFF;
  const uint32_t reuse = h >> 24;
  EXPECT_GE(reuse, 1u);  // reuse counts start at 1
  oshandle_free(h);
  OSHANDLE_ENTRY_DEF* seen = nullptr;
  EXPECT_EQ(oshandle_lookup(h, &seen), kst::STALEHANDLE);
  EXPECT_EQ(seen, e);  // set even for a stale handle

  // The freed entry goes to the tail: the next take is another entry. Take until
  // the free list has cycled back to it.
  std::vector<oshandle> taken;
  oshandle again = 0;
  for (int i = 0; i < 100000; ++i) {
    oshandle n = 0;
    ASSERT_EQ(oshandle_alloc(&n, nullptr, kHandleEvent, 8, 0), kst::SUCCESS);
    if ((n & 0xFFFFFF) == number) {
      again = n;
      break;
    }
    taken.push_back(n);
  }
  ASSERT_NE(again, 0u);
  EXPECT_FALSE(taken.empty());
  EXPECT_EQ(again >> 24, (reuse + 1) & 0xFF);
  EXPECT_EQ(oshandle_lookup(h, &seen), kst::STALEHANDLE);
  EXPECT_EQ(oshandle_lookup(again, &seen), kst::SUCCESS);
  oshandle_free(again);
  for (oshandle t : taken) oshandle_free(t);
  oshandle_free(again);  // a second free of a stale handle does nothing
}

TEST(OsHandle, ZeroBeyondAndFree) {
  OSHANDLE_ENTRY_DEF* e = nullptr;
  EXPECT_EQ(oshandle_lookup(0, &e), kst::STALEHANDLE);
  EXPECT_EQ(oshandle_lookup(0x01FFFFFF, &e), kst::BEYONDTABLE);
  oshandle_free(0);
  oshandle_free(0x01FFFFFF);
}

TEST(OsHandle, GrowthAddsChunksWithFollowingNumbers) {
  // Hold more entries than one chunk has: later ones come from a new chunk.
  std::vector<oshandle> held;
  uint32_t highest = 0;
  for (int i = 0; i < 2100; ++i) {
    oshandle n = 0;
    ASSERT_EQ(oshandle_alloc(&n, nullptr, kHandleSearch, 16, 0), kst::SUCCESS);
    held.push_back(n);
    if ((n & 0xFFFFFF) > highest) highest = n & 0xFFFFFF;
  }
  EXPECT_GT(highest, 1024u);
  for (oshandle n : held) {
    OSHANDLE_ENTRY_DEF* e = nullptr;
    EXPECT_EQ(oshandle_lookup(n, &e), kst::SUCCESS);
    EXPECT_EQ(e->handle, n);
  }
  for (oshandle n : held) oshandle_free(n);
}

TEST(OsHandle, DefaultOwnerRecordsCalls) {
  OSHANDLE_ENTRY_DEF* owner = nullptr;
  ASSERT_EQ(rcutl_owner_entry(0, &owner), kst::SUCCESS);
  EXPECT_EQ(owner->kind, static_cast<uint32_t>(kHandleThread));
  EXPECT_EQ(rcutl_note_call(&owner->call, 42, 26, 2), 2u);
  EXPECT_EQ(owner->call.line, 42u);
  EXPECT_EQ(owner->call.status, 26u);
  EXPECT_EQ(owner->call.reserved, 0u);
  EXPECT_EQ(rcutl_default_owner(), rcutl_default_owner());
}

}  // namespace
}  // namespace tv::common
