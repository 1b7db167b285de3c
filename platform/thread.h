// Threads of the common library's services, and the processor facts their
// waiting policies need. Thread-safe.
#pragma once

#include <cstdint>

namespace tv::platform {

struct ThreadHandle {
  uint64_t native = 0;   // pthread_t; 0 when no thread
};

// Starts a joinable thread running routine(arg) with the default stack size.
// Returns 0 or an errno value (EAGAIN when the system has no room).
[[nodiscard]] int thread_start(void (*routine)(void*), void* arg, ThreadHandle* out);

// Waits for the thread to end (0 or errno) / lets it end on its own.
int thread_join(ThreadHandle* h);
int thread_detach(ThreadHandle* h);

// Gives up the rest of this thread's time slice (sched_yield).
void thread_yield();

// Processors the system has online (at least 1).
[[nodiscard]] uint32_t processor_count();

}  // namespace tv::platform
