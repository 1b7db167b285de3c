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

// Takes the lock. Returns 1 when the caller holds it, 0 when it gave up: no
// acquisition by anyone for longer than timeout_ms (0: 0x7FFFF000 ms), noticed at
// one of the 5-second owner checks. A dead owner's lock is taken over.
[[nodiscard]] int owner_lock$acquire(owner_lock* lock, uint32_t timeout_ms);

// Clears the owner ids, then frees the word. REQUIRES: the caller holds the lock.
void owner_lock$release(owner_lock* lock);

// 2 when the recorded owner's process or thread no longer exists, 1 otherwise
// (alive, or cannot be told).
[[nodiscard]] int owner_lock$owner_gone(owner_lock* lock);

}  // namespace tv::runtime
