// Self-relative queues: removal order and links, the one-entry case, and the
// return of a whole queue of pool blocks to their pools.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/pool.h"
#include "runtime/selfrel_queue.h"
#include "runtime/statistics.h"

namespace tv::runtime {
namespace {

// A head and entries in one region, as in shared memory: offsets only.
struct Region {
  SelfRelHead head{};
  SelfRelEntry entries[4]{};
};

TEST(SelfRelQueue, EmptyQueueAnswersOne) {
  SelfRelHead head{};
  SelfRelEntry* e = nullptr;
  EXPECT_EQ(selfrel$remove_head(&head, &e), 1);
  EXPECT_EQ(e, nullptr);
}

TEST(SelfRelQueue, OneEntryLeavesHeadEmpty) {
  Region r;
  selfrel_insert_tail(&r.head, &r.entries[2]);
  SelfRelEntry* e = nullptr;
  ASSERT_EQ(selfrel$remove_head(&r.head, &e), 0);
  EXPECT_EQ(e, &r.entries[2]);
  EXPECT_EQ(r.head.first, 0);
  EXPECT_EQ(r.head.last, 0);
  EXPECT_EQ(e->next, 0);
  EXPECT_EQ(e->previous, 0);
}

TEST(SelfRelQueue, RemovesInOrderKeepingLinks) {
  Region r;
  for (int i : {0, 3, 1}) selfrel_insert_tail(&r.head, &r.entries[i]);
  std::vector<SelfRelEntry*> order;
  SelfRelEntry* e = nullptr;
  while (true) {
    if (r.head.first != 0) {
      // The remaining first entry points back at the head; the last entry's next does too.
      auto* first = reinterpret_cast<SelfRelEntry*>(reinterpret_cast<char*>(&r.head) + r.head.first);
      EXPECT_EQ(reinterpret_cast<char*>(first) + first->previous, reinterpret_cast<char*>(&r.head));
      auto* last = reinterpret_cast<SelfRelEntry*>(reinterpret_cast<char*>(&r.head) + r.head.last);
      EXPECT_EQ(reinterpret_cast<char*>(last) + last->next, reinterpret_cast<char*>(&r.head));
    }
    if (selfrel$remove_head(&r.head, &e) != 0) break;
    order.push_back(e);
  }
  EXPECT_EQ(order, (std::vector<SelfRelEntry*>{&r.entries[0], &r.entries[3], &r.entries[1]}));
  EXPECT_EQ(r.head.first, 0);
  EXPECT_EQ(r.head.last, 0);
}

TEST(SelfRelQueue, FreeQueueReturnsEveryBlockToItsPool) {
  constexpr int kPool = 17;  // "array": never used by the system itself
  ASSERT_EQ(pool$init(kPool, 50'000), 0);
  SelfRelHead head{};
  for (int i = 0; i < 6; i++) {
    void* block = nullptr;
    ASSERT_EQ(pool$get(&block, kPool, 100 + i * 8), 0);
    selfrel_insert_tail(&head, static_cast<SelfRelEntry*>(block));
  }
  void* c_heap = nullptr;
  ASSERT_EQ(pool$get(&c_heap, kPoolCHeap, 64), 0);
  selfrel_insert_tail(&head, static_cast<SelfRelEntry*>(c_heap));

  PCB& pcb = pool_control_block(kPool);
  ASSERT_EQ(owner_lock$acquire(&pcb.lock, pcb.lock.timeout_ms.load()), 1);
  PoolWalk before = pool_walk_locked(kPool);
  owner_lock$release(&pcb.lock);
  EXPECT_EQ(before.allocated_blocks, 6);

  pool$free_queue(&head);
  EXPECT_EQ(head.first, 0);
  ASSERT_EQ(owner_lock$acquire(&pcb.lock, pcb.lock.timeout_ms.load()), 1);
  PoolWalk after = pool_walk_locked(kPool);
  owner_lock$release(&pcb.lock);
  EXPECT_FALSE(after.stopped);
  EXPECT_EQ(after.allocated_blocks, 0);
  EXPECT_EQ(after.free_blocks, 1);  // everything merged back into the extent's block
}

}  // namespace
}  // namespace tv::runtime
