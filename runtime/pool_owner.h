// Owner threads of the numbered pools: a pool used by one thread only is worked
// on by that thread without the pool's owner lock; the first other thread that
// needs the pool takes it over through a hand-over, after which the pool may be
// shared again under its lock. Callers: runtime/pool.cpp (the get/free paths and
// every _locked operation) and runtime/statistics.cpp. The pools live in process
// memory only (the PCB table is a static array): no other process ever sees them.
//
// Owner protocol (cited as "owner protocol (N)"):
//  (1) A pool's mode is kUnclaimed, kShared or the address of its owner's
//      OwnerSlot. Only a thread holding the pool's lock (or the PCB-table lock
//      during a reset) changes it. Each thread has at most one slot; a slot
//      outlives its thread and is given to a later thread, which then owns the
//      pools the slot owned (the first thread is gone, so no section of it runs).
//  (2) The owner enters a lock-free section by setting the pool's bit in its
//      slot's sections word (no locked instruction: only the slot's thread
//      writes it; every store of it is a release),
//      then, after a compiler-only fence, reading the mode again; when the mode
//      is no longer its slot it clears the bit and takes the lock instead. It
//      leaves by clearing the bit with a release store.
//  (3) A taker, holding the pool's lock, stores the new mode (its own slot while
//      kOwnerChanges hand-overs are not used up, else kShared), runs the
//      process-wide memory barrier, then waits until the old owner's bit is clear
//      (acquire). The barrier makes (2) sound without a processor fence on the
//      owner's side: an owner whose bit store preceded the barrier is seen in its
//      section and waited for; one whose store came after it reads the new mode
//      and leaves. After the wait the old owner's writes are visible to the taker
//      and the old owner touches the pool only under its lock.
//  (4) A thread claims an unclaimed pool under its lock, only when the barrier of
//      (3) is available; otherwise pools stay unclaimed and every get and free
//      takes the lock, as before.
//  (5) In a child after fork only the forking thread lives: pools owned by other
//      threads' slots become unclaimed and those slots free (their bits are
//      meaningless there), in the fork handler, before the child runs on.
#pragma once

#include <atomic>
#include <cstdint>

namespace tv::runtime {

// One per thread that owns or owned a pool (owner protocol (1)).
struct alignas(64) OwnerSlot {
  std::atomic<uint32_t> sections;  // bit n-1: the thread is inside a lock-free section of pool n
  bool in_use;                     // given to a live thread (under the slot list's guard)
  OwnerSlot* next;                 // every slot ever made, newest first (never freed)
};

namespace pool_owner {

inline constexpr uintptr_t kUnclaimed = 1;  // every get and free takes the lock; the next one may claim
inline constexpr uintptr_t kShared = 2;     // every get and free takes the lock, for good (until a reset)
inline constexpr uint32_t kOwnerChanges = 2;  // hand-overs that pass ownership before a pool is shared

// The mode of each pool (owner protocol (1)), one cache line each.
struct alignas(64) PoolMode {
  std::atomic<uintptr_t> mode{kUnclaimed};
  uint32_t handovers = 0;  // hand-overs since the last reset (under the pool's lock)
};
extern PoolMode g_modes[20];

// The calling thread's slot; null until it first claims or takes a pool.
extern constinit thread_local OwnerSlot* t_slot;

// Owner protocol (2): true when the calling thread owns pool n (1..20) and is
// now inside a lock-free section of it, which it must end with leave(n).
[[nodiscard]] inline bool enter(int n) {
  OwnerSlot* me = t_slot;
  std::atomic<uintptr_t>& mode = g_modes[n - 1].mode;
  if (mode.load(std::memory_order_relaxed) != reinterpret_cast<uintptr_t>(me)) return false;
  const uint32_t bit = 1u << (n - 1);
  // Release, as every store of the word: whatever value of it a taker reads, the
  // owner's earlier writes are visible with it.
  me->sections.store(me->sections.load(std::memory_order_relaxed) | bit, std::memory_order_release);
  // The bit store stays before the mode load below in the code; the processor's
  // store-load order is the taker's barrier's business (owner protocol (3)).
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (mode.load(std::memory_order_acquire) != reinterpret_cast<uintptr_t>(me)) [[unlikely]] {
    me->sections.store(me->sections.load(std::memory_order_relaxed) & ~bit, std::memory_order_release);
    return false;
  }
  return true;
}

// Ends the section enter(n) began (release: the taker sees every write in it).
inline void leave(int n) {
  OwnerSlot* me = t_slot;
  me->sections.store(me->sections.load(std::memory_order_relaxed) & ~(1u << (n - 1)), std::memory_order_release);
}

}  // namespace pool_owner

// Makes the calling thread the only one working on pool n (1..20, not 16): claims
// an unclaimed pool, takes an owned one over (owner protocol (3), waiting for
// the owner to leave a lock-free section) or does nothing for a shared pool or
// one the caller owns. REQUIRES: the caller holds pool n's lock (or the PCB-table
// lock, during a reset). Every _locked operation calls it before touching pool
// data, so callers that take a pool's lock themselves stay safe.
void pool_take_over_locked(int n);

// Pool n forgets its owner and hand-overs (after pool_take_over_locked, during a
// reset): the next user claims it afresh.
void pool_owner_reset_locked(int n);

// The mode of pool n, for tests: 0 unclaimed, 1 shared, 2 owned by the calling
// thread, 3 owned by another thread.
[[nodiscard]] int pool_owner_state(int n);

}  // namespace tv::runtime
