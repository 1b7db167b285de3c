// The fork counter, advanced by a pthread_atfork child handler registered when
// the library is loaded.
#include "platform/fork_generation.h"

#include <pthread.h>

#include <atomic>

namespace tv::platform {

namespace {
std::atomic<uint32_t> g_generation{0};

void after_fork_in_child() { g_generation.fetch_add(1, std::memory_order_relaxed); }

const int g_registered = pthread_atfork(nullptr, nullptr, after_fork_in_child);
}  // namespace

uint32_t fork_generation() {
  (void)g_registered;
  return g_generation.load(std::memory_order_relaxed);
}

}  // namespace tv::platform
