// REAL constants ready before main: digit values of base conversion, zero, the
// 180 of degree/radian conversion, and the SPRINTF engine's "no number yet"
// mark. Constant-initialised, so usable from other static initialisers.
// sprintf$last_number is the SPRINTF engine's variable (interpreter thread).
#pragma once

#include "numeric/real.h"

namespace tv::numeric {

extern const REAL real$digit_values[37];  // entry k is (k, 0), k = 0..36
extern const REAL real$zero;              // (0, 0)
extern const REAL real$180;               // (180, 0)
extern const REAL sprintf$no_number;      // (-3155070731550707, 0)
extern REAL sprintf$last_number;          // starts equal to sprintf$no_number

// The REAL pi used by the degree and radian conversions.
inline constexpr REAL kRealPi{3, 1'415'926'535'897'932};

}  // namespace tv::numeric
