// Owner locks (OWNERLOCK_DEF, also IPCLOCK_DEF inside IPC blocks) and the small
// MinimalSpinlock: locks in process or shared memory that record their holder so
// that a waiter can take the lock over from a holder that died.
// Callers: pools, the OS-object table, IPC channels, the key/value store, the
// record-file engine. Usable from any thread of any process that maps the lock at
// any address: nothing in a lock is an address.
//
// Lock protocol of OWNERLOCK_DEF (code cites these numbers):
//  (1) The lock is held exactly when the 64-bit owner word (owner tid at byte 0,
//      owner pid at byte 4, i.e. (pid << 32) | tid) is not 0. Acquiring is one
//      compare-exchange 0 -> caller, so the holder is published by the same atomic
//      operation that takes the lock: there is no moment in which the lock is held
//      by nobody known, and so no waiter can ever free a lock whose winner has not
//      yet recorded itself.
//  (2) Taking over from a dead holder is one compare-exchange dead owner -> caller
//      (untimed acquire) or dead owner -> 0 (timed acquire); a holder that is alive
//      is never displaced, and of two waiters that both judge the holder dead only
//      one wins the exchange.
//  (3) The lock word at byte 12 mirrors the state for diagnosis (1 held, 0 free);
//      it is written by the holder only, after winning and before releasing.
//  (4) Counters, ticks and longest times are written by the holder only (plain
//      stores); readers outside the lock see them as hints.
//  (5) Release: statistics, lock word 0, then the owner word 0 with release order,
//      which publishes every store the holder made under the lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "common/atomics.h"
#include "common/run_identity.h"

namespace tv::common {

struct alignas(8) OWNERLOCK_DEF {
  uint32_t owner_tid;      // 0: owner thread id, 0 when free (low half of the owner word)
  uint32_t owner_pid;      // 4: owner process id, 0 when free (high half)
  uint32_t timeout_ms;     // 8: time-out of the timed acquire; 0 means 0x7FFFF000 ms
  int32_t lock;            // 12: 0 free, 1 held (mirror, protocol (3))
  uint32_t count;          // 16: acquisitions and take-overs
  int32_t check_count;     // 20: threads checking the owner now (untimed acquire)
  uint32_t check_start;    // 24: tick at which the running owner check began; 0 none
  uint32_t check_step;     // 28: owner-check step of the untimed acquire, ms (0: every pass)
  int32_t check_flag;      // 32: 0/1, an owner check of the timed acquire is running
  uint32_t longest_wait;   // 36: ms
  uint32_t acquired_tick;  // 40: tick of the last acquisition
  uint32_t longest_hold;   // 44: ms, updated on release
};
using IPCLOCK_DEF = OWNERLOCK_DEF;
static_assert(sizeof(OWNERLOCK_DEF) == 48);
static_assert(offsetof(OWNERLOCK_DEF, owner_tid) == 0 && offsetof(OWNERLOCK_DEF, owner_pid) == 4);
static_assert(offsetof(OWNERLOCK_DEF, timeout_ms) == 8 && offsetof(OWNERLOCK_DEF, lock) == 12);
static_assert(offsetof(OWNERLOCK_DEF, count) == 16 && offsetof(OWNERLOCK_DEF, check_count) == 20);
static_assert(offsetof(OWNERLOCK_DEF, check_start) == 24);
static_assert(offsetof(OWNERLOCK_DEF, check_step) == 28);
static_assert(offsetof(OWNERLOCK_DEF, check_flag) == 32);
static_assert(offsetof(OWNERLOCK_DEF, longest_wait) == 36);
static_assert(offsetof(OWNERLOCK_DEF, acquired_tick) == 40);
static_assert(offsetof(OWNERLOCK_DEF, longest_hold) == 44);

// Time-outs that users preset in their locks.
inline constexpr uint32_t kOwnerLockTableTimeoutMs = 10000;  // OS-object table, process tables
inline constexpr uint32_t kOwnerLockPoolTimeoutMs = 30000;   // pool list, pools, IPC blocks
// How often the timed acquire looks at the owner, ms.
inline constexpr uint32_t kIpcLockCheckIntervalMs = 5000;

namespace detail {

inline std::atomic_ref<uint64_t> owner_ref(const OWNERLOCK_DEF* lock) {
  return std::atomic_ref<uint64_t>(*reinterpret_cast<uint64_t*>(const_cast<OWNERLOCK_DEF*>(lock)));
}

// The holder's bookkeeping after winning (protocol (3), (4)). Waiters read the
// count without the lock to see progress, so it is stored atomically; only the
// holder writes it, so a plain load and store make the increment: the
// acquisition's one locked instruction stays the compare-exchange.
inline void note_acquired(OWNERLOCK_DEF* lock) {
  atomic_write32(&lock->lock, 1);
  std::atomic_ref<uint32_t> count(lock->count);
  count.store(count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  lock->acquired_tick = tick32();
}

// ownerlock_acquire once the first compare-exchange failed.
int ownerlock_acquire_waiting(OWNERLOCK_DEF* lock);

}  // namespace detail

// Untimed acquire: waits until the caller holds the lock, taking it over from a
// dead holder (checked every check_step ms, the step growing after each check).
// Never gives up; returns 1. Inline: a free lock costs one compare-exchange of
// the owner word (protocol (1)), the statistics' plain stores and a coarse
// clock read.
inline int ownerlock_acquire(OWNERLOCK_DEF* lock) {
  uint64_t expected = 0;
  if (detail::owner_ref(lock).compare_exchange_strong(expected, self_owner_word(), std::memory_order_acquire,
                                                      std::memory_order_relaxed)) [[likely]] {
    detail::note_acquired(lock);  // nothing waited, nothing to note
    return 1;
  }
  return detail::ownerlock_acquire_waiting(lock);
}

// Up to 100 attempts; true when the caller now holds the lock, also when the
// calling thread held it already (nothing is counted then; one release frees it).
[[nodiscard]] bool ownerlock_try(OWNERLOCK_DEF* lock);

// THE owner-died path of the untimed acquire: when the recorded holder's process
// or thread has ended, makes the caller the holder in one exchange (protocol (2)).
// True when taken over. Only one thread checks at a time (check_count).
[[nodiscard]] bool ownerlock_take_over(OWNERLOCK_DEF* lock);

// Records the caller's statistics as holder (count + 1, acquisition tick, lock
// word 1). REQUIRES: the caller holds the lock (protocol (1)).
void ownerlock_mark_owner(OWNERLOCK_DEF* lock);

// Releases (protocol (5)): the longest hold, the lock word, then the owner word
// with a release store; no locked instruction. No owner check: a non-holder
// must not call it.
inline void ownerlock_release(OWNERLOCK_DEF* lock) {
  const uint32_t held = tick32() - lock->acquired_tick;
  if (held > lock->longest_hold) lock->longest_hold = held;
  atomic_write32(&lock->lock, 0);
  detail::owner_ref(lock).store(0, std::memory_order_release);  // protocol (5)
}

// True when the calling thread holds the lock.
[[nodiscard]] bool ownerlock_held_by_me(const OWNERLOCK_DEF* lock);

// Timed acquire: 1 when acquired, 0 when no thread acquired the lock for longer
// than timeout_ms (0: 0x7FFFF000 ms), examined every kIpcLockCheckIntervalMs.
// A caller must not touch the guarded data after 0. Not re-entrant: a holder that
// calls it again waits its own time-out and gets 0.
[[nodiscard]] int ipclock_acquire(IPCLOCK_DEF* lock, uint32_t timeout_ms);
[[nodiscard]] int ipclock_acquire_default(IPCLOCK_DEF* lock);

// 2 when the recorded holder is dead, 1 otherwise (also when the lock is free).
[[nodiscard]] int ipclock_check_owner(const IPCLOCK_DEF* lock);

// THE owner-died path of the timed acquire: frees the lock when it is still held
// by `observed_owner` and that owner is dead (protocol (2)). True when freed.
[[nodiscard]] bool ipclock_free_dead_owner(IPCLOCK_DEF* lock, uint64_t observed_owner);

// The 64-bit owner word, read atomically.
[[nodiscard]] uint64_t ownerlock_owner_word(const OWNERLOCK_DEF* lock);

// ---------------------------------------------------------------------------
// MinimalSpinlock: a lock over a 24-byte area in shared memory whose 64-bit word
// holds (owner pid << 32) | owner tid. The area needs only 4-byte alignment (the
// key/value store keeps it at byte 20 of its header).
struct MinimalSpinlockArea {
  uint32_t word_lo;        // 0: lock word, low half (owner tid); 0 free
  uint32_t word_hi;        // 4: lock word, high half (owner pid)
  uint32_t owner_pid;      // 8: owner process id, 0 when free
  uint32_t owner_tid;      // 12: owner thread id, 0 when free
  uint32_t dead_cleared;   // 16: times a dead owner's word was cleared
  uint32_t acquisitions;   // 20: acquisition count
};
static_assert(sizeof(MinimalSpinlockArea) == 24 && alignof(MinimalSpinlockArea) == 4);

class MinimalSpinlock {
 public:
  // Stores the area's address; the lock owns nothing. check_period_ms is how long
  // a waiter waits between owner checks (15000 in the system).
  explicit MinimalSpinlock(void* area, uint32_t check_period_ms = 15000)
      : area_(static_cast<MinimalSpinlockArea*>(area)), check_period_ms_(check_period_ms) {}
  virtual ~MinimalSpinlock() = default;

  // Waits until the caller holds the lock; never gives up. A holder whose process
  // has ended is cleared (minspin_clear_dead_owner) by a waiter.
  void minspin_acquire();
  // When the area's owner tid equals `tid`, frees the lock held by (pid, tid);
  // otherwise does nothing.
  void minspin_release(uint32_t pid, uint32_t tid);
  // Sets the whole area to 0.
  void minspin_reset();
  // THE owner-died path: clears the lock word when it still holds `observed` and
  // that owner's process has ended. True when cleared (dead count + 1).
  [[nodiscard]] bool minspin_clear_dead_owner(uint64_t observed);

 private:
  MinimalSpinlockArea* area_;
  uint32_t check_period_ms_;
};

}  // namespace tv::common
