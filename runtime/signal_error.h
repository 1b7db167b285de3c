// Raising run-time errors of the running program.
// signal_error never returns: it records the error through the hook the
// interpreter installs (current error number, error text, debugger notice) and
// throws RunError, which unwinds to the run loop. Used by every runtime layer.
// Interpreter thread only, like the program it reports on.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace tv::runtime {

struct DESC_S;

// The one exception type of language errors. status is an error number of the
// status table (tv::status), text the optional extra text of the message.
class RunError : public std::exception {
 public:
  RunError(int status, std::string text) : status_(status), text_(std::move(text)) {}
  [[nodiscard]] int status() const noexcept { return status_; }
  [[nodiscard]] const std::string& text() const noexcept { return text_; }
  [[nodiscard]] const char* what() const noexcept override { return "Tarvex run-time error"; }

 private:
  int status_;
  std::string text_;
};

// What the interpreter does with an error before it unwinds: record it as the
// current run-time error, keep its text, tell a listening debugger. Installed at
// start-up; may be null (then only the exception carries the error).
using SignalHook = void (*)(int status, std::string_view text);
void set_signal_hook(SignalHook hook);

// Raises error `status` with the optional extra text (null or desc$no_text for none).
[[noreturn]] void signal_error(int status, const DESC_S* text);
[[noreturn]] void signal_error(int status);
[[noreturn]] void signal_error_text(int status, std::string_view text);

}  // namespace tv::runtime
