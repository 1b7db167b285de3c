// Service threads and thread lists. A service thread is an OS thread with a thread
// object: a name, a message queue (a wait queue in process memory whose event
// carries the thread's name), a start event, a state, a stop hook and a 256-byte
// data area. Thread objects belong to a thread list (a queue with lock and a count
// of living threads) through which a service finds a thread by name, wakes all
// threads, or stops them all and waits for them to end. Control messages (wake,
// stop) go to the head of a thread's queue, so they overtake queued work.
// Callers: the record-file service's listener, peer and open threads.
// Thread-safety: lists and queues under their spin locks; counts atomic. A thread
// frees its own object as it ends; after rcthread_stop the stopper must not touch
// the object unless it knows the thread has not ended.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/rcwaitqueue.h"
#include "platform/thread.h"

namespace tv::common {

struct RcThread;
struct RcThreadList;

using RcThreadRoutine = void (*)(RcThread*);

// A stop hook: a record whose first field is the routine called (on the
// stopper's thread) when the thread is asked to stop.
struct RcStopHook {
  int (*routine)(RcThread*);
};

enum RcThreadState : int32_t {
  kRcThreadCreated = 0,
  kRcThreadWoken = 1,
  kRcThreadStopping = 2,
  kRcThreadEnded = 3,
};

inline constexpr int32_t kRcMsgWake = 1;
inline constexpr int32_t kRcMsgStop = 2;

// A message; allocated from the heap (rcmsg_new).
struct RcMsg {
  RCRELQUEENT_DEF link;     // on the target thread's queue
  RCWAITQUE_DEF* target;    // the queue it is meant for
  int32_t type;             // 1 wake, 2 stop, others the service's own
  int32_t pad;
};

struct RcThread {
  RCRELQUEENT_DEF link;             // in its thread list
  RcWaitQueHandle msgq_handle;      // this process's handle of msgq
  RCWAITQUE_DEF msgq;               // the message queue
  RcThreadList* list;               // owning list
  void* user_data;
  void* context;
  RcStopHook* stop_hook;            // null when none
  uint32_t start_event;             // futex word of the unnamed start event (1 signalled)
  uint32_t has_start_event;         // 1 while the start event exists
  tv::platform::ThreadHandle handle;
  uint32_t tid;                     // kernel id, recorded by the thread as it starts
  int32_t state;                    // RcThreadState
  int32_t prev_state;               // the state before the last change
  char name[64];                    // fewer than 64 characters
  uint8_t data[256];
  RcThreadRoutine routine;          // what the thread runs
};

struct RcThreadList {
  RCRELQUE_DEF q;       // thread objects
  int32_t count;        // started threads that have not removed themselves
};

// ---- Thread lists ------------------------------------------------------------
void rcthreadlist_ctor(RcThreadList* l);
bool rcthreadlist_init(RcThreadList* l);
// Makes a thread object, starts it, lists it and counts it; null on failure.
[[nodiscard]] RcThread* rcthreadlist_create(RcThreadList* l, RcThreadRoutine routine, void* user_data,
                                            void* context, const char* name);
// The first listed thread of that name, letter case ignored; null also for
// names of 64 characters or more.
[[nodiscard]] RcThread* rcthreadlist_find(RcThreadList* l, const char* name);
void rcthreadlist_wake_all(RcThreadList* l);
// Stops every listed thread, then waits (every 100 ms, at most 600 times) for the
// count to reach 0. False when threads still live after 60 seconds.
bool rcthreadlist_stop_all(RcThreadList* l);
void rcthreadlist_stop_each(RcThreadList* l);
void rcthreadlist_remove_stop(RcThreadList* l, RcThread* t);
// Unlinks (or not), marks ended, clears and frees the object, counts it gone. A
// service thread calls one of these on itself as it ends.
void rcthreadlist_remove_delete(RcThreadList* l, RcThread* t);
void rcthreadlist_delete(RcThreadList* l, RcThread* t);
void rcthreadlist_wait_gone(RcThreadList* l, const char* name);
void rcthreadlist_dtor(RcThreadList* l);

// ---- Thread objects ------------------------------------------------------------
void rcthread_ctor(RcThread* t);
bool rcthread_start(RcThread* t, RcThreadList* l, RcThreadRoutine routine, void* user_data,
                    void* context, const char* name);
int rcthread_stop(RcThread* t);
bool rcthread_wake(RcThread* t);
bool rcthread_wake_msg(RcThread* t);
void rcthread_post(RcThread* t, RcMsg* m);
void rcthread_post_front(RcThread* t, RcMsg* m);
void rcthread_post_typed(RcMsg* m, RcThread* t, int32_t type);
void rcthread_post_front_typed(RcMsg* m, RcThread* t, int32_t type);
[[nodiscard]] RcMsg* rcthread_get_message(RcThread* t);
[[nodiscard]] RcMsg* rcthread_try_get_message(RcThread* t);
void rcthread_message_free(RcMsg* m);
void rcthread_message_unlink(RcMsg* m);
[[nodiscard]] RcMsg* rcmsg_new();
void rcmsg_clear(RcMsg* m);
[[nodiscard]] int32_t rcmsg_type(const RcMsg* m);
void rcthread_signal_start(RcThread* t);
[[nodiscard]] bool rcthread_wait_start(RcThread* t, uint32_t ms);
void rcthread_set_state(RcThread* t, int32_t state);
[[nodiscard]] int32_t rcthread_state(const RcThread* t);
[[nodiscard]] int32_t rcthread_prev_state(const RcThread* t);
[[nodiscard]] const char* rcthread_name(const RcThread* t);
[[nodiscard]] uint8_t* rcthread_data(RcThread* t);
[[nodiscard]] void* rcthread_user_data(const RcThread* t);
[[nodiscard]] void* rcthread_context(const RcThread* t);
[[nodiscard]] RcThreadList* rcthread_list(const RcThread* t);
[[nodiscard]] RCWAITQUE_DEF* rcthread_queue(RcThread* t);
// Copies at most 256 bytes; false when the length was above 256.
bool rcthread_set_data(RcThread* t, const void* bytes, size_t length);
void rcthread_drain(RcThread* t);
void rcthread_close(RcThread* t);
void rcthread_dtor(RcThread* t);
void rcthread_delete(RcThread* t);
// Polls the 32-bit flags word every 1000 ms until it is 0; returns 0.
int rc_wait_flag_clear(uint32_t* flags);

}  // namespace tv::common
