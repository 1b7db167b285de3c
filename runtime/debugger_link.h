// What the runtime uses of the debugger link: output and the terminate message
// to an attached debugger, and the link's tear-down at shutdown. The debugger
// installs the hooks when tv4gl runs with "debug" or "debugwait"; without them
// nothing is attached and the calls do nothing. Interpreter thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tv::runtime {

struct DebuggerLinkHooks {
  // True while a debugger link is active (modes "debug" or "debugwait").
  bool (*active)() = nullptr;
  // An OUTPUT event: category "stdout", "stderr" or "console".
  void (*output)(std::string_view text, std::string_view category, bool line_end, std::string_view source,
                 int32_t line) = nullptr;
  void (*terminate)() = nullptr;
  // Output mirroring: 0 off, 1 console output is also sent as OUTPUT events,
  // 2 it is only sent as OUTPUT events.
  int (*mirror_mode)() = nullptr;
  void (*clear_breakpoints)() = nullptr;
  void (*pipe_stop)() = nullptr;
};
DebuggerLinkHooks& debugger_link_hooks();

inline constexpr size_t kDebugOutputLimit = 16384;

// The text an OUTPUT event carries: at most 16384 characters; a longer text
// is cut and ends in " ... (truncated)".
[[nodiscard]] std::string dbg$output_text(std::string_view text);

// dbg$send_output: text with length (or -1 for a NUL-terminated text),
// category 1 "stdout", 2 "stderr", other "console".
void dbg$send_output(const char* text, int64_t length, int category, bool line_end, std::string_view source,
                     int32_t line);
void dbg$send_terminate();
void dbg$clear_breakpoints();
void dbg$pipe_stop();
[[nodiscard]] bool dbg$link_active();
// dbg$mirror_console: console output while a debugger mirrors it: sent as an
// OUTPUT event of category "console"; true when it is not to be written
// (mode 2, "redirect").
[[nodiscard]] bool dbg$mirror_console(std::string_view text);

}  // namespace tv::runtime
