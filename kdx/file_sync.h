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
// Longest wait of a reader for a held lock while takers are queued for it
// before it joins the queue (shared operations, protocol (2)).
inline constexpr uint32_t kOpReaderQueueAfterMs = 5;
// Longest wait of a reader for a held lock with nobody queued before it joins
// the queue all the same (protocol (2)).
inline constexpr uint32_t kOpReaderJoinAfterMs = 50;
// A queued waiter of the operation lock that showed no sign of life for this
// long loses its turn (turns, protocol (5)).
inline constexpr uint32_t kOpTurnSilentMs = 50;
// A queued waiter spins this long for its turn or the holder, then sleeps on
// a futex (woken by the change it waits for) for at most kOpTurnSleepMs at a
// time, so that it still shows itself alive and tests the holder.
inline constexpr uint32_t kOpTurnSpinMs = 2;
inline constexpr uint32_t kOpTurnSleepMs = 10;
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
// The wait of a lock that may stay held for as long as a person takes (a
// record's head lock in the lock table is held while its record is locked):
// the same time-out and progress rule as kdx_spin_acquire and the owner test
// of the operation lock (first after kFirstOwnerCheckMs), but after
// kSleepingSpinMs of spinning the waiter sleeps on the owner word, counted in
// rec->waiters, until the holder lets go or the next owner test is due. Every
// release of such a lock goes through kdx_spin_release_waking. 1 taken, 0
// given up.
inline constexpr uint32_t kSleepingSpinMs = 2;
[[nodiscard]] int kdx_spin_acquire_sleeping(KdxLockRec* rec, uint32_t timeout_ms);
// kdx_spin_release, then wakes every waiter asleep in kdx_spin_acquire_sleeping.
// Also for a caller that frees the lock of a holder it removed (lock table).
void kdx_spin_release_waking(KdxLockRec* rec);
// 2 when the recorded owner is gone, else 1 (also for a free lock).
[[nodiscard]] int kdx_spin_owner_dead(const KdxLockRec* rec);

// ---- Turns: the operation lock in order of asking -------------------------------
// Takers of the operation lock queue for it in the turn lines after the control
// block (kdxturnline_def), so no waiter is overtaken again and again (a lock
// that goes to whoever sees it free lets a process that takes it back at once
// keep it from the others for seconds). The owner word alone still makes the
// exclusion (lock protocol (1) of owner_lock.h); the queue only says whose turn
// it is to take it. Protocol:
//  (1) A taker draws a ticket: next + 1 by compare-exchange, refused while
//      kOpTurnSlots tickets wait (the taker then waits outside the queue, as
//      before the queue, until a place frees).
//  (2) A taker that finds nobody queued (next == serving) and the lock free
//      takes it at once, without a ticket.
//  (3) A queued taker shows itself alive in its ticket's slot (ticket and tick)
//      once a tick while it waits; a slot holding a later ticket is not
//      overwritten.
//  (4) When serving reaches its ticket the taker takes the owner word as soon as
//      it is free, then passes the turn on (serving t -> t + 1 by
//      compare-exchange). A taker that finds serving past its ticket was passed
//      over and draws again.
//  (5) Every taker waiting behind the turn's ticket passes the turn over
//      (serving s -> s + 1 by compare-exchange) when that ticket's slot is
//      given up or silent for kOpTurnSilentMs, or was not shown for that long:
//      its taker died, or a short try left the ticket and did not come back.
//      A holder that dies is freed by the owner test as before.
// A short try keeps its ticket (thread-local) for the same thread's next try, so
// a caller that tries between other work keeps its place.

// The operation lock's wait, in turn: spins while its turn is near, looks every
// millisecond when it is not, frees a dead holder's lock; gives up (0) when more
// than timeout_ms (0: kSpinNoLimitMs) passed without progress. The event (when
// given) is slept on only outside the queue.
[[nodiscard]] int kdx_op_lock_timed(KdxLockRec* rec, uint32_t timeout_ms, tv::common::NamedEvent* event);
// One short try for the operation lock, in turn: for at most wait_ms; 1 when
// taken, 0 when it stayed held or the turn did not come (a dead holder's lock
// is freed first; the ticket is kept for this thread's next try).
// For a caller that has other work to do between tries; `stop` (when given)
// is asked on every pass and ends the try early (0) when it answers true.
[[nodiscard]] int kdx_op_lock_try(KdxLockRec* rec, uint32_t wait_ms, bool (*stop)(void*) = nullptr,
                                  void* stop_arg = nullptr);
// Whether any taker waits for the operation lock (queued or asleep on its event).
[[nodiscard]] bool kdx_op_lock_queued(KdxLockRec* rec);
// The operation lock: 1, or 180 when it did not move for kOpLockRetryLimitMs
// (its holder kept it all that time). A null record means no shared cache: 1
// at once.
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
//      one up to kOpReaderSlotWaitMs, then takes the lock exclusively instead,
//      as does one that waited kOpReaderQueueAfterMs while takers are queued
//      (the lock then passes between them without a free moment), or
//      kOpReaderJoinAfterMs with none (a holder retaking the lock at once,
//      yielding only to queued takers, leaves no free moment a busy machine's
//      readers would meet).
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
