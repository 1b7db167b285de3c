// The text windows' request routines (see text_window_requests.h).
#include "runtime/text_window_requests.h"

#include "runtime/window_requests.h"

namespace tv::runtime {

std::atomic<int32_t> text_window_output_pending{0};

namespace {
uint32_t send(uint32_t message, uint64_t wparam, uint64_t lparam) {
  const WindowRequestHooks& h = window_request_hooks();
  return h.send != nullptr ? h.send(message, wparam, lparam) : 0;
}
uint64_t address(const void* p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }
}  // namespace

int textwindow_open(void** window, std::string_view title, int32_t max_lines, int32_t width, int32_t height,
                    int32_t noclose, int32_t top, int32_t left) {
  set_text_window_handle(window, nullptr);
  TextWindowOpenRequest request{window, max_lines, title.data(), static_cast<int32_t>(title.size()),
                                width,  height,    noclose,      top,
                                left};
  WindowReply reply{};
  (void)send(kRequestTextWindowOpen, address(&reply), address(&request));
  return reply.result == 1 && text_window_handle(window) != nullptr ? 1 : 0;
}

int textwindow_write(void* window, std::string_view text, int32_t line_complete) {
  if (window == nullptr) return 0;
  TextWindowWriteRequest request{window, text.data(), static_cast<int32_t>(text.size()), line_complete};
  WindowReply reply{};
  (void)send(kRequestTextWindowWrite, address(&reply), address(&request));
  text_window_output_pending.store(1, std::memory_order_relaxed);
  return reply.result == 1 ? 1 : 0;
}

void textwindow_close(void* window) {
  if (window != nullptr) (void)send(kRequestTextWindowClose, 0, address(window));
}

void window$refresh_text_windows() { (void)send(kRequestTextWindowRefresh, 0, 0); }

}  // namespace tv::runtime
