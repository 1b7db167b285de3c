// owner_lock: the busy-waiting lock of the memory pools. One 32-bit lock word plus
// the owner's process, thread and process start time, so a waiter can tell a busy
// owner from a dead one and take over the lock of a dead owner -- never of a live
// one. Callers: the pools (every PCB begins with one), row arrays, anything that
// locks a pool around several allocations. Thread- and process-safe: the record
// may live in memory shared between processes (all fields are lock-free atomics).
//
// Protocol (cited as "protocol (N)"):
//  (1) The lock word changes only by compare-and-swap 0 -> 1 (acquire), by a
//      release store of 0 from the holder (release) and by exchange to 0
//      (breaking a dead owner's lock, under the guard).
//  (2) The holder publishes owner_start, then owner_ids (thread in the low half,
//      process in the high half, one 64-bit store), then counts an acquisition.
//      Release clears owner_ids with one 64-bit store before the word goes to 0.
//  (3) A waiter breaks the lock only while it holds the owner-check guard, and
//      only when owner_gone answers 2 for an owner it read twice unchanged: the
//      owner's process is not alive (pid + start time) or the thread no longer
//      exists. An owner whose ids never appear is presumed alive.
//  (4) Not re-entrant: asking again for a held lock waits out the timeout.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/fork_generation.h"

namespace tv::runtime {

struct owner_lock {
  std::atomic<uint64_t> owner_ids;     // low 32: owner thread id, high 32: owner pid; 0 when free
  std::atomic<uint32_t> timeout_ms;    // 0 = no limit (0x7FFFF000 ms); pools use 10,000
  std::atomic<uint32_t> word;          // 0 free, 1 held
  std::atomic<uint32_t> acquisitions;  // +1 at every acquisition (waiters watch it for progress)
  std::atomic<uint32_t> guard;         // 0/1: one waiter at a time examines the owner
  std::atomic<uint64_t> owner_start;   // owner process start time (clock ticks since boot)
};
static_assert(sizeof(owner_lock) == 32);
static_assert(offsetof(owner_lock, timeout_ms) == 8 && offsetof(owner_lock, word) == 12);
static_assert(offsetof(owner_lock, acquisitions) == 16 && offsetof(owner_lock, guard) == 20);
static_assert(offsetof(owner_lock, owner_start) == 24);
static_assert(std::atomic<uint64_t>::is_always_lock_free && std::atomic<uint32_t>::is_always_lock_free);

// Lock-free state of a fresh lock: all zero but the timeout.
void owner_lock_reset(owner_lock* lock, uint32_t timeout_ms);

namespace detail {

// The calling thread's ids as protocol (2) publishes them, cached per thread and
// refreshed after a fork. Trivial (zero-filled as a thread_local), so the
// thread-local is reached directly, with no initialisation wrapper.
struct LockIdentity {
  uint64_t ids;         // thread | pid << 32; 0 until first asked
  uint64_t start;       // process start time
  uint32_t generation;  // platform::fork_generation() when asked
};
extern thread_local constinit LockIdentity t_lock_identity;  // constinit: reached with no init wrapper
void refresh_lock_identity();
// Makes the cached ids current; before the compare-and-swap, so a new holder's
// ids are ready to publish at once.
inline void ensure_lock_identity() {
  if (t_lock_identity.ids == 0 || t_lock_identity.generation != platform::fork_generation()) [[unlikely]] {
    refresh_lock_identity();
  }
}
inline LockIdentity lock_identity() {
  ensure_lock_identity();
  return t_lock_identity;  // a copy: the callers hold no reference into thread-local storage
}

// Protocol (1): the sequentially consistent compare-and-swap is the full fence
// an acquisition needs (one locked instruction on x86, no separate fence).
inline bool try_take_word(owner_lock* lock) {
  uint32_t expected = 0;
  return lock->word.compare_exchange_strong(expected, 1, std::memory_order_seq_cst, std::memory_order_relaxed);
}

// Protocol (2): publish the new owner. Only the holder writes these, so the
// count is a plain load and store.
inline void record_owner(owner_lock* lock, uint64_t ids, uint64_t start) {
  lock->owner_start.store(start, std::memory_order_relaxed);
  lock->owner_ids.store(ids, std::memory_order_release);
  lock->acquisitions.store(lock->acquisitions.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

// owner_lock$acquire once the first attempt failed: waiting, owner checks.
[[nodiscard]] int owner_lock_acquire_waiting(owner_lock* lock, uint32_t timeout_ms);

}  // namespace detail

// Takes the lock. Returns 1 when the caller holds it, 0 when it gave up: no
// acquisition by anyone for longer than timeout_ms (0: 0x7FFFF000 ms), noticed at
// one of the 5-second owner checks. A dead owner's lock is taken over. Inline:
// a free lock costs one compare-and-swap and three plain stores.
[[nodiscard]] inline int owner_lock$acquire(owner_lock* lock, uint32_t timeout_ms) {
  detail::ensure_lock_identity();
  if (detail::try_take_word(lock)) [[likely]] {
    // The thread-local fields are read in place, with no copy of the record.
    detail::record_owner(lock, detail::t_lock_identity.ids, detail::t_lock_identity.start);
    return 1;
  }
  return detail::owner_lock_acquire_waiting(lock, timeout_ms);
}

// Clears the owner ids, then frees the word with a release store (protocol (1):
// no locked instruction). REQUIRES: the caller holds the lock.
inline void owner_lock$release(owner_lock* lock) {
  lock->owner_ids.store(0, std::memory_order_release);
  lock->word.store(0, std::memory_order_release);
}

// 2 when the recorded owner's process or thread no longer exists, 1 otherwise
// (alive, or cannot be told).
[[nodiscard]] int owner_lock$owner_gone(owner_lock* lock);

}  // namespace tv::runtime
