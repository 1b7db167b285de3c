// The terminal's interrupt key (Ctrl-C, SIGINT) as the console's break key.
// install_interrupt_handler routes SIGINT to a handler that runs in signal
// context (it may only touch lock-free atomics) and wakes interruptible_read,
// the console's read of standard input, through a self-pipe -- so an interrupt
// that arrives just before the read starts still ends it. Process-wide;
// install once at start-up, before other threads start.
#pragma once

#include <cstddef>

namespace tv::platform {

// The handler returns true when the break was taken and false when a break is
// already pending; then the interrupt's default action ends the process (a
// second Ctrl-C always works). REQUIRES: handler is async-signal-safe.
// Returns 0 or an errno value.
[[nodiscard]] int install_interrupt_handler(bool (*handler)());

// Keeps SIGINT away from the calling thread, so that the interrupt reaches the
// interpreter thread. Threads started afterwards by this thread inherit it.
void block_interrupt_in_calling_thread();

// Reads up to n bytes from standard input; *got is the count (0 at the end of
// input). Returns 0, EINTR when an interrupt was taken since the last call
// (before or during the wait), or another errno value.
[[nodiscard]] int interruptible_read(void* bytes, size_t n, size_t* got);

}  // namespace tv::platform
