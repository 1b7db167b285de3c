// The run loops: run$loop (state 40) dispatches until a handler or another
// thread sets run$stop; run$step_loop (states 40 in debug mode and 48) adds
// step counts, breakpoints, a pending jump and the line profile. Both pause
// when the run timer sets run$stop to 1 and do the periodic work there.
// Also the handlers ABORT (183) and ADD (113), and install_run_loops, which
// puts the loops into run control's hooks.
// Interpreter thread; run$stop is written by other threads (see run_state.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "compiler/pcode.h"

namespace tv::interp {

// run$loop -> event (4 stopped, 3 go on in the go state, 0 compile, 6 failed).
int run$loop();
// run$step_loop -> event; 4 also for a step stop and a breakpoint stop, with
// the current instruction left unexecuted.
int run$step_loop();
// run$periodic: pause work of run$loop: text files flushed every 20th pause,
// console output flushed, the run timer's work (run_timer_pause_work: the published
// place, "$" commands, 380 at the maximum run time), and the memory limit: once
// the pool manager has flagged it, the limit is switched off, the "memlimit"
// dump written and 193 NOMEMORY raised with "MEMLIMIT of <n> MB exceeded".
void run$periodic();

// When the memory limit was passed: clears the flag and the limit (none from
// then on), writes the "memlimit" dump and raises 193 NOMEMORY with the detail
// made by `detail` from the limit in MB. Returns when the limit was not passed.
void memlimit$check(std::string (*detail)(int64_t megabytes, const void* context), const void* context);

// Stepping controls (set by STEP, by resuming handlers and by the debugger).
struct StepControls {
  int32_t count = 0;                           // source lines still to run before a step stop
  int32_t over = 0;                            // step-over request
  int32_t out = 0;                             // step-out request
  const compiler::SOURCE_LINE* last_line = nullptr;    // line last entered
  const compiler::SOURCE_LINE* target_line = nullptr;  // line that ends a step over/out
  int32_t resume = 0;                          // first instruction does not stop at its breakpoint
  compiler::PCODE_INSTR* pending_jump = nullptr;       // continue here (debugger)
  compiler::PCODE_INSTR* break_position = nullptr;     // where the last stop happened
  int32_t trace = 0;                           // show each statement in the trace window
  const compiler::SOURCE_LINE* last_traced = nullptr;  // line shown last
};
StepControls& step$controls();
// The profile switch of the stepping loop (elapsed time and counts per instruction).
extern bool stats$mode;
// Pauses of both loops since the start (read by the run timer).
extern int64_t run$pause_count;

// What the loops need of later layers; null entries are skipped.
struct RunLoopHooks {
  void (*flush_text_files)() = nullptr;    // every 20th pause
  bool (*console_pending)() = nullptr;     // console output waits for the window
  void (*screen_refresh)() = nullptr;      // flush it
  // The full debug dump under an occasion name ("memlimit").
  void (*dump_all)(const char* occasion) = nullptr;
  int32_t (*call_depth)() = nullptr;       // routine call depth (step out)
  const compiler::SOURCE_LINE* (*return_line)(int32_t depth) = nullptr;
  // begin a new structure record (ADD); 0 or a status with its detail text set
  int (*struct_begin_add)(int32_t structure) = nullptr;
  // The program trace window: shows place and text (opening the window when
  // open is set); false when the window is gone and was not to be opened.
  bool (*trace_show)(std::string_view place, std::string_view text, bool open) = nullptr;
  // The debugger link: queued requests (at each pause of both loops), a
  // finished step, a breakpoint stop.
  void (*debugger_requests)() = nullptr;
  void (*debugger_step_completed)() = nullptr;
  void (*debugger_stopped)() = nullptr;
  // Whether a breakpoint on `instr` stops the run now (its condition, hit
  // count); null: every breakpoint stops.
  bool (*debugger_breakpoint_wanted)(compiler::PCODE_INSTR* instr) = nullptr;
  // Commands of the window side that change interpreter state (the Trace
  // command), applied at each pause of both loops.
  void (*window_commands)() = nullptr;
  // The status line: mode 6 "Break at", 3 stopped.
  void (*status_line)(int mode) = nullptr;
};
RunLoopHooks& run_loop_hooks();

// trace$show_line: shows the current statement ("Immediate" for a line typed
// at the prompt) with its place in the program trace window; a window that
// is gone turns tracing off unless open is set. The sentinel line is never shown.
void trace$show_line(int open);

void pcode$abort();  // 183 ABORT
void pcode$add();    // 113 ADD

// Installs run$loop and run$step_loop into run control, the compiler's
// run-position hook and the symbol-area hooks of the runtime. Call once at
// start-up, before the first run.
void install_run_loops();

}  // namespace tv::interp
