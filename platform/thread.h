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

// Writes to a socket whose peer is gone raise SIGPIPE, which ends the
// process, unless the write asks not to (send with MSG_NOSIGNAL); a library
// that writes with write() (OpenSSL's TLS) cannot ask. thread_block_broken_pipe
// blocks SIGPIPE for the calling thread, so such writes fail with EPIPE, and
// answers whether it was blocked already; thread_restore_broken_pipe takes a
// SIGPIPE raised meanwhile off the thread and unblocks it unless it was
// blocked before. A thread that ends with it blocked needs no restore.
bool thread_block_broken_pipe();
void thread_restore_broken_pipe(bool was_blocked);

// Processors the system has online (at least 1).
[[nodiscard]] uint32_t processor_count();

// Threads of the whole system that run or wait for a processor now (the
// scheduler's count in /proc/loadavg; the caller counts among them); 0 when
// it cannot be read. Costs a system call: callers keep the answer a while.
[[nodiscard]] uint32_t runnable_threads();

// The process-wide memory barrier (membarrier, private expedited): when
// process_memory_barrier returns, every other thread of this process has passed a
// full memory barrier since it was called, so a store the caller made before the
// call is seen by each of their later loads, and each store they made before that
// barrier is seen by the caller. It lets a hot path order its own store and load
// with a compiler fence only, leaving the processor fence to this rare call.
// process_memory_barrier_ready registers the process for it (once; kept across
// fork) and answers whether the barrier is available; process_memory_barrier
// answers false when it is not (the caller must then not rely on it).
[[nodiscard]] bool process_memory_barrier_ready();
[[nodiscard]] bool process_memory_barrier();

}  // namespace tv::platform
