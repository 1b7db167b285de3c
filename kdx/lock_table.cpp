// Record locks in the shared lock-table section: heads, queues, grants, waits.
#include "kdx/lock_table.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "common/run_identity.h"
#include "kdx/file_sync.h"
#include "kdx/offset_list.h"
#include "platform/clock.h"
#include "platform/thread.h"

namespace tv::kdx {

ReclockPositionHook kdx_reclock_position_hook = nullptr;

namespace {

using namespace rl_off;

constexpr kdxrecptr_def kSpecialLock{2, 1042, 6484};

uint64_t part_base(int p) { return p == 0 ? kPart0 : kPart1; }

class Table {
 public:
  explicit Table(void* s) : b_(static_cast<char*>(s)), list_(s) {}

  KdxLockRec* part_lock(int p) { return rec(part_base(p) + kPartLock); }
  KdxLockRec* head_lock(uint64_t head) { return rec(head + kHeadLock); }
  OffsetList& list() { return list_; }

  bool lock_part(int p) {
    KdxLockRec* r = part_lock(p);
    return kdx_spin_acquire(r, r->lock.timeout_ms) == 1;
  }
  void unlock_part(int p) { kdx_spin_release(part_lock(p)); }

  uint64_t find_head(int p, const kdxrecptr_def& name) {
    const uint64_t in_use = part_base(p) + kPartInUse;
    for (uint64_t h = list_.prev(in_use); h != in_use; h = list_.prev(h)) {
      if (std::memcmp(b_ + h + kHeadName, &name, sizeof name) == 0) return h;
    }
    return 0;
  }
  // This context's entry in a head's queue (process id and context identity).
  uint64_t find_entry(uint64_t head, uint64_t ctx_id, uint32_t pid) {
    const uint64_t q = head + kHeadQueue;
    for (uint64_t e = list_.next(q); e != q; e = list_.next(e)) {
      if (sec_u64(b_, e + kEntCtx) == ctx_id && sec_u32(b_, e + kEntPid) == pid) return e;
    }
    return 0;
  }
  uint64_t first_entry(uint64_t head) {
    const uint64_t q = head + kHeadQueue;
    uint64_t e = list_.next(q);
    return e == q ? 0 : e;
  }
  uint8_t state(uint64_t e) const { return uint8_t(b_[e + kEntState]); }
  void set_state(uint64_t e, uint8_t s) { b_[e + kEntState] = char(s); }

  // A free queue entry or head: from the partition's own list, else (up to two
  // tries, never waiting, so two partitions never wait for each other) from the
  // other partition's list. 0 when none.
  uint64_t take_free(int p, uint64_t which) {
    uint64_t own = part_base(p) + which;
    if (!list_.empty(own)) return pop(own);
    int other = 1 - p;
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (!tv::common::ownerlock_try(&part_lock(other)->lock)) continue;
      uint64_t from = part_base(other) + which;
      uint64_t got = list_.empty(from) ? 0 : pop(from);
      unlock_part(other);
      return got;
    }
    return 0;
  }
  void give_back(int p, uint64_t which, uint64_t item, uint64_t bytes) {
    std::memset(b_ + item, 0, bytes);
    list_.push_back(part_base(p) + which, item);
  }
  // Removes an entry from its queue; frees the head when the queue is now
  // empty (protocol (2)). True when the head was freed.
  bool remove_entry(int p, uint64_t head, uint64_t e) {
    const bool was_holding = state(e) == 1;
    list_.unlink(e);
    give_back(p, kPartFreeEntries, e, kRlEntryBytes);
    if (list_.empty(head + kHeadQueue)) {
      list_.unlink(head);
      give_back(p, kPartFreeHeads, head, kRlHeadBytes);
      return true;
    }
    if (was_holding && tv::common::ownerlock_owner_word(&head_lock(head)->lock) != 0) {
      kdx_spin_release_waking(head_lock(head));  // lets the next waiter take it
    }
    return false;
  }

  int32_t* i32(uint64_t off) { return reinterpret_cast<int32_t*>(b_ + off); }
  char* at(uint64_t off) { return b_ + off; }

 private:
  KdxLockRec* rec(uint64_t off) { return reinterpret_cast<KdxLockRec*>(b_ + off); }
  uint64_t pop(uint64_t head) {
    uint64_t e = list_.next(head);
    list_.unlink(e);
    return e;
  }
  char* b_;
  OffsetList list_;
};

bool entry_alive(Table& t, uint64_t e) {
  return tv::common::os_process_alive(sec_u32(t.at(0), e + kEntPid));
}

// THE owner-died path of record locks: the entry's process has ended, so its
// entry (holding or waiting) leaves the queue (protocol (3)). True when the head
// went with it.
bool rl_remove_dead_entry(Table& t, int p, uint64_t head, uint64_t e) {
  return t.remove_entry(p, head, e);
}

void fill_entry(Table& t, const RlRequester& rq, uint64_t e, uint16_t op, uint8_t st) {
  char* b = t.at(0);
  sec_set_u64(b, e + kEntCtx, rq.ctx_id);
  sec_set_u32(b, e + kEntPid, tv::common::self_pid());
  sec_set_u32(b, e + kEntTid, tv::common::self_tid());
  sec_set_u64(b, e + kEntTick, tv::platform::tick_ms());
  sec_set_u32(b, e + kEntJournal, rq.st->journal_seq);
  std::memcpy(b + e + kEntOp, &op, 2);
  std::memcpy(b + e + kEntPosition, rq.st->position, 16);
  t.set_state(e, st);
}

void note_held(const RlRequester& rq, const kdxrecptr_def& name) {
  rq.st->locks_held++;
  rq.st->last_lock = name;
}

// Grants the lock to entry e when it is first in the queue, removing dead
// entries ahead of it. 1 granted, 126 behind a living entry. REQUIRES: the
// partition lock.
KDX_STATUS grant(Table& t, const RlRequester& rq, int p, uint64_t head, uint64_t e,
                 const kdxrecptr_def& name) {
  char* b = t.at(0);
  for (;;) {
    uint64_t first = t.first_entry(head);
    if (first == e) break;
    if (entry_alive(t, first)) {
      (*t.i32(kContention))++;
      return ks::RLKPENDING;
    }
    (void)rl_remove_dead_entry(t, p, head, first);  // e is queued: the head stays
  }
  if (t.state(e) == 1) return ks::SUCCESS;  // already ours and counted
  uint64_t now = tv::platform::tick_ms();
  uint64_t waited = now - sec_u64(b, e + kEntTick);
  sec_set_u64(b, kWaitTotal, sec_u64(b, kWaitTotal) + waited);
  (*t.i32(kGrants))++;
  sec_set_u64(b, e + kEntTick, now);
  if (waited > rq.st->longest_wait_ms) {
    rq.st->longest_wait_ms = uint32_t(waited);
    std::memcpy(rq.st->longest_wait_position, rq.st->position, 16);
  }
  t.set_state(e, 1);
  note_held(rq, name);
  if (std::memcmp(&name, &kSpecialLock, sizeof name) == 0) {
    int holders = 0;
    const uint64_t q = head + kHeadQueue;
    for (uint64_t x = t.list().next(q); x != q; x = t.list().next(x)) holders += t.state(x) == 1;
    if (holders > 1) rq.st->special_flags |= 1;
  }
  return ks::SUCCESS;
}

// The queue when the head's lock could not be had: 13 when this context holds,
// 126 behind a living holder, else (holder gone) the grant to this entry when it
// is first. REQUIRES: the partition lock.
KDX_STATUS recheck(Table& t, const RlRequester& rq, int p, uint64_t head, uint64_t e,
                   const kdxrecptr_def& name) {
  const uint64_t q = head + kHeadQueue;
  for (;;) {
    uint64_t holder = 0;
    for (uint64_t x = t.list().next(q); x != q; x = t.list().next(x)) {
      if (t.state(x) == 1) {
        holder = x;
        break;
      }
    }
    if (holder == 0) break;
    t.list().move_front(q, holder);
    if (holder == e) return ks::GRANTED;
    if (entry_alive(t, holder)) return ks::RLKPENDING;
    (void)rl_remove_dead_entry(t, p, head, holder);
  }
  (*t.i32(kHolderless))++;
  KDX_STATUS s = grant(t, rq, p, head, e, name);
  return s == ks::SUCCESS ? ks::GRANTED : s;
}

void take_position(const RlRequester& rq) {
  if (kdx_reclock_position_hook != nullptr) {
    kdx_reclock_position_hook(rq.st->position);
  } else {
    std::memset(rq.st->position, 0, sizeof rq.st->position);
  }
}

bool try_head_lock(Table& t, uint64_t head) {
  auto* lock = &t.head_lock(head)->lock;
  uint64_t expected = 0;
  std::atomic_ref<uint64_t> owner(*reinterpret_cast<uint64_t*>(lock));
  if (owner.compare_exchange_strong(expected, tv::common::self_owner_word(), std::memory_order_acquire)) {
    tv::common::ownerlock_mark_owner(lock);
    return true;
  }
  tv::platform::thread_yield();
  expected = 0;
  if (owner.compare_exchange_strong(expected, tv::common::self_owner_word(), std::memory_order_acquire)) {
    tv::common::ownerlock_mark_owner(lock);
    return true;
  }
  return false;
}

enum class Kind { kLock, kTry, kRequest };

// Steps 1-5 of a request under the partition lock. *head_out and *entry_out
// name the head and this context's entry when the request stays queued.
KDX_STATUS request_locked(Table& t, const RlRequester& rq, int p, const kdxrecptr_def& name,
                          uint16_t op, Kind kind, uint64_t* head_out, uint64_t* entry_out) {
  uint64_t head = t.find_head(p, name);
  if (head == 0) {
    uint64_t e = t.take_free(p, kPartFreeEntries);
    if (e == 0) return ks::RLKERR;
    fill_entry(t, rq, e, op, 1);
    head = t.take_free(p, kPartFreeHeads);
    if (head == 0) {
      t.give_back(p, kPartFreeEntries, e, kRlEntryBytes);
      return ks::RLKERR;  // protocol (5)
    }
    t.list().init(head + kHeadQueue);
    std::memcpy(t.at(head + kHeadName), &name, sizeof name);
    KdxLockRec* hl = t.head_lock(head);
    std::memset(static_cast<void*>(hl), 0, sizeof *hl);
    hl->lock.timeout_ms = kKdxLockTimeoutMs;
    (void)try_head_lock(t, head);  // fresh and zero: always taken
    t.list().push_back(head + kHeadQueue, e);
    t.list().push_back(part_base(p) + kPartInUse, head);
    note_held(rq, name);
    return ks::SUCCESS;
  }
  if (kind == Kind::kTry) return ks::RLKALREADY;
  const uint32_t pid = tv::common::self_pid();
  uint64_t e = t.find_entry(head, rq.ctx_id, pid);
  if (e == 0) {
    e = t.take_free(p, kPartFreeEntries);
    if (e == 0) return ks::RLKERR;
    fill_entry(t, rq, e, op, 0);
    t.list().push_back(head + kHeadQueue, e);
  }
  *head_out = head;
  *entry_out = e;
  if (!try_head_lock(t, head)) return recheck(t, rq, p, head, e, name);
  KDX_STATUS s = grant(t, rq, p, head, e, name);
  if (s != ks::SUCCESS) kdx_spin_release_waking(t.head_lock(head));
  return s;
}

// Lock's wait, outside the partition lock (protocol (4)).
KDX_STATUS wait_grant(Table& t, const RlRequester& rq, int p, const kdxrecptr_def& name, uint64_t head,
                      uint64_t e) {
  uint64_t round = tv::platform::tick_ms();
  for (;;) {
    // Asleep while the holder keeps its record (protocol (6)).
    int got = kdx_spin_acquire_sleeping(t.head_lock(head), kKdxLockTimeoutMs);
    if (!t.lock_part(p)) {
      if (got == 1) kdx_spin_release_waking(t.head_lock(head));
      return ks::SPINLOCKERR;
    }
    KDX_STATUS s;
    if (got == 1) {
      s = grant(t, rq, p, head, e, name);
      if (s != ks::SUCCESS) kdx_spin_release_waking(t.head_lock(head));
      else s = ks::GRANTED;
    } else {
      s = recheck(t, rq, p, head, e, name);
      if (s != ks::GRANTED) s = ks::RLKPENDING;
    }
    t.unlock_part(p);
    if (s != ks::RLKPENDING) return s;
    tv::platform::thread_yield();
    uint64_t now = tv::platform::tick_ms();
    if (now - round > 20) {
      tv::platform::sleep_ms(0);
      round = now;
    }
  }
}

KDX_STATUS do_request(const RlRequester& rq, const kdxrecptr_def& name, uint16_t op, Kind kind) {
  if (name.blkptr == 0) return ks::SUCCESS;
  Table t(rq.section);
  if (kind != Kind::kRequest) take_position(rq);
  int p = rl_partition(name);
  if (!t.lock_part(p)) return ks::SPINLOCKERR;
  uint64_t head = 0, e = 0;
  KDX_STATUS s = request_locked(t, rq, p, name, op, kind, &head, &e);
  t.unlock_part(p);
  if (kind == Kind::kLock && s == ks::RLKPENDING) return wait_grant(t, rq, p, name, head, e);
  return s;
}

}  // namespace

int rl_partition(const kdxrecptr_def& name) {
  if (name.recnum == 0xFFFF && name.seqnum == 0xFFFF) return int(name.blkptr & 1);
  return int(uint8_t(name.blkptr * 128 + (name.recnum & 0x7F)) & 1);
}

void rl_format(void* section) {
  std::memset(section, 0, kRlSectionBytes);
  char* b = static_cast<char*>(section);
  OffsetList l(section);
  auto* lock0 = reinterpret_cast<KdxLockRec*>(b + kSectionLock);
  lock0->lock.timeout_ms = kKdxLockTimeoutMs;
  for (uint64_t h : {kBkPending, kBkCopied, kBkFree}) l.init(h);
  for (int p = 0; p < 2; ++p) {
    reinterpret_cast<KdxLockRec*>(b + part_base(p) + kPartLock)->lock.timeout_ms = kKdxLockTimeoutMs;
    for (uint64_t h : {kPartInUse, kPartFreeHeads, kPartFreeEntries}) l.init(part_base(p) + h);
  }
  sec_set_u32(b, kSize, uint32_t(kRlSectionBytes));
  for (uint32_t i = 0; i < kRlHeads; ++i) {
    l.push_back(part_base(int(i & 1)) + kPartFreeHeads, kHeads + i * kRlHeadBytes);
  }
  for (uint32_t i = 0; i < kRlEntries; ++i) {
    l.push_back(part_base(int(i & 1)) + kPartFreeEntries, kEntries + i * kRlEntryBytes);
  }
  for (uint32_t i = 0; i < kRlBackupEntries; ++i) l.push_back(kBkFree, kBackup + i * kRlBackupEntryBytes);
}

KDX_STATUS rl_lock(const RlRequester& rq, const kdxrecptr_def& name, uint16_t op) {
  return do_request(rq, name, op, Kind::kLock);
}
KDX_STATUS rl_try_lock(const RlRequester& rq, const kdxrecptr_def& name, uint16_t op) {
  return do_request(rq, name, op, Kind::kTry);
}
KDX_STATUS rl_request(const RlRequester& rq, const kdxrecptr_def& name, uint16_t op) {
  return do_request(rq, name, op, Kind::kRequest);
}

KDX_STATUS rl_unlock(const RlRequester& rq, const kdxrecptr_def& name) {
  if (name.blkptr == 0) return ks::SUCCESS;
  Table t(rq.section);
  int p = rl_partition(name);
  if (!t.lock_part(p)) return ks::SPINLOCKERR;
  KDX_STATUS s = ks::RULKERR;
  uint64_t head = t.find_head(p, name);
  uint64_t e = head ? t.find_entry(head, rq.ctx_id, tv::common::self_pid()) : 0;
  if (e != 0) {
    bool was_holding = t.state(e) == 1;
    (void)t.remove_entry(p, head, e);
    if (was_holding && rq.st->locks_held > 0) rq.st->locks_held--;
    s = ks::SUCCESS;
  }
  t.unlock_part(p);
  if (s == ks::SUCCESS) rq.st->last_lock = kdxrecptr_def{};
  return s;
}

KDX_STATUS rl_unlock_all(const RlRequester& rq) {
  Table t(rq.section);
  const uint32_t pid = tv::common::self_pid();
  for (int p = 0; p < 2; ++p) {
    if (!t.lock_part(p)) return ks::SPINLOCKERR;
    const uint64_t in_use = part_base(p) + kPartInUse;
    for (uint64_t h = t.list().next(in_use); h != in_use;) {
      uint64_t next = t.list().next(h);
      uint64_t e = t.find_entry(h, rq.ctx_id, pid);
      if (e != 0) (void)t.remove_entry(p, h, e);
      h = next;
    }
    t.unlock_part(p);
  }
  rq.st->locks_held = 0;
  rq.st->last_lock = kdxrecptr_def{};
  rq.st->bkt_lock_block = 0;
  return ks::SUCCESS;
}

KDX_STATUS rl_find(void* section, const kdxrecptr_def& name, uint64_t* head) {
  Table t(section);
  int p = rl_partition(name);
  if (!t.lock_part(p)) return ks::SPINLOCKERR;
  *head = t.find_head(p, name);
  t.unlock_part(p);
  return *head ? ks::SUCCESS : ks::RLKNOTFOUND;
}

KDX_STATUS rl_query(const RlRequester& rq, const kdxrecptr_def& name, uint8_t* head_copy,
                    uint8_t* entry_copy) {
  Table t(rq.section);
  int p = rl_partition(name);
  if (!t.lock_part(p)) return ks::SPINLOCKERR;
  KDX_STATUS s = ks::RLKNOTFOUND;
  uint64_t head = t.find_head(p, name);
  uint64_t e = head ? t.find_entry(head, rq.ctx_id, tv::common::self_pid()) : 0;
  if (e != 0) {
    std::memcpy(head_copy, t.at(head), kRlHeadBytes);
    std::memcpy(entry_copy, t.at(e), kRlEntryBytes);
    s = ks::SUCCESS;
  }
  t.unlock_part(p);
  return s;
}

KDX_STATUS rl_lock_bucket(const RlRequester& rq, uint32_t block, uint16_t op) {
  if (rq.st->bkt_lock_block != 0 && rq.st->bkt_lock_block != block) {
    std::printf("Cannot lock bkt block %u because %u already locked\n", rq.st->bkt_lock_block, block);
    std::fflush(stdout);
    return ks::RLKERR;
  }
  KDX_STATUS s = rl_lock(rq, kdxrecptr_def{block, 0xFFFF, 0xFFFF}, op);
  if (kdx_ok(s)) rq.st->bkt_lock_block = block;
  return s;
}

KDX_STATUS rl_unlock_bucket(const RlRequester& rq, uint32_t block) {
  if (rq.st->bkt_lock_block != block) {
    std::printf("Attempt to unlock bkt block %u instead of %u\n", block, rq.st->bkt_lock_block);
    std::fflush(stdout);
    return ks::RULKERR;
  }
  KDX_STATUS s = rl_unlock(rq, kdxrecptr_def{block, 0xFFFF, 0xFFFF});
  rq.st->bkt_lock_block = 0;
  return s;
}

void rl_stats(void* section, RlStats* out) {
  Table t(section);
  char* b = static_cast<char*>(section);
  out->contention = *t.i32(kContention);
  out->holderless = *t.i32(kHolderless);
  out->grants = *t.i32(kGrants);
  out->wait_total_ms = sec_u64(b, kWaitTotal);
  for (int p = 0; p < 2; ++p) {
    uint32_t n = 0;
    const uint64_t in_use = part_base(p) + kPartInUse;
    for (uint64_t h = t.list().next(in_use); h != in_use; h = t.list().next(h)) ++n;
    out->heads_in_use[p] = n;
  }
}

uint32_t rl_queue_length(void* section, const kdxrecptr_def& name) {
  Table t(section);
  int p = rl_partition(name);
  if (!t.lock_part(p)) return 0;
  uint32_t n = 0;
  if (uint64_t head = t.find_head(p, name); head != 0) {
    const uint64_t q = head + kHeadQueue;
    for (uint64_t e = t.list().next(q); e != q; e = t.list().next(e)) ++n;
  }
  t.unlock_part(p);
  return n;
}

}  // namespace tv::kdx
