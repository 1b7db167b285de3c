// Small atomic and timing helpers shared by the locks and queues of the common
// library. Words passed here may live in memory shared between processes; every
// operation is lock-free (never a process-local fallback lock). Thread-safe.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/clock.h"

namespace tv::common {

// 32-bit atomics on plain words of shared records. REQUIRES: 4-byte alignment.
inline uint32_t atomic_read32(const uint32_t* w) {
  return std::atomic_ref<uint32_t>(*const_cast<uint32_t*>(w)).load(std::memory_order_acquire);
}
inline int32_t atomic_read32(const int32_t* w) {
  return std::atomic_ref<int32_t>(*const_cast<int32_t*>(w)).load(std::memory_order_acquire);
}
inline void atomic_write32(int32_t* w, int32_t v) {
  std::atomic_ref<int32_t>(*w).store(v, std::memory_order_release);
}
inline void atomic_write32(uint32_t* w, uint32_t v) {
  std::atomic_ref<uint32_t>(*w).store(v, std::memory_order_release);
}
// Returns the new value.
inline int32_t atomic_inc32(int32_t* w) { return std::atomic_ref<int32_t>(*w).fetch_add(1) + 1; }
inline int32_t atomic_dec32(int32_t* w) { return std::atomic_ref<int32_t>(*w).fetch_sub(1) - 1; }
inline uint32_t atomic_inc32(uint32_t* w) { return std::atomic_ref<uint32_t>(*w).fetch_add(1) + 1; }
// Returns the old value.
inline int32_t atomic_add32(int32_t* w, int32_t v) { return std::atomic_ref<int32_t>(*w).fetch_add(v); }
inline int32_t atomic_exchange32(int32_t* w, int32_t v) {
  return std::atomic_ref<int32_t>(*w).exchange(v);
}
inline bool atomic_cas32(int32_t* w, int32_t expected, int32_t desired) {
  return std::atomic_ref<int32_t>(*w).compare_exchange_strong(expected, desired);
}

// Sets a 32-bit word to 0 and returns its address.
inline uint32_t* clear_longword(uint32_t* w) {
  atomic_write32(w, 0u);
  return w;
}

// 64-bit compare-exchange that also works on a word only 4-byte aligned (a
// lock area inside a packed shared header). On x86-64 `lock cmpxchg` is atomic
// at any alignment; the compiler's builtins would fall back to a process-local
// lock for such a word, which other processes would not see.
// On failure `expected` receives the current value. Full fence either way.
bool cas64_any_alignment(void* word, uint64_t* expected, uint64_t desired);
uint64_t load64_any_alignment(const void* word);

// The 32-bit millisecond tick (wraps; take differences as uint32_t), read from
// the coarse clock (a few ms of resolution; cheap on every lock acquisition).
inline uint32_t tick32() { return uint32_t(tv::platform::tick_ms_coarse()); }

// One processor spin-wait hint.
inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Exponential back-off between attempts on a contended lock word: a waiter that
// failed waits longer before it looks again, so the holder keeps the cache line
// instead of losing it to every waiter's read (test-and-test-and-set).
class Backoff {
 public:
  void pause() {
    for (uint32_t i = 0; i < spins_; ++i) cpu_relax();
    if (spins_ < kMaxSpins) spins_ <<= 1;
  }
  bool saturated() const { return spins_ >= kMaxSpins; }

 private:
  static constexpr uint32_t kMaxSpins = 256;
  uint32_t spins_ = 1;
};

}  // namespace tv::common
