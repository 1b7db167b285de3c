// The interpreter-to-window bridge: the interface through which the
// interpreter thread asks the window side for work (numbered requests 7024 to
// 7116), and which starts the interpreter thread. The headless implementation
// serves the batch, headless, script, handler and validate modes and tests:
// it has no window, answers every request with 0 and runs the state loop on
// its own interpreter thread. A windowed implementation comes with the GUI.
// Thread safety: send_to_window_thread is called by the interpreter thread only.
#pragma once

#include <cstdint>

namespace tv::interp {

class WindowBridge {
 public:
  virtual ~WindowBridge() = default;
  // send_to_window_thread: a request with its two parameters; the result word.
  virtual uint32_t send_to_window_thread(uint32_t message, uint64_t wparam, uint64_t lparam) = 0;
  // on_window_thread: the caller runs on the window thread.
  virtual bool on_window_thread() const = 0;
  // Starts the interpreter thread (which runs run_state_loop) and the run
  // timer, and serves requests until the process ends; returns the recorded
  // exit status.
  virtual int run() = 0;
};

// The headless bridge.
class HeadlessBridge final : public WindowBridge {
 public:
  uint32_t send_to_window_thread(uint32_t message, uint64_t wparam, uint64_t lparam) override;
  bool on_window_thread() const override;
  int run() override;
};

// The bridge in use (set once at start-up, before the interpreter thread runs).
void set_window_bridge(WindowBridge* bridge);
WindowBridge* window_bridge();

// The waited request numbers (posted, then the interpreter waits for the reply).
inline constexpr uint32_t kWaitedMessages[9] = {7083, 7061, 7087, 7034, 7027, 7095, 7097, 7098, 7100};

}  // namespace tv::interp
