// The compile drivers: the four compiling steps of the run state machine.
// Each reads one source line through the current input routine, decides
// whether it is a program line or a statement to run at once, compiles it with
// the line services, and returns the event the state machine goes on with.
// Interpreter thread only.
//
// Events returned: 0 a program line was compiled; 1 a line was appended to the
// current program line; 2 an empty line; 3 an immediate statement is ready to
// run; 4 end of input, or an immediate line that is not to be run; 6 the line
// failed (or was refused); 7 a bare line number deleted a line.
#pragma once

namespace tv::compiler {

struct PCODE_INSTR;

inline constexpr int kEventEmptyLine = 2;
inline constexpr int kEventGo = 3;
inline constexpr int kEventEnd = 4;

// What the drivers need of later layers; a null member uses the default.
struct CompileDriverHooks {
  // compile$finish: post-compile checks over the pending code; true when they
  // pass. Default: pass.
  bool (*compile_finish)() = nullptr;
  // Marks the program as edited since it was saved (typed program lines).
  void (*set_edited)() = nullptr;
  // Sets the run position to the first pending instruction of an immediate
  // statement.
  void (*set_run_position)(PCODE_INSTR* first) = nullptr;
};
CompileDriverHooks& compile_driver_hooks();

// State 16: one line typed at the ">>> " prompt.
int compile$immediate_line();
// State 24: further lines while a program is entered at the console.
int compile$program_entry_line();
// State 72: the first line of a build or load.
int compile$source_line();
// State 80: every further line of a build or load.
int compile$routine_line();
// The current line as an immediate statement: event 3 or 4.
int compile$immediate_statement();

}  // namespace tv::compiler
