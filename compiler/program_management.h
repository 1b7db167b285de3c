// Parsers of the program-management statements: NEW, OLD (BUILD), SAVE,
// REPLACE, UNSAVE, RENUMBER and COMPILE. Each emits one instruction whose
// layout is in compiler/program_operands.h; the handlers are
// interp/program_management's. Interpreter thread only.
#pragma once

namespace tv::compiler {

// Registers the parsers with the statement dispatcher.
void install_program_management_parsers();

}  // namespace tv::compiler
