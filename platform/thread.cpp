// pthread wrappers; the routine and its argument travel in a heap record.
#include "platform/thread.h"

#include <linux/membarrier.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>

#include <cerrno>
#include <cstring>
#include <new>

namespace tv::platform {
namespace {

struct StartRecord {
  void (*routine)(void*);
  void* arg;
};

void* trampoline(void* p) {
  StartRecord rec = *static_cast<StartRecord*>(p);
  delete static_cast<StartRecord*>(p);
  rec.routine(rec.arg);
  return nullptr;
}

}  // namespace

int thread_start(void (*routine)(void*), void* arg, ThreadHandle* out) {
  auto* rec = new (std::nothrow) StartRecord{routine, arg};
  if (!rec) return ENOMEM;
  pthread_t t;
  int e = pthread_create(&t, nullptr, trampoline, rec);
  if (e != 0) {
    delete rec;
    out->native = 0;
    return e;
  }
  static_assert(sizeof(pthread_t) <= sizeof(uint64_t));
  out->native = uint64_t(t);
  return 0;
}

int thread_join(ThreadHandle* h) {
  if (h->native == 0) return EINVAL;
  int e = pthread_join(pthread_t(h->native), nullptr);
  h->native = 0;
  return e;
}

int thread_detach(ThreadHandle* h) {
  if (h->native == 0) return EINVAL;
  int e = pthread_detach(pthread_t(h->native));
  h->native = 0;
  return e;
}

void thread_yield() { sched_yield(); }

uint32_t processor_count() {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n < 1 ? 1u : uint32_t(n);
}

uint32_t runnable_threads() {
  // "0.52 0.58 0.59 3/1234 5678": the count before the slash. One pread of
  // a descriptor the process opens once and keeps (pread needs no lock).
  static const int fd = open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[128];
  ssize_t n = pread(fd, text, sizeof text - 1, 0);
  if (n <= 0) return 0;
  text[n] = '\0';
  const char* slash = strchr(text, '/');
  if (!slash) return 0;
  const char* p = slash;
  while (p > text && p[-1] >= '0' && p[-1] <= '9') --p;
  uint32_t count = 0;
  for (; p < slash; ++p) count = count * 10 + uint32_t(*p - '0');
  return count;
}

namespace {

long membarrier_call(int command) { return syscall(SYS_membarrier, command, 0, 0); }

// 0 not asked yet, 1 registered, -1 not offered by the kernel.
std::atomic<int> g_barrier_state{0};

}  // namespace

bool process_memory_barrier_ready() {
  int state = g_barrier_state.load(std::memory_order_acquire);
  if (state == 0) {
    long offered = membarrier_call(MEMBARRIER_CMD_QUERY);
    bool ok = offered >= 0 && (offered & MEMBARRIER_CMD_PRIVATE_EXPEDITED) != 0 &&
              membarrier_call(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0;
    state = ok ? 1 : -1;
    g_barrier_state.store(state, std::memory_order_release);
  }
  return state == 1;
}

bool process_memory_barrier() {
  if (!process_memory_barrier_ready()) return false;
  if (membarrier_call(MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0) return true;
  // A process that lost its registration (EPERM) registers again once.
  if (errno == EPERM && membarrier_call(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0 &&
      membarrier_call(MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0) {
    return true;
  }
  // The slow barrier over every thread of the system says the same, later.
  return membarrier_call(MEMBARRIER_CMD_GLOBAL) == 0;
}

bool thread_block_broken_pipe() {
  sigset_t pipe_set, old;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
  return sigismember(&old, SIGPIPE) == 1;
}

void thread_restore_broken_pipe(bool was_blocked) {
  sigset_t pipe_set, pending;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  sigemptyset(&pending);
  if (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
    const timespec now{0, 0};
    (void)sigtimedwait(&pipe_set, nullptr, &now);
  }
  if (!was_blocked) pthread_sigmask(SIG_UNBLOCK, &pipe_set, nullptr);
}

}  // namespace tv::platform
