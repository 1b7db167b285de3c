// The requests of the text windows: the records that the "textwindow://"
// device hands to the window thread and the three routines that send them
// (7107 open, 7108 write, 7109 close) through the bridge hook of
// runtime/window_requests.h. Without a window (the headless bridge answers 0)
// an open fails and a write is refused. The window thread owns the window
// objects; the interpreter holds only the opaque handle the open stored.
// Interpreter thread; the handle variable is written by the window thread
// too (a window closed by its user), so both sides access it atomically.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

namespace tv::runtime {

inline constexpr uint32_t kRequestTextWindowOpen = 7107;
inline constexpr uint32_t kRequestTextWindowWrite = 7108;
inline constexpr uint32_t kRequestTextWindowClose = 7109;
inline constexpr uint32_t kRequestTextWindowRefresh = 7110;

// The reply record of the sent requests: the handler writes the result word at
// its start. Lives in the sender's frame (the send returns after the handler).
struct WindowReply {
  uint32_t result;  // 1 done, 0 refused
  uint32_t spare[7];
};
static_assert(sizeof(WindowReply) == 32);

// 7107's lparam (wparam: the WindowReply). Read by the handler only while the
// sender waits.
struct TextWindowOpenRequest {
  void** window;         // the caller's handle variable: cleared first, set on success
  int32_t max_lines;     // lines kept; -1 no limit
  const char* title;     // title_length bytes, not NUL-terminated
  int32_t title_length;  // bytes
  int32_t width;         // characters
  int32_t height;        // lines
  int32_t noclose;       // 1: the window has no close box
  int32_t top;           // screen pixels; -1 centred
  int32_t left;          // screen pixels; -1 centred
};

// 7108's lparam (wparam: the WindowReply).
struct TextWindowWriteRequest {
  void* window;           // the handle an open stored
  const char* text;       // length bytes
  int32_t length;         // bytes
  int32_t line_complete;  // 0: the next write continues this line
};

// The handle variable read and written across the two threads.
inline void* text_window_handle(void* const* variable) {
  return std::atomic_ref<void*>(*const_cast<void**>(variable)).load(std::memory_order_acquire);
}
inline void set_text_window_handle(void** variable, void* window) {
  std::atomic_ref<void*>(*variable).store(window, std::memory_order_release);
}

// textwindow_open: opens a text window and stores it in *window. 1 when the
// window was created, else 0 (*window stays null).
int textwindow_open(void** window, std::string_view title, int32_t max_lines, int32_t width, int32_t height,
                    int32_t noclose, int32_t top, int32_t left);
// textwindow_write: appends text to the window (a new line, or the open last
// line continued). 1 when written, 0 when the window is gone or hidden.
int textwindow_write(void* window, std::string_view text, int32_t line_complete);
// textwindow_close: closes the window (nothing for null).
void textwindow_close(void* window);
// window$refresh_text_windows: posts 7110 (bring every text window up to date).
void window$refresh_text_windows();

// Set by the writers of text windows; screen$draw_input_frame and the console
// refresh read and clear it.
extern std::atomic<int32_t> text_window_output_pending;

}  // namespace tv::runtime
