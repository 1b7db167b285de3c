// Process and thread identity and liveness.
// A process is named by its pid together with its start time (clock ticks since
// boot, from /proc), so a pid the kernel has reused is never taken for the old
// owner. Thread-safe; no state beyond a per-thread cache of the thread id.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tv::platform {

[[nodiscard]] uint32_t current_pid();
// The kernel thread id (gettid), cached per thread.
[[nodiscard]] uint32_t current_tid();

// Start time of a process in clock ticks since boot; 0 when it does not exist
// (or /proc cannot tell). The own process's value is cached.
[[nodiscard]] uint64_t process_start_time(uint32_t pid);
[[nodiscard]] uint64_t current_process_start_time();

// True while the process runs; a zombie has ended. pid 0 counts as running. kill(pid, 0) failing with
// EPERM counts as alive (another user's process). When start_time is not 0 it must
// also match the process's start time, else the pid was reused and the old
// process is gone.
[[nodiscard]] bool process_alive(uint32_t pid, uint64_t start_time = 0);

// True while the pid names an entry of the process table, an ended but not yet
// reaped (zombie) process included; EPERM counts as present.
[[nodiscard]] bool process_exists(uint32_t pid);

// True while a thread with this kernel id exists anywhere on the machine.
[[nodiscard]] bool thread_alive(uint32_t tid);

// True while thread `tid` exists inside process `pid`. Thread ids are reused
// machine-wide (pid_max may be 32768), so a lock owner is judged by this form:
// another process that took the same number does not keep a dead owner alive.
// When the process's entries cannot be read (a hidden /proc) it counts as alive.
[[nodiscard]] bool thread_alive_in(uint32_t pid, uint32_t tid);

// Copies n bytes at `address` of another process's memory into buf: 0 when all
// were read, else an errno value (ESRCH the process has ended, EPERM this user
// may not read it, EFAULT the address is not mapped there, EIO a short read).
[[nodiscard]] int process_read_memory(uint32_t pid, uint64_t address, void* buf, size_t n);

}  // namespace tv::platform
