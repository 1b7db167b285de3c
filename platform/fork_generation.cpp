// The fork counter, advanced by a pthread_atfork child handler registered when
// the library is loaded.
#include "platform/fork_generation.h"

#include <pthread.h>

namespace tv::platform {

std::atomic<uint32_t> detail::fork_generation_counter{0};

namespace {

void after_fork_in_child() { detail::fork_generation_counter.fetch_add(1, std::memory_order_relaxed); }

[[maybe_unused]] const int g_registered = pthread_atfork(nullptr, nullptr, after_fork_in_child);

}  // namespace

}  // namespace tv::platform
