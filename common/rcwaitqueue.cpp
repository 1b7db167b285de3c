// Wait queues: creation and attachment, puts that signal, gets that poll then block.
#include "common/rcwaitqueue.h"

#include <atomic>
#include <cstring>

#include "common/atomics.h"
#include "common/rc_error.h"
#include "platform/clock.h"
#include "platform/thread.h"

namespace tv::common {
namespace {

std::atomic<uint32_t> g_passes_before_sleep{5'000'000};

std::atomic_ref<int32_t> sleepers_ref(RCWAITQUE_DEF* wq) { return std::atomic_ref<int32_t>(wq->sleepers); }

void lock(RCWAITQUE_DEF* wq) { rcspin_acquire(&wq->q.lock, __LINE__, kRcWaitQueModule); }
void unlock(RCWAITQUE_DEF* wq) { rcspin_release(&wq->q.lock); }

RCRELQUEENT_DEF* take_head(RCWAITQUE_DEF* wq, bool* pass_on = nullptr) {
  lock(wq);
  RCRELQUEENT_DEF* e = relque_remove_head_unlocked(&wq->q);
  if (pass_on) *pass_on = e && wq->q.count > 0 && sleepers_ref(wq).load(std::memory_order_seq_cst) != 0;
  unlock(wq);
  return e;
}

int put(RCWAITQUE_DEF* wq, RCRELQUEENT_DEF* e, bool front) {
  lock(wq);
  if (front) {
    relque_insert_head(&wq->q, e);
  } else {
    relque_insert_tail_unlocked(&wq->q, e);
  }
  // Protocol (1): the sleeper count is read after the entry is linked; the
  // full fence keeps the processor from reading it before the link is visible.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  int32_t sleepers = sleepers_ref(wq).load(std::memory_order_seq_cst);
  unlock(wq);
  return sleepers != 0 ? 1 : 0;
}

bool put_wake(RCWAITQUE_DEF* wq, RcWaitQueHandle* h, RCRELQUEENT_DEF* e, bool front) {
  // The event is taken before the put: once the entry is linked, a consumer may
  // take it and free the object that holds the handle (a thread ending on its
  // stop message), so the handle must not be read after the put.
  NamedEvent ev = rcsync_event(&h->sync);
  if (put(wq, e, front) == 1 && named_event_set(&ev)) tv::platform::thread_yield();
  return true;
}

int32_t entry_count(RCWAITQUE_DEF* wq) {
  return std::atomic_ref<int32_t>(wq->q.count).load(std::memory_order_seq_cst);
}

// The head entry when the queue holds one, else none. Protocol (4): when
// entries remain and consumers sleep, the auto-reset event may have folded
// several puts' signals into one, so one is passed on.
RCRELQUEENT_DEF* try_take(RCWAITQUE_DEF* wq, RcWaitQueHandle* h) {
  if (entry_count(wq) == 0) return nullptr;
  bool pass_on = false;
  RCRELQUEENT_DEF* e = take_head(wq, &pass_on);
  if (e != nullptr && pass_on) (void)rcsync_set(&h->sync);
  return e;
}

// Polls up to `passes` times (yielding or spinning), then sleeps once; repeats.
RCRELQUEENT_DEF* get_with(RCWAITQUE_DEF* wq, RcWaitQueHandle* h, uint32_t passes, bool yield) {
  for (uint32_t pass = 1;; ++pass) {
    if (RCRELQUEENT_DEF* e = try_take(wq, h)) return e;
    if (pass < passes) {
      if (yield) {
        tv::platform::thread_yield();
      } else {
        cpu_relax();
      }
      continue;
    }
    rcwaitque_sleep_once(wq, h);
    pass = passes - 1;  // once it has slept, every empty pass sleeps again
  }
}

}  // namespace

void rcwaitque_set_passes_before_sleep(uint32_t passes) {
  g_passes_before_sleep = passes == 0 ? 1 : passes;
}

bool rcwaitque_create(RCWAITQUE_DEF* wq, RcWaitQueHandle* h, const char* name,
                      const OSRUNID_DEF& creator, int32_t number) {
  return rcwaitque_create_with_event(wq, h, name, nullptr, creator, number);
}

bool rcwaitque_create_with_event(RCWAITQUE_DEF* wq, RcWaitQueHandle* h, const char* name, const char* event_name,
                                 const OSRUNID_DEF& creator, int32_t number) {
  h->queue = nullptr;
  if (atomic_read32(&wq->q.mark) != kRcWaitQueMark) {
    std::memset(wq->name, 0, sizeof wq->name);
    std::strncpy(wq->name, name, sizeof wq->name - 1);
    sleepers_ref(wq).store(0);
    wq->creator = creator;
    wq->number = number;
    wq->q.attach_count = 0;
    relque_init_plain(&wq->q);
    rcspin_init_once(&wq->q.lock, kRcWaitQueStepMs, kRcSpinTimeoutMs);
  }
  if (h->sync.magic != kRcSyncMagic) {
    if (!rcsync_create(&h->sync, event_name != nullptr ? event_name : wq->name, nullptr)) return false;
  }
  h->queue = wq;
  atomic_inc32(&wq->q.attach_count);
  atomic_write32(&wq->q.mark, kRcWaitQueMark);
  return true;
}

void rcwaitque_detach(RCWAITQUE_DEF* wq, RcWaitQueHandle* h) {
  if (atomic_read32(&wq->q.mark) != kRcWaitQueMark) return;
  if (h->queue && h->sync.magic == kRcSyncMagic) rcsync_delete(&h->sync);
  if (atomic_dec32(&wq->q.attach_count) <= 0) {
    rcspin_term(&wq->q.lock);
    relque_term(&wq->q);
    sleepers_ref(wq).store(0);
    wq->name[0] = 0;
    atomic_write32(&wq->q.mark, 0u);
  }
  h->queue = nullptr;
}

void rcwaitque_release_handle(RCWAITQUE_DEF* wq, RcWaitQueHandle* h) {
  rcsync_delete(&h->sync);
  h->queue = nullptr;
  if (atomic_read32(&wq->q.mark) == kRcWaitQueMark) atomic_dec32(&wq->q.attach_count);
}

void rcwaitque_ctor(RCWAITQUE_DEF* wq) {
  std::memset(static_cast<void*>(wq), 0, sizeof *wq);
  relque_ctor(&wq->q);
}

void rcwaitque_dtor(RCWAITQUE_DEF* wq) {
  wq->q.mark = 0;
  rcspin_term(&wq->q.lock);
  relque_term(&wq->q);
}

int rcwaitque_put(RCWAITQUE_DEF* wq, RCRELQUEENT_DEF* e) { return put(wq, e, false); }
int rcwaitque_put_front(RCWAITQUE_DEF* wq, RCRELQUEENT_DEF* e) { return put(wq, e, true); }
bool rcwaitque_put_wake(RCWAITQUE_DEF* wq, RcWaitQueHandle* h, RCRELQUEENT_DEF* e) {
  return put_wake(wq, h, e, false);
}
bool rcwaitque_put_front_wake(RCWAITQUE_DEF* wq, RcWaitQueHandle* h, RCRELQUEENT_DEF* e) {
  return put_wake(wq, h, e, true);
}

void rcwaitque_sleep_once(RCWAITQUE_DEF* wq, RcWaitQueHandle* h) {
  sleepers_ref(wq).fetch_add(1, std::memory_order_seq_cst);  // protocol (2)
  if (entry_count(wq) > 0) return;  // a put came after our last look
  (void)rcsync_wait(&h->sync);
}

RCRELQUEENT_DEF* rcwaitque_get(RCWAITQUE_DEF* wq, RcWaitQueHandle* h) {
  return get_with(wq, h, g_passes_before_sleep.load(std::memory_order_relaxed), true);
}

RCRELQUEENT_DEF* rcwaitque_get_timed(RCWAITQUE_DEF* wq, RcWaitQueHandle* h, uint32_t ms) {
  const uint64_t start = tv::platform::tick_ms();
  bool raised = false;
  for (uint32_t pass = 1;; ++pass) {
    if (RCRELQUEENT_DEF* e = try_take(wq, h)) return e;
    const uint64_t spent = tv::platform::tick_ms() - start;
    if (spent >= ms) return nullptr;
    if (pass < 1000) {
      tv::platform::thread_yield();
      continue;
    }
    // Protocol (2) with a bounded block: the raised count stays (protocol (3)),
    // so a put after the time-out only signals an event nobody waits on yet.
    if (!raised) sleepers_ref(wq).fetch_add(1, std::memory_order_seq_cst);
    raised = true;
    if (entry_count(wq) > 0) continue;
    (void)rcsync_wait_timed(&h->sync, uint32_t(ms - spent));
  }
}

RCRELQUEENT_DEF* rcwaitque_get_scaled(RCWAITQUE_DEF* wq, RcWaitQueHandle* h, int32_t consumers) {
  static const int32_t per = int32_t(rc_processor_count() / 3 > 0 ? rc_processor_count() / 3 : 1);
  if (consumers > per) return get_with(wq, h, 1000, true);
  return get_with(wq, h, 50'000'000, false);
}

RCRELQUEENT_DEF* rcwaitque_get_spin_timed(RCWAITQUE_DEF* wq, RcWaitQueHandle* h, uint32_t spin_us, uint32_t ms) {
  const uint64_t start = tv::platform::tick_ms();
  for (;;) {
    // Spin: the answer of a busy peer comes within microseconds.
    const uint64_t spin_start = tv::platform::tick_ns();
    for (uint32_t pass = 1;; ++pass) {
      if (RCRELQUEENT_DEF* e = try_take(wq, h)) return e;
      if ((pass & 63) == 0 && tv::platform::tick_ns() - spin_start >= uint64_t(spin_us) * 1000) break;
      cpu_relax();
    }
    // Block (protocol (2)), then take the count back (protocol (3), as
    // rcwaitque_get_last does): a consumer that is awake and spinning is not
    // signalled, so its producers neither set the event nor yield. A signal
    // that comes after the count went down stays in the auto-reset event and
    // only makes a later block return at once.
    sleepers_ref(wq).fetch_add(1, std::memory_order_seq_cst);
    const uint64_t spent = tv::platform::tick_ms() - start;
    if (entry_count(wq) == 0 && spent < ms) (void)rcsync_wait_timed(&h->sync, uint32_t(ms - spent));
    sleepers_ref(wq).fetch_sub(1, std::memory_order_seq_cst);
    if (entry_count(wq) == 0 && tv::platform::tick_ms() - start >= ms) return nullptr;
  }
}

RCRELQUEENT_DEF* rcwaitque_get_yielding(RCWAITQUE_DEF* wq, RcWaitQueHandle* h, uint32_t spin_us, uint32_t ms,
                                        bool* slept) {
  *slept = false;
  if (RCRELQUEENT_DEF* e = try_take(wq, h)) return e;
  const uint64_t spin_start = tv::platform::tick_ns();
  while (tv::platform::tick_ns() - spin_start < uint64_t(spin_us) * 1000) {
    tv::platform::thread_yield();
    if (RCRELQUEENT_DEF* e = try_take(wq, h)) return e;
  }
  *slept = true;
  return rcwaitque_get_spin_timed(wq, h, 0, ms);
}

RCRELQUEENT_DEF* rcwaitque_get_last(RCWAITQUE_DEF* wq, RcWaitQueHandle* h) {
  try {
    uint32_t tick = tick32();
    for (;;) {
      lock(wq);
      if (RCRELQUEENT_DEF* e = relque_remove_tail_unlocked(&wq->q)) {
        unlock(wq);
        return e;
      }
      if (tick32() == tick) {
        unlock(wq);
        tv::platform::thread_yield();
        continue;
      }
      sleepers_ref(wq).fetch_add(1, std::memory_order_seq_cst);
      unlock(wq);
      (void)rcsync_wait_timed(&h->sync, 2000);
      sleepers_ref(wq).fetch_sub(1, std::memory_order_seq_cst);
      tick = tick32();
    }
  } catch (const RcError&) {
    return nullptr;  // the lock could not be taken
  }
}

RCRELQUEENT_DEF* rcwaitque_try_get(RCWAITQUE_DEF* wq) { return take_head(wq); }

RCRELQUEENT_DEF* rcwaitque_try_get_last(RCWAITQUE_DEF* wq) {
  lock(wq);
  RCRELQUEENT_DEF* e = relque_remove_tail_unlocked(&wq->q);
  unlock(wq);
  return e;
}

RCRELQUEENT_DEF* rcwaitque_first(RCWAITQUE_DEF* wq) {
  lock(wq);
  RCRELQUEENT_DEF* e = relque_first(&wq->q);
  unlock(wq);
  return e;
}

int rcwaitque_remove(RCWAITQUE_DEF* wq, RCRELQUEENT_DEF* e) {
  lock(wq);
  relque_remove_unlocked(&wq->q, e);
  unlock(wq);
  return 1;
}

bool rcwaitque_check(RCWAITQUE_DEF* wq) {
  lock(wq);
  bool ok = relque_check(&wq->q);
  unlock(wq);
  return ok;
}

int32_t rcwaitque_count(const RCWAITQUE_DEF* wq) { return atomic_read32(&wq->q.count); }
int32_t rcwaitque_attach_count(const RCWAITQUE_DEF* wq) { return atomic_read32(&wq->q.attach_count); }
int32_t rcwaitque_sleepers(const RCWAITQUE_DEF* wq) { return atomic_read32(&wq->sleepers); }
int32_t rcwaitque_get_number(const RCWAITQUE_DEF* wq) { return wq->number; }
uint32_t rc_processor_count() { return tv::platform::processor_count(); }

// ---- Number map ----------------------------------------------------------------

void qmap_set(uint32_t* map, int n) {
  if (n >= 0 && n < kQmapBits) map[n / 32] |= 1u << (n % 32);
}

void qmap_clear(uint32_t* map, int n) {
  if (n >= 0 && n < kQmapBits) map[n / 32] &= ~(1u << (n % 32));
}

int qmap_first_clear(const uint32_t* map) {
  for (int w = 0; w < kQmapBits / 32; ++w) {
    if (map[w] != 0xFFFFFFFFu) return w * 32 + __builtin_ctz(~map[w]);
  }
  return -1;
}

int qmap_next_set(const uint32_t* map, int count, int n) {
  if (n < 0) n = 0;
  if (count > kQmapBits) count = kQmapBits;
  for (int m = n; m < count; ++m) {
    if (map[m / 32] & (1u << (m % 32))) return m;
  }
  return -1;
}

}  // namespace tv::common
