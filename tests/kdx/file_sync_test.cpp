// The engine's spin locks across processes: mutual exclusion of the operation
// lock with long holds, its takers served in turn (none overtaken again and
// again), take-over from a holder killed with kill -9,
// the cache lock's time-out, and the event name made from the file identity.
#include "kdx/file_sync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

#include "../common/mp_harness.h"
#include "common/run_identity.h"
#include "platform/clock.h"

namespace tv::kdx {
namespace {

using tv::testing::Child;
using tv::testing::child_receive;
using tv::testing::child_send;
using tv::testing::SharedArea;

struct Shared {
  kdxcmb_def cmb;
  kdxreaderline_def readers[kOpReaderSlots];   // the lines that follow every control block
  kdxturnline_def turns;
  kdxturnslots_def turn_slots;
  uint8_t lazy_pages[64];
  uint64_t counter;
  uint32_t stop;
};
static_assert(offsetof(Shared, counter) == sizeof(kdxcmbobj_def));

TEST(FileSync, EventNameComesFromTheIdentity) {
  struct Case {
    const char* identity;
    const char* name;
  } cases[] = {
      {"DEV-0000FD01000012340000000000000000", "fl:dev-0000fd01000012340000000000000000"},
      {"C:\\DATA\\X", "fl:c:_data_x"},
      {"", "fl:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.identity);
    char out[64];
    kdx_op_lock_event_name(c.identity, out, sizeof out);
    EXPECT_STREQ(out, c.name);
  }
  char out[64];
  std::string longid(100, 'A');
  kdx_op_lock_event_name(longid.c_str(), out, sizeof out);
  EXPECT_EQ(std::strlen(out), tv::common::kNamedEventNameMax);
}

TEST(FileSync, OperationLockExcludesAcrossProcessesWithLongHolds) {
  tv::testing::use_private_event_registry();
  SharedArea area(sizeof(Shared));
  auto* sh = static_cast<Shared*>(area.base());
  constexpr int kRounds = 3000;
  auto body = [&](Shared* s) {
    tv::common::NamedEvent ev;
    if (!kdx_op_lock_event_open("OPLOCKTEST", &ev)) return 7;
    for (int i = 0; i < kRounds; ++i) {
      if (kdx_op_lock_rec(&s->cmb.op_lock, &ev) != 1) return 8;
      uint64_t v = s->counter;
      if (i % 500 == 0) tv::platform::sleep_ms(60);  // long enough that waiters stop spinning
      s->counter = v + 1;
      kdx_op_unlock_rec(&s->cmb.op_lock, &ev);
    }
    tv::common::named_event_close(&ev);
    return 0;
  };
  Child c1([&](int, int) { return body(sh); });
  Child c2([&](int, int) {
    auto again = area.map_again();
    return body(area.in(again, sh));
  });
  EXPECT_EQ(body(sh), 0);
  EXPECT_EQ(c1.wait_exit(), 0);
  EXPECT_EQ(c2.wait_exit(), 0);
  EXPECT_EQ(sh->counter, uint64_t(3 * kRounds));
  EXPECT_EQ(sh->cmb.op_lock.lock.owner_pid, 0u);
  EXPECT_EQ(sh->turns.next, sh->turns.serving) << "every ticket drawn was served";
}

// Four processes take the lock again the moment they let it go, holding it a
// few microseconds each time: a waiter that took the lock whenever it saw it
// free would lose to them again and again. Counted by the lock's acquisitions
// between a wait's start and its end: each other process passes it at most
// once per wait while it keeps its place (a few more where it was passed over
// after losing its processor for long on a loaded machine).
TEST(FileSync, AWaiterIsNotOvertakenAgainAndAgain) {
  tv::testing::use_private_event_registry();
  SharedArea area(sizeof(Shared));
  auto* sh = static_cast<Shared*>(area.base());
  constexpr int kOthers = 4;
  std::vector<std::unique_ptr<Child>> others;
  for (int i = 0; i < kOthers; ++i) {
    others.push_back(std::make_unique<Child>([&](int, int out) {
      tv::common::NamedEvent ev;
      if (!kdx_op_lock_event_open("OPLOCKFAIR", &ev)) return 7;
      child_send(out, 'r');
      while (std::atomic_ref<uint32_t>(sh->stop).load() == 0) {
        if (kdx_op_lock_rec(&sh->cmb.op_lock, &ev) != 1) return 8;
        const uint64_t until = tv::platform::tick_ns() + 20000;
        while (tv::platform::tick_ns() < until) {
        }
        ++sh->counter;
        kdx_op_unlock_rec(&sh->cmb.op_lock, &ev);
      }
      return 0;
    }));
  }
  for (auto& c : others) ASSERT_EQ(c->receive(), 'r');
  tv::common::NamedEvent ev;
  ASSERT_TRUE(kdx_op_lock_event_open("OPLOCKFAIR", &ev));
  auto count = [&] { return std::atomic_ref<uint32_t>(sh->cmb.op_lock.lock.count).load(); };
  std::vector<uint32_t> passed;
  for (int i = 0; i < 300; ++i) {
    const uint32_t before = count();
    ASSERT_EQ(kdx_op_lock_rec(&sh->cmb.op_lock, &ev), 1u);
    passed.push_back(count() - before - 1);
    kdx_op_unlock_rec(&sh->cmb.op_lock, &ev);
    tv::platform::sleep_ms(0);
  }
  std::atomic_ref<uint32_t>(sh->stop).store(1);
  for (auto& c : others) EXPECT_EQ(c->wait_exit(), 0);
  std::sort(passed.begin(), passed.end());
  EXPECT_LE(passed[passed.size() / 2], uint32_t(kOthers)) << "the median wait";
  EXPECT_LE(passed.back(), uint32_t(8 * kOthers)) << "the longest wait";
  EXPECT_GT(sh->counter, 0u);
  EXPECT_EQ(sh->cmb.op_lock.lock.owner_pid, 0u);
}

// A holder that retakes the lock at once after each hold, with nobody queued
// (as the backup's walk does between its short holds), leaves no free moment a
// reader would meet: a reader must join the queue after a while and get in,
// not wait until the holder stops (which here is only when told to, or 30 s).
TEST(FileSync, AReaderGetsInBesideAHolderThatRetakesTheLockAtOnce) {
  tv::testing::use_private_event_registry();
  SharedArea area(sizeof(Shared));
  auto* sh = static_cast<Shared*>(area.base());
  Child holder([&](int, int out) {
    tv::common::NamedEvent ev;
    if (!kdx_op_lock_event_open("OPLOCKRETAKE", &ev)) return 7;
    if (kdx_op_lock_rec(&sh->cmb.op_lock, &ev) != 1) return 8;
    child_send(out, 'h');
    const uint64_t end = tv::platform::tick_ms() + 30000;
    while ((std::atomic_ref<uint32_t>(sh->stop).load() & 1) == 0 && tv::platform::tick_ms() < end) {
      const uint64_t until = tv::platform::tick_ns() + 2000000;   // a 2 ms hold
      while (tv::platform::tick_ns() < until) {
      }
      kdx_op_unlock_rec(&sh->cmb.op_lock, &ev);
      if (kdx_op_lock_rec(&sh->cmb.op_lock, &ev) != 1) return 8;
      ++sh->counter;
    }
    kdx_op_unlock_rec(&sh->cmb.op_lock, &ev);
    std::atomic_ref<uint32_t>(sh->stop).fetch_or(2);   // the holder has stopped
    return 0;
  });
  ASSERT_EQ(holder.receive(), 'h');
  tv::common::NamedEvent ev;
  ASSERT_TRUE(kdx_op_lock_event_open("OPLOCKRETAKE", &ev));
  for (int i = 0; i < 5; ++i) {
    const uint8_t slot = kdx_op_read_enter(&sh->cmb);
    if (slot != 0) {
      kdx_op_read_leave(&sh->cmb, slot);
    } else {
      ASSERT_EQ(kdx_op_lock_rec(&sh->cmb.op_lock, &ev), 1u);
      kdx_op_wait_readers(&sh->cmb);
      kdx_op_unlock_rec(&sh->cmb.op_lock, &ev);
    }
  }
  const bool holder_still_going = (std::atomic_ref<uint32_t>(sh->stop).fetch_or(1) & 2) == 0;
  EXPECT_EQ(holder.wait_exit(), 0);
  EXPECT_TRUE(holder_still_going) << "the five reads got in only once the holder had stopped";
}

// A taker killed while it waits in the queue, and a short try that leaves its
// ticket and never comes back, do not hold up the takers behind them: their
// turns are passed over once their slots fall silent.
TEST(FileSync, ATurnWhoseTakerIsGoneIsPassedOver) {
  tv::testing::use_private_event_registry();
  SharedArea area(sizeof(Shared));
  auto* sh = static_cast<Shared*>(area.base());
  auto queued = [&] {
    return std::atomic_ref<uint32_t>(sh->turns.next).load() - std::atomic_ref<uint32_t>(sh->turns.serving).load();
  };
  auto wait_queued = [&](uint32_t n) {
    const uint64_t until = tv::platform::tick_ms() + 20000;
    while (queued() < n && tv::platform::tick_ms() < until) tv::platform::sleep_ms(1);
    return queued() >= n;
  };
  Child holder([&](int in, int out) {
    child_send(out, kdx_op_lock_rec(&sh->cmb.op_lock, nullptr) == 1 ? 'l' : 'f');
    (void)child_receive(in);
    kdx_op_unlock_rec(&sh->cmb.op_lock, nullptr);
    child_send(out, 'u');
    (void)child_receive(in);
  });
  ASSERT_EQ(holder.receive(), 'l');
  Child doomed([&](int in, int) {
    (void)kdx_op_lock_rec(&sh->cmb.op_lock, nullptr);   // killed while it waits its turn
    (void)child_receive(in);
  });
  ASSERT_TRUE(wait_queued(1)) << "the doomed taker drew a ticket";
  Child trier([&](int in, int out) {
    child_send(out, kdx_op_lock_try(&sh->cmb.op_lock, 5) == 0 ? 't' : 'l');   // leaves its ticket
    (void)child_receive(in);   // and never tries again
  });
  ASSERT_EQ(trier.receive(), 't');
  ASSERT_TRUE(wait_queued(2));
  std::atomic<int> got{0};
  std::thread waiter([&] { got = int(kdx_op_lock_rec(&sh->cmb.op_lock, nullptr)); });
  ASSERT_TRUE(wait_queued(3));
  doomed.kill_and_reap();
  holder.send('r');
  ASSERT_EQ(holder.receive(), 'u');
  const uint64_t t0 = tv::platform::tick_ms();
  waiter.join();
  EXPECT_EQ(got.load(), 1);
  EXPECT_LT(tv::platform::tick_ms() - t0, 10000u);
  EXPECT_GE(sh->turns.passed_over, 2u) << "the dead taker's turn and the try's";
  EXPECT_EQ(sh->cmb.op_lock.lock.owner_pid, tv::common::self_pid());
  kdx_op_unlock_rec(&sh->cmb.op_lock, nullptr);
  EXPECT_EQ(queued(), 0u) << "nothing left queued";
  holder.send('x');
  trier.send('x');
}

// Locks that another process may hold for as long as a person takes (the
// operation lock inside a caller's file lock; a record's head lock in the lock
// table, held while the record is locked): a waiter sleeps, its processor
// time over a second's wait staying far below the second a spinning waiter
// uses, and is woken by the release, not by its next owner test.
TEST(FileSync, AWaiterForALockHeldLongSleepsUntilItsRelease) {
  tv::testing::use_private_event_registry();
  struct Case {
    const char* name;
    KdxLockRec* (*rec)(Shared*);
    int (*take)(KdxLockRec*, tv::common::NamedEvent*);
    void (*give)(KdxLockRec*, tv::common::NamedEvent*);
    bool (*waiting)(KdxLockRec*);
  } cases[] = {
      {"operation lock", [](Shared* s) -> KdxLockRec* { return &s->cmb.op_lock; },
       [](KdxLockRec* r, tv::common::NamedEvent* ev) { return int(kdx_op_lock_rec(r, ev)); },
       [](KdxLockRec* r, tv::common::NamedEvent* ev) { kdx_op_unlock_rec(r, ev); },
       [](KdxLockRec* r) { return kdx_op_lock_queued(r); }},
      {"the sleeping wait of a lock head", [](Shared* s) { return &s->cmb.cache_lock; },
       [](KdxLockRec* r, tv::common::NamedEvent*) { return kdx_spin_acquire_sleeping(r, kKdxLockTimeoutMs); },
       [](KdxLockRec* r, tv::common::NamedEvent*) { kdx_spin_release_waking(r); },
       [](KdxLockRec* r) { return std::atomic_ref<uint32_t>(r->waiters).load() != 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SharedArea area(sizeof(Shared));
    auto* sh = static_cast<Shared*>(area.base());
    KdxLockRec* rec = c.rec(sh);
    Child holder([&](int in, int out) {
      tv::common::NamedEvent ev;
      if (!kdx_op_lock_event_open("OPLOCKLONG", &ev)) return 7;
      child_send(out, c.take(rec, &ev) == 1 ? 'l' : 'f');
      (void)child_receive(in);
      c.give(rec, &ev);
      return 0;
    });
    ASSERT_EQ(holder.receive(), 'l');
    tv::common::NamedEvent ev;
    ASSERT_TRUE(kdx_op_lock_event_open("OPLOCKLONG", &ev));
    std::atomic<int> got{0};
    std::atomic<uint64_t> cpu_ns{0}, woke_ms{0};
    std::thread waiter([&] {
      timespec t0{}, t1{};
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
      got = c.take(rec, &ev);
      woke_ms = tv::platform::tick_ms();
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t1);
      cpu_ns = uint64_t(t1.tv_sec - t0.tv_sec) * 1000000000u + uint64_t(t1.tv_nsec) - uint64_t(t0.tv_nsec);
    });
    // Until the waiter is seen waiting (polled, not timed), then a second of
    // its waiting measured.
    const uint64_t until = tv::platform::tick_ms() + 20000;
    while (!c.waiting(rec) && tv::platform::tick_ms() < until) tv::platform::sleep_ms(1);
    ASSERT_TRUE(c.waiting(rec));
    tv::platform::sleep_ms(1000);
    const uint64_t released = tv::platform::tick_ms();
    holder.send('r');
    waiter.join();
    EXPECT_EQ(holder.wait_exit(), 0);
    EXPECT_EQ(got.load(), 1);
    EXPECT_LT(cpu_ns.load(), 100000000u) << "processor time of the waiter, ns, over a wait of 1 s";
    EXPECT_LT(woke_ms.load() - released, uint64_t(kOwnerCheckStepMs)) << "woken by the release";
    c.give(rec, &ev);
    tv::common::named_event_close(&ev);
  }
}

TEST(FileSync, KilledOperationLockHolderIsTakenOver) {
  tv::testing::use_private_event_registry();
  SharedArea area(sizeof(Shared));
  auto* sh = static_cast<Shared*>(area.base());
  Child holder([&](int in, int out) {
    tv::common::NamedEvent ev;
    (void)kdx_op_lock_event_open("OPLOCKKILL", &ev);
    child_send(out, kdx_op_lock_rec(&sh->cmb.op_lock, &ev) == 1 ? 'l' : 'f');
    (void)child_receive(in);  // inside the operation until killed
  });
  ASSERT_EQ(holder.receive(), 'l');
  tv::common::NamedEvent ev;
  ASSERT_TRUE(kdx_op_lock_event_open("OPLOCKKILL", &ev));
  std::atomic<int> got{0};
  std::thread waiter([&] { got = int(kdx_op_lock_rec(&sh->cmb.op_lock, &ev)); });
  holder.kill_and_reap();
  uint64_t t0 = tv::platform::tick_ms();
  waiter.join();
  EXPECT_EQ(got.load(), 1);
  EXPECT_LT(tv::platform::tick_ms() - t0, 20000u);
  EXPECT_EQ(sh->cmb.op_lock.lock.owner_pid, tv::common::self_pid());
  kdx_op_unlock_rec(&sh->cmb.op_lock, &ev);
  tv::common::named_event_close(&ev);
}

TEST(FileSync, ShortTryForTheOperationLockGivesUpAndFreesADeadHolder) {
  tv::testing::use_private_event_registry();
  SharedArea area(sizeof(Shared));
  auto* sh = static_cast<Shared*>(area.base());
  EXPECT_EQ(kdx_op_lock_try(&sh->cmb.op_lock, 5), 1) << "a free lock is taken at once";
  kdx_op_unlock_rec(&sh->cmb.op_lock, nullptr);
  Child holder([&](int in, int out) {
    child_send(out, kdx_op_lock_rec(&sh->cmb.op_lock, nullptr) == 1 ? 'l' : 'f');
    (void)child_receive(in);  // inside the operation until killed
  });
  ASSERT_EQ(holder.receive(), 'l');
  const uint64_t t0 = tv::platform::tick_ms();
  EXPECT_EQ(kdx_op_lock_try(&sh->cmb.op_lock, 5), 0) << "a living holder keeps it";
  EXPECT_LT(tv::platform::tick_ms() - t0, 1000u) << "a short try is short";
  holder.kill_and_reap();
  int got = 0;
  const uint64_t until = tv::platform::tick_ms() + 20000;
  while (got == 0 && tv::platform::tick_ms() < until) got = kdx_op_lock_try(&sh->cmb.op_lock, 5);
  EXPECT_EQ(got, 1) << "the dead holder's lock is freed between tries";
  EXPECT_EQ(sh->cmb.op_lock.lock.owner_pid, tv::common::self_pid());
  kdx_op_unlock_rec(&sh->cmb.op_lock, nullptr);
}

TEST(FileSync, CacheLockGivesUpWithoutProgressAndFreesADeadHolder) {
  SharedArea area(sizeof(Shared));
  auto* sh = static_cast<Shared*>(area.base());
  // A living holder (another thread of this process) that never lets go.
  std::atomic<bool> held{false}, done{false};
  std::thread t([&] {
    EXPECT_EQ(kdx_spin_acquire(&sh->cmb.cache_lock, 1000), 1);
    held = true;
    while (!done) std::this_thread::yield();
    kdx_spin_release(&sh->cmb.cache_lock);
  });
  while (!held) std::this_thread::yield();
  EXPECT_EQ(kdx_spin_owner_dead(&sh->cmb.cache_lock), 1);
  EXPECT_EQ(kdx_spin_acquire(&sh->cmb.cache_lock, 1000), 0) << "no progress past the time-out";
  done = true;
  t.join();
  // A holder killed with the lock: the next acquire frees it at its owner check.
  Child holder([&](int in, int out) {
    child_send(out, kdx_spin_acquire(&sh->cmb.cache_lock, 0) == 1 ? 'l' : 'f');
    (void)child_receive(in);
  });
  ASSERT_EQ(holder.receive(), 'l');
  holder.kill_and_reap();
  EXPECT_EQ(kdx_spin_owner_dead(&sh->cmb.cache_lock), 2);
  EXPECT_EQ(kdx_spin_acquire(&sh->cmb.cache_lock, 60000), 1);
  kdx_spin_release(&sh->cmb.cache_lock);
}

// Readers share the operation: a second reader gets in beside the first, and an
// exclusive taker that has published itself in the owner word still waits until
// the reader inside has left.
TEST(FileSync, ReadersRunTogetherAndAnExclusiveTakerWaitsForThem) {
  tv::testing::use_private_event_registry();
  SharedArea area(sizeof(Shared));
  auto* sh = static_cast<Shared*>(area.base());
  const uint8_t mine = kdx_op_read_enter(&sh->cmb);
  ASSERT_NE(mine, 0);
  Child other([&](int in, int out) {
    const uint8_t slot = kdx_op_read_enter(&sh->cmb);   // beside the parent's
    child_send(out, slot != 0 && slot != mine ? 'r' : 'f');
    kdx_op_read_leave(&sh->cmb, slot);
    (void)child_receive(in);
    tv::common::NamedEvent ev;
    if (kdx_op_lock_rec(&sh->cmb.op_lock, &ev) != 1) _exit(8);
    kdx_op_wait_readers(&sh->cmb);
    sh->counter = 1;   // inside: every reader must have left
    kdx_op_unlock_rec(&sh->cmb.op_lock, &ev);
    child_send(out, 'x');
  });
  ASSERT_EQ(other.receive(), 'r');
  other.send('w');
  // The taker holds the owner word and waits for the parent's slot.
  while (std::atomic_ref<uint64_t>(*reinterpret_cast<uint64_t*>(&sh->cmb.op_lock.lock)).load() == 0) {
    std::this_thread::yield();
  }
  EXPECT_EQ(std::atomic_ref<uint64_t>(sh->counter).load(), 0u) << "the taker went in beside a reader";
  kdx_op_read_leave(&sh->cmb, mine);
  EXPECT_EQ(other.receive(), 'x');
  EXPECT_EQ(sh->counter, 1u);
  EXPECT_EQ(other.wait_exit(), 0);
}

// Every slot taken: the next reader waits for one to free; only when none
// frees within kOpReaderSlotWaitMs is it told to take the lock instead.
TEST(FileSync, ReadersBeyondTheSlotsWaitForOneThenGoToTheLock) {
  SharedArea area(sizeof(Shared));
  auto* sh = static_cast<Shared*>(area.base());
  std::vector<uint8_t> slots;
  for (uint32_t i = 0; i < kOpReaderSlots; ++i) slots.push_back(kdx_op_read_enter(&sh->cmb));
  std::vector<uint8_t> sorted = slots;
  std::sort(sorted.begin(), sorted.end());
  for (uint32_t i = 0; i < kOpReaderSlots; ++i) EXPECT_EQ(sorted[i], i + 1) << "every line, once";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(kdx_op_read_enter(&sh->cmb), 0);
  // (the wait is counted on a coarse clock: half of it is the least it took)
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kOpReaderSlotWaitMs / 2))
      << "the lock is taken only after the wait";
  kdx_op_read_leave(&sh->cmb, slots[3]);
  EXPECT_EQ(kdx_op_read_enter(&sh->cmb), slots[3]) << "a slot left is taken again";
  // A slot that frees during the wait goes to the waiting reader (tried again
  // when a loaded machine kept the leaving thread from running in time).
  uint8_t got = 0;
  for (int attempt = 0; attempt < 5 && got == 0; ++attempt) {
    std::thread leaver([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      kdx_op_read_leave(&sh->cmb, slots[5]);
    });
    got = kdx_op_read_enter(&sh->cmb);
    leaver.join();
    if (got == 0) slots[5] = kdx_op_read_enter(&sh->cmb);
  }
  EXPECT_EQ(got, slots[5]);
}

// A thread tries the line it used last first, so the readers of different
// processes keep to lines of their own.
TEST(FileSync, AReaderTriesTheLineItUsedLastFirst) {
  SharedArea area(sizeof(Shared));
  auto* sh = static_cast<Shared*>(area.base());
  const uint8_t a = kdx_op_read_enter(&sh->cmb);
  const uint8_t b = kdx_op_read_enter(&sh->cmb);
  ASSERT_TRUE(a != 0 && b != 0 && a != b);
  kdx_op_read_leave(&sh->cmb, a);
  kdx_op_read_leave(&sh->cmb, b);
  EXPECT_EQ(kdx_op_read_enter(&sh->cmb), b) << "the last line, though the other is free too";
}

// The owner-died path of a reader slot: a reader killed inside its operation
// keeps its slot until the next exclusive taker finds it dead and empties it.
TEST(FileSync, AKilledReadersSlotIsFreedByTheNextExclusiveTaker) {
  tv::testing::use_private_event_registry();
  SharedArea area(sizeof(Shared));
  auto* sh = static_cast<Shared*>(area.base());
  Child reader([&](int in, int out) {
    // The line taken, as a letter: 'a' for the first.
    const uint8_t slot = kdx_op_read_enter(&sh->cmb);
    child_send(out, slot != 0 ? char('a' + slot - 1) : 'f');
    (void)child_receive(in);   // inside the operation until killed
  });
  const char got = reader.receive();
  ASSERT_TRUE(got >= 'a' && got < char('a' + kOpReaderSlots)) << got;
  const uint32_t line = uint32_t(got - 'a');
  EXPECT_FALSE(kdx_op_free_dead_reader(&sh->cmb, line)) << "a living reader keeps its slot";
  reader.kill_and_reap();
  tv::common::NamedEvent ev;
  ASSERT_EQ(kdx_op_lock_rec(&sh->cmb.op_lock, &ev), 1u);
  kdx_op_wait_readers(&sh->cmb);
  EXPECT_EQ(*kdx_cmb_reader(&sh->cmb, line), 0u);
  kdx_op_unlock_rec(&sh->cmb.op_lock, &ev);
}

TEST(FileSync, WithoutARecordNothingIsLocked) {
  EXPECT_EQ(kdx_op_lock_rec(nullptr, nullptr), 1u);
  kdx_op_unlock_rec(nullptr, nullptr);
}

}  // namespace
}  // namespace tv::kdx
