// The embedded spin lock: tries, the escalating wait, take-over and release.
#include "common/rcspinlock.h"

#include <atomic>
#include <cstring>

#include "common/atomics.h"
#include "common/rc_error.h"
#include "common/run_identity.h"
#include "platform/clock.h"
#include "platform/thread.h"

namespace tv::common {
namespace {

std::atomic_ref<uint64_t> owner_ref(const RCSPINLOCK_DEF* lock) {
  return std::atomic_ref<uint64_t>(const_cast<RCSPINLOCK_DEF*>(lock)->owner_word);
}

void require_magic(const RCSPINLOCK_DEF* lock) {
  if (atomic_read32(&lock->magic) != kRcSpinMagic) throw RcError(kRcErrNotInited);
}

// The holder's mirror after winning (protocol (3)). The mirror ids must be 0:
// the previous holder cleared them, or a take-over did.
void note_won(RCSPINLOCK_DEF* lock, uint64_t me, int line, const char* module) {
  lock->nesting = 1;
  lock->line = line;
  lock->acquired_tick = tick32();
  lock->module = reinterpret_cast<uint64_t>(module);
  const char* corrupt = nullptr;
  if (atomic_read32(&lock->owner_pid) != 0) {
    corrupt = kRcErrPidNotZero;
  } else if (atomic_read32(&lock->owner_tid) != 0) {
    corrupt = kRcErrTidNotZero;
  }
  if (corrupt) {
    // Never raise while holding a shared lock: give it back untouched first.
    lock->nesting = 0;
    owner_ref(lock).store(0, std::memory_order_release);
    throw RcError(corrupt);
  }
  atomic_write32(&lock->owner_pid, uint32_t(me >> 32));
  atomic_write32(&lock->owner_tid, uint32_t(me));
  atomic_write32(&lock->counter, 1);
}

void wait_pass(uint32_t pass) {
  if (pass == 1) {
    tv::platform::thread_yield();
  } else if (pass < 10) {
    tv::platform::sleep_ms(0);
  } else {
    tv::platform::sleep_ms(10);
  }
}

}  // namespace

void rcspin_init(RCSPINLOCK_DEF* lock) { rcspin_init_with(lock, kRcSpinStepMs, kRcSpinTimeoutMs); }

void rcspin_init_with(RCSPINLOCK_DEF* lock, uint32_t step_ms, uint32_t timeout_ms) {
  std::memset(static_cast<void*>(lock), 0, sizeof *lock);
  lock->check_step_ms = step_ms == 0 ? kRcSpinStepMs : step_ms;
  lock->timeout_ms = timeout_ms;
  atomic_write32(&lock->magic, kRcSpinMagic);
}

bool rcspin_init_once(RCSPINLOCK_DEF* lock, uint32_t step_ms, uint32_t timeout_ms) {
  if (atomic_read32(&lock->magic) != kRcSpinMagic) rcspin_init_with(lock, step_ms, timeout_ms);
  return true;
}

void rcspin_term(RCSPINLOCK_DEF* lock) {
  if (atomic_read32(&lock->magic) == kRcSpinMagic) rcspin_term_always(lock);
}
void rcspin_term_always(RCSPINLOCK_DEF* lock) {
  std::memset(static_cast<void*>(lock), 0, sizeof *lock);
}
void rcspin_term_magic(RCSPINLOCK_DEF* lock) { atomic_write32(&lock->magic, 0u); }

bool rcspin_held_by_me(const RCSPINLOCK_DEF* lock) {
  return owner_ref(lock).load(std::memory_order_acquire) == self_owner_word();
}

bool rcspin_try(RCSPINLOCK_DEF* lock, int line, const char* module) {
  require_magic(lock);
  const uint64_t me = self_owner_word();
  auto owner = owner_ref(lock);
  Backoff backoff;
  for (int attempt = 0; attempt < 100; ++attempt) {
    uint64_t seen = owner.load(std::memory_order_relaxed);
    if (seen == 0 &&
        owner.compare_exchange_strong(seen, me, std::memory_order_acquire, std::memory_order_relaxed)) {
      if (attempt > 0) lock->contended++;
      note_won(lock, me, line, module);
      return true;
    }
    if (seen == me) {  // the holder again: one level deeper
      lock->nesting++;
      lock->nested++;
      return true;
    }
    backoff.pause();
  }
  return false;
}

int rcspin_acquire(RCSPINLOCK_DEF* lock, int line, const char* module) {
  require_magic(lock);
  if (rcspin_try(lock, line, module)) return 1;
  uint32_t mark = tick32();
  uint32_t threshold = lock->check_step_ms;
  for (uint32_t pass = 1;; ++pass) {
    wait_pass(pass);
    if (rcspin_try(lock, line, module)) return 1;
    uint32_t elapsed = tick32() - mark;
    if (elapsed >= threshold) {
      mark = tick32();
      threshold += lock->check_step_ms;
      if (rcspin_take_over(lock, line, module)) return 1;
    }
    if (lock->timeout_ms != 0 && elapsed > lock->timeout_ms) throw RcError(kRcErrWaitedTooLong);
    if (rcspin_try(lock, line, module)) return 1;
  }
}

bool rcspin_take_over(RCSPINLOCK_DEF* lock, int line, const char* module) {
  int32_t checkers = atomic_inc32(&lock->check_count);
  if (checkers == 0) return false;
  if (checkers > 1) {
    atomic_dec32(&lock->check_count);
    uint32_t began = atomic_read32(&lock->check_start);
    if (began != 0 && tick32() - began > lock->check_step_ms) {
      if (atomic_dec32(&lock->check_count) < 0) atomic_inc32(&lock->check_count);
    }
    atomic_inc32(&lock->skipped_checks);
    return false;
  }
  atomic_write32(&lock->check_start, tick32() | 1u);
  bool taken = false;
  uint64_t seen = owner_ref(lock).load(std::memory_order_acquire);
  if (seen != 0 && os_owner_dead(uint32_t(seen >> 32), uint32_t(seen))) {
    const uint64_t me = self_owner_word();
    if (owner_ref(lock).compare_exchange_strong(seen, me, std::memory_order_acquire)) {
      lock->takeovers++;
      // The dead holder's mirror goes; the counter stays 1, now the caller's.
      atomic_write32(&lock->owner_pid, 0u);
      atomic_write32(&lock->owner_tid, 0u);
      atomic_write32(&lock->check_start, 0u);
      atomic_dec32(&lock->check_count);
      note_won(lock, me, line, module);
      return true;
    }
  }
  atomic_write32(&lock->check_start, 0u);
  atomic_dec32(&lock->check_count);
  return taken;
}

void rcspin_release(RCSPINLOCK_DEF* lock) {
  if (!rcspin_held_by_me(lock)) throw RcError(kRcErrNotOwner);
  if (lock->nesting-- > 1) return;
  lock->nesting = 0;
  lock->acquired_tick = 0;
  atomic_write32(&lock->owner_pid, 0u);
  atomic_write32(&lock->owner_tid, 0u);
  atomic_write32(&lock->counter, 0);
  owner_ref(lock).store(0, std::memory_order_release);  // protocol (4)
}

uint32_t rcspin_takeovers(const RCSPINLOCK_DEF* lock) { return atomic_read32(&lock->takeovers); }
uint32_t rcspin_skipped_checks(const RCSPINLOCK_DEF* lock) {
  return atomic_read32(&lock->skipped_checks);
}
uint32_t rcspin_contended(const RCSPINLOCK_DEF* lock) { return atomic_read32(&lock->contended); }
uint32_t rcspin_nested(const RCSPINLOCK_DEF* lock) { return atomic_read32(&lock->nested); }

}  // namespace tv::common
