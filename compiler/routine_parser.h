// The parsers of routines and exception handlers: ROUTINE headers (PUBLIC,
// PRIVATE, SCOPED, LOCAL) with their parameter lists, END/EXIT/REPEAT
// ROUTINE, calls of the program's own routines (GOSUB, a routine named as a
// statement, WITH/INPUT/RETURNING parameters), RETURN, YIELD, DISPATCH,
// EXTERNAL ROUTINE lists, and WHEN EXCEPTION IN/USE, USE, END WHEN, HANDLER,
// END HANDLER, EXIT HANDLER, RETRY, CONTINUE and CAUSE. Operand layouts:
// compiler/routine_operands.h. Interpreter thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tv::compiler {

// Registers every parser of this file with the statement dispatcher.
void install_routine_parsers();

// compile$routine_header: the routine's name is the current token; kind 1..4.
int compile$routine_header(int kind);
// compile$gosub / the name path's routine call: the routine's name is the
// current token (GOSUB consumed). A WITH, INPUT or RETURNING (or a ",")
// behind the name makes it a call with parameters.
int compile_routine_call(bool local);

// The routine being compiled: empty name in the main program.
struct RoutineCompileState {
  std::string name;              // as written in the header
  int32_t ref = 0;               // its routine-and-label record
  int32_t kind = 0;              // 1..4; 0 in the main program
  bool scoped = false;           // SCOPED ROUTINE: variables made are listed
  int parameters = 0;            // parameters declared by the header
};
RoutineCompileState& routine_compile_state();
// Forgets an unfinished routine (a new program, a failed build).
void routine_compile_reset();

}  // namespace tv::compiler
