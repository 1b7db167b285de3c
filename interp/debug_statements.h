// The debugging statements at run time: TRACE (9), STATISTICS (10), DEBUG
// ON/OFF/SPECIAL/STACK (36), DEBUG ALL (207), DEBUG SHOW (208) and WATCH
// (172) with watch$report; the debug-mode switch STEP shares. Operand
// layouts: compiler/debug_statements.h and compiler/ask_set_parser.cpp
// (WatchOperands). Interpreter thread only.
//
// Invariants:
//  (1) step$controls().trace and stats$mode are 0 whenever debug$mode is 0:
//      tracing and statistics work only in debug mode (the stepping loop).
//  (2) assign_hooks().watch_report is set exactly while some variable of the
//      current program carries kDebugWatch; simple_let's fast path stays
//      untouched otherwise.
#pragma once

#include <cstdint>
#include <string_view>

namespace tv::interp {

// What these statements show through the console (a later layer); null
// entries are skipped.
struct DebugStatusHooks {
  void (*show_debug)(int32_t on) = nullptr;  // the " Debug " status field
  void (*set_trace)(int32_t on) = nullptr;   // "Trace on..." / "Trace off." in the trace
  void (*show_stats)(int32_t on) = nullptr;  // the " Stats " status field
  void (*redraw)() = nullptr;                // the status area
  // A line into the watch window of a variable (headless: standard error).
  void (*watch_write)(std::string_view line) = nullptr;
};
DebugStatusHooks& debug_status_hooks();

// debug$switch_on: when debug mode is off it goes on with its status field;
// tracing goes off, and statistics when they were on.
void debug$switch_on();
// debug$trace_command: the window's Trace command: on, debug mode and the
// trace go on; off, both go off. A running program goes on in the loop of
// the new mode (the go state chooses it). Interpreter thread.
void debug$trace_command(int32_t on);
// The value DEBUG SPECIAL keeps, and the number of call-stack entries DEBUG
// STACK asks the run timer to publish (its published_stack_depth).
int32_t& debug$special_value();
int32_t debug$stack_entries();
// stats$clear_counters: every instruction's profile time and count back to 0.
void stats$clear_counters();
// watch$report: an assignment to a watched variable: an empty line, the
// local variables of the routine running ("Local: NAME = value" each,
// dump$routine_locals), "Old: " with its present value and, unless value is
// -1, "New: " with the value's; the first report of
// a variable opens its window ("Watching symbol NAME"). A watch with the break
// flag then breaks the run as the console's break key does.
void watch$report(int32_t target, int32_t value);

void pcode$trace();      // 9
void pcode$stat();       // 10
void pcode$debug();      // 36
void pcode$debugall();   // 207
void pcode$debugshow();  // 208
void pcode$watch();      // 172

}  // namespace tv::interp
