// Out-of-line atomics: the unaligned 64-bit compare-exchange.
#include "common/atomics.h"

#include <cstring>

namespace tv::common {

bool cas64_any_alignment(void* word, uint64_t* expected, uint64_t desired) {
  if ((reinterpret_cast<uintptr_t>(word) & 7) == 0) {
    return std::atomic_ref<uint64_t>(*static_cast<uint64_t*>(word))
        .compare_exchange_strong(*expected, desired);
  }
#if defined(__x86_64__)
  uint64_t prev = *expected;
  bool ok;
  __asm__ __volatile__("lock cmpxchgq %3, %1"
                       : "+a"(prev), "+m"(*static_cast<unsigned char(*)[8]>(word)), "=@ccz"(ok)
                       : "r"(desired)
                       : "memory");
  *expected = prev;
  return ok;
#else
#error "cas64_any_alignment needs an 8-byte aligned word on this processor"
#endif
}

uint64_t load64_any_alignment(const void* word) {
  if ((reinterpret_cast<uintptr_t>(word) & 7) == 0) {
    return std::atomic_ref<uint64_t>(*static_cast<uint64_t*>(const_cast<void*>(word)))
        .load(std::memory_order_acquire);
  }
  // A compare-exchange of 0 with 0 reads the word atomically.
  uint64_t v = 0;
  cas64_any_alignment(const_cast<void*>(word), &v, 0);
  return v;
}

}  // namespace tv::common
