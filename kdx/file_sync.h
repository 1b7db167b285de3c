// Per-file synchronisation of the processes that share a record file: the
// engine's acquire and release of the two spin locks in the cache control block
// (the cache lock at 0, the operation lock at 64), the operation lock's named
// event, and the owner test that takes a lock back from a dead holder.
// Callers: the cache (cache_section, cache_bucket), the record-lock table, open,
// close and the operation bracket. Thread- and process-safe: the lock records
// live in shared memory and are changed only by atomic operations (lock word
// protocol of common/owner_lock.h).
//
// Lock order (every engine module follows it):
//  (1) the attach mutex before the cache lock;
//  (2) the operation lock before the cache lock;
//  (3) a record-lock partition lock before a lock head's lock, and a head's lock
//      only tried (never waited for) while a partition lock is held.
//
// Liveness: a holder is dead when its process has ended or its thread no longer
// exists. A waiter tests the holder every 5,000 ms without progress and frees the
// lock of a dead one; because the owner is published by the same exchange that
// takes the lock, a holder is never mistaken for "not yet recorded".
#pragma once

#include <cstdint>

#include "common/named_event.h"
#include "kdx/cache_layout.h"

namespace tv::kdx {

inline constexpr uint32_t kSpinNoLimitMs = 2147479552u;   // a time-out of 0 means this
inline constexpr uint32_t kOwnerCheckStepMs = 5000;
inline constexpr uint32_t kOpLockRetryLimitMs = 720000;
inline constexpr uint32_t kOpLockEventAfterMs = 50;
inline constexpr uint32_t kOpLockEventWaitMs = 5000;

// Takes the lock, waiting while the acquisition count moves; gives up (0) when
// more than timeout_ms (0: kSpinNoLimitMs) passed without progress, checked at
// the 5,000 ms steps. 1 when taken. Not re-entrant.
[[nodiscard]] int kdx_spin_acquire(KdxLockRec* rec, uint32_t timeout_ms);
// The same wait for the cache lock, except that a waiter that finds the holder
// dead takes the lock over itself, in one exchange from the dead owner to the
// caller, and reports it in *took_over: what the lock guarded may then be half
// changed, and the caller repairs it before use. 1 when taken, 0 given up.
[[nodiscard]] int kdx_spin_acquire_recovering(KdxLockRec* rec, uint32_t timeout_ms, bool* took_over);
// REQUIRES: the caller holds the lock.
void kdx_spin_release(KdxLockRec* rec);
// 2 when the recorded owner is gone, else 1 (also for a free lock).
[[nodiscard]] int kdx_spin_owner_dead(const KdxLockRec* rec);

// The operation lock's wait: spins, sleeps on the event (when given) after 50 ms
// for up to 5,000 ms at a time, frees a dead holder's lock; gives up (0) when
// more than timeout_ms (0: kSpinNoLimitMs) passed without progress.
[[nodiscard]] int kdx_op_lock_timed(KdxLockRec* rec, uint32_t timeout_ms, tv::common::NamedEvent* event);
// The operation lock without time limit: 1, or 180 when it could not be had
// for kOpLockRetryLimitMs. A null record means no shared cache: 1 at once.
[[nodiscard]] uint32_t kdx_op_lock_rec(KdxLockRec* rec, tv::common::NamedEvent* event);
// Releases the operation lock and wakes one sleeper when any were counted.
// A null record does nothing.
void kdx_op_unlock_rec(KdxLockRec* rec, tv::common::NamedEvent* event);

// The name of a file's operation-lock event: "fl:" and the file's identity text
// (the shared-object base name), all letters lower case, every '\' made '_',
// cut to the longest name an event may have. Naming it from the identity and not
// from the path as typed makes two paths to one file share the event.
void kdx_op_lock_event_name(const char* identity, char* out, size_t out_size);
// Opens (or creates, signalled) the auto-reset event of that identity. False
// when it cannot be opened; the operation lock then works by spinning alone.
[[nodiscard]] bool kdx_op_lock_event_open(const char* identity, tv::common::NamedEvent* event);

}  // namespace tv::kdx
