// pthread wrappers; the routine and its argument travel in a heap record.
#include "platform/thread.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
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

}  // namespace tv::platform
