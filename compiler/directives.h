// Compile-time directives (lines beginning with "%") and the OPTION
// statement: conditional compilation on macros and on the test flag,
// includes, compile-time messages, %COMPILE notes, %GENERATE, and the
// program-wide options. Interpreter thread only.
#pragma once

#include <string>
#include <vector>

namespace tv::compiler {

// The conditional state of %DEFINED: 1 no condition, 2 true, 3 false.
inline constexpr int kConditionNone = 1;
inline constexpr int kConditionTrue = 2;
inline constexpr int kConditionFalse = 3;
int& directive$condition();

// %COMPILE texts (at most 100, each cut to 72 characters), for the run file.
inline constexpr size_t kCompileTextsMax = 100;
inline constexpr size_t kCompileTextMax = 72;
std::vector<std::string>& directive$compile_texts();

// directive$statement: the statement starting at "%"; 1, or 0 after an error.
int directive$statement();
// option$statement: the statement behind OPTION; 1, or 0 after an error.
int option$statement();

// Registers OPTION and the "%" path, and the new-program reset of their state.
void install_directive_parsers();

}  // namespace tv::compiler
