// Owner locks and MinimalSpinlock: acquisition, take-over from dead holders, release.
#include "common/owner_lock.h"

#include <atomic>
#include <cstring>

#include "common/atomics.h"
#include "common/run_identity.h"
#include "platform/clock.h"
#include "platform/thread.h"

namespace tv::common {
namespace {

using detail::note_acquired;
using detail::owner_ref;

void note_wait(OWNERLOCK_DEF* lock, uint32_t since) {
  uint32_t waited = tick32() - since;
  if (waited > lock->longest_wait) lock->longest_wait = waited;
}

// Splits an owner word into (pid, tid) and asks whether that holder is gone.
bool owner_word_dead(uint64_t word) {
  return word != 0 && os_owner_dead(uint32_t(word >> 32), uint32_t(word));
}

}  // namespace

uint64_t ownerlock_owner_word(const OWNERLOCK_DEF* lock) {
  return owner_ref(lock).load(std::memory_order_acquire);
}

bool ownerlock_held_by_me(const OWNERLOCK_DEF* lock) {
  return ownerlock_owner_word(lock) == self_owner_word();
}

bool ownerlock_try(OWNERLOCK_DEF* lock) {
  const uint64_t me = self_owner_word();
  auto owner = owner_ref(lock);
  Backoff backoff;
  for (int attempt = 0; attempt < 100; ++attempt) {
    uint64_t seen = owner.load(std::memory_order_relaxed);
    if (seen == 0) {
      if (owner.compare_exchange_strong(seen, me, std::memory_order_acquire,
                                        std::memory_order_relaxed)) {
        note_acquired(lock);  // protocol (1): the owner is already published
        return true;
      }
    }
    if (seen == me) return true;  // already ours: nothing counted
    // Between attempts: back off on the processor; give up the slice now and
    // then, so a holder that lost its processor gets it back.
    backoff.pause();
    if (attempt % 16 == 15) tv::platform::thread_yield();
  }
  return false;
}

void ownerlock_mark_owner(OWNERLOCK_DEF* lock) { note_acquired(lock); }

int detail::ownerlock_acquire_waiting(OWNERLOCK_DEF* lock) {
  uint32_t start = tick32();
  uint32_t last_sleep = start;
  uint32_t threshold = lock->check_step;
  if (ownerlock_try(lock)) {
    note_wait(lock, start);
    return 1;
  }
  for (;;) {
    if (tick32() - last_sleep < 10) {
      tv::platform::sleep_ms(0);
    } else {
      tv::platform::sleep_ms(10);
      last_sleep = tick32();
    }
    uint32_t now = tick32();
    if (now - start >= threshold) {
      start = now;
      threshold += lock->check_step;
      if (ownerlock_take_over(lock)) {
        note_wait(lock, now);
        return 1;
      }
    }
    if (ownerlock_try(lock)) {
      note_wait(lock, start);
      return 1;
    }
  }
}

bool ownerlock_take_over(OWNERLOCK_DEF* lock) {
  int32_t checkers = atomic_inc32(&lock->check_count);
  if (checkers == 0) return false;  // it was -1: a vanished checker was discounted
  if (checkers > 1) {
    atomic_dec32(&lock->check_count);
    // A check that runs for more than 5000 ms belongs to a checker that vanished:
    // take its count away, never below 0.
    uint32_t began = atomic_read32(&lock->check_start);
    if (began != 0 && tick32() - began > 5000) {
      if (atomic_dec32(&lock->check_count) < 0) atomic_inc32(&lock->check_count);
    }
    return false;
  }
  atomic_write32(&lock->check_start, tick32() | 1u);
  bool taken = false;
  uint64_t seen = ownerlock_owner_word(lock);
  if (owner_word_dead(seen)) {
    // Protocol (2): only the exchange from exactly the dead owner succeeds.
    if (owner_ref(lock).compare_exchange_strong(seen, self_owner_word(),
                                                std::memory_order_acquire)) {
      note_acquired(lock);
      taken = true;
    }
  }
  atomic_write32(&lock->check_start, 0u);
  atomic_dec32(&lock->check_count);
  return taken;
}

int ipclock_check_owner(const IPCLOCK_DEF* lock) {
  return owner_word_dead(ownerlock_owner_word(lock)) ? 2 : 1;
}

bool ipclock_free_dead_owner(IPCLOCK_DEF* lock, uint64_t observed_owner) {
  if (!owner_word_dead(observed_owner)) return false;
  uint64_t expected = observed_owner;
  if (!owner_ref(lock).compare_exchange_strong(expected, 0, std::memory_order_acq_rel)) {
    return false;  // someone else freed or took it meanwhile
  }
  atomic_write32(&lock->lock, 0);
  return true;
}

int ipclock_acquire_default(IPCLOCK_DEF* lock) { return ipclock_acquire(lock, lock->timeout_ms); }

int ipclock_acquire(IPCLOCK_DEF* lock, uint32_t timeout_ms) {
  if (timeout_ms == 0) timeout_ms = 0x7FFFF000u;
  const uint64_t me = self_owner_word();
  auto owner = owner_ref(lock);
  uint64_t expected = 0;
  if (owner.compare_exchange_strong(expected, me, std::memory_order_acquire,
                                    std::memory_order_relaxed)) {
    note_acquired(lock);
    return 1;
  }
  uint32_t count = std::atomic_ref<uint32_t>(lock->count).load(std::memory_order_relaxed);
  const uint32_t start = tick32();
  uint32_t progress = start;    // last time another thread was seen to acquire
  uint32_t last_check = start;  // last owner check
  Backoff backoff;
  for (uint32_t pass = 1;; ++pass) {
    expected = 0;
    if (owner.load(std::memory_order_relaxed) == 0 &&
        owner.compare_exchange_strong(expected, me, std::memory_order_acquire,
                                      std::memory_order_relaxed)) {
      break;
    }
    uint32_t now_count = std::atomic_ref<uint32_t>(lock->count).load(std::memory_order_relaxed);
    uint32_t now = tick32();
    if (now_count != count) {
      count = now_count;
      progress = last_check = now;
    }
    if (now - last_check >= kIpcLockCheckIntervalMs) {
      if (now - progress > timeout_ms) return 0;
      last_check = now;
      if (atomic_cas32(&lock->check_flag, 0, 1)) {
        (void)ipclock_free_dead_owner(lock, owner.load(std::memory_order_acquire));
        atomic_exchange32(&lock->check_flag, 0);
      }
    }
    backoff.pause();
    // A holder preempted for long should not cost a processor: yield now and then.
    if (pass % 64 == 0) tv::platform::thread_yield();
  }
  note_acquired(lock);
  note_wait(lock, start);
  return 1;
}

// ---------------------------------------------------------------------------
// MinimalSpinlock

bool MinimalSpinlock::minspin_clear_dead_owner(uint64_t observed) {
  if (observed == 0 || os_process_alive(uint32_t(observed >> 32))) return false;
  uint64_t expected = observed;
  if (!cas64_any_alignment(area_, &expected, 0)) return false;
  atomic_inc32(&area_->dead_cleared);
  return true;
}

void MinimalSpinlock::minspin_acquire() {
  const uint64_t me = self_owner_word();
  uint64_t expected = 0;
  if (!cas64_any_alignment(area_, &expected, me)) {
    uint64_t last_check = tv::platform::tick_ms();
    Backoff backoff;
    for (uint64_t n = 1;; ++n) {
      if (n % 200000 == 0) {
        tv::platform::sleep_ms(0);
        uint64_t now = tv::platform::tick_ms();
        if (now - last_check > check_period_ms_) {
          (void)minspin_clear_dead_owner(load64_any_alignment(area_));
          last_check = now;
        }
      } else if (n % 64 == 0) {
        tv::platform::thread_yield();
      } else {
        backoff.pause();
      }
      expected = 0;
      if (load64_any_alignment(area_) == 0 && cas64_any_alignment(area_, &expected, me)) break;
    }
  }
  atomic_write32(&area_->owner_pid, uint32_t(me >> 32));
  atomic_write32(&area_->owner_tid, uint32_t(me));
  atomic_inc32(&area_->acquisitions);
}

void MinimalSpinlock::minspin_release(uint32_t pid, uint32_t tid) {
  if (atomic_read32(&area_->owner_tid) != tid) return;
  atomic_write32(&area_->owner_pid, 0u);
  atomic_write32(&area_->owner_tid, 0u);
  uint64_t expected = (uint64_t(pid) << 32) | tid;
  (void)cas64_any_alignment(area_, &expected, 0);
}

void MinimalSpinlock::minspin_reset() { std::memset(static_cast<void*>(area_), 0, sizeof *area_); }

}  // namespace tv::common
