// A counter that changes in a child process after every fork, so per-thread
// caches of process identity (pid, thread id, start time) can tell that they
// belong to the parent without asking the kernel on every use. Thread-safe.
#pragma once

#include <cstdint>

namespace tv::platform {

// 0 in the first process; +1 in the child after each fork (pthread_atfork).
[[nodiscard]] uint32_t fork_generation();

}  // namespace tv::platform
