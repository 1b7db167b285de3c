// Label resolution for the block linker, line ranges of LIST, LISTNH and
// EDIT, and breakpoints set by the debugger on the instructions of a source
// line. Interpreter thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "compiler/pcode.h"

namespace tv::compiler {

// label$resolve: the instruction of the label record `ref` (a line number, a
// named label or a routine). 1 and the target when it has code; otherwise the
// error is reported (7 "Label !AC not found" at the walk's current
// instruction, or in build mode one "$error |" line at the place where the
// label was first referenced) and 0 is returned.
int label$resolve(int32_t ref, PCODE_INSTR*& target);

// label$line_range: the first and last six-digit line names that the label's
// code covers (a routine: from its header to the line after END ROUTINE's
// statement). Both empty when the label does not resolve.
void label$line_range(int32_t ref, std::string& first, std::string& last);

// debug$set_breakpoint: sets (on) or clears the breakpoint mark on the first
// instruction of the first line >= `line` that has code in `file` (the same
// file by debug$same_source) and returns that line; line -1 marks every
// instruction of the file and returns 0. 0 when nothing matched.
int debug$set_breakpoint(std::string_view file, int line, bool on);

// debug$source_key: what two names of one source file share: its absolute
// path with links followed and "." and ".." folded (a missing part folded as
// text), in lower case, since source names are compared without case. A
// program started as "prog.tvsrc" and a client's "/home/ann/prog.tvsrc" give
// the same key.
std::string debug$source_key(std::string_view name);
// debug$same_source: whether two names name one source file: equal without
// case, or with equal keys.
bool debug$same_source(std::string_view a, std::string_view b);

}  // namespace tv::compiler
