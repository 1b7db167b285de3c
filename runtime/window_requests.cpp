// Window-thread requests with logic of their own (see window_requests.h).
#include "runtime/window_requests.h"

#include "platform/clock.h"
#include "runtime/debugger_link.h"
#include "runtime/pool.h"

namespace tv::runtime {

std::atomic<int32_t> scroll_refresh_pending{0};

namespace {

int32_t g_refresh_tick_seen = 0;     // the run timer's tenth at the last change seen
int32_t g_refresh_change_count = 0;  // 0..5: changes since the last forced full repaint

int32_t run_tenths() {
  const WindowRequestHooks& h = window_request_hooks();
  const int64_t t = h.run_timer_tenths != nullptr ? h.run_timer_tenths() : static_cast<int64_t>(platform::tick_ms() / 100);
  return static_cast<int32_t>(t);
}

uint32_t send(uint32_t message, uint64_t wparam, uint64_t lparam) {
  const WindowRequestHooks& h = window_request_hooks();
  return h.send != nullptr ? h.send(message, wparam, lparam) : 0;
}

}  // namespace

WindowRequestHooks& window_request_hooks() {
  static WindowRequestHooks hooks;
  return hooks;
}

void window$reset_refresh_state() {
  g_refresh_tick_seen = 0;
  g_refresh_change_count = 0;
  scroll_refresh_pending.store(0);
}

uint32_t window$post_status_refresh(int update) {
  int32_t full = scroll_refresh_pending.load(std::memory_order_relaxed) != 0 ? 1 : 0;
  const int32_t now = run_tenths();
  if (now != g_refresh_tick_seen) {
    g_refresh_tick_seen = now;
    if (++g_refresh_change_count > 5) {
      g_refresh_change_count = 0;
      full = 1;
    }
  }
  const uint32_t result = send(kRequestStatusRefresh, static_cast<uint64_t>(update), static_cast<uint64_t>(full));
  scroll_refresh_pending.store(0, std::memory_order_relaxed);
  return result;
}

void window$sync_close_request() {
  const WindowRequestHooks& h = window_request_hooks();
  if (h.on_window_thread != nullptr && h.on_window_thread()) {
    (void)send(kRequestCloseBalloonDirect, 0, 0);
  } else {
    (void)send(kRequestCloseBalloon, 0, 0);
  }
}

void window$request_button(std::string_view text, int32_t col, int32_t row) {
  RequestButtonText record{text.data(), static_cast<int32_t>(text.size())};
  const uint64_t position = (static_cast<uint64_t>(row & 0xFFFF) << 16) | static_cast<uint64_t>(col & 0xFFFF);
  (void)send(kRequestButton, position, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&record)));
}

int message_line$route(int seconds, std::string_view text) {
  if (dbg$link_active()) {
    dbg$send_output(text.data(), static_cast<int64_t>(text.size()), 2, true, {}, 0);
    return 0;
  }
  if (safe_mode_flag.load(std::memory_order_relaxed) != 0) return 0;
  if (window_request_hooks().show_error_balloon != nullptr) window_request_hooks().show_error_balloon(seconds, text);
  return 0;
}

}  // namespace tv::runtime
