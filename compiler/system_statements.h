// Parsers of the system statements PASS, KILL, FILES, CALL of a routine in a
// shared library, and LIBRARY (compiler/system_statements.cpp). Interpreter
// thread, like the whole compiler.
#pragma once

namespace tv::compiler {

// Registers the parsers with the statement dispatcher; called once at start-up.
void install_system_statements();

}  // namespace tv::compiler
