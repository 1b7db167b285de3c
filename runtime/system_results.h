// The words in which runtime services leave their second results for the
// language's system variables: the integer word that _INTEGER reads (waited
// PASS exit codes, external routine results, view resolution's counts of the
// built-ins) and the text that _STRING reads (a "char* " external routine's
// result). Interpreter thread only, unlocked.
#pragma once

#include <cstdint>
#include <string>

namespace tv::runtime {

// The integer word; 0 when the process starts. _INTEGER reads its low 32 bits.
int64_t& integer_word();

// The external-call result text; empty when the process starts.
std::string& string_result();

}  // namespace tv::runtime
