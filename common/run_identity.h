// Identity of a running thread (OSRUNID_DEF) and the liveness checks every lock
// kind of the common library uses to tell a dead owner from a live one.
// Liveness on Linux: kill(pid, 0) (EPERM counts as alive), an unreaped (zombie)
// process counts as dead, a thread exists while /proc/<tid> does. None of the
// checks waits; a failing system call answers "not alive" unless said otherwise.
// Thread-safe; no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/fork_generation.h"

namespace tv::common {

// The identity of a running thread, 16 bytes, stored in shared memory (command
// buffers of the record-file service, wait queues).
struct OSRUNID_DEF {
  uint32_t pid;        // process id
  uint32_t tid;        // kernel thread id
  uint32_t cluid;      // cluster id given by the caller; 0 where none applies
  uint32_t reserved;   // always 0
};
static_assert(sizeof(OSRUNID_DEF) == 16);
static_assert(offsetof(OSRUNID_DEF, pid) == 0 && offsetof(OSRUNID_DEF, tid) == 4);
static_assert(offsetof(OSRUNID_DEF, cluid) == 8 && offsetof(OSRUNID_DEF, reserved) == 12);

// Fills the record with the caller's process and thread ids and the cluster id.
OSRUNID_DEF* osrunid_init(OSRUNID_DEF* rec, uint32_t cluid);

// The diagnostic dump: "pid", "tid", "cluid" and "reserved" lines.
std::string osrunid_dump(const OSRUNID_DEF& rec);

// True for 0; true while the thread exists anywhere on the machine.
[[nodiscard]] bool os_thread_alive(uint32_t tid);
// True when the id is among the system's threads now.
[[nodiscard]] bool os_thread_in_snapshot(uint32_t tid);
// True for 0; true while the process runs (a zombie has ended: false).
[[nodiscard]] bool os_process_alive(uint32_t pid);
// True when the id is among the system's processes now (zombies included).
[[nodiscard]] bool os_process_in_snapshot(uint32_t pid);
// True when the process can be addressed (kill(pid, 0) succeeds or says EPERM).
[[nodiscard]] bool os_process_openable(uint32_t pid);

// The owner of a lock is dead when its process has ended or, with a thread id
// given, that thread no longer exists. Used by every owner-died path.
[[nodiscard]] bool os_owner_dead(uint32_t pid, uint32_t tid);

namespace detail {
// The caller's ids, asked of the system once per thread and again after a fork
// (the lock fast paths read them on every acquisition). Trivial, so the
// thread-local is reached directly, with no initialisation wrapper.
struct IdCache {
  uint64_t word;        // (pid << 32) | tid; 0 until first asked (no process has pid 0)
  uint32_t generation;  // platform::fork_generation() when asked
};
extern constinit thread_local IdCache t_ids;
uint64_t refresh_ids();
}  // namespace detail

// (pid << 32) | tid: the owner word of the locks that publish their owner
// atomically. Inline: a thread-local read and two compares.
[[nodiscard]] inline uint64_t self_owner_word() {
  // The fields are read in place each time (no reference held into the
  // thread-local block).
  if (detail::t_ids.word == 0 || detail::t_ids.generation != tv::platform::fork_generation()) [[unlikely]] {
    return detail::refresh_ids();
  }
  return detail::t_ids.word;
}

// The caller's ids, as the locks record them.
[[nodiscard]] inline uint32_t self_pid() { return uint32_t(self_owner_word() >> 32); }
[[nodiscard]] inline uint32_t self_tid() { return uint32_t(self_owner_word()); }

}  // namespace tv::common
