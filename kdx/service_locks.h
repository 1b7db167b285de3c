// The record-lock table of the record-file service: for every file it serves,
// the records that requesters hold or wait for, one granted holder and waiters
// in arrival order per record. Answers the seven lock commands of the command
// buffer, and mirrors a master's answers on a node that is not master so that
// the node knows its own locks when it takes over.
// Callers: kdxx_service's command loop, the transport's answer handling.
// Thread-safety: one table lock (nestable) serialises every command.
//
// Invariants (code cites these numbers):
//  (1) A lock entry with state 2 has exactly one holder with state 2, and it is
//      the first of its holder queue.
//  (2) A lock entry with no holders is in no file's list.
//  (3) A holder carries a buffer only while that buffer waits for this grant
//      (command 3); a holder queued by command 5, or a mirror, carries none, so
//      no grant is ever delivered through a buffer its requester gave back.
#pragma once

#include <cstdint>

#include "common/rcrelquelock.h"
#include "kdx/service_comm.h"

namespace tv::kdx {

using common::RCRELQUE_DEF;

// Lock commands (stored on the wire — never renumber).
enum : int32_t {
  KDXX_LK_QUERY = 1,
  KDXX_LK_OWN = 2,
  KDXX_LK_LOCK = 3,
  KDXX_LK_TRY = 4,
  KDXX_LK_REQUEST = 5,
  KDXX_LK_RELEASE = 6,
  KDXX_LK_RELEASE_ALL = 7,
};
enum : int32_t { KDXX_LS_FREE = 0, KDXX_LS_WAITING = 1, KDXX_LS_GRANTED = 2, KDXX_LS_FAILED = 4 };

struct KDXX_LOCK_HOLDER_DEF {
  RCRELQUEENT_DEF link;          // in the lock entry's holder queue, or a free list
  OSRUNID_DEF who;               // the requester (reserved word not compared)
  KDXX_COMM_BUF_DEF* buffer;     // waiting for this grant (invariant (3)); null otherwise
  uint32_t queued_tick;          // ms
  int32_t state;                 // 1 waiting, 2 granted
};

struct KDXX_LOCK_ENTRY_DEF {
  RCRELQUEENT_DEF link;          // in a file's lock list, or the free list
  RCRELQUE_DEF holders;          // KDXX_LOCK_HOLDER_DEF in arrival order
  kdxrecptr_def rec;
  uint32_t created_tick;         // ms
  int32_t state;                 // 0 no granted holder, 2 held
};

// What a lock command's open names: the file's lock list and the identity of
// the process that opened it through this service (used by mirrors).
struct KdxxLockScope {
  RCRELQUE_DEF* locks;           // the file entry's lock list (plain queue)
  OSRUNID_DEF opener;
};
// Looks an open value up among live open entries; null when it names none
// (a wire value is never dereferenced).
using KdxxLockResolve = KdxxLockScope* (*)(uint64_t open);

inline constexpr uint32_t kKdxxLockMagic = 0x4C53584B;  // "KXSL"

struct KDXX_LOCK_SERVICE_DEF {
  uint32_t magic = 0;            // "KXSL" while initialised
  RCRELQUE_DEF free_locks{};
  RCRELQUE_DEF free_holders{};
  RCSPINLOCK_DEF lock{};
  KdxxLockResolve resolve = nullptr;
  uint32_t spare = 0;
};

// Makes 2048 lock and 4096 holder entries; true at once when initialised.
[[nodiscard]] bool kdxx_lock_service_init(KDXX_LOCK_SERVICE_DEF* t, KdxxLockResolve resolve);
void kdxx_lock_service_term(KDXX_LOCK_SERVICE_DEF* t);

// Runs a lock command. False, without answering, when the open names no live
// entry, cmd is outside 1-7, or commands 1 and 2 find nothing; the caller then
// answers with status 0. True when answered or queued (command 3 waiting).
// Answers go through kdxx_reply, or through `answer` when given (tests, and the
// transport's answers to a peer).
using KdxxAnswer = void (*)(KDXX_COMM_BUF_DEF* b);
[[nodiscard]] bool kdxx_lock_dispatch(KDXX_LOCK_SERVICE_DEF* t, KDXX_COMM_BUF_DEF* b, KdxxAnswer answer = nullptr);
// Repeats commands 3-7 in the name of the open's opener, with no answer of its
// own (a waiter passed a record still has its buffer answered). False for an
// open that names no live entry.
[[nodiscard]] bool kdxx_lock_mirror(KDXX_LOCK_SERVICE_DEF* t, const KDXX_CMD_LOCK_DEF* body,
                                    KdxxAnswer answer = nullptr);
// Gives every lock entry of a closing file's list back (its holders' buffers
// are answered with status 0). REQUIRES: nothing else refers to the list.
void kdxx_lock_list_drop(KDXX_LOCK_SERVICE_DEF* t, RCRELQUE_DEF* locks, KdxxAnswer answer = nullptr);

// Calls fn for every granted holder of the list (a node taking over re-takes
// its openers' locks in the engine's table).
void kdxx_lock_list_granted(KDXX_LOCK_SERVICE_DEF* t, RCRELQUE_DEF* locks,
                            void (*fn)(void* arg, const kdxrecptr_def& rec, const OSRUNID_DEF& who), void* arg);

// Counts for diagnosis and tests.
struct KdxxLockCounts {
  int32_t records;               // lock entries in the list
  int32_t holders;               // holders of all of them
};
[[nodiscard]] KdxxLockCounts kdxx_lock_counts(KDXX_LOCK_SERVICE_DEF* t, RCRELQUE_DEF* locks);

}  // namespace tv::kdx
