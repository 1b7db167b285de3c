// The side-result word: one process-wide signed 64-bit word in which built-ins
// and external routine calls leave a second result (a position, a count, a
// row); the system variable _INTEGER reads its low 32 bits. Interpreter thread
// only, unlocked.
#pragma once

#include <cstdint>

namespace tv::builtins {

// The word itself; 0 when the process starts.
int64_t& side_result();

}  // namespace tv::builtins
