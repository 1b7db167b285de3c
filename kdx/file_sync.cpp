// The engine's spin locks: cache lock, operation lock with its event, owner test.
#include "kdx/file_sync.h"

#include <atomic>
#include <cctype>
#include <cstdio>

#include "common/atomics.h"
#include "common/run_identity.h"
#include "platform/clock.h"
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

int kdx_spin_owner_dead(const KdxLockRec* rec) { return tv::common::ipclock_check_owner(&rec->lock); }

int kdx_op_lock_timed(KdxLockRec* rec, uint32_t timeout_ms, tv::common::NamedEvent* event) {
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
  uint32_t progress = start, check = start - (kOwnerCheckStepMs - kFirstOwnerCheckMs), event_timer = start;
  const bool sleep_ok = event != nullptr && event->slot != nullptr;
  for (;;) {
    expected = 0;
    if (owner.load(std::memory_order_relaxed) == 0 &&
        owner.compare_exchange_strong(expected, me, std::memory_order_acquire)) {
      break;
    }
    uint32_t now = tick32();
    uint32_t now_count = word_ref(&rec->lock.count).load(std::memory_order_relaxed);
    if (now_count != count) {  // the lock is moving: not stuck, not dead
      count = now_count;
      progress = check = now;
    }
    if (now - check >= kOwnerCheckStepMs) {
      if (now - progress > timeout_ms) return 0;
      check = now;
      check_owner(rec);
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
      if (!got && tv::common::named_event_wait(event, kOpLockEventWaitMs) == 0) {
        word_ref(&rec->timed_out_waits).fetch_add(1);
      }
      word_ref(&rec->waiters).fetch_sub(1);
      if (got) break;
      event_timer = tick32();
    } else {
      pause10();
      if (!sleep_ok && (now - start) > kOpLockEventAfterMs) tv::platform::thread_yield();
    }
  }
  tv::common::ownerlock_mark_owner(&rec->lock);
  note_wait(rec, start);
  return 1;
}

int kdx_op_lock_try(KdxLockRec* rec, uint32_t wait_ms) {
  const uint64_t me = tv::common::self_owner_word();
  auto owner = owner_ref(rec);
  const uint32_t start = tick32();
  for (uint32_t pass = 1;; ++pass) {
    uint64_t expected = 0;
    if (owner.load(std::memory_order_relaxed) == 0 &&
        owner.compare_exchange_strong(expected, me, std::memory_order_acquire)) {
      tv::common::ownerlock_mark_owner(&rec->lock);
      note_wait(rec, start);
      return 1;
    }
    if (tick32() - start >= wait_ms) {
      check_owner(rec);  // a holder that died would otherwise keep every try failing
      return 0;
    }
    pause10();
    if (pass % 64 == 0) tv::platform::thread_yield();
  }
}

uint32_t kdx_op_lock_rec(KdxLockRec* rec, tv::common::NamedEvent* event) {
  if (rec == nullptr) return 1;
  const uint32_t start = tick32();
  for (;;) {
    if (kdx_op_lock_timed(rec, 0, event) == 1) return 1;
    if (tick32() - start >= kOpLockRetryLimitMs) return 180;  // "Failure to acquire spinlock"
  }
}

void kdx_op_unlock_rec(KdxLockRec* rec, tv::common::NamedEvent* event) {
  if (rec == nullptr) return;
  tv::common::ownerlock_release(&rec->lock);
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
// processes that keep to their own lines leave each other's caches alone.
thread_local uint32_t t_reader_hint = 0;
}  // namespace

uint8_t kdx_op_read_enter(kdxcmb_def* cmb) {
  auto owner = owner_ref(&cmb->op_lock);
  const uint64_t me = tv::common::self_owner_word();
  const uint32_t start = tick32();
  uint32_t check = start - (kOwnerCheckStepMs - kFirstOwnerCheckMs);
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
    // lock themselves would keep every later reader waiting in turn.
    const uint32_t now = tick32();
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
