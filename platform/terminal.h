// The controlling terminal as the console's keyboard and screen when tv4gl
// runs headless at a terminal: raw mode for key-by-key input (entered around
// one edited line and always restored: on return, at process exit and on the
// fatal signals SIGTERM, SIGHUP, SIGQUIT and SIGABRT), timed reads of the
// bytes the terminal sends, and its width. Interpreter thread only, except the
// restore, which is async-signal-safe.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tv::platform {

// True when standard input and standard output are both terminals.
[[nodiscard]] bool terminal_is_interactive();

// Switches standard input to raw mode: no line buffering, no echo, no signal
// keys (CTRL/C and CTRL/Z arrive as bytes 3 and 26), no flow control, CR kept
// as CR. The first call saves the terminal's settings and installs the
// restore at exit and on fatal signals. Nested calls are counted. 0 or an
// errno value (ENOTTY when standard input is no terminal).
[[nodiscard]] int terminal_enter_raw();
// Restores the saved settings when the outermost raw mode ends.
void terminal_leave_raw();
// True while raw mode is on.
[[nodiscard]] bool terminal_in_raw_mode();

// Reads up to n bytes from standard input, waiting at most timeout_ms (< 0:
// no limit). *got is 0 on a time-out. Returns 0, EINTR when a signal arrived,
// EOF-like 0 with *got 0 and *ended true when input ended, or an errno value.
[[nodiscard]] int terminal_read(void* bytes, size_t n, int timeout_ms, size_t* got, bool* ended);

// The terminal's width in columns (80 when it cannot be had).
[[nodiscard]] int32_t terminal_width();

// RAII form of terminal_enter_raw/terminal_leave_raw.
class RawTerminal {
 public:
  RawTerminal() : status_(terminal_enter_raw()) {}
  ~RawTerminal() {
    if (status_ == 0) terminal_leave_raw();
  }
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;
  [[nodiscard]] int status() const { return status_; }

 private:
  int status_;
};

}  // namespace tv::platform
