// The holder's mark over a robust process-shared mutex (life_mark.h).
#include "platform/life_mark.h"

#include <linux/futex.h>

#include <atomic>
#include <cstring>

namespace tv::platform {
namespace {

// The mutex's lock word: the owner's thread id, which the kernel's robust
// list handling replaces by FUTEX_OWNER_DIED when the owner dies.
uint32_t lock_word(const LifeMark* m) {
  auto* w = reinterpret_cast<uint32_t*>(const_cast<int*>(&m->mutex.__data.__lock));
  return std::atomic_ref<uint32_t>(*w).load(std::memory_order_acquire);
}

uint32_t raise(LifeMark* m) {
  return std::atomic_ref<uint32_t>(m->generation).fetch_add(1, std::memory_order_acq_rel) + 1;
}

}  // namespace

int life_mark_take(LifeMark* m) {
  pthread_mutexattr_t a;
  int e = pthread_mutexattr_init(&a);
  if (e != 0) return e;
  e = pthread_mutexattr_setpshared(&a, PTHREAD_PROCESS_SHARED);
  if (e == 0) e = pthread_mutexattr_setrobust(&a, PTHREAD_MUTEX_ROBUST);
  if (e == 0) {
    std::memset(static_cast<void*>(&m->mutex), 0, sizeof m->mutex);
    e = pthread_mutex_init(&m->mutex, &a);
  }
  (void)pthread_mutexattr_destroy(&a);
  if (e == 0) e = pthread_mutex_lock(&m->mutex);
  // Raised after the lock: a reader that notes the new generation finds it held.
  if (e == 0 && raise(m) == 0) (void)raise(m);
  return e;
}

void life_mark_renew(LifeMark* m) {
  if (raise(m) == 0) (void)raise(m);
}

void life_mark_end(LifeMark* m) {
  life_mark_renew(m);
  (void)pthread_mutex_unlock(&m->mutex);
}

uint32_t life_mark_generation(const LifeMark* m) {
  return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(m->generation)).load(std::memory_order_acquire);
}

bool life_mark_held(const LifeMark* m, uint32_t gen) {
  const uint32_t w = lock_word(m);
  return (w & FUTEX_TID_MASK) != 0 && (w & FUTEX_OWNER_DIED) == 0 && life_mark_generation(m) == gen;
}

}  // namespace tv::platform
