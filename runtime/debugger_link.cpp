// The runtime's side of the debugger link (see debugger_link.h).
#include "runtime/debugger_link.h"

#include <cstring>

namespace tv::runtime {

DebuggerLinkHooks& debugger_link_hooks() {
  static DebuggerLinkHooks hooks;
  return hooks;
}

std::string dbg$output_text(std::string_view text) {
  constexpr std::string_view kCut = " ... (truncated)";
  if (text.size() <= kDebugOutputLimit) return std::string(text);
  std::string out(text.substr(0, kDebugOutputLimit - kCut.size()));
  out += kCut;
  return out;
}

bool dbg$link_active() { return debugger_link_hooks().active != nullptr && debugger_link_hooks().active(); }

void dbg$send_output(const char* text, int64_t length, int category, bool line_end, std::string_view source,
                     int32_t line) {
  if (debugger_link_hooks().output == nullptr || text == nullptr) return;
  const size_t n = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
  const std::string_view kind = category == 1 ? "stdout" : category == 2 ? "stderr" : "console";
  debugger_link_hooks().output(dbg$output_text(std::string_view(text, n)), kind, line_end, source, line);
}

bool dbg$mirror_console(std::string_view text) {
  const DebuggerLinkHooks& h = debugger_link_hooks();
  if (h.mirror_mode == nullptr || h.output == nullptr || !dbg$link_active()) return false;
  const int mode = h.mirror_mode();
  if (mode != 1 && mode != 2) return false;
  h.output(dbg$output_text(text), "console", false, {}, 0);
  return mode == 2;
}

void dbg$send_terminate() {
  if (debugger_link_hooks().terminate != nullptr) debugger_link_hooks().terminate();
}

void dbg$clear_breakpoints() {
  if (debugger_link_hooks().clear_breakpoints != nullptr) debugger_link_hooks().clear_breakpoints();
}

void dbg$pipe_stop() {
  if (debugger_link_hooks().pipe_stop != nullptr) debugger_link_hooks().pipe_stop();
}

}  // namespace tv::runtime
