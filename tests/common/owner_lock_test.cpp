// Owner locks and MinimalSpinlock: mutual exclusion across processes mapped at
// different addresses, take-over from a holder killed with kill -9, never from a
// live one, and the thread-died case inside a live process.
#include "common/owner_lock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "common/atomics.h"
#include "common/run_identity.h"
#include "mp_harness.h"
#include "platform/clock.h"
#include "platform/process.h"

namespace tv::common {
namespace {

using tv::testing::Child;
using tv::testing::child_receive;
using tv::testing::child_send;
using tv::testing::SharedArea;

// The kernel removes an ended thread's /proc entry a moment after join returns.
void wait_thread_gone(uint32_t tid) {
  uint64_t until = tv::platform::tick_ms() + 10000;
  const uint32_t me = tv::platform::current_pid();
  while (tv::platform::thread_alive_in(me, tid) && tv::platform::tick_ms() < until) std::this_thread::yield();
  ASSERT_FALSE(tv::platform::thread_alive_in(me, tid));
}

struct Shared {
  OWNERLOCK_DEF owner;        // untimed and timed acquires
  char pad[4];                // puts the MinimalSpinlock area 4 bytes off 8
  MinimalSpinlockArea mini;   // as in the key/value store's header
  uint64_t counter;           // guarded by the lock under test
};

// The lock kinds, acquired and released the way their users do.
struct Kind {
  const char* name;
  void (*acquire)(Shared*);
  void (*release)(Shared*);
};
const Kind kKinds[] = {
    {"ownerlock",
     [](Shared* s) { ASSERT_EQ(ownerlock_acquire(&s->owner), 1); },
     [](Shared* s) { ownerlock_release(&s->owner); }},
    {"ipclock",
     [](Shared* s) { ASSERT_EQ(ipclock_acquire(&s->owner, 0), 1); },
     [](Shared* s) { ownerlock_release(&s->owner); }},
    {"minspin",
     [](Shared* s) { MinimalSpinlock(&s->mini, 50).minspin_acquire(); },
     [](Shared* s) { MinimalSpinlock(&s->mini, 50).minspin_release(self_pid(), self_tid()); }},
};

TEST(OwnerLock, LayoutAndUncontendedUse) {
  OWNERLOCK_DEF lock{};
  EXPECT_TRUE(ownerlock_try(&lock));
  EXPECT_EQ(lock.owner_pid, self_pid());
  EXPECT_EQ(lock.owner_tid, self_tid());
  EXPECT_EQ(lock.lock, 1);
  EXPECT_EQ(lock.count, 1u);
  EXPECT_TRUE(ownerlock_try(&lock));  // the holder again: true, nothing counted
  EXPECT_EQ(lock.count, 1u);
  ownerlock_release(&lock);
  EXPECT_EQ(lock.owner_pid, 0u);
  EXPECT_EQ(lock.owner_tid, 0u);
  EXPECT_EQ(lock.lock, 0);
  EXPECT_EQ(ipclock_check_owner(&lock), 1);
  EXPECT_EQ(ipclock_acquire(&lock, 100), 1);
  EXPECT_EQ(lock.count, 2u);
  ownerlock_release(&lock);
}

TEST(OwnerLock, MutualExclusionAcrossProcessesAtDifferentAddresses) {
  constexpr int kProcs = 4, kRounds = 3000;
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    SharedArea area(4096);
    auto* s = new (area.base()) Shared{};
    std::vector<std::unique_ptr<Child>> kids;
    for (int p = 0; p < kProcs; ++p) {
      kids.push_back(std::make_unique<Child>([&](int in, int) {
        auto seg = area.map_again();
        Shared* mine = area.in(seg, s);
        EXPECT_NE(static_cast<void*>(mine), static_cast<void*>(s));
        child_receive(in);  // start together
        for (int i = 0; i < kRounds; ++i) {
          kind.acquire(mine);
          uint64_t v = mine->counter;  // a torn read-modify-write if two held it
          std::atomic_signal_fence(std::memory_order_seq_cst);
          mine->counter = v + 1;
          kind.release(mine);
        }
      }));
    }
    for (auto& k : kids) k->send('g');
    for (auto& k : kids) EXPECT_EQ(k->wait_exit(), 0);
    EXPECT_EQ(s->counter, uint64_t(kProcs) * kRounds);
    EXPECT_EQ(ownerlock_owner_word(&s->owner), 0u);
  }
}

// The holder is killed with kill -9 while it holds the lock; the next waiter
// takes it over and its ids replace the dead ones.
TEST(OwnerLock, KilledHolderIsTakenOver) {
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    SharedArea area(4096);
    auto* s = new (area.base()) Shared{};
    Child holder([&](int in, int out) {
      auto seg = area.map_again();
      kind.acquire(area.in(seg, s));
      child_send(out, 'L');
      child_receive(in);  // never answered: killed while holding
    });
    ASSERT_EQ(holder.receive(), 'L');
    uint32_t dead_pid = uint32_t(holder.pid());
    if (std::strcmp(kind.name, "minspin") == 0) {
      EXPECT_EQ(s->mini.owner_pid, dead_pid);
    } else {
      EXPECT_EQ(s->owner.owner_pid, dead_pid);
    }
    holder.kill_and_reap();
    uint32_t count_before = s->owner.count;
    kind.acquire(s);  // ownerlock: step 0, checked on every pass; ipclock: after 5 s
    if (std::strcmp(kind.name, "minspin") == 0) {
      EXPECT_EQ(s->mini.owner_pid, self_pid());
      EXPECT_EQ(s->mini.dead_cleared, 1u);
    } else {
      EXPECT_EQ(s->owner.owner_pid, self_pid());
      EXPECT_EQ(s->owner.owner_tid, self_tid());
      EXPECT_EQ(s->owner.count, count_before + 1);
    }
    kind.release(s);
  }
}

TEST(OwnerLock, LiveHolderIsNeverTakenOver) {
  SharedArea area(4096);
  auto* s = new (area.base()) Shared{};
  Child holder([&](int in, int out) {
    auto seg = area.map_again();
    Shared* mine = area.in(seg, s);
    EXPECT_EQ(ownerlock_acquire(&mine->owner), 1);
    MinimalSpinlock(&mine->mini, 50).minspin_acquire();
    child_send(out, 'L');
    child_receive(in);
    ownerlock_release(&mine->owner);
    MinimalSpinlock(&mine->mini, 50).minspin_release(self_pid(), self_tid());
    child_send(out, 'R');
  });
  ASSERT_EQ(holder.receive(), 'L');
  uint64_t holder_word = ownerlock_owner_word(&s->owner);
  EXPECT_FALSE(ownerlock_try(&s->owner));
  EXPECT_FALSE(ownerlock_take_over(&s->owner));
  EXPECT_EQ(ipclock_check_owner(&s->owner), 1);
  EXPECT_FALSE(ipclock_free_dead_owner(&s->owner, holder_word));
  EXPECT_FALSE(MinimalSpinlock(&s->mini).minspin_clear_dead_owner(
      (uint64_t(s->mini.owner_pid) << 32) | s->mini.owner_tid));
  // The timed acquire gives up on a live holder that never lets go, and the
  // lock stays the holder's.
  EXPECT_EQ(ipclock_acquire(&s->owner, 1), 0);
  EXPECT_EQ(ownerlock_owner_word(&s->owner), holder_word);
  holder.send('r');
  ASSERT_EQ(holder.receive(), 'R');
  EXPECT_EQ(holder.wait_exit(), 0);
  EXPECT_TRUE(ownerlock_try(&s->owner));
  ownerlock_release(&s->owner);
}

// A thread that ended while holding leaves its live process behind: the thread
// check makes its lock free for the others.
TEST(OwnerLock, EndedThreadOfLiveProcessIsTakenOver) {
  OWNERLOCK_DEF lock{};
  std::thread([&] { EXPECT_EQ(ownerlock_acquire(&lock), 1); }).join();
  EXPECT_NE(lock.owner_tid, self_tid());
  EXPECT_FALSE(ownerlock_try(&lock));
  wait_thread_gone(lock.owner_tid);
  EXPECT_TRUE(ownerlock_take_over(&lock));
  EXPECT_EQ(lock.owner_tid, self_tid());
  EXPECT_EQ(lock.count, 2u);
  ownerlock_release(&lock);
}

// A second checker returns at once; a checker that vanished more than 5000 ms ago
// is discounted, never below 0.
TEST(OwnerLock, StuckCheckerIsDiscounted) {
  OWNERLOCK_DEF lock{};
  std::thread([&] { EXPECT_TRUE(ownerlock_try(&lock)); }).join();
  wait_thread_gone(lock.owner_tid);
  lock.check_count = 1;
  lock.check_start = tick32();
  EXPECT_FALSE(ownerlock_take_over(&lock));
  EXPECT_EQ(lock.check_count, 1);
  lock.check_start = tick32() - 6000;
  EXPECT_FALSE(ownerlock_take_over(&lock));
  EXPECT_EQ(lock.check_count, 0);
  EXPECT_TRUE(ownerlock_take_over(&lock));
  EXPECT_EQ(lock.check_count, 0);
  ownerlock_release(&lock);
}

TEST(MinimalSpinlock, ReleaseByOtherThreadIdChangesNothingAndResetClears) {
  MinimalSpinlockArea area{};
  MinimalSpinlock lock(&area);
  lock.minspin_acquire();
  lock.minspin_release(self_pid(), self_tid() + 1);
  EXPECT_EQ(area.owner_tid, self_tid());
  EXPECT_EQ(area.acquisitions, 1u);
  lock.minspin_release(self_pid(), self_tid());
  EXPECT_EQ(area.owner_tid, 0u);
  EXPECT_EQ(area.word_lo | area.word_hi, 0u);
  lock.minspin_acquire();
  lock.minspin_reset();
  MinimalSpinlockArea zero{};
  EXPECT_EQ(std::memcmp(&area, &zero, sizeof area), 0);
}

TEST(RunIdentity, InitAndLiveness) {
  OSRUNID_DEF id;
  std::memset(&id, 0xFF, sizeof id);
  EXPECT_EQ(osrunid_init(&id, 7), &id);
  EXPECT_EQ(id.pid, uint32_t(getpid()));
  EXPECT_EQ(id.tid, self_tid());
  EXPECT_EQ(id.cluid, 7u);
  EXPECT_EQ(id.reserved, 0u);
  EXPECT_NE(osrunid_dump(id).find("cluid"), std::string::npos);
  EXPECT_TRUE(os_process_alive(0));
  EXPECT_TRUE(os_thread_alive(0));
  EXPECT_TRUE(os_process_alive(self_pid()));
  // A child that has ended but is not reaped yet is dead, not alive.
  pid_t z = fork();
  if (z == 0) _exit(0);
  int st = 0;
  waitid(P_PID, id_t(z), nullptr, WEXITED | WNOWAIT);
  EXPECT_FALSE(os_process_alive(uint32_t(z)));
  EXPECT_TRUE(os_process_in_snapshot(uint32_t(z)));
  waitpid(z, &st, 0);
  EXPECT_FALSE(os_process_in_snapshot(uint32_t(z)));
  // The ids are asked again after a fork.
  Child c([&](int, int out) { child_send(out, self_pid() == uint32_t(getpid()) ? 'y' : 'n'); });
  EXPECT_EQ(c.receive(), 'y');
  EXPECT_EQ(c.wait_exit(), 0);
}

}  // namespace
}  // namespace tv::common
