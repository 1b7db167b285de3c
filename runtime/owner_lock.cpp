// owner_lock: acquire, release, and the dead-owner check.
#include "runtime/owner_lock.h"

#include "platform/clock.h"
#include "platform/fork_generation.h"
#include "platform/process.h"

namespace tv::runtime {

namespace {

constexpr uint32_t kCheckIntervalMs = 5000;
constexpr uint32_t kNoLimitMs = 0x7FFFF000;

}  // namespace

constinit thread_local detail::LockIdentity detail::t_lock_identity{};

// Thread id, pid and process start time are cached per thread and refreshed
// after a fork (the child's thread has new ids).
void detail::refresh_lock_identity() {
  const uint32_t pid = platform::current_pid();
  t_lock_identity.ids = uint64_t(platform::current_tid()) | (uint64_t(pid) << 32);
  t_lock_identity.start = platform::current_process_start_time();
  t_lock_identity.generation = platform::fork_generation();
}

namespace {

uint32_t tick32() { return uint32_t(platform::tick_ms()); }

inline void cpu_pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

bool try_take(owner_lock* lock) { return detail::try_take_word(lock); }

// Judges the owner whose ids are `ids`: 2 dead, 1 alive or unknown.
int judge(uint64_t ids, uint64_t start) {
  uint32_t pid = uint32_t(ids >> 32);
  uint32_t tid = uint32_t(ids);
  if (!platform::process_alive(pid, start)) return 2;
  if (tid == 0) return 1;
  return platform::thread_alive_in(pid, tid) ? 1 : 2;
}

// Reads a consistent owner: ids, start, ids again unchanged. False when the
// owner changed meanwhile (then it was alive to release the lock).
bool read_owner(owner_lock* lock, uint64_t* ids, uint64_t* start) {
  uint64_t a = lock->owner_ids.load(std::memory_order_acquire);
  *start = lock->owner_start.load(std::memory_order_acquire);
  uint64_t b = lock->owner_ids.load(std::memory_order_acquire);
  *ids = a;
  return a == b;
}

// Protocol (3): under the guard, break the lock of a dead owner.
void check_owner(owner_lock* lock) {
  uint64_t ids, start;
  if (!read_owner(lock, &ids, &start)) return;
  if ((ids >> 32) == 0 || uint32_t(ids) == 0) return;
  if (judge(ids, start) != 2) return;
  // Clear the ids only if they are still the dead owner's, then free the word.
  if (lock->owner_ids.compare_exchange_strong(ids, 0, std::memory_order_acq_rel)) {
    lock->word.exchange(0, std::memory_order_release);
  }
}

}  // namespace

void owner_lock_reset(owner_lock* lock, uint32_t timeout_ms) {
  lock->owner_ids.store(0, std::memory_order_relaxed);
  lock->owner_start.store(0, std::memory_order_relaxed);
  lock->timeout_ms.store(timeout_ms, std::memory_order_relaxed);
  lock->acquisitions.store(0, std::memory_order_relaxed);
  lock->guard.store(0, std::memory_order_relaxed);
  lock->word.store(0, std::memory_order_release);
}

int detail::owner_lock_acquire_waiting(owner_lock* lock, uint32_t timeout_ms) {
  const LockIdentity me = lock_identity();
  uint32_t noted = lock->acquisitions.load(std::memory_order_relaxed);
  uint32_t progress = tick32();
  uint32_t checked = progress;
  uint32_t limit = timeout_ms == 0 ? kNoLimitMs : timeout_ms;
  if (!try_take(lock)) {
    for (;;) {
      uint32_t now = tick32();
      uint32_t count = lock->acquisitions.load(std::memory_order_relaxed);
      if (count != noted) {  // someone got the lock: it is alive
        noted = count;
        progress = checked = now;
      }
      if (now - checked >= kCheckIntervalMs) {
        if (now - progress > limit) return 0;
        checked = now;
        uint32_t free_guard = 0;
        if (lock->guard.compare_exchange_strong(free_guard, 1, std::memory_order_acq_rel)) {
          check_owner(lock);
          lock->guard.exchange(0, std::memory_order_release);
        }
      }
      for (int i = 0; i < 10; i++) cpu_pause();
      if (try_take(lock)) break;
    }
  }
  record_owner(lock, me.ids, me.start);
  return 1;
}

int owner_lock$owner_gone(owner_lock* lock) {
  // A new owner publishes its ids just after its compare-and-swap: give it time.
  uint32_t begin = tick32();
  uint64_t ids = 0, start = 0;
  for (;;) {
    if (read_owner(lock, &ids, &start) && (ids >> 32) != 0 && uint32_t(ids) != 0) break;
    if (tick32() - begin >= kCheckIntervalMs) {
      // Ids never appeared: the owner cannot be judged, so it counts as alive.
      // The lock word is left alone (taking it could hand a live owner's lock
      // to a second thread).
      return 1;
    }
    platform::sleep_ms(0);
  }
  return judge(ids, start);
}

}  // namespace tv::runtime
