// Engine memory: counted heap and aligned blocks, global memory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "kdx/memory.h"
#include "platform/shm.h"

namespace tv::kdx {
namespace {

TEST(KdxMemory, HeapBlocksAreZeroedAndCounted) {
  const KdxMemStats before = kdx_mem_stats();
  void* p = nullptr;
  ASSERT_EQ(kdx_alloc(&p, 100), 1u);
  for (int i = 0; i < 112; ++i) EXPECT_EQ(static_cast<uint8_t*>(p)[i], 0) << i;   // rounded to 112
  EXPECT_EQ(kdx_mem_stats().gets, before.gets + 1);
  EXPECT_EQ(kdx_free(p), 1u);
  EXPECT_EQ(kdx_mem_stats().frees, before.frees + 1);
}

TEST(KdxMemory, BlockSizesAreAlignedWhicheverWayTheyAreCounted) {
  const KdxMemStats before = kdx_mem_stats();
  void* p = nullptr;
  ASSERT_EQ(kdx_alloc(&p, 1024), 1u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 512, 0u);
  const KdxMemStats mid = kdx_mem_stats();
  EXPECT_EQ((mid.gets - before.gets) + (mid.aligned_gets - before.aligned_gets), 1u);
  std::memset(p, 0x5A, 1024);
  EXPECT_EQ(kdx_free(p), 1u);
  const KdxMemStats after = kdx_mem_stats();
  EXPECT_EQ(after.gets - before.gets, after.frees - before.frees);
  EXPECT_EQ(after.aligned_gets - before.aligned_gets, after.aligned_frees - before.aligned_frees);
}

TEST(KdxMemory, NullFreeIsANoOpAndUnknownAlignedReleaseIs4) {
  const KdxMemStats before = kdx_mem_stats();
  EXPECT_EQ(kdx_free(nullptr), 1u);
  const KdxMemStats after = kdx_mem_stats();
  EXPECT_EQ(after.frees, before.frees);
  EXPECT_EQ(after.aligned_frees, before.aligned_frees);
  int local = 0;
  EXPECT_EQ(kdx_release_aligned(&local), ks::FREEERR);
}

TEST(KdxMemory, CountedCopy) {
  const KdxCopyStats before = kdx_copy_stats();
  char from[10] = "abcdefghi", to[10] = {};
  kdx_counted_copy(10, from, to);
  EXPECT_STREQ(to, "abcdefghi");
  EXPECT_EQ(kdx_copy_stats().copies, before.copies + 1);
  EXPECT_EQ(kdx_copy_stats().bytes, before.bytes + 10);
}

TEST(KdxMemory, GlobalMemoryIsPageRoundedAndShared) {
  const std::string name = "kdxtest.gm." + std::to_string(getpid());
  void* v1 = nullptr;
  platform::ShmSegment h1;
  ASSERT_EQ(kdx_global_create(&v1, 5000, &h1, name.c_str()), ks::CREATED);
  EXPECT_EQ(h1.size % platform::page_size(), 0u);
  EXPECT_GE(h1.size, 5000u);
  std::memcpy(v1, "shared", 7);
  void* v2 = nullptr;
  platform::ShmSegment h2;
  ASSERT_EQ(kdx_global_create(&v2, 5000, &h2, name.c_str()), ks::SUCCESS);   // existed
  EXPECT_STREQ(static_cast<char*>(v2), "shared");
  void* v3 = nullptr;
  platform::ShmSegment h3;
  ASSERT_EQ(kdx_global_attach(&v3, 5000, &h3, name.c_str()), ks::SUCCESS);
  EXPECT_STREQ(static_cast<char*>(v3), "shared");
  const KdxMemStats s = kdx_mem_stats();
  EXPECT_EQ(kdx_global_release(v3, 5000, &h3), 1u);
  EXPECT_EQ(kdx_global_release(v2, 5000, &h2), 1u);
  EXPECT_EQ(kdx_global_release(v1, 5000, &h1), 1u);
  EXPECT_EQ(kdx_mem_stats().global_frees, s.global_frees + 3);
  (void)platform::shm_unlink(name.c_str());
  void* v4 = nullptr;
  platform::ShmSegment h4;
  testing::internal::CaptureStdout();
  EXPECT_EQ(kdx_global_attach(&v4, 5000, &h4, name.c_str()), ks::CACHEALLOC);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("OpenFileMapping for"), std::string::npos);
}

TEST(KdxMemory, PrintedStatistics) {
  testing::internal::CaptureStdout();
  kdx_print_mem_stats();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("\nKDX Memory Allocation and Deallocation stats\n   Memory Gets", 0), 0u);
  EXPECT_NE(out.find("   Aligned Memory Gets  "), std::string::npos);
  EXPECT_NE(out.find("   Global  Memory Gets  "), std::string::npos);
}

}  // namespace
}  // namespace tv::kdx
