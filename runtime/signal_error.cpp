// signal_error and the interpreter's hook.
#include "runtime/signal_error.h"

#include <atomic>

#include "runtime/descriptor.h"

namespace tv::runtime {

namespace {
std::atomic<SignalHook> g_hook{nullptr};
}

void set_signal_hook(SignalHook hook) { g_hook.store(hook, std::memory_order_release); }

void signal_error_text(int status, std::string_view text) {
  if (SignalHook hook = g_hook.load(std::memory_order_acquire)) hook(status, text);
  throw RunError(status, std::string(text));
}

void signal_error(int status) { signal_error_text(status, {}); }

void signal_error(int status, const DESC_S* text) {
  // Reading may resolve a view (which updates its SIDs), hence the cast; the
  // text itself is not changed. desc$no_text and null carry no text.
  std::string_view extra;
  if (text != nullptr) {
    int32_t length = 0;
    char* bytes = nullptr;
    str$text(const_cast<DESC_S*>(text), &length, &bytes);
    if (bytes != nullptr && length > 0) extra = std::string_view(bytes, size_t(length));
  }
  // Copy before the hook runs: the hook may overwrite the descriptor's text.
  std::string copy(extra);
  signal_error_text(status, copy);
}

}  // namespace tv::runtime
