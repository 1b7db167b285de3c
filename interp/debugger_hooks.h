// What run control asks of the debugger layer (debugger/, a later folder):
// the call-stack listing that HALT and BREAK print, the internal debug
// facility that SHOW runs one command of, and DUMP's string dump. Filled at start-up by
// debugger::install_debugger; a null member means the layer is absent.
// Interpreter thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/descriptor.h"

namespace tv::interp {

struct DebuggerHooks {
  // dump$call_stack_to: lists the call stack on channel `lun` (0 the
  // console), at most `depth` levels (<= 0: all of them).
  void (*call_stack_to)(int lun, int32_t depth) = nullptr;
  // dump$call_stack: the same listing as text (the debug dump's section).
  std::string (*call_stack_text)(int32_t depth) = nullptr;
  // debug_facility: runs one command of the internal debug facility (an
  // empty text enters its interactive "Debug>" loop).
  void (*facility)(std::string_view text) = nullptr;
  // dump$string: DUMP's header line and hex dump of string `d` named `name`,
  // on user channel `channel` (-1: the current output). 0, or 306 for a
  // channel above 239, 308 for one that is not open.
  int (*string_dump)(int32_t channel, std::string_view name, const runtime::DESC_S* d) = nullptr;
  // The debugger link ("debug", "debugwait"):
  // start_link: makes the link and starts its thread (run start-up).
  void (*start_link)() = nullptr;
  // await_initialize: the wait for a debugger at the end of the build under
  // "debugwait"; 0 lets the program run, 1 fails the build step.
  int (*await_initialize)() = nullptr;
  // line_reader: the prompt's line while the link is active (requests are
  // served during the wait); as immediate$get_line, or -1 to read as usual.
  int (*line_reader)(std::string& line) = nullptr;
  // after_run: the after-build step begins (a run ended or stopped).
  void (*after_run)() = nullptr;
  // pause_stop: a break request stopped a running program.
  void (*pause_stop)() = nullptr;
  // unhandled_error: a run-time error that no handler took ends the run
  // (status number and its text); the debugger may report it as a stop.
  void (*unhandled_error)(int32_t error, std::string_view text) = nullptr;
};
DebuggerHooks& debugger_hooks();

}  // namespace tv::interp
