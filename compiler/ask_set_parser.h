// The ASK and SET statements: compile$ask and compile$set with every subject
// (channel, table, cluster, window, system) and their item lists, SET WATCH,
// CANCEL WATCH and NOBREAK (compile$watch_list) and SET SCROLL. Each item
// becomes its own instruction (compiler/ask_set_operands.h). Interpreter
// thread only.
#pragma once

namespace tv::compiler {

// compile$ask: the word ASK has been consumed. 1, or 0 after a reported error.
int compile$ask();
// compile$set: the word SET has been consumed. 1, or 0 after a reported error.
int compile$set();
// compile$watch_list: [BREAK:] var, var ... as watch instructions (172);
// on 1 for SET WATCH, 0 for CANCEL WATCH and NOBREAK.
int compile$watch_list(int on);

// Registers ASK, SET and NOBREAK with the dispatcher.
void install_ask_set_parsers();

}  // namespace tv::compiler
