// The block linker's rows for routines and exception handlers (ROUTINE, END
// ROUTINE, EXIT/REPEAT ROUTINE, GUARD, YIELD, WHEN EXCEPTION IN/USE, USE,
// END WHEN, HANDLER, END HANDLER, EXIT HANDLER, RETRY, CONTINUE). Called by
// link$blocks for every instruction it walks. Interpreter thread only.
#pragma once

#include "compiler/pcode.h"

namespace tv::compiler {

// Links `x` when its opcode is one of the rows above (true); false for any
// other opcode. Uses the walk state and stack of compiler/block_link.h.
bool link_routine_statement(PCODE_INSTR* x);

}  // namespace tv::compiler
