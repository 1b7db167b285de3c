// The engine's spin locks: cache lock, operation lock with its event, owner test.
#include "kdx/file_sync.h"

#include <atomic>
#include <cctype>
#include <climits>
#include <cstdio>

#include "common/atomics.h"
#include "common/run_identity.h"
#include "platform/clock.h"
#include "platform/futex.h"
#include "platform/thread.h"

namespace tv::kdx {
namespace {

using tv::common::atomic_cas32;
using tv::common::atomic_exchange32;
using tv::common::tick32;

std::atomic_ref<uint64_t> owner_ref(KdxLockRec* rec) {
  return std::atomic_ref<uint64_t>(*reinterpret_cast<uint64_t*>(&rec->lock));
}
std::atomic_ref<uint32_t> word_ref(uint32_t* w) { return std::atomic_ref<uint32_t>(*w); }

void pause10() {
  for (int i = 0; i < 10; ++i) tv::common::cpu_relax();
}

// Every kOwnerCheckStepMs without progress one waiter at a time tests the owner
// and frees the lock of a dead one (the owner-died path of these locks).
void check_owner(KdxLockRec* rec) {
  if (!atomic_cas32(&rec->lock.check_flag, 0, 1)) return;
  (void)tv::common::ipclock_free_dead_owner(&rec->lock, owner_ref(rec).load(std::memory_order_acquire));
  atomic_exchange32(&rec->lock.check_flag, 0);
}

void note_wait(KdxLockRec* rec, uint32_t since) {
  uint32_t waited = tick32() - since;
  if (waited > rec->lock.longest_wait) rec->lock.longest_wait = waited;
}

// Sleeps until the word differs from `seen` (or up to ms), counted in *sleepers
// so that whoever changes the word wakes it: the sleeper counts itself and
// then looks at the word, the changer changes it and then reads the count, both
// sequentially consistent, so one of them sees the other.
void sleep_on(uint32_t* word, uint32_t seen, uint32_t* sleepers, uint32_t ms) {
  std::atomic_ref<uint32_t> n(*sleepers);
  n.fetch_add(1, std::memory_order_seq_cst);
  if (std::atomic_ref<uint32_t>(*word).load(std::memory_order_seq_cst) == seen) {
    (void)tv::platform::futex_wait(word, seen, ms);
  }
  n.fetch_sub(1, std::memory_order_seq_cst);
}

}  // namespace

int kdx_spin_acquire(KdxLockRec* rec, uint32_t timeout_ms) {
  return tv::common::ipclock_acquire(&rec->lock, timeout_ms);
}

int kdx_spin_acquire_recovering(KdxLockRec* rec, uint32_t timeout_ms, bool* took_over) {
  *took_over = false;
  if (timeout_ms == 0) timeout_ms = kSpinNoLimitMs;
  const uint64_t me = tv::common::self_owner_word();
  auto owner = owner_ref(rec);
  uint64_t expected = 0;
  if (owner.compare_exchange_strong(expected, me, std::memory_order_acquire)) {
    tv::common::ownerlock_mark_owner(&rec->lock);
    return 1;
  }
  const uint32_t start = tick32();
  uint32_t count = word_ref(&rec->lock.count).load(std::memory_order_relaxed);
  uint32_t progress = start, check = start - (kOwnerCheckStepMs - kFirstOwnerCheckMs);
  for (uint32_t pass = 1;; ++pass) {
    expected = 0;
    if (owner.load(std::memory_order_relaxed) == 0 &&
        owner.compare_exchange_strong(expected, me, std::memory_order_acquire)) {
      break;
    }
    const uint32_t now = tick32();
    const uint32_t now_count = word_ref(&rec->lock.count).load(std::memory_order_relaxed);
    if (now_count != count) {  // the lock is moving: not stuck, not dead
      count = now_count;
      progress = check = now;
    }
    if (now - check >= kOwnerCheckStepMs) {
      if (now - progress > timeout_ms) return 0;
      check = now;
      // One waiter at a time tests the holder; a dead one's lock passes straight
      // to the tester, so no other waiter can slip in before the repair.
      if (atomic_cas32(&rec->lock.check_flag, 0, 1)) {
        uint64_t seen = owner.load(std::memory_order_acquire);
        const bool dead = seen != 0 && tv::common::os_owner_dead(uint32_t(seen >> 32), uint32_t(seen));
        const bool won = dead && owner.compare_exchange_strong(seen, me, std::memory_order_acq_rel);
        atomic_exchange32(&rec->lock.check_flag, 0);
        if (won) {
          *took_over = true;
          break;
        }
      }
    }
    pause10();
    if (pass % 64 == 0) tv::platform::thread_yield();
  }
  tv::common::ownerlock_mark_owner(&rec->lock);
  note_wait(rec, start);
  return 1;
}

void kdx_spin_release(KdxLockRec* rec) { tv::common::ownerlock_release(&rec->lock); }

int kdx_spin_acquire_sleeping(KdxLockRec* rec, uint32_t timeout_ms) {
  if (timeout_ms == 0) timeout_ms = kSpinNoLimitMs;
  const uint64_t me = tv::common::self_owner_word();
  auto owner = owner_ref(rec);
  uint64_t expected = 0;
  if (owner.compare_exchange_strong(expected, me, std::memory_order_acquire)) {
    tv::common::ownerlock_mark_owner(&rec->lock);
    return 1;
  }
  const uint32_t start = tick32();
  uint32_t count = word_ref(&rec->lock.count).load(std::memory_order_relaxed);
  uint32_t progress = start, check = start - (kOwnerCheckStepMs - kFirstOwnerCheckMs);
  for (uint32_t pass = 1;; ++pass) {
    expected = 0;
    const uint64_t held = owner.load(std::memory_order_relaxed);
    if (held == 0 && owner.compare_exchange_strong(expected, me, std::memory_order_acquire)) break;
    const uint32_t now = tick32();
    const uint32_t now_count = word_ref(&rec->lock.count).load(std::memory_order_relaxed);
    if (now_count != count) {  // the lock is moving: not stuck, not dead
      count = now_count;
      progress = check = now;
    }
    if (now - check >= kOwnerCheckStepMs) {
      if (now - progress > timeout_ms) return 0;
      check = now;
      check_owner(rec);
      continue;
    }
    if (now - start < kSleepingSpinMs || held == 0) {
      pause10();
      if (pass % 64 == 0) tv::platform::thread_yield();
      continue;
    }
    // Asleep until the release wakes it, or until the next owner test: the
    // time-out and the owner test keep their steps, and a waker of an older
    // build that does not wake costs no more than that step.
    sleep_on(&rec->lock.owner_tid, uint32_t(held), &rec->waiters, kOwnerCheckStepMs - (now - check));
  }
  tv::common::ownerlock_mark_owner(&rec->lock);
  note_wait(rec, start);
  return 1;
}

void kdx_spin_release_waking(KdxLockRec* rec) {
  tv::common::ownerlock_release(&rec->lock);
  // The release store before the load of the sleeper count (sleep_on).
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (word_ref(&rec->waiters).load(std::memory_order_seq_cst) != 0) {
    (void)tv::platform::futex_wake(&rec->lock.owner_tid, INT32_MAX);
  }
}

int kdx_spin_owner_dead(const KdxLockRec* rec) { return tv::common::ipclock_check_owner(&rec->lock); }

// ---- Turns ---------------------------------------------------------------------
// The operation lock's queue (file_sync.h, turns). The owner word alone decides
// who holds the lock; the queue only decides who may try for it, so a process
// that ignores it could be unfair but never break the exclusion.
namespace {

struct Turns {
  kdxcmb_def* cmb;
  kdxturnline_def* line;
  explicit Turns(KdxLockRec* rec)
      : cmb(kdx_cmb_of(static_cast<kdxoplock_def*>(rec))), line(kdx_cmb_turns(cmb)) {}
  std::atomic_ref<uint32_t> next() const { return std::atomic_ref<uint32_t>(line->next); }
  std::atomic_ref<uint32_t> serving() const { return std::atomic_ref<uint32_t>(line->serving); }
  std::atomic_ref<uint64_t> slot(uint32_t t) const { return std::atomic_ref<uint64_t>(*kdx_cmb_turn_slot(cmb, t)); }
  bool empty() const { return next().load(std::memory_order_seq_cst) == serving().load(std::memory_order_seq_cst); }
};

uint64_t slot_word(uint32_t ticket, uint32_t tick) { return (uint64_t(tick | 1u) << 32) | ticket; }

// Turns protocol (3): ticket t shows itself alive. A slot that holds a later
// ticket is left alone: t was passed over and its slot is someone else's now.
void show_alive(const Turns& q, uint32_t t, uint32_t now) {
  auto slot = q.slot(t);
  uint64_t seen = slot.load(std::memory_order_relaxed);
  const uint64_t want = slot_word(t, now);
  while (seen != want) {
    if (uint32_t(seen) != t && int32_t(uint32_t(seen) - t) > 0) return;
    if (slot.compare_exchange_weak(seen, want, std::memory_order_release, std::memory_order_relaxed)) return;
  }
}

// Turns protocol (1): draws a ticket unless kOpTurnSlots waiters are queued
// already (false: the caller waits outside the queue for now).
bool draw(const Turns& q, uint32_t* t) {
  auto next = q.next();
  uint32_t cur = next.load(std::memory_order_relaxed);
  uint32_t queued = 0;
  for (;;) {
    queued = cur - q.serving().load(std::memory_order_acquire);
    if (queued >= kOpTurnSlots) return false;
    if (next.compare_exchange_weak(cur, cur + 1, std::memory_order_acq_rel, std::memory_order_relaxed)) break;
  }
  *t = cur;
  show_alive(q, cur, tick32());
  if (queued + 1 > q.line->most_queued) q.line->most_queued = queued + 1;   // a hint
  return true;
}

// Turns protocol (4): the turn passes from t to the next ticket (once; a later
// call for t finds it passed already).
void wake_queue(const Turns& q) {
  if (std::atomic_ref<uint32_t>(q.line->sleepers).load(std::memory_order_seq_cst) != 0) {
    (void)tv::platform::futex_wake(&q.line->serving, INT32_MAX);
  }
}
void pass_turn(const Turns& q, uint32_t t) {
  uint32_t expected = t;
  if (q.serving().compare_exchange_strong(expected, t + 1, std::memory_order_seq_cst)) wake_queue(q);
}

// Gives ticket t up: its slot says so, and the turn passes when it is t's now.
void give_up(const Turns& q, uint32_t t) {
  auto slot = q.slot(t);
  uint64_t seen = slot.load(std::memory_order_relaxed);
  while (uint32_t(seen) == t && (seen >> 32) != 0 &&
         !slot.compare_exchange_weak(seen, uint64_t(t), std::memory_order_release, std::memory_order_relaxed)) {
  }
  pass_turn(q, t);
}

// Turns protocol (5): the turn of ticket s (serving now) is passed over when its
// waiter gave it up or showed no sign of life for kOpTurnSilentMs: it died, or
// a short try left it behind and did not come back. A ticket drawn but not yet
// shown is judged by how long this waiter has seen it so (watch).
struct Watch {
  bool valid = false;
  uint32_t ticket = 0, since = 0;
};
void pass_over_if_silent(const Turns& q, uint32_t s, uint32_t now, Watch* w) {
  const uint64_t word = q.slot(s).load(std::memory_order_acquire);
  bool silent;
  if (uint32_t(word) == s) {
    const uint32_t beat = uint32_t(word >> 32);
    silent = beat == 0 || int32_t(now - beat) > int32_t(kOpTurnSilentMs);
  } else {
    if (!w->valid || w->ticket != s) {
      *w = Watch{true, s, now};
      return;
    }
    silent = now - w->since > kOpTurnSilentMs;
  }
  if (!silent) return;
  uint32_t expected = s;
  if (q.serving().compare_exchange_strong(expected, s + 1, std::memory_order_seq_cst)) {
    std::atomic_ref<uint32_t>(q.line->passed_over).fetch_add(1, std::memory_order_relaxed);
    wake_queue(q);
  }
}

// The ticket a short try of this thread left queued, for its next try.
struct Kept {
  KdxLockRec* rec = nullptr;
  uint32_t ticket = 0;
};
thread_local Kept t_kept;

// A kept ticket still waiting in the queue of rec (drawn, not yet served or
// passed over, still in its slot).
bool kept_valid(const Turns& q, uint32_t t) {
  const uint32_t next = q.next().load(std::memory_order_acquire);
  const uint32_t serving = q.serving().load(std::memory_order_acquire);
  return int32_t(next - t) > 0 && int32_t(t - serving) >= 0 && uint32_t(q.slot(t).load(std::memory_order_relaxed)) == t;
}

// The operation lock's wait, in turn. timeout_ms: give up after so long
// without progress (the lock's count not moving); try_ms non-zero: a short try
// that gives up after try_ms whatever happens, keeping its ticket for the
// caller's next try.
int turn_wait(KdxLockRec* rec, uint32_t timeout_ms, uint32_t try_ms, tv::common::NamedEvent* event,
              bool (*stop)(void*) = nullptr, void* stop_arg = nullptr) {
  const uint64_t me = tv::common::self_owner_word();
  auto owner = owner_ref(rec);
  const Turns q(rec);
  bool have = false;
  uint32_t t = 0;
  if (t_kept.rec == rec) {
    have = kept_valid(q, t_kept.ticket);
    t = t_kept.ticket;
  }
  t_kept = Kept{};
  uint64_t expected = 0;
  // Turns protocol (2): with nobody queued the lock is taken as it stands.
  if (!have && q.empty() && owner.load(std::memory_order_relaxed) == 0 &&
      owner.compare_exchange_strong(expected, me, std::memory_order_acquire)) {
    tv::common::ownerlock_mark_owner(&rec->lock);
    return 1;
  }
  const uint32_t start = tick32();
  uint32_t count = word_ref(&rec->lock.count).load(std::memory_order_relaxed);
  uint32_t progress = start, check = start - (kOwnerCheckStepMs - kFirstOwnerCheckMs), event_timer = start;
  uint32_t beat = start, turn_since = start;
  const bool sleep_ok = event != nullptr && event->slot != nullptr;
  Watch watch;
  for (uint32_t pass = 1;; ++pass) {
    const uint32_t now = tick32();
    const uint32_t now_count = word_ref(&rec->lock.count).load(std::memory_order_relaxed);
    if (now_count != count) {  // the lock is moving: not stuck, not dead
      count = now_count;
      progress = check = now;
    }
    if (now - check >= kOwnerCheckStepMs) {
      if (now - progress > timeout_ms) {
        if (have) give_up(q, t);
        return 0;
      }
      check = now;
      check_owner(rec);
    }
    if (!have && draw(q, &t)) {
      have = true;
      beat = turn_since = now;
    }
    // A try ends here; its ticket is drawn first, so that its next try
    // keeps the place.
    if (try_ms != 0 && (now - start >= try_ms || (stop != nullptr && stop(stop_arg)))) {
      if (have) {
        show_alive(q, t, now);
        t_kept = Kept{rec, t};
      }
      check_owner(rec);  // a holder that died would otherwise keep every try failing
      return 0;
    }
    if (have) {
      if (now != beat) {   // a sign of life once a tick, not every pass: the line is shared
        show_alive(q, t, now);
        beat = now;
      }
      const uint32_t serving = q.serving().load(std::memory_order_acquire);
      const int32_t ahead = int32_t(t - serving);
      if (ahead < 0) {  // passed over while it slept or lost its processor: in line again
        have = false;
        continue;
      }
      if (ahead == 0) {
        expected = 0;
        if (owner.load(std::memory_order_relaxed) == 0 &&
            owner.compare_exchange_strong(expected, me, std::memory_order_acquire)) {
          pass_turn(q, t);
          break;
        }
        if (turn_since == 0) turn_since = now;
        // The holder's operation is short as a rule: spin for it, then sleep
        // until the holder lets go (kdx_op_unlock_rec wakes the sleepers).
        const uint64_t held = owner.load(std::memory_order_relaxed);
        if (now - turn_since > kOpTurnSpinMs && held != 0 && stop == nullptr) {
          sleep_on(&rec->lock.owner_tid, uint32_t(held), &q.line->head_sleepers, kOpTurnSleepMs);
        } else {
          pause10();
          if (pass % 64 == 0) tv::platform::thread_yield();
        }
      } else {
        turn_since = 0;
        pass_over_if_silent(q, serving, now, &watch);
        if ((ahead == 1 && now - start <= kOpTurnSpinMs) || stop != nullptr) {
          pause10();
          if (pass % 16 == 0) tv::platform::thread_yield();
        } else {
          // Until the turn moves (pass_turn wakes the sleepers); short, so the
          // slot is renewed and a silent turn passed over in time.
          sleep_on(&q.line->serving, serving, &q.line->sleepers, kOpTurnSleepMs);
        }
      }
      continue;
    }
    // The queue is full: the wait of old, until a place is free.
    expected = 0;
    if (owner.load(std::memory_order_relaxed) == 0 &&
        owner.compare_exchange_strong(expected, me, std::memory_order_acquire)) {
      break;
    }
    if (sleep_ok && now - event_timer > kOpLockEventAfterMs) {
      word_ref(&rec->event_waits).fetch_add(1);
      word_ref(&rec->waiters).fetch_add(1, std::memory_order_seq_cst);
      // Look once more after counting ourselves: the releaser frees the lock and
      // then reads the waiter count (both sequentially consistent), so either it
      // sees us and sets the event, or we see the lock free here.
      expected = 0;
      bool got = owner.load(std::memory_order_seq_cst) == 0 &&
                 owner.compare_exchange_strong(expected, me, std::memory_order_acquire);
      // Short sleeps: a place in the queue may free meanwhile.
      if (!got && tv::common::named_event_wait(event, 20) == 0) word_ref(&rec->timed_out_waits).fetch_add(1);
      word_ref(&rec->waiters).fetch_sub(1);
      if (got) break;
      event_timer = tick32();
    } else {
      pause10();
      if (pass % 64 == 0) tv::platform::thread_yield();
    }
  }
  tv::common::ownerlock_mark_owner(&rec->lock);
  note_wait(rec, start);
  return 1;
}

}  // namespace

int kdx_op_lock_timed(KdxLockRec* rec, uint32_t timeout_ms, tv::common::NamedEvent* event) {
  return turn_wait(rec, timeout_ms == 0 ? kSpinNoLimitMs : timeout_ms, 0, event);
}

int kdx_op_lock_try(KdxLockRec* rec, uint32_t wait_ms, bool (*stop)(void*), void* stop_arg) {
  return turn_wait(rec, kSpinNoLimitMs, wait_ms == 0 ? 1 : wait_ms, nullptr, stop, stop_arg);
}

bool kdx_op_lock_queued(KdxLockRec* rec) {
  if (rec == nullptr) return false;
  return !Turns(rec).empty() || word_ref(&rec->waiters).load(std::memory_order_acquire) != 0;
}

uint32_t kdx_op_lock_rec(KdxLockRec* rec, tv::common::NamedEvent* event) {
  if (rec == nullptr) return 1;
  // Given up only when the lock did not move for the whole limit: a holder
  // that keeps it that long (alive, or its death not seen) is reported.
  return kdx_op_lock_timed(rec, kOpLockRetryLimitMs, event) == 1 ? 1 : 180;  // "Failure to acquire spinlock"
}

void kdx_op_unlock_rec(KdxLockRec* rec, tv::common::NamedEvent* event) {
  if (rec == nullptr) return;
  tv::common::ownerlock_release(&rec->lock);
  // The release store before the loads of the sleeper counts (sleep_on).
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (word_ref(&kdx_cmb_turns(kdx_cmb_of(static_cast<kdxoplock_def*>(rec)))->head_sleepers).load(
          std::memory_order_seq_cst) != 0) {
    (void)tv::platform::futex_wake(&rec->lock.owner_tid, INT32_MAX);
  }
  uint32_t waiters = word_ref(&rec->waiters).load(std::memory_order_seq_cst);
  if (waiters != 0 && event != nullptr && event->slot != nullptr) {
    (void)tv::common::named_event_set(event);
    if (waiters > rec->most_waiters) rec->most_waiters = waiters;
  }
}

namespace {
std::atomic_ref<uint64_t> reader_ref(kdxcmb_def* cmb, uint32_t i) {
  return std::atomic_ref<uint64_t>(*kdx_cmb_reader(cmb, i));
}
// The line a thread's last shared operation used, tried first by its next one:
// processes that keep to their own lines leave each other's caches alone. A
// thread starts from a line of its own owner word (t_reader_owner): the
// children of one fork would otherwise all begin at their parent's line and
// take it from each other until they spread.
thread_local uint32_t t_reader_hint = 0;
thread_local uint64_t t_reader_owner = 0;
}  // namespace

uint8_t kdx_op_read_enter(kdxcmb_def* cmb) {
  auto owner = owner_ref(&cmb->op_lock);
  const uint64_t me = tv::common::self_owner_word();
  if (t_reader_owner != me) [[unlikely]] {
    t_reader_owner = me;
    t_reader_hint = uint32_t((me * 0x9E3779B97F4A7C15ull) >> 59) % kOpReaderSlots;
  }
  // The clock is read only once a wait begins: an entry that finds a line
  // free at once (nearly every one) reads no clock.
  uint32_t start = 0, check = 0;
  bool timed = false;
  auto start_clock = [&] {
    if (timed) return;
    timed = true;
    start = tick32();
    check = start - (kOwnerCheckStepMs - kFirstOwnerCheckMs);
  };
  for (uint32_t pass = 1;; ++pass) {
    if (owner.load(std::memory_order_relaxed) == 0) {
      uint32_t i = 0, n = 0;
      for (; n < kOpReaderSlots; ++n) {
        i = (t_reader_hint + n) % kOpReaderSlots;
        auto slot = reader_ref(cmb, i);
        uint64_t expected = 0;
        if (slot.load(std::memory_order_relaxed) == 0 &&
            slot.compare_exchange_strong(expected, me, std::memory_order_seq_cst)) {
          t_reader_hint = i;
          break;
        }
      }
      if (n == kOpReaderSlots) {
        start_clock();
        // Protocol (2): every slot taken. Their readers are inside operations
        // that last microseconds, so one frees soon; only after a while is the
        // lock taken instead (its taker frees the slots of dead readers).
        if (tick32() - start >= kOpReaderSlotWaitMs) return 0;
        pause10();
        if (pass % 64 == 0) tv::platform::thread_yield();
        continue;
      }
      // Protocol (1): the slot is published before the owner word is read.
      if (owner.load(std::memory_order_seq_cst) == 0) return uint8_t(i + 1);
      reader_ref(cmb, i).store(0, std::memory_order_release);   // step aside for the holder
    }
    // Wait for the holder without queueing behind it: readers that took the
    // lock themselves would keep every later reader waiting in turn. But the
    // lock passes from one queued taker to the next without a moment free, so
    // a reader that waited kOpReaderQueueAfterMs takes its turn in the queue;
    // and so does one that waited kOpReaderJoinAfterMs with nobody queued: a
    // holder that keeps retaking the lock with only moments free between its
    // holds (the backup's walk) yields to queued takers alone, and on a busy
    // machine readers that only watch for a free moment missed every one for
    // seconds.
    start_clock();
    const uint32_t now = tick32();
    if (now - start >= kOpReaderQueueAfterMs &&
        (now - start >= kOpReaderJoinAfterMs || kdx_op_lock_queued(&cmb->op_lock))) {
      return 0;
    }
    if (now - check >= kOwnerCheckStepMs) {
      check = now;
      check_owner(&cmb->op_lock);
    }
    if (now - start > kOpLockEventAfterMs) {
      tv::platform::sleep_ms(1);
    } else {
      pause10();
      if (pass % 64 == 0) tv::platform::thread_yield();
    }
  }
}

void kdx_op_read_leave(kdxcmb_def* cmb, uint8_t slot) {
  if (slot == 0 || slot > kOpReaderSlots) return;
  reader_ref(cmb, slot - 1u).store(0, std::memory_order_release);
}

bool kdx_op_free_dead_reader(kdxcmb_def* cmb, uint32_t slot) {
  auto ref = reader_ref(cmb, slot);
  uint64_t seen = ref.load(std::memory_order_acquire);
  if (seen == 0 || !tv::common::os_owner_dead(uint32_t(seen >> 32), uint32_t(seen))) return false;
  return ref.compare_exchange_strong(seen, 0, std::memory_order_acq_rel);
}

void kdx_op_wait_readers(kdxcmb_def* cmb) {
  // Protocol (1): the owner word was published by the exchange that took the
  // lock; the fence keeps the slot loads below after it.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  for (uint32_t i = 0; i < kOpReaderSlots; ++i) {
    auto slot = reader_ref(cmb, i);
    if (slot.load(std::memory_order_seq_cst) == 0) continue;
    uint32_t check = tick32();
    for (uint32_t pass = 1; slot.load(std::memory_order_acquire) != 0; ++pass) {
      pause10();
      if (pass % 64 == 0) tv::platform::thread_yield();
      if (tick32() - check >= kOwnerCheckStepMs) {   // protocol (3)
        (void)kdx_op_free_dead_reader(cmb, i);
        check = tick32();
      }
    }
  }
}

void kdx_op_lock_event_name(const char* identity, char* out, size_t out_size) {
  if (out_size == 0) return;
  size_t limit = out_size - 1;
  if (limit > tv::common::kNamedEventNameMax) limit = tv::common::kNamedEventNameMax;
  std::snprintf(out, limit + 1, "fl:%s", identity);
  for (char* p = out; *p; ++p) {
    if (*p == '\\') *p = '_';
    else *p = char(std::tolower(static_cast<unsigned char>(*p)));
  }
}

bool kdx_op_lock_event_open(const char* identity, tv::common::NamedEvent* event) {
  char name[tv::common::kNamedEventNameMax + 1];
  kdx_op_lock_event_name(identity, name, sizeof name);
  bool created = false;
  if (!tv::common::named_event_open(name, tv::common::EventReset::kAuto, event, &created)) return false;
  if (created) (void)tv::common::named_event_set(event);
  return true;
}

}  // namespace tv::kdx
