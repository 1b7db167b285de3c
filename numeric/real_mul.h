// REAL multiplication: the exact product truncated toward zero after the
// sixteenth fraction digit. Callers: the interpreter's *, the built-ins, the
// field conversions, the text parsers' exponent steps, division by reciprocals.
// Pure; safe from any thread.
#pragma once

#include "numeric/real.h"

namespace tv::numeric {

// result = a * b, truncated toward zero at 10^-16, in normal form. result may be
// a or b (operands are read first). Raises 205 FLOATOVF when the product's whole
// part reaches 2^63 in magnitude.
void real_mul(const REAL& a, const REAL& b, REAL& result);

}  // namespace tv::numeric
