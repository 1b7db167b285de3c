// Self-relative queue operations, unlocked and under the header's spin lock.
#include "common/rcrelquelock.h"

#include <atomic>
#include <cstring>

#include "common/atomics.h"
#include "common/rc_error.h"

namespace tv::common {
namespace {

char* at(void* p) { return static_cast<char*>(p); }

RCRELQUEENT_DEF* follow(RCRELQUEENT_DEF* from, int64_t link) {
  return reinterpret_cast<RCRELQUEENT_DEF*>(at(from) + link);
}

int64_t offset(RCRELQUEENT_DEF* from, RCRELQUEENT_DEF* to) { return at(to) - at(from); }

// Holds the header's lock for the scope; releases it on every way out.
class Locked {
 public:
  explicit Locked(RCRELQUE_DEF* q) : q_(q) { rcspin_acquire(&q->lock, __LINE__, kRelQModule); }
  ~Locked() noexcept(false) { rcspin_release(&q_->lock); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  RCRELQUE_DEF* q_;
};

void clear32(RCRELQUE_DEF* q) { std::memset(static_cast<void*>(q), 0, 32); }

}  // namespace

// ---- Unlocked --------------------------------------------------------------

void relque_init_plain(RCRELQUE_DEF* q) {
  if (q->magic == kRelQMagic) return;
  clear32(q);
  q->magic = kRelQMagic;
}

void relque_reset(RCRELQUE_DEF* q) {
  if (q->magic != kRelQMagic) return;
  q->next = q->prev = 0;
  q->reserved = 0;
  q->count = q->high_water = 0;
}

void relque_term(RCRELQUE_DEF* q) {
  if (q->magic == kRelQMagic) clear32(q);
  q->magic = 0;
}

RCRELQUEENT_DEF* relque_first(RCRELQUE_DEF* q) {
  return q->next == 0 ? nullptr : follow(relque_as_entry(q), q->next);
}

RCRELQUEENT_DEF* relque_last(RCRELQUE_DEF* q) {
  return q->prev == 0 ? nullptr : follow(relque_as_entry(q), q->prev);
}

RCRELQUEENT_DEF* relque_next(RCRELQUE_DEF* q, RCRELQUEENT_DEF* e) {
  if (e->next == 0) return nullptr;
  RCRELQUEENT_DEF* n = follow(e, e->next);
  return n == relque_as_entry(q) ? nullptr : n;
}

RCRELQUEENT_DEF* relque_prev(RCRELQUE_DEF* q, RCRELQUEENT_DEF* e) {
  if (e->prev == 0) return nullptr;
  RCRELQUEENT_DEF* p = follow(e, e->prev);
  return p == relque_as_entry(q) ? nullptr : p;
}

RCRELQUEENT_DEF* relque_nth(RCRELQUE_DEF* q, int32_t n) {
  if (n < 0) return nullptr;
  RCRELQUEENT_DEF* e = relque_first(q);
  for (int32_t i = 0; e && i < n; ++i) e = relque_next(q, e);
  return e;
}

void relque_insert_after(RCRELQUE_DEF* q, RCRELQUEENT_DEF* e, RCRELQUEENT_DEF* x) {
  RCRELQUEENT_DEF* h = relque_as_entry(q);
  RCRELQUEENT_DEF* y = x->next == 0 ? h : follow(x, x->next);  // H itself when empty
  e->next = offset(e, y);
  e->prev = offset(e, x);
  y->prev = offset(y, e);
  x->next = offset(x, e);
  // The count is read without the lock as a hint (wait queues): store it atomically.
  int32_t n = q->count + 1;
  std::atomic_ref<int32_t>(q->count).store(n, std::memory_order_relaxed);
  if (n > q->high_water) q->high_water = n;
}

void relque_insert_head(RCRELQUE_DEF* q, RCRELQUEENT_DEF* e) {
  relque_insert_after(q, e, relque_as_entry(q));
}

void relque_insert_tail_unlocked(RCRELQUE_DEF* q, RCRELQUEENT_DEF* e) {
  RCRELQUEENT_DEF* h = relque_as_entry(q);
  relque_insert_after(q, e, q->prev == 0 ? h : follow(h, q->prev));
}

void relque_remove_unlocked(RCRELQUE_DEF* q, RCRELQUEENT_DEF* e) {
  if (e->next == 0 && e->prev == 0) return;  // invariant (1): on no queue
  RCRELQUEENT_DEF* n = follow(e, e->next);
  RCRELQUEENT_DEF* p = follow(e, e->prev);
  // For the only entry n == p == the header, whose links so become 0 (invariant (2)).
  n->prev = offset(n, p);
  p->next = offset(p, n);
  e->next = e->prev = 0;
  std::atomic_ref<int32_t>(q->count).store(q->count - 1, std::memory_order_relaxed);
}

RCRELQUEENT_DEF* relque_remove_head_unlocked(RCRELQUE_DEF* q) {
  RCRELQUEENT_DEF* e = relque_first(q);
  if (e) relque_remove_unlocked(q, e);
  return e;
}

RCRELQUEENT_DEF* relque_remove_tail_unlocked(RCRELQUE_DEF* q) {
  RCRELQUEENT_DEF* e = relque_last(q);
  if (e) relque_remove_unlocked(q, e);
  return e;
}

bool relque_check_forward(RCRELQUE_DEF* q) {
  RCRELQUEENT_DEF* h = relque_as_entry(q);
  if (q->next == 0) return q->count == 0 && q->prev == 0;
  int64_t n = 0;
  for (RCRELQUEENT_DEF* e = follow(h, q->next); e != h; e = follow(e, e->next)) {
    if (e->next == 0 || ++n > q->count) return false;
  }
  return n == q->count;
}

bool relque_check_backward(RCRELQUE_DEF* q) {
  RCRELQUEENT_DEF* h = relque_as_entry(q);
  if (q->prev == 0) return q->count == 0 && q->next == 0;
  int64_t n = 0;
  for (RCRELQUEENT_DEF* e = follow(h, q->prev); e != h; e = follow(e, e->prev)) {
    if (e->prev == 0 || ++n > q->count) return false;
  }
  return n == q->count;
}

bool relque_check(RCRELQUE_DEF* q) {
  return q->high_water >= q->count && relque_check_forward(q) && relque_check_backward(q);
}

// ---- With lock -------------------------------------------------------------

void relque_ctor(RCRELQUE_DEF* q) {
  q->magic = 0;
  q->mark = 0;
  rcspin_init(&q->lock);
}

bool relque_init(RCRELQUE_DEF* q) {
  if (atomic_read32(&q->mark) == kRelQLockMark) throw RcError(kRcErrQueueInited);
  rcspin_init_once(&q->lock, kRcSpinStepMs, kRcSpinTimeoutMs);
  relque_init_plain(q);
  atomic_write32(&q->mark, kRelQLockMark);
  return true;
}

void relque_term_locked(RCRELQUE_DEF* q) {
  if (q->mark != kRelQLockMark) return;
  rcspin_term(&q->lock);
  if (q->magic == kRelQMagic) clear32(q);
  q->mark = 0;
}

void relque_dtor(RCRELQUE_DEF* q) {
  q->mark = 0;
  rcspin_term(&q->lock);
  if (q->magic == kRelQMagic) clear32(q);
}

void relque_insert_tail(RCRELQUE_DEF* q, RCRELQUEENT_DEF* e) {
  Locked l(q);
  relque_insert_tail_unlocked(q, e);
}
void relque_insert_head_locked(RCRELQUE_DEF* q, RCRELQUEENT_DEF* e) {
  Locked l(q);
  relque_insert_head(q, e);
}
void relque_insert_after_locked(RCRELQUE_DEF* q, RCRELQUEENT_DEF* e, RCRELQUEENT_DEF* after) {
  Locked l(q);
  relque_insert_after(q, e, after);
}
void relque_remove(RCRELQUE_DEF* q, RCRELQUEENT_DEF* e) {
  Locked l(q);
  relque_remove_unlocked(q, e);
}
RCRELQUEENT_DEF* relque_remove_head(RCRELQUE_DEF* q) {
  Locked l(q);
  return relque_remove_head_unlocked(q);
}
RCRELQUEENT_DEF* relque_remove_tail(RCRELQUE_DEF* q) {
  Locked l(q);
  return relque_remove_tail_unlocked(q);
}
RCRELQUEENT_DEF* relque_first_locked(RCRELQUE_DEF* q) {
  Locked l(q);
  return relque_first(q);
}
RCRELQUEENT_DEF* relque_last_locked(RCRELQUE_DEF* q) {
  Locked l(q);
  return relque_last(q);
}
RCRELQUEENT_DEF* relque_next_locked(RCRELQUE_DEF* q, RCRELQUEENT_DEF* e) {
  Locked l(q);
  return relque_next(q, e);
}
RCRELQUEENT_DEF* relque_prev_locked(RCRELQUE_DEF* q, RCRELQUEENT_DEF* e) {
  Locked l(q);
  return relque_prev(q, e);
}
RCRELQUEENT_DEF* relque_nth_locked(RCRELQUE_DEF* q, int32_t n) {
  Locked l(q);
  return relque_nth(q, n);
}
void relque_lock(RCRELQUE_DEF* q) { rcspin_acquire(&q->lock, __LINE__, kRelQModule); }
void relque_unlock(RCRELQUE_DEF* q) { rcspin_release(&q->lock); }

}  // namespace tv::common
