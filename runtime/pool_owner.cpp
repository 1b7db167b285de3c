// Owner threads of the numbered pools: slots, claims, hand-overs (owner
// protocol (1)-(5) in pool_owner.h) and the child's clean-up after fork.
#include "runtime/pool_owner.h"

#include <new>

#include "platform/fork_generation.h"
#include "platform/thread.h"
#include "runtime/sys_fail.h"

namespace tv::runtime {

pool_owner::PoolMode pool_owner::g_modes[20];
constinit thread_local OwnerSlot* pool_owner::t_slot = nullptr;

namespace {

using pool_owner::g_modes;
using pool_owner::kShared;
using pool_owner::kUnclaimed;
using pool_owner::t_slot;

// Every slot ever made (never freed: a pool's mode may name one), guarded by a
// spin flag rather than a mutex so the child of a fork can simply reset it.
std::atomic<bool> g_slots_busy{false};
OwnerSlot* g_all_slots = nullptr;

void lock_slots() {
  while (g_slots_busy.exchange(true, std::memory_order_acquire)) platform::thread_yield();
}
void unlock_slots() { g_slots_busy.store(false, std::memory_order_release); }

constinit thread_local bool t_exiting = false;

// Gives the thread's slot back when the thread ends (owner protocol (1)). Made
// only in threads that take a slot, so the hot paths' thread_local stays trivial.
struct SlotReturn {
  ~SlotReturn() {
    t_exiting = true;
    OwnerSlot* mine = t_slot;
    if (!mine) return;
    t_slot = nullptr;
    lock_slots();
    mine->in_use = false;  // pools it owns pass to the slot's next thread
    unlock_slots();
  }
};
thread_local SlotReturn t_slot_return;

// The calling thread's slot, taking a free one or making one; null in a thread
// that is ending (its pools are then shared rather than owned).
OwnerSlot* my_slot() {
  if (t_slot) return t_slot;
  if (t_exiting) return nullptr;
  (void)&t_slot_return;  // registers the return at thread end
  lock_slots();
  OwnerSlot* s = g_all_slots;
  while (s && s->in_use) s = s->next;
  if (!s) {
    s = new OwnerSlot{};
    s->next = g_all_slots;
    g_all_slots = s;
  }
  s->in_use = true;
  s->sections.store(0, std::memory_order_relaxed);
  unlock_slots();
  t_slot = s;
  return s;
}

inline void cpu_pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Owner protocol (5), in the child on the forking thread.
void forget_other_threads_after_fork() {
  g_slots_busy.store(false, std::memory_order_relaxed);
  OwnerSlot* mine = t_slot;
  for (OwnerSlot* s = g_all_slots; s; s = s->next) {
    if (s == mine) continue;
    s->in_use = false;
    s->sections.store(0, std::memory_order_relaxed);
  }
  for (auto& pm : g_modes) {
    uintptr_t mode = pm.mode.load(std::memory_order_relaxed);
    if (mode != kUnclaimed && mode != kShared && mode != reinterpret_cast<uintptr_t>(mine)) {
      pm.mode.store(kUnclaimed, std::memory_order_relaxed);
    }
  }
}

[[maybe_unused]] const bool g_fork_handler = platform::on_fork_in_child(forget_other_threads_after_fork);

}  // namespace

void pool_take_over_locked(int n) {
  if (n < 1 || n > 20 || n == 16) return;  // pool 16 passes blocks to the C heap: no pool data
  pool_owner::PoolMode& pm = g_modes[n - 1];
  const uintptr_t mode = pm.mode.load(std::memory_order_relaxed);
  if (mode == kShared || mode == reinterpret_cast<uintptr_t>(t_slot)) return;
  if (mode == kUnclaimed) {
    // Owner protocol (4): claim only when a later hand-over can be made safely.
    if (!platform::process_memory_barrier_ready()) return;
    if (OwnerSlot* mine = my_slot()) pm.mode.store(reinterpret_cast<uintptr_t>(mine), std::memory_order_release);
    return;
  }
  // Owner protocol (3): another thread's slot owns the pool.
  auto* owner = reinterpret_cast<OwnerSlot*>(mode);
  OwnerSlot* mine = pm.handovers < pool_owner::kOwnerChanges ? my_slot() : nullptr;
  pm.handovers++;
  pm.mode.store(mine ? reinterpret_cast<uintptr_t>(mine) : kShared, std::memory_order_seq_cst);
  if (owner == mine) return;  // the slot of an ended thread came to this one: no section runs
  if (!platform::process_memory_barrier()) {
    fail_with_message("pool: the process-wide memory barrier failed during a hand-over\n");
  }
  const uint32_t bit = 1u << (n - 1);
  for (uint32_t spins = 1; owner->sections.load(std::memory_order_acquire) & bit; spins++) {
    // The owner is inside a short section (a get or a free): wait it out, and
    // give up the processor now and then in case it lost its own.
    if (spins % 256 == 0) {
      platform::thread_yield();
    } else {
      cpu_pause();
    }
  }
}

void pool_owner_reset_locked(int n) {
  if (n < 1 || n > 20) return;
  g_modes[n - 1].mode.store(kUnclaimed, std::memory_order_release);
  g_modes[n - 1].handovers = 0;
}

int pool_owner_state(int n) {
  if (n < 1 || n > 20) return 0;
  const uintptr_t mode = g_modes[n - 1].mode.load(std::memory_order_acquire);
  if (mode == kUnclaimed) return 0;
  if (mode == kShared) return 1;
  return mode == reinterpret_cast<uintptr_t>(t_slot) ? 2 : 3;
}

}  // namespace tv::runtime
