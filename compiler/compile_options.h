// Program-wide compile options set by the OPTION statement and the test
// switch. Each keeps its value until a new program is made
// (compile_options$reset, run by the new-program hooks).
// Interpreter thread only.
#pragma once

#include <cstdint>

namespace tv::compiler {

struct CompileOptions {
  int array_base = -1;        // OPTION BASE: 0 or 1; -1 not given
  int arithmetic = 0;         // OPTION ARITHMETIC: 0 not given, 1 INTEGER, 2 REAL
  int64_t memory_limit = 0;   // OPTION MEMLIMIT, bytes; 0 none
  int32_t start_line = 0;     // OPTION START LINE: the hidden first line's number
  bool require_declare = false;
  bool allow_unassigned = false;
  bool dump = false;
  bool nounderbar = false;
  bool abort_on_error = false;
  bool insights = false;
  bool permissive = false;
  bool assist = false;
};

// The options of the program being compiled.
CompileOptions& compile_options();

// option$array_base: the OPTION BASE of the program (0 or 1), -1 when the
// program has none.
inline int option$array_base() { return compile_options().array_base; }

// Back to the defaults (a new program).
void compile_options$reset();

// Functions run whenever a new program context table is made (NEW, a program
// loaded or chained): compile-time state that belongs to one program.
using NewProgramHook = void (*)();
void program$add_new_hook(NewProgramHook hook);
void program$run_new_hooks();

}  // namespace tv::compiler
