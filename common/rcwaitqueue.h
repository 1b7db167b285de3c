// Wait queues (RCWAITQUE_DEF): self-relative queues with lock, in shared memory,
// on which a consumer blocks until a producer in any process puts an entry. Each
// process holds its own handle: the queue's address in that process and a named
// sync object (auto-reset event) carrying the queue's name. Consumers poll first
// and only then register as sleepers and block; producers signal the event once
// a sleeper has registered. Also the 2048-bit number map of the service.
// Callers: service threads, the record-file service, the engine's lock waits.
//
// Wake-up protocol (code cites these numbers):
//  (1) A put links the entry under the lock, then reads the sleeper count
//      (sequentially consistent) and signals when it is not 0.
//  (2) A consumer raises the sleeper count (sequentially consistent) and then
//      looks at the entry count once more before it blocks. So a put that comes
//      after the consumer's last empty look is either seen by that second look,
//      or the put sees the raised count and signals; the auto-reset event keeps
//      the signal until the consumer waits, so it is never lost.
//  (3) The sleeper count only grows (except in rcwaitque_get_last and
//      rcwaitque_get_spin_timed, which take their own count back after each
//      block); once a consumer of the other gets has slept, every put signals.
//  (4) The event is auto-reset, so signals of puts made in a row fold into one
//      and wake one consumer. A consumer that takes an entry and leaves entries
//      behind while sleepers are registered signals again (passes the wake on),
//      so no entry stays queued while every consumer sleeps.
// Thread/process safety: all changes under the queue's spin lock; counts atomic.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/rcrelquelock.h"
#include "common/rcsync.h"
#include "common/run_identity.h"

namespace tv::common {

struct alignas(8) RCWAITQUE_DEF {
  RCRELQUE_DEF q;          // 0: links, "RelQ", count, high water, mark "RCWQ" (32),
                           //    attach count (36), spin lock step 1000 ms (40)
  OSRUNID_DEF creator;     // 128: identity given at creation
  int32_t number;          // 144: number given by the creator
  int32_t sleepers;        // 148: raised by a consumer before it blocks
  char name[64];           // 152: NUL-terminated; also the event's name
};
static_assert(sizeof(RCWAITQUE_DEF) == 216);
static_assert(offsetof(RCWAITQUE_DEF, creator) == 128 && offsetof(RCWAITQUE_DEF, number) == 144);
static_assert(offsetof(RCWAITQUE_DEF, sleepers) == 148 && offsetof(RCWAITQUE_DEF, name) == 152);

inline constexpr uint32_t kRcWaitQueMark = 0x51574352;  // "RCWQ"
inline constexpr uint32_t kRcWaitQueStepMs = 1000;
inline constexpr char kRcWaitQueModule[] = "common\\rcwaitqueue";

// A process's handle of a wait queue.
struct RcWaitQueHandle {
  RCWAITQUE_DEF* queue = nullptr;   // null while detached
  RCSYNC_DEF sync{};                // the queue's event in this process
};

// Creates the queue (first caller) or attaches to it, and opens the handle's
// event under the queue's name. False when the event cannot be made (the handle
// stays detached). REQUIRES: creators of one queue are serialised by the caller.
bool rcwaitque_create(RCWAITQUE_DEF* wq, RcWaitQueHandle* h, const char* name,
                      const OSRUNID_DEF& creator, int32_t number);
// The same with the handle's event opened under event_name (null: the queue's
// name): queues of one name in different memories (several services on one
// machine) must not share an auto-reset event, or one consumer takes another's
// wake-up. Every handle of a queue must name the same event.
bool rcwaitque_create_with_event(RCWAITQUE_DEF* wq, RcWaitQueHandle* h, const char* name, const char* event_name,
                                 const OSRUNID_DEF& creator, int32_t number);
// Detaches; the last detach tears the queue down (entries on it are forgotten).
void rcwaitque_detach(RCWAITQUE_DEF* wq, RcWaitQueHandle* h);
// Closes the handle's event and detaches it without ever tearing the queue down.
void rcwaitque_release_handle(RCWAITQUE_DEF* wq, RcWaitQueHandle* h);
void rcwaitque_ctor(RCWAITQUE_DEF* wq);
void rcwaitque_dtor(RCWAITQUE_DEF* wq);

// Put at the tail / head: 1 when a sleeper is registered (signal then), else 0.
int rcwaitque_put(RCWAITQUE_DEF* wq, RCRELQUEENT_DEF* e);
int rcwaitque_put_front(RCWAITQUE_DEF* wq, RCRELQUEENT_DEF* e);
// Put and signal the handle's event when needed (yielding after a signal).
bool rcwaitque_put_wake(RCWAITQUE_DEF* wq, RcWaitQueHandle* h, RCRELQUEENT_DEF* e);
bool rcwaitque_put_front_wake(RCWAITQUE_DEF* wq, RcWaitQueHandle* h, RCRELQUEENT_DEF* e);

// The head entry, waiting as long as needed.
[[nodiscard]] RCRELQUEENT_DEF* rcwaitque_get(RCWAITQUE_DEF* wq, RcWaitQueHandle* h);
// As rcwaitque_get, giving up after ms: null on time-out.
[[nodiscard]] RCRELQUEENT_DEF* rcwaitque_get_timed(RCWAITQUE_DEF* wq, RcWaitQueHandle* h, uint32_t ms);
// As rcwaitque_get with a policy by consumers per processor.
[[nodiscard]] RCRELQUEENT_DEF* rcwaitque_get_scaled(RCWAITQUE_DEF* wq, RcWaitQueHandle* h,
                                                    int32_t consumers);
// Takes the head, spinning on the processor (no yield) for spin_us, then
// sleeping until a put or the end of ms (null on time-out). For takers whose
// answer comes within microseconds: a yield on a busy machine hands the
// processor to another process for a whole time slice.
[[nodiscard]] RCRELQUEENT_DEF* rcwaitque_get_spin_timed(RCWAITQUE_DEF* wq, RcWaitQueHandle* h, uint32_t spin_us,
                                                        uint32_t ms);
// Takes the head, polling with a yield between looks for spin_us (a thread
// woken on this processor runs at once, and the entry is taken without a
// sleep and a wake-up), then as rcwaitque_get_spin_timed without its spin.
// *slept: the poll ended without an entry (the caller may shorten its next one).
[[nodiscard]] RCRELQUEENT_DEF* rcwaitque_get_yielding(RCWAITQUE_DEF* wq, RcWaitQueHandle* h, uint32_t spin_us,
                                                      uint32_t ms, bool* slept);
// The tail entry (last in, first out), waiting in 2000 ms slices; null when the
// lock cannot be taken.
[[nodiscard]] RCRELQUEENT_DEF* rcwaitque_get_last(RCWAITQUE_DEF* wq, RcWaitQueHandle* h);
[[nodiscard]] RCRELQUEENT_DEF* rcwaitque_try_get(RCWAITQUE_DEF* wq);
[[nodiscard]] RCRELQUEENT_DEF* rcwaitque_try_get_last(RCWAITQUE_DEF* wq);
[[nodiscard]] RCRELQUEENT_DEF* rcwaitque_first(RCWAITQUE_DEF* wq);
int rcwaitque_remove(RCWAITQUE_DEF* wq, RCRELQUEENT_DEF* e);
[[nodiscard]] bool rcwaitque_check(RCWAITQUE_DEF* wq);
[[nodiscard]] int32_t rcwaitque_count(const RCWAITQUE_DEF* wq);
[[nodiscard]] int32_t rcwaitque_attach_count(const RCWAITQUE_DEF* wq);
[[nodiscard]] int32_t rcwaitque_sleepers(const RCWAITQUE_DEF* wq);
[[nodiscard]] int32_t rcwaitque_get_number(const RCWAITQUE_DEF* wq);
[[nodiscard]] uint32_t rc_processor_count();

// One registration-and-block step of a consumer (protocol (2)): raises the
// sleeper count, looks once more, and blocks on the event only when the queue
// is still empty. Used by the gets; exposed for tests of the wake-up protocol.
void rcwaitque_sleep_once(RCWAITQUE_DEF* wq, RcWaitQueHandle* h);

// Polling passes before a consumer blocks (5,000,000 in the system; tests lower it).
void rcwaitque_set_passes_before_sleep(uint32_t passes);

// ---- Number map: 2048 bits in 64 words; bit n is bit n % 32 of word n / 32.
inline constexpr int kQmapBits = 2048;
void qmap_set(uint32_t* map, int n);
void qmap_clear(uint32_t* map, int n);
[[nodiscard]] int qmap_first_clear(const uint32_t* map);
[[nodiscard]] int qmap_next_set(const uint32_t* map, int count, int n);

}  // namespace tv::common
