// Self-relative queues: doubly linked queues whose links are signed byte offsets
// from the entry (or header) that holds them, never addresses, so a queue and its
// entries work in a section that every process maps at a different address and
// may be copied as a block. A queue header carries an embedded RCSPINLOCK_DEF;
// every operation has an unlocked form (the caller holds the lock or owns the
// queue alone) and a locked form that takes the header's lock around it.
// Callers: the sync-handle table, wait queues, thread lists, the record-file
// service. Thread/process safety: locked forms only, or the caller's own lock.
//
// Invariants:
//  (1) An entry is on no queue exactly when both its links are 0.
//  (2) The header's links are those of an entry in the same ring: an empty queue
//      has both 0; otherwise next leads to the first entry and prev to the last,
//      and walking next from the last entry returns to the header.
//  (3) count equals the entries reached by either walk; high_water >= count.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/rcspinlock.h"

namespace tv::common {

// The link part at the start of every queue entry.
struct RCRELQUEENT_DEF {
  int64_t next;   // bytes from this entry to the next (to the header after the last)
  int64_t prev;   // bytes from this entry to the previous (to the header before the first)
};
static_assert(sizeof(RCRELQUEENT_DEF) == 16);

// A queue header with lock, 128 bytes. A plain queue uses only bytes 0-31.
struct alignas(8) RCRELQUE_DEF {
  int64_t next;          // 0: bytes from the header to the first entry; 0 empty
  int64_t prev;          // 8: bytes from the header to the last entry; 0 empty
  uint32_t magic;        // 16: "RelQ" once the queue part is initialised
  uint32_t reserved;     // 20: 0
  int32_t count;         // 24: entries on the queue
  int32_t high_water;    // 28: most entries ever on it
  uint32_t mark;         // 32: "RlQL" for a queue with lock; "RCWQ" for a wait queue
  int32_t attach_count;  // 36: 0 for a plain queue with lock; attach count of a wait queue
  RCSPINLOCK_DEF lock;   // 40: guards the queue
};
static_assert(sizeof(RCRELQUE_DEF) == 128);
static_assert(offsetof(RCRELQUE_DEF, magic) == 16 && offsetof(RCRELQUE_DEF, count) == 24);
static_assert(offsetof(RCRELQUE_DEF, high_water) == 28 && offsetof(RCRELQUE_DEF, mark) == 32);
static_assert(offsetof(RCRELQUE_DEF, attach_count) == 36 && offsetof(RCRELQUE_DEF, lock) == 40);

inline constexpr uint32_t kRelQMagic = 0x516C6552;     // "RelQ"
inline constexpr uint32_t kRelQLockMark = 0x4C516C52;  // "RlQL"
inline constexpr char kRelQModule[] = "common\\rcrelquelock";

// ---- Unlocked operations ---------------------------------------------------
void relque_init_plain(RCRELQUE_DEF* q);
void relque_reset(RCRELQUE_DEF* q);
void relque_term(RCRELQUE_DEF* q);
[[nodiscard]] RCRELQUEENT_DEF* relque_first(RCRELQUE_DEF* q);
[[nodiscard]] RCRELQUEENT_DEF* relque_last(RCRELQUE_DEF* q);
[[nodiscard]] RCRELQUEENT_DEF* relque_next(RCRELQUE_DEF* q, RCRELQUEENT_DEF* e);
[[nodiscard]] RCRELQUEENT_DEF* relque_prev(RCRELQUE_DEF* q, RCRELQUEENT_DEF* e);
[[nodiscard]] RCRELQUEENT_DEF* relque_nth(RCRELQUE_DEF* q, int32_t n);
void relque_insert_head(RCRELQUE_DEF* q, RCRELQUEENT_DEF* e);
void relque_insert_tail_unlocked(RCRELQUE_DEF* q, RCRELQUEENT_DEF* e);
// `after` is an entry on the queue or the header itself (cast).
void relque_insert_after(RCRELQUE_DEF* q, RCRELQUEENT_DEF* e, RCRELQUEENT_DEF* after);
void relque_remove_unlocked(RCRELQUE_DEF* q, RCRELQUEENT_DEF* e);
[[nodiscard]] RCRELQUEENT_DEF* relque_remove_head_unlocked(RCRELQUE_DEF* q);
[[nodiscard]] RCRELQUEENT_DEF* relque_remove_tail_unlocked(RCRELQUE_DEF* q);
// Invariant (3). Walks are bounded by the count, so a corrupt ring answers false.
[[nodiscard]] bool relque_check(RCRELQUE_DEF* q);
[[nodiscard]] bool relque_check_forward(RCRELQUE_DEF* q);
[[nodiscard]] bool relque_check_backward(RCRELQUE_DEF* q);

// The header as an entry of its own ring (invariant (2)).
inline RCRELQUEENT_DEF* relque_as_entry(RCRELQUE_DEF* q) {
  return reinterpret_cast<RCRELQUEENT_DEF*>(q);
}

// ---- Queue with lock -------------------------------------------------------
// Prepares a queue object in process memory: marks cleared, lock initialised.
void relque_ctor(RCRELQUE_DEF* q);
// Raises kRcErrQueueInited when already marked "RlQL"; otherwise initialises the
// lock (only without "Spin") and the queue part (only without "RelQ"), marks it.
bool relque_init(RCRELQUE_DEF* q);
void relque_term_locked(RCRELQUE_DEF* q);
void relque_dtor(RCRELQUE_DEF* q);
void relque_insert_tail(RCRELQUE_DEF* q, RCRELQUEENT_DEF* e);
void relque_insert_head_locked(RCRELQUE_DEF* q, RCRELQUEENT_DEF* e);
void relque_insert_after_locked(RCRELQUE_DEF* q, RCRELQUEENT_DEF* e, RCRELQUEENT_DEF* after);
void relque_remove(RCRELQUE_DEF* q, RCRELQUEENT_DEF* e);
[[nodiscard]] RCRELQUEENT_DEF* relque_remove_head(RCRELQUE_DEF* q);
[[nodiscard]] RCRELQUEENT_DEF* relque_remove_tail(RCRELQUE_DEF* q);
[[nodiscard]] RCRELQUEENT_DEF* relque_first_locked(RCRELQUE_DEF* q);
[[nodiscard]] RCRELQUEENT_DEF* relque_last_locked(RCRELQUE_DEF* q);
[[nodiscard]] RCRELQUEENT_DEF* relque_next_locked(RCRELQUE_DEF* q, RCRELQUEENT_DEF* e);
[[nodiscard]] RCRELQUEENT_DEF* relque_prev_locked(RCRELQUE_DEF* q, RCRELQUEENT_DEF* e);
[[nodiscard]] RCRELQUEENT_DEF* relque_nth_locked(RCRELQUE_DEF* q, int32_t n);
void relque_lock(RCRELQUE_DEF* q);
void relque_unlock(RCRELQUE_DEF* q);

}  // namespace tv::common
