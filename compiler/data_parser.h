// DATA, RESTORE and READ, and the statements that compile now and run with
// their statement layers later: VIEW (45) and UNLOCK (119). Interpreter
// thread only.
#pragma once

namespace tv::compiler {

// Each returns 1, or 0 after a reported compile error; the statement word has
// been consumed.
int compile$data();
int compile$restore();
int compile$read();
int compile$view();
int compile$unlock();

// Registers the five statements with the dispatcher.
void install_data_parsers();

}  // namespace tv::compiler
