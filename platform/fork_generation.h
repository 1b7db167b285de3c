// A counter that changes in a child process after every fork, so per-thread
// caches of process identity (pid, thread id, start time) can tell that they
// belong to the parent without asking the kernel on every use. Thread-safe.
#pragma once

#include <atomic>
#include <cstdint>

namespace tv::platform {

namespace detail {
// Advanced by the child handler that fork_generation.cpp registers with
// pthread_atfork when the program is loaded (the reference here keeps that
// file, and so the registration, in every program that reads the counter).
extern std::atomic<uint32_t> fork_generation_counter;
}  // namespace detail

// 0 in the first process; +1 in the child after each fork (pthread_atfork).
// Inline: the lock fast paths read it on every acquisition.
[[nodiscard]] inline uint32_t fork_generation() {
  return detail::fork_generation_counter.load(std::memory_order_relaxed);
}

// Runs handler in the child after every later fork, on the forking thread (the
// only thread the child has), before fork returns there; for caches that name
// threads the child does not have. Up to 8 handlers; false when full.
[[nodiscard]] bool on_fork_in_child(void (*handler)());

}  // namespace tv::platform
