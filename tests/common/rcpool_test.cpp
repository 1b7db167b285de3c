// Segmented pools in one process: geometry, the block rules (look-aside lists,
// best fit, splitting, merging, ZERO blocks), damage detection, growth limits,
// translation, and the consistency checkers.
#include "common/rcpool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace tv::common {
namespace {

uint8_t* block_of(void* data) { return static_cast<uint8_t*>(data) - 24; }
const RCPOOL_BOOKEND* start_of(void* data) { return reinterpret_cast<RCPOOL_BOOKEND*>(block_of(data)); }

// A fresh local pool per test, with a name of its own.
class PoolTest : public ::testing::Test {
 protected:
  void make(uint32_t segment_size) {
    static int counter = 0;
    name_ = "TestPool" + std::to_string(++counter);
    ASSERT_EQ(rcpool_create(&pool_, kPoolLocal, segment_size, name_.c_str(), nullptr, nullptr), kst::SUCCESS);
  }
  void TearDown() override { rcpool_delete(pool_); }
  Status check(std::string* out = nullptr) {
    ::testing::internal::CaptureStdout();
    const Status st = rcpool_check(pool_, 1);
    std::string text = ::testing::internal::GetCapturedStdout();
    if (out) *out = text;
    return st;
  }
  RCPOOL_DEF* control() { return rcpool_control(pool_); }
  uint32_t lka_len(uint32_t list) {
    RCPOOL_DEF* c = control();
    const uint64_t head = c->lka_heads + 16ull * list;
    uint32_t n = 0;
    for (uint64_t a = reinterpret_cast<RCPOOL_LIST*>(reinterpret_cast<uint8_t*>(c) + head)->next; a != head; ++n) {
      void* p = nullptr;
      EXPECT_EQ(rcpool_to_address(pool_, a, &p), kst::SUCCESS);
      a = static_cast<RCPOOL_LIST*>(p)->next;
    }
    return n;
  }
  std::vector<uint32_t> free_sizes() {
    std::vector<uint32_t> out;
    RCPOOL_DEF* c = control();
    for (uint64_t a = c->free_list.next; a != kFreeListHead;) {
      void* p = nullptr;
      EXPECT_EQ(rcpool_to_address(pool_, a, &p), kst::SUCCESS);
      out.push_back(start_of(p)->size);
      a = static_cast<RCPOOL_LIST*>(p)->next;
    }
    return out;
  }
  std::string name_;
  RcPool* pool_ = nullptr;
};

TEST_F(PoolTest, DefaultGeometry) {
  make(0);
  RCPOOL_DEF* c = control();
  EXPECT_EQ(c->start.size + 48, 3792u);
  EXPECT_EQ(pool_->total_size, 288u + 3792u);
  EXPECT_EQ(rcpool_segments(pool_)[0].usable, 268435440u);
  EXPECT_EQ(free_sizes(), std::vector<uint32_t>{268431552u});
  EXPECT_EQ(c->lka_count, 171u);
  EXPECT_EQ(c->max_block, 0x0FFFFF60u);
  std::string out;
  EXPECT_EQ(check(&out), kst::SUCCESS);
  EXPECT_NE(out.find("SUCCESS - total blocks scanned = 3\n"), std::string::npos) << out;
  EXPECT_NE(out.find("   Start   blks:          1   ZeroLen blks:          0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("   Used    blks:          0   Free    blks:          1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("SUCCESS - total FREE blocks scanned = 1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("SUCCESS - total LKAs scanned = 0\n"), std::string::npos) << out;
}

TEST_F(PoolTest, SameNameSameObjectOtherKindRefused) {
  make(1 << 20);
  RcPool* again = nullptr;
  EXPECT_EQ(rcpool_create(&again, kPoolLocal, 0, name_.c_str(), nullptr, nullptr), kst::SUCCESS);
  EXPECT_EQ(again, pool_);
  EXPECT_EQ(rcpool_create(&again, kPoolGlobal, 0, name_.c_str(), nullptr, nullptr), kst::TYPEMISMATCH);
  RcPool* found = nullptr;
  EXPECT_EQ(rcpool_find_by_name("NoSuchPoolHere", &found), kst::NOPOOL);
}

TEST_F(PoolTest, LookAsideRoundTrip) {
  make(1 << 20);
  struct Case { uint32_t size; uint32_t list; };
  const Case cases[] = {{1, 0}, {48, 0}, {49, 1}, {8208, 170}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.size);
    void* a = nullptr;
    void* fence = nullptr;
    ASSERT_TRUE(status_ok(rcpool_alloc(pool_, k.size, &a)));
    ASSERT_TRUE(status_ok(rcpool_alloc(pool_, 100, &fence)));  // the next neighbour is not free
    EXPECT_EQ(start_of(a)->size, k.size);
    EXPECT_EQ(rcpool_free(pool_, a), kst::REMOVED);
    EXPECT_EQ(lka_len(k.list), 1u);
    EXPECT_EQ(rcpool_free(pool_, a), kst::TYPEMISMATCH);  // already on a look-aside list
    void* again = nullptr;
    EXPECT_EQ(rcpool_alloc(pool_, k.size, &again), kst::REMOVED);
    EXPECT_EQ(again, a);
    EXPECT_EQ(lka_len(k.list), 0u);
    EXPECT_EQ(rcpool_free(pool_, again), kst::REMOVED);
    EXPECT_EQ(rcpool_free(pool_, fence), kst::SUCCESS);  // merges with both neighbours
    EXPECT_EQ(check(), kst::SUCCESS);
  }
  EXPECT_EQ(free_sizes().size(), 1u);
}

TEST_F(PoolTest, LargeBlocksMergeOnTheFreeList) {
  make(1 << 20);
  void* a = nullptr;
  void* b = nullptr;
  void* fence = nullptr;
  ASSERT_EQ(rcpool_alloc(pool_, 8209, &a), kst::SUCCESS);
  ASSERT_EQ(rcpool_alloc(pool_, 10000, &b), kst::SUCCESS);
  ASSERT_EQ(rcpool_alloc(pool_, 100, &fence), kst::SUCCESS);
  const uint32_t ra = 8208 + 48, rb = 10032;
  EXPECT_EQ(rcpool_free(pool_, a), kst::SUCCESS);  // above the look-aside limit
  EXPECT_EQ(rcpool_free(pool_, b), kst::SUCCESS);
  std::vector<uint32_t> sizes = free_sizes();
  ASSERT_EQ(sizes.size(), 2u);
  EXPECT_EQ(sizes[1], ra + rb + 48);  // one FREE block of both plus the bookends between
  EXPECT_GT(sizes[0], sizes[1]);      // largest first
  EXPECT_EQ(check(), kst::SUCCESS);
}

TEST_F(PoolTest, NeighbourOnLookAsideListIsAbsorbed) {
  make(1 << 20);
  void* a = nullptr;
  void* b = nullptr;
  void* fence = nullptr;
  ASSERT_TRUE(status_ok(rcpool_alloc(pool_, 100, &a)));
  ASSERT_TRUE(status_ok(rcpool_alloc(pool_, 200, &b)));
  ASSERT_TRUE(status_ok(rcpool_alloc(pool_, 100, &fence)));
  EXPECT_EQ(rcpool_free(pool_, a), kst::REMOVED);
  EXPECT_EQ(lka_len(2), 1u);
  EXPECT_EQ(rcpool_free(pool_, b), kst::SUCCESS);  // merged with a: goes on the free list
  EXPECT_EQ(lka_len(2), 0u);
  EXPECT_EQ(start_of(a)->type, kBookFree);
  EXPECT_EQ(start_of(a)->size, 144u + 240u + 48u);
  EXPECT_EQ(check(), kst::SUCCESS);
}

TEST_F(PoolTest, ExactRestLeavesZeroBlock) {
  make(1 << 20);
  // Carve a FREE block of known size between two used ones, then ask for it less 48.
  void* a = nullptr;
  void* hole = nullptr;
  void* b = nullptr;
  ASSERT_TRUE(status_ok(rcpool_alloc(pool_, 100, &a)));
  ASSERT_TRUE(status_ok(rcpool_alloc(pool_, 20000, &hole)));
  ASSERT_TRUE(status_ok(rcpool_alloc(pool_, 100, &b)));
  ASSERT_EQ(rcpool_free(pool_, hole), kst::SUCCESS);
  // Best fit takes the smallest block that fits: the hole (20016 bytes).
  void* c = nullptr;
  ASSERT_EQ(rcpool_alloc(pool_, 20016 - 48, &c), kst::SUCCESS);
  EXPECT_EQ(c, hole);
  const uint8_t* zero = block_of(c) + 48 + (20016 - 48);
  EXPECT_EQ(reinterpret_cast<const RCPOOL_BOOKEND*>(zero)->type, kBookZero);
  std::string out;
  EXPECT_EQ(check(&out), kst::SUCCESS);
  EXPECT_NE(out.find("ZeroLen blks:          1"), std::string::npos) << out;
  EXPECT_EQ(rcpool_free(pool_, c), kst::SUCCESS);  // absorbs the ZERO block again
  EXPECT_EQ(check(&out), kst::SUCCESS);
  EXPECT_NE(out.find("ZeroLen blks:          0"), std::string::npos) << out;
}

TEST_F(PoolTest, DamageIsDetectedAndLeftInPlace) {
  make(1 << 20);
  struct Case { const char* name; bool fill; Status want; };
  const Case cases[] = {{"end size", false, kst::BADSIZE}, {"slack", true, kst::SLACK}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    control()->flags = k.fill ? kPoolFillSlack : 0;
    void* a = nullptr;
    void* fence = nullptr;
    ASSERT_TRUE(status_ok(rcpool_alloc(pool_, 10, &a)));
    ASSERT_TRUE(status_ok(rcpool_alloc(pool_, 10, &fence)));
    uint8_t* end = static_cast<uint8_t*>(a) + 48;
    uint32_t saved;
    std::memcpy(&saved, end, 4);
    if (k.fill) {
      EXPECT_EQ(static_cast<uint8_t*>(a)[20], 0x7E);
      static_cast<uint8_t*>(a)[20] = 0;
    } else {
      reinterpret_cast<RCPOOL_BOOKEND*>(end)->size = 11;
    }
    EXPECT_EQ(rcpool_free(pool_, a), k.want);
    EXPECT_EQ(start_of(a)->type, kBookUsed);  // untouched
    if (!k.fill) {
      std::string out;
      EXPECT_EQ(check(&out), kst::BADSIZE);
      EXPECT_NE(out.find("???Error on bookend gets for pool blocks seg/entry 0/"), std::string::npos) << out;
      EXPECT_NE(out.find("???Ending bookend size 11 should be 10"), std::string::npos) << out;
      std::memcpy(end, &saved, 4);
    } else {
      static_cast<uint8_t*>(a)[20] = 0x7E;
    }
    EXPECT_TRUE(status_ok(rcpool_free(pool_, a)));
    EXPECT_TRUE(status_ok(rcpool_free(pool_, fence)));
    EXPECT_EQ(check(), kst::SUCCESS);
  }
}

TEST_F(PoolTest, GrowthAddsSegmentsUpToTheSlots) {
  make(1 << 20);  // shift 20: 2048 slots; limit growth with a smaller test below
  RCPOOL_DEF* c = control();
  EXPECT_EQ(c->shift, 20u);
  EXPECT_EQ(c->further_seg_size, 1u << 19);
  void* big = nullptr;
  EXPECT_EQ(rcpool_alloc(pool_, 900000, &big), kst::SUCCESS);
  void* more = nullptr;
  EXPECT_EQ(rcpool_alloc(pool_, 900000, &more), kst::GRANTED);  // a new segment
  EXPECT_EQ(c->seg_count, 2u);
  EXPECT_GE(rcpool_segments(pool_)[1].allocated, 900000u + 144u);
  uint64_t addr = 0;
  EXPECT_EQ(rcpool_from_address(pool_, more, &addr), kst::SUCCESS);
  EXPECT_EQ(addr >> 20, 1u);
  void* back = nullptr;
  EXPECT_EQ(rcpool_to_address(pool_, addr, &back), kst::SUCCESS);
  EXPECT_EQ(back, more);
  EXPECT_EQ(rcpool_to_address(pool_, 5ull << 20, &back), kst::POOLADDR);
  int on_stack = 0;
  EXPECT_EQ(rcpool_from_address(pool_, &on_stack, &addr), kst::NOTINPOOL);
  EXPECT_EQ(rcpool_alloc(pool_, 0, &back), kst::BADSIZE);
  EXPECT_EQ(rcpool_alloc(pool_, c->max_block + 1, &back), kst::BADSIZE);
  EXPECT_EQ(check(), kst::SUCCESS);
  c->flags |= kPoolNoGrow;
  EXPECT_EQ(rcpool_alloc(pool_, 900000, &back), kst::NOGROW);
  c->flags &= ~kPoolNoGrow;
  EXPECT_EQ(rcpool_free(pool_, big), kst::SUCCESS);
  EXPECT_EQ(rcpool_free(pool_, more), kst::SUCCESS);
}

TEST_F(PoolTest, EighthSegmentOfDefaultGeometryRefused) {
  make(0);
  RCPOOL_DEF* c = control();
  EXPECT_EQ(c->seg_slots, 8u);
  // Stand-in for seven segments: the slot check comes before any allocation.
  rcpool_control_copy(pool_)->seg_count = 7;
  EXPECT_EQ(rcpool_add_segment(pool_, 100), kst::NOSPACE);
  rcpool_control_copy(pool_)->seg_count = 1;
}

TEST(PoolMath, CeilLog2AndRoundUp) {
  struct Case { uint64_t value; Status st; uint32_t bits; };
  const Case cases[] = {{0x4000000, kst::SUCCESS, 26}, {0x4000001, kst::SUCCESS, 27}, {1, kst::SUCCESS, 0},
                        {2, kst::SUCCESS, 1}, {0x80000000ull, kst::SUCCESS, 31}, {0x80000001ull, 0, 32}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.value);
    uint32_t bits = 99;
    EXPECT_EQ(rcutl_ceil_log2(k.value, &bits), k.st);
    EXPECT_EQ(bits, k.bits);
  }
  EXPECT_EQ(rcutl_round_up(49, 48), 96u);
  EXPECT_EQ(rcutl_round_up(48, 48), 48u);
}

TEST_F(PoolTest, CheckerReportsOrderFaultsAndCycles) {
  make(1 << 20);
  void* a = nullptr;
  void* b = nullptr;
  void* c = nullptr;
  void* d = nullptr;
  ASSERT_TRUE(status_ok(rcpool_alloc(pool_, 9000, &a)));
  ASSERT_TRUE(status_ok(rcpool_alloc(pool_, 100, &b)));
  ASSERT_TRUE(status_ok(rcpool_alloc(pool_, 12000, &c)));
  ASSERT_TRUE(status_ok(rcpool_alloc(pool_, 100, &d)));
  ASSERT_EQ(rcpool_free(pool_, a), kst::SUCCESS);
  ASSERT_EQ(rcpool_free(pool_, c), kst::SUCCESS);
  // Free list: rest of segment, c (12000), a (9024). Swap the sizes of a and c by
  // hand-linking a before c: the second entry is then larger than the first.
  std::vector<uint32_t> sizes = free_sizes();
  ASSERT_EQ(sizes.size(), 3u);
  auto* ea = static_cast<RCPOOL_LIST*>(a);
  auto* ec = static_cast<RCPOOL_LIST*>(c);
  RCPOOL_DEF* ctl = control();
  const RCPOOL_LIST saved_head = ctl->free_list, saved_a = *ea, saved_c = *ec;
  uint64_t pa = 0, pc = 0;
  ASSERT_EQ(rcpool_from_address(pool_, a, &pa), kst::SUCCESS);
  ASSERT_EQ(rcpool_from_address(pool_, c, &pc), kst::SUCCESS);
  ctl->free_list.next = pa;
  ea->next = pc;
  ec->next = kFreeListHead;
  std::string out;
  EXPECT_EQ(check(&out), kst::BADSIZE);
  EXPECT_NE(out.find("???Prev size entry smaller than cur for free pool entry 1"), std::string::npos) << out;
  // A cycle: c links back to a. The walk ends with a report.
  ec->next = pa;
  EXPECT_EQ(check(&out), kst::NOTFREE);
  EXPECT_NE(out.find("does not return to its head"), std::string::npos) << out;
  ctl->free_list = saved_head;
  *ea = saved_a;
  *ec = saved_c;
  EXPECT_EQ(check(), kst::SUCCESS);
  // An allocation walking a cyclic list gives up as well.
  ec->next = pa;
  ctl->free_list.next = pa;
  ea->next = pc;
  void* x = nullptr;
  EXPECT_EQ(rcpool_alloc(pool_, 60000, &x), kst::NOTFREE);
  ctl->free_list = saved_head;
  *ea = saved_a;
  *ec = saved_c;
  EXPECT_EQ(check(), kst::SUCCESS);
}

TEST_F(PoolTest, ThreadsShareOnePool) {
  make(1 << 20);
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this, t, &failures] {
      std::mt19937 rng(1234 + t);
      std::vector<void*> held;
      for (int i = 0; i < 2000; ++i) {
        if (!held.empty() && rng() % 2 == 0) {
          const size_t k = rng() % held.size();
          if (!status_ok(rcpool_free(pool_, held[k]))) ++failures[t];
          held.erase(held.begin() + static_cast<long>(k));
        } else {
          void* p = nullptr;
          const uint32_t size = 1 + rng() % 20000;
          if (!status_ok(rcpool_alloc(pool_, size, &p))) {
            ++failures[t];
            continue;
          }
          std::memset(p, t, size);
          held.push_back(p);
        }
      }
      for (void* p : held) {
        if (!status_ok(rcpool_free(pool_, p))) ++failures[t];
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
  EXPECT_EQ(check(), kst::SUCCESS);
}

TEST(PoolLocal, AllocLocalZeroesAndFrees) {
  void* p = nullptr;
  ASSERT_TRUE(status_ok(rcpool_alloc_local(64, &p)));
  for (int i = 0; i < 64; ++i) EXPECT_EQ(static_cast<uint8_t*>(p)[i], 0);
  std::memset(p, 0xAB, 64);
  EXPECT_TRUE(status_ok(rcpool_free_local(p)));
  RcPool* local = nullptr;
  ASSERT_EQ(rcpool_find_by_name("localpool", &local), kst::SUCCESS);  // names compare case-blind
  EXPECT_EQ(rcpool_check(local, 0), kst::SUCCESS);
}

}  // namespace
}  // namespace tv::common
