// The array statements and user types: DIM and REDIM (93, 94), SORT ARRAY
// (200) and the TYPE declaration (no instruction: a "TYPE@" symbol). The
// declaration lists use the type words and the type look-up. Interpreter
// thread only.
#pragma once

#include <string_view>

#include "compiler/symbol_table.h"

namespace tv::compiler {

// declare$type_word_or_current: reads an optional type word (DYNAMIC or
// OBJECT 0, INTEGER or BOOLEAN 1, REAL or DECIMAL 2, STRING 3) and returns
// its type, updating `current`; without a word returns `current` (4: the
// type comes from the name).
int declare$type_word_or_current(int& current);

// compile$dim: DIM (93) or REDIM (94) after the statement word. 1, or 0
// after a reported compile error.
int compile$dim(int opcode);
// compile$sort_array: SORT ARRAY after both words.
int compile$sort_array();
// compile$type: TYPE name ... (the current token is TYPE).
int compile$type();

// type$lookup: the user type of that name (the symbol "TYPE@" + name, storage
// kind 13), or null.
SYMBOL_REC* type$lookup(std::string_view name);
// The FORMAT text a user type carries (empty when none).
std::string_view type$format(const SYMBOL_REC* type);

inline constexpr uint8_t kStorageUserType = 13;

// Registers DIM, REDIM, SORT ARRAY and the TYPE name path.
void install_array_parsers();

}  // namespace tv::compiler
