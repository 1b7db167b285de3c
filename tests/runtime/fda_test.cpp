// The string heap: size classes, free-list reuse, the large pool and direct
// blocks, reallocation, reset, and the fatal second free.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "runtime/runtime.h"

namespace tv::runtime {
namespace {

const FdaHeader* header(const void* block) {
  return reinterpret_cast<const FdaHeader*>(static_cast<const char*>(block) - sizeof(FdaHeader));
}

class Fda : public ::testing::Test {
 protected:
  void SetUp() override { fda$init(); }
};

TEST_F(Fda, SizeClasses) {
  struct Case {
    int64_t n;
    int64_t usable;
    uint8_t size_class;
  } cases[] = {
      {1, 32, kFdaSmall},      {32, 32, kFdaSmall},         {33, 64, kFdaSmall},
      {128, 128, kFdaSmall},   {129, 256, kFdaMedium},      {1000, 1024, kFdaMedium},
      {65536, 65536, kFdaMedium}, {65537, 65544, kFdaLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    int64_t usable = 0;
    void* p = fda$allocate(c.n, &usable);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(usable, c.usable);
    EXPECT_EQ(header(p)->size_class, c.size_class);
    EXPECT_EQ(header(p)->magic, kFdaMagic);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    std::memset(p, 'x', size_t(usable));  // the whole usable size is ours
    fda$deallocate(p);
  }
}

TEST_F(Fda, ZeroGivesNullAndCountsNothing) {
  string_counters_clear();
  EXPECT_EQ(fda$allocate(0, nullptr), nullptr);
  EXPECT_EQ(string_counter(StringCounter::kFdaAllocateCalls), 0);
}

TEST_F(Fda, FreedBlockIsReusedFirst) {
  string_counters_clear();
  void* a = fda$allocate(40, nullptr);
  fda$deallocate(a);
  void* b = fda$allocate(50, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(header(b)->reused, 1);
  EXPECT_EQ(header(b)->magic, kFdaMagic);
  EXPECT_EQ(string_counter(StringCounter::kFdaFreeListReuse), 1);
  fda$deallocate(b);
}

// Free lists hold any number of blocks: 250,000 freed blocks of one size all
// come back, and nothing is printed on the way.
TEST_F(Fda, FreeListsHoldAnyNumberOfBlocks) {
  constexpr int kBlocks = 250'000;
  std::vector<void*> blocks;
  for (int i = 0; i < kBlocks; i++) blocks.push_back(fda$allocate(40, nullptr));
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  for (void* p : blocks) fda$deallocate(p);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  const int64_t arenas = fda_shape().arena_total;
  string_counters_clear();
  for (int i = 0; i < kBlocks; i++) ASSERT_NE(fda$allocate(33, nullptr), nullptr);
  EXPECT_EQ(string_counter(StringCounter::kFdaFreeListReuse), kBlocks);
  EXPECT_EQ(fda_shape().arena_total, arenas);  // no new arena was needed
}

// The owner (here the test thread, which ran fda$init) keeps what it frees to
// itself; a block another thread frees goes on the shared lists, from which
// the owner takes it once its own lists are empty.
TEST_F(Fda, BlocksCrossBetweenTheOwnerAndOtherThreads) {
  void* mine = fda$allocate(100, nullptr);
  fda$deallocate(mine);
  void* theirs_got = nullptr;
  void* theirs_freed = nullptr;
  std::thread other([&] {
    theirs_got = fda$allocate(100, nullptr);  // never the owner's freed block
    theirs_freed = fda$allocate(100, nullptr);
    std::memset(theirs_freed, 'z', 100);
    fda$deallocate(theirs_freed);
  });
  other.join();
  EXPECT_NE(theirs_got, mine);
  EXPECT_EQ(fda$allocate(100, nullptr), mine);          // the owner's own list first
  EXPECT_EQ(fda$allocate(100, nullptr), theirs_freed);  // then the shared list
  EXPECT_EQ(header(theirs_freed)->magic, kFdaMagic);
  fda$deallocate(theirs_got);  // the owner may free another thread's block
  EXPECT_EQ(header(theirs_got)->magic, kFdaFreedMagic);
}

// The owner and a service thread allocate and free at the same time, each
// filling its blocks with its own byte and checking it before the free: a block
// handed to both would show the other's byte. Some blocks change hands (freed by
// the thread that did not allocate them).
TEST_F(Fda, OwnerAndServiceThreadAllocateAtOnce) {
  constexpr int kRounds = 20'000;
  std::atomic<void*> handed{nullptr};
  std::atomic<int> bad{0};
  auto work = [&](char mark, uint32_t seed) {
    std::vector<std::pair<void*, int64_t>> held;
    for (int i = 0; i < kRounds; i++) {
      seed = seed * 1103515245u + 12345u;
      const int64_t n = 1 + int64_t(seed >> 16) % 3000;
      int64_t usable = 0;
      void* p = fda$allocate(n, &usable);
      std::memset(p, mark, size_t(usable));
      held.emplace_back(p, usable);
      if (held.size() > 50 || (seed & 1)) {
        auto [q, size] = held[(seed >> 8) % held.size()];
        held.erase(held.begin() + long((seed >> 8) % held.size()));
        for (int64_t k = 0; k < size; k++) {
          if (static_cast<char*>(q)[k] != mark) {
            bad++;
            break;
          }
        }
        // Every 16th block goes to the other thread to free.
        if ((seed & 0xF0) == 0) q = handed.exchange(q);
        if (q) fda$deallocate(q);
      }
    }
    for (auto& [q, size] : held) fda$deallocate(q);
  };
  std::thread service(work, 's', 7u);
  work('o', 11u);
  service.join();
  if (void* q = handed.exchange(nullptr)) fda$deallocate(q);
  EXPECT_EQ(bad.load(), 0);
}

TEST_F(Fda, LargeBlocksComeFromThePoolThenDirect) {
  void* big = fda$allocate(30 * 1024 * 1024, nullptr);  // most of the 32 MiB pool
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(header(big)->direct, 0);
  void* direct = fda$allocate(4 * 1024 * 1024, nullptr);
  ASSERT_NE(direct, nullptr);
  EXPECT_EQ(header(direct)->direct, 1);
  fda$deallocate(direct);  // back to the C heap (ASan would see a leak otherwise)
  void* small_large = fda$allocate(100'000, nullptr);
  EXPECT_EQ(header(small_large)->direct, 0);
}

TEST_F(Fda, ForeignAddressesAreIgnored) {
  string_counters_clear();
  char local[64] = {};
  fda$deallocate(local + 32);
  EXPECT_EQ(string_counter(StringCounter::kFdaDeallocateCalls), 1);
  void* p = local + 32;
  EXPECT_EQ(fda$reallocate(&p, 10), 0);
}

TEST_F(Fda, ReallocateKeepsTheRecordedSize) {
  void* p = fda$allocate(100, nullptr);  // recorded 104
  std::memset(p, 'q', 104);
  void* old = p;
  ASSERT_EQ(fda$reallocate(&p, 50), 1);
  EXPECT_NE(p, old);
  EXPECT_EQ(header(p)->size, 104u);
  EXPECT_EQ(std::memcmp(p, std::string(104, 'q').data(), 104), 0);
  fda$deallocate(p);
}

TEST_F(Fda, InitDiscardsEverythingAndStartsA16MiBArena) {
  for (int i = 0; i < 1000; i++) (void)fda$allocate(4000, nullptr);
  EXPECT_GE(fda_shape().arena_total, 16 << 20);
  fda$init();
  FdaShape shape = fda_shape();
  EXPECT_EQ(shape.arena_count, 1);
  EXPECT_EQ(shape.arena_total, 16 << 20);
  EXPECT_EQ(shape.large_pool_used, 0);
}

TEST_F(Fda, ArenasGrowByFiveMiBPastTheFirst) {
  for (int i = 0; i < 300; i++) ASSERT_NE(fda$allocate(65536, nullptr), nullptr);  // ~19.7 MiB
  FdaShape shape = fda_shape();
  EXPECT_EQ(shape.arena_count, 2);
  EXPECT_EQ(shape.arena_total, (16 << 20) + (5 << 20));
}

TEST(FdaDeath, SecondFreeEnds) {
  set_fail_pause_ms(0);
  EXPECT_DEATH(
      {
        void* p = fda$allocate(40, nullptr);
        fda$deallocate(p);
        fda$deallocate(p);
      },
      "string block freed twice");
  EXPECT_DEATH(
      {
        // Freed by a thread that does not own the heap, then again.
        void* p = fda$allocate(40, nullptr);
        std::thread([p] { fda$deallocate(p); }).join();
        fda$deallocate(p);
      },
      "string block freed twice");
  EXPECT_DEATH(
      {
        void* p = fda$allocate(1 << 26, nullptr);  // direct
        fda$deallocate(p);
        fda$deallocate(p);
      },
      "string block freed twice");
}

// A debug window that builds its text in the string heap must not hang the end.
void heap_using_sink(std::string_view text) {
  DESC_S d;
  descriptor_init(&d);
  (void)str$copy_text(&d, int32_t(text.size()), text.data());
  str$free(&d);
}

TEST(FdaDeath, FailingNeverWaitsForTheHeap) {
  set_fail_pause_ms(0);
  EXPECT_DEATH(
      {
        set_debug_window_sink(heap_using_sink);
        void* p = fda$allocate(40, nullptr);
        fda$deallocate(p);
        fda$deallocate(p);
      },
      "forcing a crash");
}

TEST(FdaDeath, AbsurdRequestEnds) {
  set_fail_pause_ms(0);
  EXPECT_DEATH((void)fda$allocate(20'000'000'001, nullptr), "SYS\\$FAIL called");
}

}  // namespace
}  // namespace tv::runtime
