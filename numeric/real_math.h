// Mathematical functions on REAL: computed on doubles with the C library, range
// checked, and brought back with the 9- or 12-decimal rounding of real.h, which
// hides the double's last digits (LOG10(1000) is exactly 3). Callers: the
// built-in table (SIN .. EXP, and CSC, SEC, COT, ANGLE derived from them) and
// the evaluator's power operator. Pure; safe from any thread.
#pragma once

#include "numeric/real.h"

namespace tv::numeric {

// Each raises 205 FLOATOVF when the double result is a NaN or beyond +-10^18
// (so SQR of a negative, LOG of 0, EXP(50)); real_asin and real_acos raise 226
// BADACOS for an argument outside -1..1.
void real_sin(const REAL& x, REAL& result);    // 9 decimals
void real_cos(const REAL& x, REAL& result);    // 12 decimals
void real_tan(const REAL& x, REAL& result);    // 12 decimals
void real_asin(const REAL& x, REAL& result);   // 12 decimals
void real_acos(const REAL& x, REAL& result);   // 12 decimals
void real_atn(const REAL& x, REAL& result);    // 12 decimals
void real_sinh(const REAL& x, REAL& result);   // 12 decimals
void real_cosh(const REAL& x, REAL& result);   // 12 decimals
void real_tanh(const REAL& x, REAL& result);   // 12 decimals
void real_sqr(const REAL& x, REAL& result);    // 12 decimals
void real_log(const REAL& x, REAL& result);    // 9 decimals
void real_log2(const REAL& x, REAL& result);   // 12 decimals; ln x times 1.44269504088897
void real_log10(const REAL& x, REAL& result);  // 12 decimals
void real_exp(const REAL& x, REAL& result);    // 12 decimals

// base ** exponent, 9 decimals. Returns 0, or 211 EXPNEGNONINT (negative base,
// fractional exponent) or 212 EXPZERONEG (zero base, negative exponent) with
// result unchanged; the caller raises those. Raises 205 like the functions above.
[[nodiscard]] int real_power(const REAL& base, const REAL& exponent, REAL& result);

}  // namespace tv::numeric
