// compile$immediate_text: compiles one statement text given at run time (the
// EXECUTE statement) into a free-standing instruction list that ends in a
// RETURN, without disturbing the line being compiled. The caller owns the
// list. Interpreter thread only.
#pragma once

#include <string_view>

#include "compiler/pcode.h"

namespace tv::compiler {

// The status for a text that holds nothing to compile (a return value only).
inline constexpr int kImmediateTextEmpty = 284;

// compile$immediate_text: compiles `text` at program level; every instruction
// carries the line reference -2. On success the instructions are moved into
// `list` (an empty head the caller keeps at a fixed address), `first` is the
// first of them, `declares_routine` tells whether the text declared a routine,
// and 0 is returned. 284 for a text of nothing but blanks, tabs and NULs
// (nothing compiled); -1 after a compile error, a leftover token or failed
// checks (nothing is kept). The pending code of a half-compiled line is left
// exactly as it was.
int compile$immediate_text(QueueLinks& list, PCODE_INSTR*& first, bool& declares_routine, std::string_view text);

// Frees every instruction of a list from compile$immediate_text (each one's
// run-time references dropped first); the head is left empty.
void immediate_code$free(QueueLinks& list);

}  // namespace tv::compiler
