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
//  (2) the operation lock, or a reader slot in its place, before the cache lock;
//      a reader slot holder never waits for the operation lock;
//  (3) a record-lock partition lock before a lock head's lock, and a head's lock
//      only tried (never waited for) while a partition lock is held.
//
// Liveness: a holder is dead when its process has ended or its thread no longer
// exists. A waiter tests the holder first after kFirstOwnerCheckMs, then every
// 5,000 ms without progress, and frees the lock of a dead one; because the owner
// is published by the same exchange that takes the lock, a holder is never
// mistaken for "not yet recorded".
#pragma once

#include <cstdint>

#include "common/named_event.h"
#include "kdx/cache_layout.h"

namespace tv::kdx {

inline constexpr uint32_t kSpinNoLimitMs = 2147479552u;   // a time-out of 0 means this
inline constexpr uint32_t kOwnerCheckStepMs = 5000;
// The first owner test of a wait comes this soon: a holder killed inside its
// operation should not hold every other process for a whole step.
inline constexpr uint32_t kFirstOwnerCheckMs = 100;
inline constexpr uint32_t kOpLockRetryLimitMs = 720000;
inline constexpr uint32_t kOpLockEventAfterMs = 50;
// Longest wait of a reader for a free reader slot before it takes the lock.
inline constexpr uint32_t kOpReaderSlotWaitMs = 20;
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
// One short try for the operation lock: spins and yields for at most wait_ms;
// 1 when taken, 0 when it stayed held (a dead holder's lock is freed first).
// For a caller that has other work to do between tries.
[[nodiscard]] int kdx_op_lock_try(KdxLockRec* rec, uint32_t wait_ms);
// The operation lock without time limit: 1, or 180 when it could not be had
// for kOpLockRetryLimitMs. A null record means no shared cache: 1 at once.
[[nodiscard]] uint32_t kdx_op_lock_rec(KdxLockRec* rec, tv::common::NamedEvent* event);
// Releases the operation lock and wakes one sleeper when any were counted.
// A null record does nothing.
void kdx_op_unlock_rec(KdxLockRec* rec, tv::common::NamedEvent* event);

// ---- Shared operations ----------------------------------------------------------
// Operations that only read may run together: each claims one of the reader
// lines after the control block (kdx_cmb_reader) instead of the operation lock,
// trying first the line its thread used last, and an exclusive taker waits,
// after taking the lock, until every line is empty. Protocol:
//  (1) A reader publishes itself in a free slot (compare-exchange 0 -> its owner
//      word), then reads the lock's owner word; the exclusive taker publishes
//      itself in the owner word, then reads the slots. Both sides order the store
//      before the load (sequentially consistent), so at least one of them sees
//      the other: never a reader and an exclusive holder at once.
//  (2) A reader that sees the lock held empties its slot and waits until the
//      lock is free, then tries again; one that finds no free slot waits for
//      one up to kOpReaderSlotWaitMs, then takes the lock exclusively instead.
//      Readers never queue for the lock while slots are free: each one that
//      did would hold off every later reader (and with more readers than
//      slots, taking the lock at once stopped all of them at every turn).
//  (3) A slot whose owner died is emptied by the exclusive taker waiting on it,
//      tested every 5,000 ms (kdx_op_free_dead_reader).
// Slots are changed only by atomic operations; an owner empties its own slot.

// Claims a reader slot once the operation lock is free (waiting while it is
// held, freeing a dead holder's lock as kdx_op_lock_timed does): the slot + 1,
// or 0 when no slot is free (the caller then takes the lock).
[[nodiscard]] uint8_t kdx_op_read_enter(kdxcmb_def* cmb);
// Empties the slot kdx_op_read_enter gave (slot + 1 as it returned).
void kdx_op_read_leave(kdxcmb_def* cmb, uint8_t slot);
// After the operation lock was taken: waits until no reader slot is in use,
// emptying the slots of dead readers on the way.
void kdx_op_wait_readers(kdxcmb_def* cmb);
// The owner-died path of a reader slot: empties the slot when its recorded owner
// is gone. True when it was emptied.
bool kdx_op_free_dead_reader(kdxcmb_def* cmb, uint32_t slot);

// The name of a file's operation-lock event: "fl:" and the file's identity text
// (the shared-object base name), all letters lower case, every '\' made '_',
// cut to the longest name an event may have. Naming it from the identity and not
// from the path as typed makes two paths to one file share the event.
void kdx_op_lock_event_name(const char* identity, char* out, size_t out_size);
// Opens (or creates, signalled) the auto-reset event of that identity. False
// when it cannot be opened; the operation lock then works by spinning alone.
[[nodiscard]] bool kdx_op_lock_event_open(const char* identity, tv::common::NamedEvent* event);

}  // namespace tv::kdx
