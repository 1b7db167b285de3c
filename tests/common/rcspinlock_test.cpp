// The embedded spin lock: nesting, misuse errors, time-out, and across processes
// take-over from a holder killed with kill -9 but never from a live one.
#include "common/rcspinlock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "common/rc_error.h"
#include "common/run_identity.h"
#include "mp_harness.h"

namespace tv::common {
namespace {

using tv::testing::Child;
using tv::testing::child_receive;
using tv::testing::child_send;
using tv::testing::SharedArea;

constexpr char kModule[] = "tests\\rcspinlock";

std::string raised(const std::function<void()>& f) {
  try {
    f();
  } catch (const RcError& e) {
    return e.what();
  }
  return "";
}

TEST(RcSpinLock, NestingNeedsAsManyReleases) {
  RCSPINLOCK_DEF lock;
  rcspin_init(&lock);
  EXPECT_EQ(lock.check_step_ms, 5000u);
  EXPECT_EQ(lock.timeout_ms, 600000u);
  EXPECT_EQ(rcspin_acquire(&lock, 10, kModule), 1);
  EXPECT_EQ(rcspin_acquire(&lock, 11, kModule), 1);
  EXPECT_EQ(lock.nesting, 2);
  EXPECT_EQ(rcspin_nested(&lock), 1u);
  EXPECT_EQ(lock.counter, 1);
  EXPECT_EQ(lock.line, 10);
  EXPECT_EQ(lock.owner_pid, self_pid());
  rcspin_release(&lock);
  EXPECT_TRUE(rcspin_held_by_me(&lock));
  rcspin_release(&lock);
  EXPECT_FALSE(rcspin_held_by_me(&lock));
  EXPECT_EQ(lock.counter, 0);
  EXPECT_EQ(lock.owner_tid, 0u);
}

TEST(RcSpinLock, MisuseRaisesTheFixedTexts) {
  struct Case {
    const char* what;
    std::function<void(RCSPINLOCK_DEF*)> act;
    const char* text;
  };
  const Case cases[] = {
      {"acquire on zeroed lock", [](RCSPINLOCK_DEF* l) { rcspin_term_always(l); rcspin_acquire(l, 1, kModule); },
       kRcErrNotInited},
      {"release by a non-holder", [](RCSPINLOCK_DEF* l) { rcspin_release(l); }, kRcErrNotOwner},
      {"release by another thread",
       [](RCSPINLOCK_DEF* l) {
         rcspin_acquire(l, 1, kModule);
         std::string t;
         std::thread([&] { t = raised([&] { rcspin_release(l); }); }).join();
         EXPECT_EQ(l->nesting, 1);  // unchanged
         rcspin_release(l);
         throw RcError(t.c_str());
       },
       kRcErrNotOwner},
      {"corrupt mirror", [](RCSPINLOCK_DEF* l) { l->owner_pid = 77; rcspin_acquire(l, 1, kModule); },
       kRcErrPidNotZero},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RCSPINLOCK_DEF lock;
    rcspin_init(&lock);
    EXPECT_EQ(raised([&] { c.act(&lock); }), c.text);
    EXPECT_FALSE(rcspin_held_by_me(&lock));
  }
}

TEST(RcSpinLock, InitVariants) {
  RCSPINLOCK_DEF lock;
  rcspin_init_with(&lock, 0, 0);
  EXPECT_EQ(lock.check_step_ms, 5000u);
  EXPECT_EQ(lock.magic, kRcSpinMagic);
  rcspin_init_once(&lock, 1000, 5);  // magic present: keeps its settings
  EXPECT_EQ(lock.timeout_ms, 0u);
  rcspin_term(&lock);
  EXPECT_EQ(lock.magic, 0u);
}

TEST(RcSpinLock, LiveHolderGivesWaitedTooLongAfterTheGrowingChecks) {
  RCSPINLOCK_DEF lock;
  rcspin_init_with(&lock, 10, 50);
  std::atomic<int> stage{0};
  std::thread holder([&] {
    rcspin_acquire(&lock, 1, kModule);
    stage = 1;
    while (stage != 2) std::this_thread::yield();
    rcspin_release(&lock);
  });
  while (stage != 1) std::this_thread::yield();
  EXPECT_FALSE(rcspin_take_over(&lock, 2, kModule));
  EXPECT_EQ(raised([&] { rcspin_acquire(&lock, 3, kModule); }), kRcErrWaitedTooLong);
  EXPECT_EQ(rcspin_takeovers(&lock), 0u);
  stage = 2;
  holder.join();
}

TEST(RcSpinLock, KilledHolderIsTakenOverAcrossProcesses) {
  SharedArea area(4096);
  auto* lock = static_cast<RCSPINLOCK_DEF*>(area.base());
  rcspin_init_with(lock, 20, 600000);
  Child holder([&](int in, int out) {
    auto seg = area.map_again();
    RCSPINLOCK_DEF* mine = area.in(seg, lock);
    rcspin_acquire(mine, 1, kModule);
    rcspin_acquire(mine, 2, kModule);  // nested: still one holder
    child_send(out, 'L');
    child_receive(in);
  });
  ASSERT_EQ(holder.receive(), 'L');
  EXPECT_EQ(lock->owner_pid, uint32_t(holder.pid()));
  EXPECT_FALSE(rcspin_take_over(lock, 3, kModule));  // alive: refused
  holder.kill_and_reap();
  EXPECT_EQ(rcspin_acquire(lock, 4, kModule), 1);
  EXPECT_EQ(rcspin_takeovers(lock), 1u);
  EXPECT_EQ(lock->owner_pid, self_pid());
  EXPECT_EQ(lock->nesting, 1);
  EXPECT_EQ(lock->counter, 1);
  rcspin_release(lock);
  EXPECT_EQ(lock->counter, 0);
}

TEST(RcSpinLock, MutualExclusionAcrossProcesses) {
  struct Shared {
    RCSPINLOCK_DEF lock;
    uint64_t counter;
  };
  SharedArea area(4096);
  auto* s = new (area.base()) Shared{};
  rcspin_init(&s->lock);
  constexpr int kProcs = 4, kRounds = 2000;
  std::vector<std::unique_ptr<Child>> kids;
  for (int p = 0; p < kProcs; ++p) {
    kids.push_back(std::make_unique<Child>([&](int in, int) {
      auto seg = area.map_again();
      Shared* mine = area.in(seg, s);
      child_receive(in);
      for (int i = 0; i < kRounds; ++i) {
        rcspin_acquire(&mine->lock, 1, kModule);
        rcspin_acquire(&mine->lock, 2, kModule);
        uint64_t v = mine->counter;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        mine->counter = v + 1;
        rcspin_release(&mine->lock);
        rcspin_release(&mine->lock);
      }
    }));
  }
  for (auto& k : kids) k->send('g');
  for (auto& k : kids) EXPECT_EQ(k->wait_exit(), 0);
  EXPECT_EQ(s->counter, uint64_t(kProcs) * kRounds);
  EXPECT_EQ(s->lock.counter, 0);
}

}  // namespace
}  // namespace tv::common
