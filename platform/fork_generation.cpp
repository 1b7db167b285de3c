// The fork counter, advanced by a pthread_atfork child handler registered when
// the library is loaded.
#include "platform/fork_generation.h"

#include <pthread.h>

namespace tv::platform {

std::atomic<uint32_t> detail::fork_generation_counter{0};

namespace {

constexpr int kMaxChildHandlers = 8;
std::atomic<void (*)()> g_child_handlers[kMaxChildHandlers];

void after_fork_in_child() {
  detail::fork_generation_counter.fetch_add(1, std::memory_order_relaxed);
  for (auto& h : g_child_handlers) {
    if (void (*f)() = h.load(std::memory_order_acquire)) f();
  }
}

[[maybe_unused]] const int g_registered = pthread_atfork(nullptr, nullptr, after_fork_in_child);

}  // namespace

bool on_fork_in_child(void (*handler)()) {
  for (auto& h : g_child_handlers) {
    void (*empty)() = nullptr;
    if (h.compare_exchange_strong(empty, handler, std::memory_order_acq_rel)) return true;
  }
  return false;
}

}  // namespace tv::platform
