// Service threads: start, messages, stop and the lists that hold them.
#include "common/rcthread.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/atomics.h"
#include "common/run_identity.h"
#include "platform/clock.h"
#include "platform/futex.h"

namespace tv::common {
namespace {

std::atomic<int32_t> g_threads_started{0};

RcThread* thread_of(RCRELQUEENT_DEF* link) { return reinterpret_cast<RcThread*>(link); }

void trampoline(void* arg) {
  auto* t = static_cast<RcThread*>(arg);
  atomic_write32(&t->tid, self_tid());
  t->routine(t);
}

bool fold_equal(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    char x = (*a >= 'a' && *a <= 'z') ? char(*a - 32) : *a;
    char y = (*b >= 'a' && *b <= 'z') ? char(*b - 32) : *b;
    if (x != y) return false;
  }
  return *a == *b;
}

bool send_control(RcThread* t, int32_t type) {
  RcMsg* m = rcmsg_new();
  if (!m) return false;
  rcthread_post_front_typed(m, t, type);
  return true;
}

}  // namespace

// ---- Thread lists ------------------------------------------------------------

void rcthreadlist_ctor(RcThreadList* l) {
  std::memset(static_cast<void*>(l), 0, sizeof *l);
  relque_ctor(&l->q);
}

bool rcthreadlist_init(RcThreadList* l) { return relque_init(&l->q); }

RcThread* rcthreadlist_create(RcThreadList* l, RcThreadRoutine routine, void* user_data, void* context,
                              const char* name) {
  auto* t = static_cast<RcThread*>(std::calloc(1, sizeof(RcThread)));
  if (!t) return nullptr;
  rcthread_ctor(t);
  // Listed and counted before it runs, so a thread that ends at once finds
  // itself listed.
  relque_insert_tail(&l->q, &t->link);
  atomic_inc32(&l->count);
  if (!rcthread_start(t, l, routine, user_data, context, name)) {
    relque_remove(&l->q, &t->link);
    atomic_dec32(&l->count);
    rcthread_dtor(t);
    std::free(t);
    return nullptr;
  }
  return t;
}

RcThread* rcthreadlist_find(RcThreadList* l, const char* name) {
  if (std::strlen(name) >= 64) return nullptr;
  RcThread* found = nullptr;
  relque_lock(&l->q);
  for (RCRELQUEENT_DEF* e = relque_first(&l->q); e; e = relque_next(&l->q, e)) {
    if (fold_equal(thread_of(e)->name, name)) {
      found = thread_of(e);
      break;
    }
  }
  relque_unlock(&l->q);
  return found;
}

void rcthreadlist_wake_all(RcThreadList* l) {
  RCRELQUEENT_DEF* e = relque_first_locked(&l->q);
  while (e) {
    (void)rcthread_wake_msg(thread_of(e));
    e = relque_next_locked(&l->q, e);
  }
}

void rcthreadlist_stop_each(RcThreadList* l) {
  while (RCRELQUEENT_DEF* e = relque_remove_head(&l->q)) (void)rcthread_stop(thread_of(e));
}

bool rcthreadlist_stop_all(RcThreadList* l) {
  rcthreadlist_stop_each(l);
  for (int look = 0; look < 600; ++look) {
    if (atomic_read32(&l->count) <= 0) return true;
    tv::platform::sleep_ms(100);
  }
  return atomic_read32(&l->count) <= 0;
}

void rcthreadlist_remove_stop(RcThreadList* l, RcThread* t) {
  relque_remove(&l->q, &t->link);
  (void)rcthread_stop(t);
}

void rcthreadlist_delete(RcThreadList* l, RcThread* t) {
  rcthread_set_state(t, kRcThreadEnded);
  rcthread_dtor(t);
  std::free(t);
  atomic_dec32(&l->count);
}

void rcthreadlist_remove_delete(RcThreadList* l, RcThread* t) {
  relque_remove(&l->q, &t->link);
  rcthreadlist_delete(l, t);
}

void rcthreadlist_wait_gone(RcThreadList* l, const char* name) {
  while (rcthreadlist_find(l, name)) tv::platform::sleep_ms(1000);
}

void rcthreadlist_dtor(RcThreadList* l) {
  if (l->q.mark == kRelQLockMark) (void)rcthreadlist_stop_all(l);
  relque_dtor(&l->q);
}

// ---- Thread objects ------------------------------------------------------------

void rcthread_ctor(RcThread* t) {
  t->msgq_handle.sync.magic = 0;
  t->msgq_handle.queue = nullptr;
  rcwaitque_ctor(&t->msgq);
  t->list = nullptr;
  t->user_data = nullptr;
  t->context = nullptr;
  t->stop_hook = nullptr;
  t->handle = {};
  t->has_start_event = 0;
  t->state = t->prev_state = kRcThreadCreated;
  t->name[0] = 0;
}

bool rcthread_start(RcThread* t, RcThreadList* l, RcThreadRoutine routine, void* user_data,
                    void* context, const char* name) {
  size_t len = std::strlen(name);
  if (len >= 64) return false;
  std::memcpy(t->name, name, len + 1);
  int32_t number = g_threads_started.fetch_add(1) + 1;
  OSRUNID_DEF id;
  osrunid_init(&id, 0);
  if (!rcwaitque_create(&t->msgq, &t->msgq_handle, t->name, id, number)) return false;
  t->list = l;
  t->context = context;
  t->user_data = user_data;
  t->stop_hook = nullptr;
  t->start_event = 0;
  t->has_start_event = 1;
  t->routine = routine;
  if (tv::platform::thread_start(trampoline, t, &t->handle) != 0) {
    t->has_start_event = 0;
    rcwaitque_detach(&t->msgq, &t->msgq_handle);
    return false;
  }
  // The object, not a joiner, marks the thread's end: let it go on its own.
  tv::platform::ThreadHandle h = t->handle;
  (void)tv::platform::thread_detach(&h);
  return true;
}

int rcthread_stop(RcThread* t) {
  RcMsg* m = rcmsg_new();
  if (!m) return 0;
  rcthread_set_state(t, kRcThreadStopping);
  int result = 1;
  if (RcStopHook* hook = t->stop_hook) {
    t->stop_hook = nullptr;
    result = hook->routine(t);
  }
  rcthread_post_front_typed(m, t, kRcMsgStop);
  return result;
}

bool rcthread_wake(RcThread* t) {
  rcthread_set_state(t, kRcThreadWoken);
  return send_control(t, kRcMsgWake);
}

bool rcthread_wake_msg(RcThread* t) { return send_control(t, kRcMsgWake); }

void rcthread_post(RcThread* t, RcMsg* m) {
  m->target = &t->msgq;
  rcwaitque_put_wake(&t->msgq, &t->msgq_handle, &m->link);
}

void rcthread_post_front(RcThread* t, RcMsg* m) {
  m->target = &t->msgq;
  rcwaitque_put_front_wake(&t->msgq, &t->msgq_handle, &m->link);
}

void rcthread_post_typed(RcMsg* m, RcThread* t, int32_t type) {
  m->type = type;
  rcthread_post(t, m);
}

void rcthread_post_front_typed(RcMsg* m, RcThread* t, int32_t type) {
  m->type = type;
  rcthread_post_front(t, m);
}

RcMsg* rcthread_get_message(RcThread* t) {
  return reinterpret_cast<RcMsg*>(rcwaitque_get(&t->msgq, &t->msgq_handle));
}

RcMsg* rcthread_try_get_message(RcThread* t) {
  return reinterpret_cast<RcMsg*>(rcwaitque_try_get(&t->msgq));
}

void rcthread_message_unlink(RcMsg* m) {
  if (m->target) (void)rcwaitque_remove(m->target, &m->link);
}

void rcthread_message_free(RcMsg* m) {
  if (!m) return;
  rcthread_message_unlink(m);
  std::free(m);
}

RcMsg* rcmsg_new() { return static_cast<RcMsg*>(std::calloc(1, sizeof(RcMsg))); }
void rcmsg_clear(RcMsg* m) { std::memset(static_cast<void*>(m), 0, sizeof *m); }
int32_t rcmsg_type(const RcMsg* m) { return m->type; }

void rcthread_signal_start(RcThread* t) {
  if (!t->has_start_event) return;
  std::atomic_ref<uint32_t>(t->start_event).store(1, std::memory_order_seq_cst);
  tv::platform::futex_wake(&t->start_event, 1);
}

bool rcthread_wait_start(RcThread* t, uint32_t ms) {
  if (!t->has_start_event) return false;
  const uint64_t start = tv::platform::tick_ms();
  std::atomic_ref<uint32_t> ev(t->start_event);
  for (;;) {
    uint32_t one = 1;
    if (ev.compare_exchange_strong(one, 0)) return true;  // auto reset
    int64_t left = int64_t(ms) - int64_t(tv::platform::tick_ms() - start);
    if (left <= 0) return false;
    (void)tv::platform::futex_wait(&t->start_event, 0, left);
  }
}

// The stopper sets the state on its thread while the thread reads it.
void rcthread_set_state(RcThread* t, int32_t state) {
  atomic_write32(&t->prev_state, atomic_exchange32(&t->state, state));
}
int32_t rcthread_state(const RcThread* t) { return atomic_read32(&t->state); }
int32_t rcthread_prev_state(const RcThread* t) { return atomic_read32(&t->prev_state); }
const char* rcthread_name(const RcThread* t) { return t->name; }
uint8_t* rcthread_data(RcThread* t) { return t->data; }
void* rcthread_user_data(const RcThread* t) { return t->user_data; }
void* rcthread_context(const RcThread* t) { return t->context; }
RcThreadList* rcthread_list(const RcThread* t) { return t->list; }
RCWAITQUE_DEF* rcthread_queue(RcThread* t) { return &t->msgq; }

bool rcthread_set_data(RcThread* t, const void* bytes, size_t length) {
  std::memcpy(t->data, bytes, length > sizeof t->data ? sizeof t->data : length);
  return length <= sizeof t->data;
}

void rcthread_drain(RcThread* t) {
  if (t->msgq.q.mark != kRcWaitQueMark) return;
  while (RcMsg* m = rcthread_try_get_message(t)) std::free(m);
}

void rcthread_close(RcThread* t) {
  t->has_start_event = 0;
  t->handle = {};
  rcthread_drain(t);
  t->list = nullptr;
  t->user_data = nullptr;
  t->stop_hook = nullptr;
  t->tid = 0;
  t->state = t->prev_state = 0;
  t->name[0] = 0;
}

void rcthread_dtor(RcThread* t) {
  rcthread_close(t);
  if (t->msgq.q.mark == kRcWaitQueMark) rcwaitque_detach(&t->msgq, &t->msgq_handle);
  rcwaitque_dtor(&t->msgq);
  rcsync_delete(&t->msgq_handle.sync);
}

void rcthread_delete(RcThread* t) {
  rcthread_dtor(t);
  std::free(t);
}

int rc_wait_flag_clear(uint32_t* flags) {
  while (atomic_read32(flags) != 0) tv::platform::sleep_ms(1000);
  return 0;
}

}  // namespace tv::common
