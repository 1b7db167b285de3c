// The runtime's window-thread requests that carry logic of their own: the
// throttled console refresh (7050), the dismissal of the error balloon
// (7091/7092) and the routing of error texts to the debugger link or an error
// balloon. Requests reach the window thread through the bridge hook that run
// control installs; headless it answers 0. Interpreter thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

namespace tv::runtime {

struct WindowRequestHooks {
  // The bridge: sends a numbered request with its two parameters; the result.
  uint32_t (*send)(uint32_t message, uint64_t wparam, uint64_t lparam) = nullptr;
  // True on the window thread.
  bool (*on_window_thread)() = nullptr;
  // Shows an error balloon for the given seconds (window shell).
  void (*show_error_balloon)(int seconds, std::string_view text) = nullptr;
  // The run timer's tenth-of-a-second count.
  int64_t (*run_timer_tenths)() = nullptr;
};
WindowRequestHooks& window_request_hooks();

inline constexpr uint32_t kRequestStatusRefresh = 7050;
inline constexpr uint32_t kRequestCloseBalloon = 7091;
inline constexpr uint32_t kRequestCloseBalloonDirect = 7092;

// Set by the console screen array when it scrolls: the next refresh repaints all.
extern std::atomic<int32_t> scroll_refresh_pending;

// window$post_status_refresh: sends 7050 with wParam = update and lParam =
// full; every sixth change of the run timer's tenth that a request sees, or a
// pending scroll, makes it a full repaint. The bridge's result.
uint32_t window$post_status_refresh(int update);
// window$sync_close_request: dismisses the error balloon that is showing.
void window$sync_close_request();
// message_line$route: an error text to the debugger ("stderr" output) when one
// is attached; nothing in SAFE mode (safe_mode_flag, runtime/pool.h); else an error balloon for `seconds`.
int message_line$route(int seconds, std::string_view text);

// 7027's lparam: the request button's text, in the sender's frame (the
// request is waited: the window side copies the text before it replies).
inline constexpr uint32_t kRequestButton = 7027;
struct RequestButtonText {
  const char* text;  // length bytes
  int32_t length;
};
// window$request_button: shows a request button at console column `col` and
// row `row` and waits until it is answered (a click or Enter) or cancelled.
void window$request_button(std::string_view text, int32_t col, int32_t row);

// For tests: the refresh throttle's state back to the start.
void window$reset_refresh_state();

}  // namespace tv::runtime
