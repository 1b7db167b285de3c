// The program-control statements the statement dispatcher compiles without a
// parser of their own: END (and the words whose second word picks a form:
// EXIT, REPEAT, ITERATE, whose forms other layers register), HALT, BREAK,
// STOP, GO, ABORT, CHAIN, MERGE, EXECUTE and RANDOMIZE, and the console's
// program commands LIST, LISTNH, EDIT, RUN and RNH.
// Interpreter thread only.
#pragma once

#include <string>

namespace tv::compiler {

// Registers the parsers of this file with the statement dispatcher.
void install_program_statements();

// line_range$read: reads an optional line range (a number, "-" or TO, a
// number, FIRST, LAST) and writes it as two texts of six digits. 1, or 0
// after compile error 18 (INVLINENUM).
int line_range$read(std::string& start, std::string& end);

// line_number$valid: 1 when the text is a whole number from 1 to 999,999.
int line_number$valid(std::string_view text);

// Whether a HALT statement was compiled in this build (the note is written
// once per process).
bool& halt$noted();

}  // namespace tv::compiler
