// REAL addition and subtraction, in place and exact (both operands share the
// scale, so no rounding). Callers: the interpreter's + and -, the built-ins, the
// timestamp builder. Pure; reentrant. The whole part is not checked for
// overflow: it wraps, and callers keep values within the REAL range.
#pragma once

#include "numeric/real.h"

namespace tv::numeric {

// a = a + b. REQUIRES: a and b in normal form. b is not changed (a may be b).
void real_add(REAL& a, const REAL& b);

// a = a - b. REQUIRES: a and b in normal form. b is not changed (a may be b).
void real_sub(REAL& a, const REAL& b);

// result = a - b on copies: a and b are unchanged even when result is one of them.
void real_sub_copy(REAL a, REAL b, REAL& result);

}  // namespace tv::numeric
