// Memory pools: block sizes, first fit with splitting from the end, merging,
// extent sizes and growth, pool 16, adjust$buffer, MEMLIMIT, fatal double frees.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/runtime.h"

namespace tv::runtime {
namespace {

BoundaryTag* tag(void* block) { return reinterpret_cast<BoundaryTag*>(static_cast<char*>(block) - 40); }

// Merges pool n's parked blocks back, as every walk does first.
void release_parked(int n) {
  PCB& pcb = pool_control_block(n);
  ASSERT_EQ(owner_lock$acquire(&pcb.lock, 1000), 1);
  pool$release_parked_locked(n);
  owner_lock$release(&pcb.lock);
}

int parked_count(int n) {
  PCB& pcb = pool_control_block(n);
  EXPECT_EQ(owner_lock$acquire(&pcb.lock, 1000), 1);
  int count = pool$parked_count_locked(n);
  owner_lock$release(&pcb.lock);
  return count;
}

int free_count(int n) {
  release_parked(n);
  int count = 0;
  for (BoundaryTag* t = pool_control_block(n).free_head; t; t = *reinterpret_cast<BoundaryTag**>(reinterpret_cast<char*>(t) + 40)) {
    count++;
  }
  return count;
}

// Pools 8 to 11 are the service pools; tests use 10 and 11, reset per test.
class Pool : public ::testing::Test {
 protected:
  static constexpr int kP = kPoolUdp;
  void SetUp() override { ASSERT_EQ(pool$init(kP, 20'000), 0); }
};

TEST_F(Pool, BlockSizes) {
  struct Case {
    int64_t request, block;
  } cases[] = {{0, 56}, {1, 56}, {16, 56}, {17, 64}, {100, 144}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    void* p = nullptr;
    ASSERT_EQ(pool$get(&p, kP, c.request), 0);
    EXPECT_EQ(tag(p)->own_size, c.block);
    EXPECT_EQ(tag(p)->own_state, kBlockAllocated);
    EXPECT_EQ(tag(p)->pool, uint32_t(kP));
    pool$free(&p);
    EXPECT_EQ(p, nullptr);
  }
}

TEST_F(Pool, ExtentSizesFollowTheUnit) {
  struct Case {
    int64_t extent, committed;
  } cases[] = {{5'000, 5'120}, {500'000, 566'272}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extent);
    ASSERT_EQ(pool$init(kPoolTcp, c.extent), 0);
    BoundaryTag* first = pool_control_block(kPoolTcp).extent_head;
    BoundaryTag* header = reinterpret_cast<BoundaryTag*>(reinterpret_cast<char*>(first) - 40);
    EXPECT_EQ(header->own_size, c.committed);
    EXPECT_EQ(header->own_state, kExtentHeader);
    EXPECT_EQ(first->own_size, c.committed - 120);
    EXPECT_EQ(first->prev_state, kExtentEdge);
  }
}

TEST_F(Pool, SplitTakesTheEndAndSmallRemaindersStayWithTheBlock) {
  // Make a free block of a known size: allocate A (target size) between guards.
  for (int64_t extra : {79, 80}) {
    SCOPED_TRACE(extra);
    ASSERT_EQ(pool$init(kP, 20'000), 0);
    void* hole = nullptr;
    void* guard = nullptr;
    ASSERT_EQ(pool$get(&hole, kP, 200 + extra), 0);   // block 240 + extra (rounded)
    ASSERT_EQ(pool$get(&guard, kP, 8), 0);
    int64_t hole_size = tag(hole)->own_size;
    pool$free(&hole);
    // The rest of the extent is the head of the list after this free (LIFO):
    // the freed hole is first.
    void* p = nullptr;
    int64_t want = hole_size - (extra == 80 ? 80 : 79) - 40;  // b = want + 40
    ASSERT_EQ(pool$get(&p, kP, want), 0);
    if (extra == 80) {
      EXPECT_EQ(tag(p)->own_size, want + 40);
    } else {
      EXPECT_EQ(tag(p)->own_size, hole_size);  // given whole
    }
    pool$free(&p);
    pool$free(&guard);
  }
}

TEST_F(Pool, FreeingTheMiddleOfThreeMergesIntoOne) {
  void* a = nullptr;
  void* b = nullptr;
  void* c = nullptr;
  void* guard = nullptr;
  ASSERT_EQ(pool$get(&guard, kP, 64), 0);
  ASSERT_EQ(pool$get(&c, kP, 64), 0);
  ASSERT_EQ(pool$get(&b, kP, 64), 0);
  ASSERT_EQ(pool$get(&a, kP, 64), 0);  // split from the end: a < b < c < guard in memory
  ASSERT_LT(a, b);
  ASSERT_LT(b, c);
  int before = free_count(kP);
  BoundaryTag* ta = tag(a);
  pool$free(&a);
  pool$free(&c);
  pool$free(&b);
  // a merged into the extent's remaining free block; c and b join it.
  EXPECT_EQ(free_count(kP), before);
  BoundaryTag* merged = pool_control_block(kP).free_head;
  EXPECT_EQ(merged->own_state, kBlockFree);
  EXPECT_GE(reinterpret_cast<char*>(merged) + merged->own_size, reinterpret_cast<char*>(tag(guard)));
  EXPECT_LE(reinterpret_cast<char*>(merged), reinterpret_cast<char*>(ta));
  pool$free(&guard);
}

TEST_F(Pool, FirstFitAndLifoReuse) {
  void* x = nullptr;
  void* y = nullptr;
  ASSERT_EQ(pool$get(&x, kP, 100), 0);
  ASSERT_EQ(pool$get(&y, kP, 8), 0);
  void* old = x;
  pool$free(&x);
  ASSERT_EQ(pool$get(&x, kP, 100), 0);
  EXPECT_EQ(x, old);
  pool$free(&x);
  pool$free(&y);
}

TEST_F(Pool, GrowsWhenSixtyFourProbesFail) {
  // 70 small free blocks (kept apart by allocated guards), all too small.
  std::vector<void*> guards(70, nullptr), holes(70, nullptr);
  for (int i = 0; i < 70; i++) {
    ASSERT_EQ(pool$get(&guards[size_t(i)], kP, 8), 0);
    ASSERT_EQ(pool$get(&holes[size_t(i)], kP, 8), 0);
  }
  void* last_guard = nullptr;  // keeps the last hole apart from the extent's free rest
  ASSERT_EQ(pool$get(&last_guard, kP, 8), 0);
  for (void*& h : holes) pool$free(&h);
  release_parked(kP);  // the holes become free blocks on the list
  BoundaryTag* old_head = pool_control_block(kP).extent_head;
  void* big = nullptr;
  ASSERT_EQ(pool$get(&big, kP, 1000), 0);  // the extent's rest is 65th or later on the list
  EXPECT_NE(pool_control_block(kP).extent_head, old_head);
  pool$free(&big);
  for (void*& g : guards) pool$free(&g);
  pool$free(&last_guard);
}

TEST_F(Pool, LargeRequestsGetTheirOwnExtent) {
  void* p = nullptr;
  ASSERT_EQ(pool$get(&p, kP, 50'000), 0);  // b = 50,040 < 100,000: extent of 2b
  BoundaryTag* first = pool_control_block(kP).extent_head;
  BoundaryTag* header = reinterpret_cast<BoundaryTag*>(reinterpret_cast<char*>(first) - 40);
  EXPECT_GE(header->own_size, 2 * 50'040);
  std::memset(p, 7, 50'000);
  pool$free(&p);
}

TEST_F(Pool, BlocksNeverMergeAcrossExtentEdges) {
  void* big = nullptr;
  ASSERT_EQ(pool$get(&big, kP, 50'000), 0);
  void* small = nullptr;
  ASSERT_EQ(pool$get(&small, kP, 8), 0);
  pool$free(&big);
  pool$free(&small);
  release_parked(kP);
  for (BoundaryTag* e = pool_control_block(kP).extent_head; e; e = reinterpret_cast<BoundaryTag*>(e->prev_size)) {
    EXPECT_EQ(e->prev_state, kExtentEdge);
    BoundaryTag* end = reinterpret_cast<BoundaryTag*>(reinterpret_cast<char*>(e) + e->own_size);
    EXPECT_EQ(end->own_state, kExtentEdge);
    EXPECT_EQ(end->prev_size, e->own_size);
  }
}

TEST_F(Pool, PoolSixteenIsTheCHeap) {
  ASSERT_EQ(pool$init(kPoolOs, 2'097'152), 0);
  void* p = nullptr;
  ASSERT_EQ(pool$get(&p, kPoolOs, 100), 0);
  EXPECT_EQ(tag(p)->pool, uint32_t(kPoolOs));
  EXPECT_EQ(tag(p)->own_size, 140);
  EXPECT_EQ(static_cast<char*>(p)[99], 0);
  ASSERT_EQ(adjust$buffer(&p, 200, 10), 0);
  EXPECT_EQ(tag(p)->own_size, 200 + 100 + 10 + 40);
  pool$free(&p);
  EXPECT_EQ(p, nullptr);
}

TEST_F(Pool, AdjustBufferKeepsOrMovesWithContents) {
  void* p = nullptr;
  ASSERT_EQ(pool$get(&p, kP, 64), 0);
  std::memset(p, 'k', 64);
  void* same = p;
  ASSERT_EQ(adjust$buffer(&p, 64, 0), 0);
  EXPECT_EQ(p, same);
  ASSERT_EQ(adjust$buffer(&p, 1000, 24), 0);
  EXPECT_GE(pool_block_capacity(p), 1000 + 500 + 24);
  EXPECT_EQ(static_cast<char*>(p)[63], 'k');
  pool$free(&p);
}

TEST_F(Pool, GetFreesAnOldBlockThroughItsOwnPool) {
  ASSERT_EQ(pool$init(kPoolTcp, 20'000), 0);
  void* p = nullptr;
  ASSERT_EQ(pool$get(&p, kPoolTcp, 64), 0);
  BoundaryTag* old = tag(p);
  ASSERT_EQ(pool$get(&p, kP, 64), 0);  // the slot held a block of pool 11
  EXPECT_EQ(tag(p)->pool, uint32_t(kP));
  EXPECT_EQ(old->own_state, kBlockParked);  // back in pool 11, parked
  // With pool 10's lock held, a pool 11 block is still freed through pool 11.
  void* q = nullptr;
  ASSERT_EQ(pool$get(&q, kPoolTcp, 64), 0);
  BoundaryTag* old_q = tag(q);
  PCB& pcb = pool_control_block(kP);
  ASSERT_EQ(owner_lock$acquire(&pcb.lock, 1000), 1);
  ASSERT_EQ(pool$get_locked(&q, kP, 64), 0);
  owner_lock$release(&pcb.lock);
  EXPECT_EQ(old_q->own_state, kBlockParked);
  EXPECT_EQ(parked_count(kPoolTcp), 1);  // the first parked block went out again as q
  pool$free(&p);
  pool$free(&q);
}

TEST_F(Pool, MemlimitSetsTheFlagAndTheAllocationSucceeds) {
  memory_limit_flag.store(0);
  memlimit_setting.store(1);  // one byte: any process is over it
  void* p = nullptr;
  ASSERT_EQ(pool$get(&p, kP, 200'000), 0);  // needs a new extent
  EXPECT_EQ(memory_limit_flag.load(), 1);
  memlimit_setting.store(0);
  memory_limit_flag.store(0);
  pool$free(&p);
}

TEST_F(Pool, SafeModeCapRaisesTooMuchMemory) {
  safe_mode_flag.store(1);
  void* p = nullptr;
  int64_t used = process_memory_used();
  if (used <= kSafeModePrivateCap) {
    // Push private bytes past the cap with a touched C-heap block.
    std::vector<char> ballast(size_t(kSafeModePrivateCap - used + 50'000'000), 1);
    try {
      (void)pool$get(&p, kP, 200'000);
      ADD_FAILURE() << "no error raised";
    } catch (const RunError& e) {
      EXPECT_EQ(e.status(), status::NOTALLOWED);
      EXPECT_EQ(e.text(), "Too much memory was requested");
    }
  }
  safe_mode_flag.store(0);
  EXPECT_EQ(p, nullptr);
}

TEST(PoolDeath, DoubleFreeEnds) {
  set_fail_pause_ms(0);
  ASSERT_EQ(pool$init(kPoolUdp, 20'000), 0);
  // 64 bytes: the first free parks the block; 400 bytes: it is merged at once;
  // merged_after_parking: parked, then merged back by a walk.
  struct Case {
    const char* name;
    int64_t size;
    bool walk_between;
  } cases[] = {{"parked", 64, false}, {"merged", 400, false}, {"merged_after_parking", 64, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DEATH(
        {
          void* p = nullptr;
          (void)pool$get(&p, kPoolUdp, c.size);
          void* copy = p;
          pool$free(&p);
          if (c.walk_between) pool$print_sizes(0);
          pool$free(&copy);
        },
        "freed twice");
  }
  // Also when the first free merged the block into its free neighbour.
  EXPECT_DEATH(
      {
        void* a = nullptr;
        void* b = nullptr;
        (void)pool$get(&a, kPoolUdp, 400);
        (void)pool$get(&b, kPoolUdp, 400);  // b lies before a
        pool$free(&b);
        void* copy = a;
        pool$free(&a);
        pool$free(&copy);
      },
      "freed twice");
}

// Small freed blocks are parked and handed back by the next get of their size
// with no search; neighbours never merge with a parked block.
TEST_F(Pool, ParkedBlocksComeBackForTheirSize) {
  void* a = nullptr;
  void* b = nullptr;
  void* c = nullptr;
  ASSERT_EQ(pool$get(&a, kP, 64), 0);
  ASSERT_EQ(pool$get(&b, kP, 64), 0);
  ASSERT_EQ(pool$get(&c, kP, 200), 0);
  void* old_b = b;
  pool$free(&b);
  EXPECT_EQ(tag(old_b)->own_state, kBlockParked);
  EXPECT_EQ(tag(a)->prev_state, kBlockParked);  // split from the end: a follows b
  EXPECT_EQ(parked_count(kP), 1);
  ASSERT_EQ(pool$get(&b, kP, 60), 0);  // rounds to the same block size
  EXPECT_EQ(b, old_b);
  EXPECT_EQ(tag(b)->own_state, kBlockAllocated);
  EXPECT_EQ(parked_count(kP), 0);
  // A different size does not take a parked block.
  pool$free(&a);
  ASSERT_EQ(pool$get(&a, kP, 72), 0);
  EXPECT_EQ(parked_count(kP), 1);
  pool$free(&a);
  pool$free(&b);
  pool$free(&c);
  // Everything merges back into one free block once the parked ones are released.
  EXPECT_EQ(free_count(kP), 1);
  EXPECT_EQ(parked_count(kP), 0);
}

// Requests just past the parked sizes never look at the parked lists, even
// with every class holding blocks.
TEST_F(Pool, RequestsPastTheParkedSizesSearchThePool) {
  std::vector<void*> small;
  for (int64_t size = 16; size <= kParkedBlockMax - 40; size += 8) {
    void* p = nullptr;
    ASSERT_EQ(pool$get(&p, kP, size), 0);
    small.push_back(p);
  }
  for (void*& p : small) pool$free(&p);
  int parked = parked_count(kP);
  EXPECT_EQ(parked, int(small.size()));
  for (int64_t size = kParkedBlockMax - 39; size <= kParkedBlockMax + 8; size++) {
    SCOPED_TRACE(size);
    void* p = nullptr;
    ASSERT_EQ(pool$get(&p, kP, size), 0);
    EXPECT_GE(pool_block_capacity(p), size);
    EXPECT_EQ(tag(p)->own_state, kBlockAllocated);
    EXPECT_EQ(parked_count(kP), parked);
    pool$free(&p);
  }
}

// A class holds kParkedDepth blocks; one more merges the class back first.
TEST_F(Pool, AFullClassIsMergedBack) {
  std::vector<void*> blocks(size_t(kParkedDepth) + 1, nullptr);
  for (void*& p : blocks) ASSERT_EQ(pool$get(&p, kP, 64), 0);
  for (int i = 0; i < kParkedDepth; i++) pool$free(&blocks[size_t(i)]);
  EXPECT_EQ(parked_count(kP), kParkedDepth);
  pool$free(&blocks.back());
  EXPECT_EQ(parked_count(kP), 1);
  EXPECT_EQ(blocks.back(), nullptr);
}

// A pool that cannot satisfy a request merges its parked blocks back before it
// grows: the whole extent's memory is found again.
TEST_F(Pool, ExhaustionRecoversParkedMemory) {
  BoundaryTag* extent = pool_control_block(kP).extent_head;
  int64_t span = extent->own_size;
  std::vector<void*> blocks;
  // Blocks of 240 to 296 bytes in eight classes, all parked once freed.
  for (int i = 0; i < 40; i++) {
    void* p = nullptr;
    ASSERT_EQ(pool$get(&p, kP, 200 + 8 * (i % 8)), 0);
    blocks.push_back(p);
  }
  for (void*& p : blocks) pool$free(&p);
  EXPECT_EQ(parked_count(kP), 40);
  // Nearly the whole extent: only found once the parked blocks are merged back.
  void* big = nullptr;
  ASSERT_EQ(pool$get(&big, kP, span - 200), 0);
  EXPECT_EQ(pool_control_block(kP).extent_head, extent);  // no new extent
  EXPECT_EQ(parked_count(kP), 0);
  pool$free(&big);
}

// Statistics walks count parked blocks as free.
TEST_F(Pool, WalksSeeParkedBlocksAsFree) {
  void* a = nullptr;
  void* b = nullptr;
  ASSERT_EQ(pool$get(&a, kP, 64), 0);
  ASSERT_EQ(pool$get(&b, kP, 64), 0);
  pool$free(&b);  // b lies between the extent's free rest and a
  PCB& pcb = pool_control_block(kP);
  ASSERT_EQ(owner_lock$acquire(&pcb.lock, 1000), 1);
  PoolWalk w = pool_walk_locked(kP);
  owner_lock$release(&pcb.lock);
  EXPECT_FALSE(w.stopped);
  EXPECT_EQ(w.allocated_blocks, 1);
  EXPECT_EQ(w.free_blocks, 1);  // b merged back into the extent's rest
  pool$free(&a);
}

}  // namespace
}  // namespace tv::runtime

namespace tv::runtime {
namespace {

TEST(PoolStartUp, SetsUpTheStartUpPoolsWithTheirSizes) {
  ASSERT_EQ(pools_start_up(), 0);
  for (int n : {2, 3, 4, 5, 6, 7, 12, 13, 14, 15, 16, 18, 19, 20}) {
    SCOPED_TRACE(n);
    PCB& pcb = pool_control_block(n);
    EXPECT_EQ(pcb.extent_size, pool_default_extent_size(n));
    EXPECT_NE(pcb.extent_head, nullptr);
    EXPECT_EQ(pcb.lock.timeout_ms.load(), kPoolLockTimeoutMs);
  }
  EXPECT_EQ(pool_default_extent_size(kPoolCode), 5'000);
  EXPECT_STREQ(pool_name(kPoolGlobalFda), "global_fda");
  void* p = nullptr;
  ASSERT_EQ(pool$get(&p, kPoolCode, 100), 0);
  pool$free(&p);
}

}  // namespace
}  // namespace tv::runtime
