// Text to REAL: the strict parser of literals (text_to_real), the lenient VAL
// conversion (val_to_real) and record-field digit text with implied decimals
// (scaled_text_to_real, with a ten-entry cache of recent conversions).
// Callers: the compiler, the interpreter, the built-ins, console input, the
// field conversions, packed decimal. text_to_real and val_to_real are
// reentrant; scaled_text_to_real's cache is unguarded (interpreter thread only).
#pragma once

#include <cstdint>

#include "numeric/real.h"

namespace tv::numeric {

// Strict: blanks and signs before the number, digits, one '.', an exponent
// ('E' or 'e', optional '-', at most 18). At most 18 whole digits; a fraction is
// rounded at the seventeenth digit (half up on the magnitude). Returns 0, or
// 202 ILLNUM with result (0, 0). A length <= 0 gives (0, 0) and 0. Overflow in an
// exponent step raises 205 FLOATOVF.
[[nodiscard]] int text_to_real(REAL& result, int length, const char* text);

// Lenient (VAL): blanks and control bytes, an optional '-' and '+', digits, an
// unsigned exponent after the whole part and/or after the fraction; fraction
// digits beyond sixteen dropped. Returns 1 with result written, or 0 (result not
// written) when the text is not a number. Raises 205 FLOATOVF on overflow.
[[nodiscard]] int val_to_real(REAL& result, int length, const char* text);

// Digit text of a record field with scale implied decimals (0..16). Returns 1
// with result written, or 0 (result not written) when the text is not a number.
// Raises 205 FLOATOVF for texts of 32 or more characters and on overflow.
[[nodiscard]] int scaled_text_to_real(REAL& result, const char* text, int length, int scale);

// Forgets the cache of scaled_text_to_real (tests).
void scaled_text_cache_clear();

// Conversions answered from the cache since the process started (tests).
[[nodiscard]] uint64_t scaled_text_cache_hits();

}  // namespace tv::numeric
