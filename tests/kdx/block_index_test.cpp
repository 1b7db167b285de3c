// The radix block index and its free chains.
#include <gtest/gtest.h>

#include "kdx/block_index.h"
#include "kdx/memory.h"

namespace tv::kdx {
namespace {

TEST(KdxBlockIndex, SplitAndPlacement) {
  struct Case {
    int64_t n;
    uint32_t block, slot, entry;
  } cases[] = {
      {1, 0, 0, 1}, {127, 0, 0, 127}, {128, 0, 1, 0}, {262143, 0, 2047, 127}, {262144, 1, 0, 0}, {-128, 0, 1, 0},
  };
  kdx_idlist_def* idx = nullptr;
  ASSERT_EQ(kdx_idlist_create(&idx), 1u);
  EXPECT_EQ(idx->capacity[0], 0x40000u);
  int objects[6];
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    uint32_t b, s, e;
    kdx_idlist_split(c.n, &b, &s, &e);
    EXPECT_EQ(b, c.block);
    EXPECT_EQ(s, c.slot);
    EXPECT_EQ(e, c.entry);
    if (c.n > 0) {
      EXPECT_EQ(kdx_idlist_set(idx, c.n, &objects[i]), 1u);
      EXPECT_EQ(kdx_idlist_find(idx, c.n), &objects[i]);
      ++i;
    }
  }
  EXPECT_NE(idx->list->first->next, nullptr);   // 262,144 made the second block
  EXPECT_EQ(kdx_idlist_find(idx, -128), kdx_idlist_find(idx, 128));
  EXPECT_EQ(kdx_idlist_find(idx, 0), nullptr);
  EXPECT_EQ(kdx_idlist_find(idx, 5000), nullptr);        // leaf never made
  EXPECT_EQ(kdx_idlist_find(idx, 262144 * 3), nullptr);  // block never made
  EXPECT_TRUE(kdx_idlist_has(idx, 127));
  EXPECT_EQ(kdx_idlist_set(idx, -127, nullptr), 1u);
  EXPECT_FALSE(kdx_idlist_has(idx, 127));
  EXPECT_EQ(kdx_idlist_set(idx, 0, &objects[0]), 1u);    // 0: nothing
  EXPECT_EQ(kdx_idlist_find(idx, 0), nullptr);
  kdx_idlist_destroy(idx);   // the objects are the test's own: none is freed
}

TEST(KdxBlockIndex, FreeChainsReuseBySize) {
  kdx_idlist_def* idx = nullptr;
  ASSERT_EQ(kdx_idlist_create(&idx), 1u);
  EXPECT_EQ(kdx_idlist_take_single(idx), nullptr);
  void* a = nullptr;
  void* b = nullptr;
  void* c = nullptr;
  ASSERT_EQ(kdx_alloc(&a, 512), 1u);
  ASSERT_EQ(kdx_alloc(&b, 1024), 1u);
  ASSERT_EQ(kdx_alloc(&c, 2048), 1u);
  static_cast<uint8_t*>(a)[63] = 0xFF;
  kdx_idlist_put_single(idx, a);
  kdx_idlist_put_sized(idx, b, 1024);
  kdx_idlist_put_sized(idx, c, 2048);
  EXPECT_EQ(kdx_idlist_take_sized(idx, 4096), nullptr);
  void* got = kdx_idlist_take_sized(idx, 1024);
  EXPECT_EQ(got, b);
  void* single = kdx_idlist_take_single(idx);
  EXPECT_EQ(single, a);
  EXPECT_EQ(static_cast<uint8_t*>(single)[63], 0);   // first 64 bytes zeroed
  kdx_idlist_put_single(idx, a);
  kdx_free(b);
  kdx_idlist_destroy(idx);   // frees a and c (the leak checker sees the rest)
}

}  // namespace
}  // namespace tv::kdx
