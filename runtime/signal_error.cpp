// signal_error and the interpreter's hook.
#include "runtime/signal_error.h"

#include <atomic>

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
  // The descriptor's text is read once descriptors exist; until then only the
  // status travels.
  (void)text;
  signal_error_text(status, {});
}

}  // namespace tv::runtime
