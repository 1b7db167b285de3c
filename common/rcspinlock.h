// The embedded spin lock RCSPINLOCK_DEF: the lock inside every self-relative
// queue, wait queue and several records of the record-file service. Works across
// processes at any mapping address, lets the holder acquire again (nesting),
// records the holder's source location, counts for diagnosis, takes the lock over
// from a holder whose thread or process died, and raises RcError (rc_error.h)
// on misuse or after its time-out.
//
// Lock protocol (code cites these numbers):
//  (1) The 64-bit owner word at byte 0 ((pid << 32) | tid) is the lock: it is
//      taken by one compare-exchange 0 -> caller, so the holder is known from the
//      very instant it holds. (Those 8 bytes were reserved and zero before.)
//  (2) A take-over is one compare-exchange dead holder -> caller: a live holder is
//      never displaced, and of two checkers only one can win.
//  (3) The lock counter (32), owner ids (44, 48), line, module and tick are the
//      holder's mirror for diagnosis, written after winning and cleared before
//      the owner word is released; nesting (36) is changed by the holder only.
//  (4) Release stores 0 into the owner word with release order last.
// Thread- and process-safe.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tv::common {

struct alignas(8) RCSPINLOCK_DEF {
  uint64_t owner_word;       // 0: (pid << 32) | tid of the holder, 0 free (protocol (1))
  uint8_t reserved0[8];      // 8: 0
  uint32_t magic;            // 16: "Spin" while initialised
  int32_t line;              // 20: source line of the holder's acquire
  uint64_t module;           // 24: address of the holder's module name (holder's process only)
  int32_t counter;           // 32: 0 free, 1 held (mirror)
  int32_t nesting;           // 36: holder's nesting depth, 1 after the first acquire
  int32_t check_count;       // 40: threads checking the holder now
  uint32_t owner_tid;        // 44: 0 when free (mirror)
  uint32_t owner_pid;        // 48: 0 when free (mirror)
  uint32_t check_start;      // 52: tick the running owner check began; 0 none
  uint32_t takeovers;        // 56: take-overs from dead holders
  uint32_t reserved60;       // 60: 0
  uint32_t skipped_checks;   // 64: checks skipped because another ran
  uint32_t acquired_tick;    // 68: tick of the last acquisition, 0 when free
  uint32_t contended;        // 72: acquisitions needing more than one attempt
  uint32_t nested;           // 76: nested acquisitions
  uint32_t check_step_ms;    // 80: 5000 by default, 1000 in wait queues
  uint32_t timeout_ms;       // 84: 600000 by default; 0 none
};
static_assert(sizeof(RCSPINLOCK_DEF) == 88);
static_assert(offsetof(RCSPINLOCK_DEF, magic) == 16 && offsetof(RCSPINLOCK_DEF, line) == 20);
static_assert(offsetof(RCSPINLOCK_DEF, module) == 24 && offsetof(RCSPINLOCK_DEF, counter) == 32);
static_assert(offsetof(RCSPINLOCK_DEF, nesting) == 36);
static_assert(offsetof(RCSPINLOCK_DEF, check_count) == 40);
static_assert(offsetof(RCSPINLOCK_DEF, owner_tid) == 44);
static_assert(offsetof(RCSPINLOCK_DEF, owner_pid) == 48);
static_assert(offsetof(RCSPINLOCK_DEF, check_start) == 52);
static_assert(offsetof(RCSPINLOCK_DEF, takeovers) == 56);
static_assert(offsetof(RCSPINLOCK_DEF, skipped_checks) == 64);
static_assert(offsetof(RCSPINLOCK_DEF, acquired_tick) == 68);
static_assert(offsetof(RCSPINLOCK_DEF, contended) == 72);
static_assert(offsetof(RCSPINLOCK_DEF, nested) == 76);
static_assert(offsetof(RCSPINLOCK_DEF, check_step_ms) == 80);
static_assert(offsetof(RCSPINLOCK_DEF, timeout_ms) == 84);

inline constexpr uint32_t kRcSpinMagic = 0x6E697053;  // "Spin"
inline constexpr uint32_t kRcSpinStepMs = 5000;
inline constexpr uint32_t kRcSpinTimeoutMs = 600000;

// Clears all 88 bytes, sets step 5000, time-out 600000, then the magic.
void rcspin_init(RCSPINLOCK_DEF* lock);
// The same with the given values; a step of 0 becomes 5000.
void rcspin_init_with(RCSPINLOCK_DEF* lock, uint32_t step_ms, uint32_t timeout_ms);
// Nothing when the magic is present, else rcspin_init_with. Returns true.
bool rcspin_init_once(RCSPINLOCK_DEF* lock, uint32_t step_ms, uint32_t timeout_ms);
// Clears the 88 bytes when the magic is present / always / only the magic.
void rcspin_term(RCSPINLOCK_DEF* lock);
void rcspin_term_always(RCSPINLOCK_DEF* lock);
void rcspin_term_magic(RCSPINLOCK_DEF* lock);

// Up to 100 attempts; true once the caller holds the lock (nesting + 1 when it
// held it already). Raises kRcErrNotInited without magic, kRcErrPidNotZero /
// kRcErrTidNotZero when the mirror shows a holder after winning (corruption;
// the lock is given back first).
[[nodiscard]] bool rcspin_try(RCSPINLOCK_DEF* lock, int line, const char* module);

// Returns 1 once the caller holds the lock. Raises kRcErrNotInited, or
// kRcErrWaitedTooLong when the wait since the last owner check exceeds a
// non-zero time-out, or the errors of rcspin_try.
int rcspin_acquire(RCSPINLOCK_DEF* lock, int line, const char* module);

// THE owner-died path: when the holder's thread or process has ended, makes the
// caller the holder (protocol (2)); takeovers + 1. True when taken over.
[[nodiscard]] bool rcspin_take_over(RCSPINLOCK_DEF* lock, int line, const char* module);

// Releases one level of nesting. Raises kRcErrNotOwner (changing nothing) when
// the caller does not hold the lock.
void rcspin_release(RCSPINLOCK_DEF* lock);

// True when the calling thread holds the lock.
[[nodiscard]] bool rcspin_held_by_me(const RCSPINLOCK_DEF* lock);

// Statistics.
[[nodiscard]] uint32_t rcspin_takeovers(const RCSPINLOCK_DEF* lock);
[[nodiscard]] uint32_t rcspin_skipped_checks(const RCSPINLOCK_DEF* lock);
[[nodiscard]] uint32_t rcspin_contended(const RCSPINLOCK_DEF* lock);
[[nodiscard]] uint32_t rcspin_nested(const RCSPINLOCK_DEF* lock);

}  // namespace tv::common
