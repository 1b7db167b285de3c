// The service's record-lock table: entry pools, the seven commands, mirrors.
#include "kdx/service_locks.h"

#include <cstring>
#include <new>

#include "platform/clock.h"

namespace tv::kdx {
namespace {

using namespace common;

constexpr char kModule[] = "kdx\\service_locks";
constexpr int kLockEntries = 2048;
constexpr int kHolderEntries = 4096;

class TableLock {
 public:
  explicit TableLock(KDXX_LOCK_SERVICE_DEF* t) : t_(t) { rcspin_acquire(&t_->lock, __LINE__, kModule); }
  ~TableLock() { rcspin_release(&t_->lock); }
  TableLock(const TableLock&) = delete;
  TableLock& operator=(const TableLock&) = delete;

 private:
  KDXX_LOCK_SERVICE_DEF* t_;
};

uint32_t now32() { return uint32_t(platform::tick_ms()); }

bool same_rec(const kdxrecptr_def& a, const kdxrecptr_def& b) {
  return a.blkptr == b.blkptr && a.recnum == b.recnum && a.seqnum == b.seqnum;
}
bool same_who(const OSRUNID_DEF& a, const OSRUNID_DEF& b) {
  return a.pid == b.pid && a.tid == b.tid && a.cluid == b.cluid;
}

KDXX_LOCK_ENTRY_DEF* as_lock(RCRELQUEENT_DEF* e) { return reinterpret_cast<KDXX_LOCK_ENTRY_DEF*>(e); }
KDXX_LOCK_HOLDER_DEF* as_holder(RCRELQUEENT_DEF* e) { return reinterpret_cast<KDXX_LOCK_HOLDER_DEF*>(e); }

// ---- entry pools (entries taken from the heap are recycled, never freed before term)
KDXX_LOCK_ENTRY_DEF* take_lock(KDXX_LOCK_SERVICE_DEF* t) {
  RCRELQUEENT_DEF* e = relque_remove_head_unlocked(&t->free_locks);
  auto* l = e ? as_lock(e) : new (std::nothrow) KDXX_LOCK_ENTRY_DEF;
  if (l == nullptr) return nullptr;
  std::memset(static_cast<void*>(l), 0, sizeof *l);
  relque_init_plain(&l->holders);
  return l;
}
void give_lock(KDXX_LOCK_SERVICE_DEF* t, KDXX_LOCK_ENTRY_DEF* l) { relque_insert_tail_unlocked(&t->free_locks, &l->link); }
KDXX_LOCK_HOLDER_DEF* take_holder(KDXX_LOCK_SERVICE_DEF* t) {
  RCRELQUEENT_DEF* e = relque_remove_head_unlocked(&t->free_holders);
  auto* h = e ? as_holder(e) : new (std::nothrow) KDXX_LOCK_HOLDER_DEF;
  if (h == nullptr) return nullptr;
  std::memset(static_cast<void*>(h), 0, sizeof *h);
  return h;
}
void give_holder(KDXX_LOCK_SERVICE_DEF* t, KDXX_LOCK_HOLDER_DEF* h) {
  relque_insert_tail_unlocked(&t->free_holders, &h->link);
}

void deliver(KDXX_COMM_BUF_DEF* b, KdxxAnswer answer) {
  if (answer) {
    answer(b);
  } else {
    (void)kdxx_reply(b);
  }
}

KDXX_LOCK_ENTRY_DEF* find_rec(RCRELQUE_DEF* locks, const kdxrecptr_def& rec) {
  for (RCRELQUEENT_DEF* e = relque_first(locks); e != nullptr; e = relque_next(locks, e)) {
    if (same_rec(as_lock(e)->rec, rec)) return as_lock(e);
  }
  return nullptr;
}
KDXX_LOCK_HOLDER_DEF* find_holder(KDXX_LOCK_ENTRY_DEF* l, const OSRUNID_DEF& who) {
  for (RCRELQUEENT_DEF* e = relque_first(&l->holders); e != nullptr; e = relque_next(&l->holders, e)) {
    if (same_who(as_holder(e)->who, who)) return as_holder(e);
  }
  return nullptr;
}

// Everything one command needs.
struct Op {
  KDXX_LOCK_SERVICE_DEF* t;
  RCRELQUE_DEF* locks;
  OSRUNID_DEF who;
  kdxrecptr_def rec;
  KDXX_COMM_BUF_DEF* buffer;   // kept by a waiting holder (command 3 only); null otherwise
  int32_t lockstate;
  KdxxAnswer answer;
};

// Adds a holder; granted (state 2) when the queue was empty. False: no holder.
bool add_holder(Op& op, KDXX_LOCK_ENTRY_DEF* l) {
  KDXX_LOCK_HOLDER_DEF* h = take_holder(op.t);
  if (h == nullptr) return false;
  h->state = KDXX_LS_WAITING;
  h->queued_tick = now32();
  h->who = op.who;
  h->buffer = op.buffer;
  const bool first = l->holders.count == 0;
  relque_insert_tail_unlocked(&l->holders, &h->link);
  if (first) {
    l->state = KDXX_LS_GRANTED;
    h->state = KDXX_LS_GRANTED;
    h->buffer = nullptr;   // invariant (3): answered now, by the caller
  }
  op.lockstate = h->state;
  return true;
}

// A new lock entry with the requester as granted holder.
bool new_record(Op& op) {
  KDXX_LOCK_ENTRY_DEF* l = take_lock(op.t);
  if (l == nullptr) return false;
  l->created_tick = now32();
  l->rec = op.rec;
  l->state = KDXX_LS_FREE;
  relque_insert_tail_unlocked(op.locks, &l->link);
  if (!add_holder(op, l)) {
    relque_remove_unlocked(op.locks, &l->link);
    give_lock(op.t, l);
    op.lockstate = KDXX_LS_FAILED;
    return false;
  }
  return true;
}

// Acquire (commands 3 and 5): true when granted. *repeat says the requester
// already had a holder (nothing queued).
bool acquire(Op& op, bool* repeat) {
  op.lockstate = KDXX_LS_FAILED;
  *repeat = false;
  if (KDXX_LOCK_ENTRY_DEF* l = find_rec(op.locks, op.rec)) {
    if (KDXX_LOCK_HOLDER_DEF* h = find_holder(l, op.who)) {
      op.lockstate = h->state;
      *repeat = true;
      return false;
    }
    if (!add_holder(op, l)) return false;
    return op.lockstate == KDXX_LS_GRANTED;
  }
  return new_record(op);
}

bool try_lock(Op& op) {
  op.lockstate = KDXX_LS_FAILED;
  if (KDXX_LOCK_ENTRY_DEF* l = find_rec(op.locks, op.rec)) {
    if (KDXX_LOCK_HOLDER_DEF* h = find_holder(l, op.who)) {
      op.lockstate = h->state;
      return false;
    }
    if (l->state == KDXX_LS_GRANTED) {
      op.lockstate = KDXX_LS_WAITING;
      return false;
    }
    op.buffer = nullptr;
    if (!add_holder(op, l)) return false;
    return op.lockstate == KDXX_LS_GRANTED;
  }
  op.buffer = nullptr;
  return new_record(op);
}

// Passes a freed record to its first holder when that one waits (invariant (1)).
void pass_on(Op& op, KDXX_LOCK_ENTRY_DEF* l) {
  RCRELQUEENT_DEF* e = relque_first(&l->holders);
  if (e == nullptr) return;
  KDXX_LOCK_HOLDER_DEF* next = as_holder(e);
  if (next->state != KDXX_LS_WAITING) return;
  l->state = KDXX_LS_GRANTED;
  next->state = KDXX_LS_GRANTED;
  if (KDXX_COMM_BUF_DEF* b = next->buffer) {
    next->buffer = nullptr;
    b->status = 1;
    kdxx_lock_body(b)->lockstate = KDXX_LS_GRANTED;
    deliver(b, op.answer);
  }
}

void drop_if_empty(Op& op, KDXX_LOCK_ENTRY_DEF* l) {
  if (l->holders.count != 0) return;
  relque_remove_unlocked(op.locks, &l->link);  // invariant (2)
  give_lock(op.t, l);
}

void release(Op& op) {
  KDXX_LOCK_ENTRY_DEF* l = find_rec(op.locks, op.rec);
  if (l == nullptr || l->state != KDXX_LS_GRANTED) return;
  KDXX_LOCK_HOLDER_DEF* h = find_holder(l, op.who);
  if (h == nullptr || h->state != KDXX_LS_GRANTED) return;
  relque_remove_unlocked(&l->holders, &h->link);
  give_holder(op.t, h);
  l->state = KDXX_LS_FREE;
  pass_on(op, l);
  drop_if_empty(op, l);
}

void release_all(Op& op) {
  RCRELQUEENT_DEF* e = relque_first(op.locks);
  while (e != nullptr) {
    KDXX_LOCK_ENTRY_DEF* l = as_lock(e);
    e = relque_next(op.locks, e);
    RCRELQUEENT_DEF* he = relque_first(&l->holders);
    while (he != nullptr) {
      KDXX_LOCK_HOLDER_DEF* h = as_holder(he);
      he = relque_next(&l->holders, he);
      if (!same_who(h->who, op.who)) continue;
      const bool was_granted = h->state == KDXX_LS_GRANTED;
      relque_remove_unlocked(&l->holders, &h->link);
      if (KDXX_COMM_BUF_DEF* b = h->buffer) {
        // A waiting command 3 of this requester (another thread of its process
        // cannot share its identity): answered as refused, never left waiting.
        b->status = 0;
        kdxx_lock_body(b)->lockstate = KDXX_LS_FREE;
        deliver(b, op.answer);
      }
      give_holder(op.t, h);
      if (was_granted) {
        l->state = KDXX_LS_FREE;
        pass_on(op, l);
      }
    }
    drop_if_empty(op, l);
  }
}

void answer_now(Op& op, KDXX_COMM_BUF_DEF* b, bool granted) {
  b->status = granted ? 1 : 0;
  kdxx_lock_body(b)->lockstate = op.lockstate;
  deliver(b, op.answer);
}

}  // namespace

bool kdxx_lock_service_init(KDXX_LOCK_SERVICE_DEF* t, KdxxLockResolve resolve) {
  if (t->magic == kKdxxLockMagic) return true;
  t->resolve = resolve;
  rcspin_init_once(&t->lock, kRcSpinStepMs, kRcSpinTimeoutMs);
  {
    TableLock lock(t);
    relque_init_plain(&t->free_locks);
    relque_init_plain(&t->free_holders);
    for (int i = 0; i < kLockEntries; ++i) {
      auto* l = new (std::nothrow) KDXX_LOCK_ENTRY_DEF{};
      if (l == nullptr) break;
      give_lock(t, l);
    }
    for (int i = 0; i < kHolderEntries; ++i) {
      auto* h = new (std::nothrow) KDXX_LOCK_HOLDER_DEF{};
      if (h == nullptr) break;
      give_holder(t, h);
    }
  }
  if (t->free_locks.count != kLockEntries || t->free_holders.count != kHolderEntries) {
    t->magic = kKdxxLockMagic;
    kdxx_lock_service_term(t);
    return false;
  }
  t->magic = kKdxxLockMagic;
  return true;
}

void kdxx_lock_service_term(KDXX_LOCK_SERVICE_DEF* t) {
  if (t->magic != kKdxxLockMagic) return;
  {
    TableLock lock(t);
    while (RCRELQUEENT_DEF* e = relque_remove_head_unlocked(&t->free_locks)) delete as_lock(e);
    while (RCRELQUEENT_DEF* e = relque_remove_head_unlocked(&t->free_holders)) delete as_holder(e);
    relque_init_plain(&t->free_locks);
    relque_init_plain(&t->free_holders);
  }
  rcspin_term(&t->lock);
  t->magic = 0;
}

bool kdxx_lock_dispatch(KDXX_LOCK_SERVICE_DEF* t, KDXX_COMM_BUF_DEF* b, KdxxAnswer answer) {
  KDXX_CMD_LOCK_DEF* body = kdxx_lock_body(b);
  if (t->magic != kKdxxLockMagic || t->resolve == nullptr || body->open == 0) return false;
  if (body->cmd < KDXX_LK_QUERY || body->cmd > KDXX_LK_RELEASE_ALL) return false;
  TableLock lock(t);
  KdxxLockScope* scope = t->resolve(body->open);
  if (scope == nullptr || scope->locks == nullptr) return false;
  Op op{t, scope->locks, b->runid, body->recptr, nullptr, KDXX_LS_FAILED, answer};
  op.who.reserved = 0;
  switch (body->cmd) {
    case KDXX_LK_QUERY: {
      KDXX_LOCK_ENTRY_DEF* l = find_rec(op.locks, op.rec);
      if (l == nullptr) return false;
      op.lockstate = l->state;
      answer_now(op, b, true);
      return true;
    }
    case KDXX_LK_OWN: {
      KDXX_LOCK_ENTRY_DEF* l = find_rec(op.locks, op.rec);
      KDXX_LOCK_HOLDER_DEF* h = l ? find_holder(l, op.who) : nullptr;
      if (h == nullptr) return false;
      op.lockstate = h->state;
      answer_now(op, b, true);
      return true;
    }
    case KDXX_LK_LOCK: {
      op.buffer = b;
      bool repeat = false;
      const bool granted = acquire(op, &repeat);
      // Granted now, refused (no entry), or a repeat: answered at once with the
      // holder's state. Otherwise the buffer waits with its holder.
      if (granted || repeat || op.lockstate == KDXX_LS_FAILED) {
        answer_now(op, b, granted || op.lockstate == KDXX_LS_GRANTED);
      }
      return true;
    }
    case KDXX_LK_TRY:
      answer_now(op, b, try_lock(op));
      return true;
    case KDXX_LK_REQUEST: {
      bool repeat = false;
      answer_now(op, b, acquire(op, &repeat) || op.lockstate == KDXX_LS_GRANTED);
      return true;
    }
    case KDXX_LK_RELEASE:
      release(op);
      op.lockstate = KDXX_LS_FREE;
      answer_now(op, b, true);
      return true;
    case KDXX_LK_RELEASE_ALL:
      release_all(op);
      op.lockstate = KDXX_LS_FREE;
      answer_now(op, b, true);
      return true;
    default: return false;
  }
}

bool kdxx_lock_mirror(KDXX_LOCK_SERVICE_DEF* t, const KDXX_CMD_LOCK_DEF* body, KdxxAnswer answer) {
  if (t->magic != kKdxxLockMagic || t->resolve == nullptr || body->open == 0) return false;
  TableLock lock(t);
  KdxxLockScope* scope = t->resolve(body->open);
  if (scope == nullptr || scope->locks == nullptr) return false;
  Op op{t, scope->locks, scope->opener, body->recptr, nullptr, KDXX_LS_FAILED, answer};
  op.who.reserved = 0;
  bool repeat = false;
  switch (body->cmd) {
    case KDXX_LK_LOCK:
    case KDXX_LK_REQUEST: (void)acquire(op, &repeat); break;
    case KDXX_LK_TRY: (void)try_lock(op); break;
    case KDXX_LK_RELEASE: release(op); break;
    case KDXX_LK_RELEASE_ALL: release_all(op); break;
    default: break;
  }
  return true;
}

void kdxx_lock_list_drop(KDXX_LOCK_SERVICE_DEF* t, RCRELQUE_DEF* locks, KdxxAnswer answer) {
  if (t->magic != kKdxxLockMagic) return;
  TableLock lock(t);
  while (RCRELQUEENT_DEF* e = relque_remove_head_unlocked(locks)) {
    KDXX_LOCK_ENTRY_DEF* l = as_lock(e);
    while (RCRELQUEENT_DEF* he = relque_remove_head_unlocked(&l->holders)) {
      KDXX_LOCK_HOLDER_DEF* h = as_holder(he);
      if (h->buffer != nullptr) {
        h->buffer->status = 0;
        kdxx_lock_body(h->buffer)->lockstate = KDXX_LS_FREE;
        deliver(h->buffer, answer);
      }
      give_holder(t, h);
    }
    give_lock(t, l);
  }
}

void kdxx_lock_list_granted(KDXX_LOCK_SERVICE_DEF* t, RCRELQUE_DEF* locks,
                            void (*fn)(void* arg, const kdxrecptr_def& rec, const OSRUNID_DEF& who), void* arg) {
  if (t->magic != kKdxxLockMagic) return;
  TableLock lock(t);
  for (RCRELQUEENT_DEF* e = relque_first(locks); e != nullptr; e = relque_next(locks, e)) {
    KDXX_LOCK_ENTRY_DEF* l = as_lock(e);
    RCRELQUEENT_DEF* first = relque_first(&l->holders);
    if (l->state == KDXX_LS_GRANTED && first != nullptr) fn(arg, l->rec, as_holder(first)->who);  // invariant (1)
  }
}

KdxxLockCounts kdxx_lock_counts(KDXX_LOCK_SERVICE_DEF* t, RCRELQUE_DEF* locks) {
  KdxxLockCounts c{0, 0};
  TableLock lock(t);
  for (RCRELQUEENT_DEF* e = relque_first(locks); e != nullptr; e = relque_next(locks, e)) {
    ++c.records;
    c.holders += as_lock(e)->holders.count;
  }
  return c;
}

}  // namespace tv::kdx
