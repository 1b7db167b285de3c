// REAL division: the exact quotient truncated toward zero after the sixteenth
// fraction digit. Callers: the interpreter's /, elapsed-time values, the
// built-ins, the field conversions, the text parsers' negative exponent steps.
// Pure; safe from any thread.
#pragma once

#include <cstdint>

#include "numeric/real.h"

namespace tv::numeric {

// One row of the divisors whose reciprocal is exact; ended by divisor 0.
struct RealReciprocal {
  uint32_t divisor;  // 4 .. 1000; 0 ends the table
  REAL reciprocal;   // exactly 1 / divisor
};
extern const RealReciprocal real_reciprocal_table[10];

// result = a / b, truncated toward zero at 10^-16, in normal form. result may be
// a or b. Raises 220 DIVBY0 when b is zero (whatever a is) and 205 FLOATOVF when
// the quotient's whole part reaches 2^63 in magnitude.
void real_div(const REAL& a, const REAL& b, REAL& result);

}  // namespace tv::numeric
