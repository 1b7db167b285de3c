// REAL addition and subtraction: add or subtract both halves, then restore the
// normal form (invariants (1)-(3) of real.h) with at most one carry each way.
#include "numeric/real_add.h"

namespace tv::numeric {

namespace {

// Wrapping whole-part arithmetic: the whole part is not range-checked, and a
// wrap must not be undefined behaviour.
inline int64_t wrap_add(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

// Brings (whole, fraction) with |fraction| < 2 * 10^16 into normal form. The
// whole part is carried at 128 bits so that a result within range is exact even
// when the plain difference of the whole parts wraps (2^63 - 10^-16 is
// -10^-16 - (-2^63)); only a result outside the range wraps.
inline void normalise(REAL& r, __int128 whole, int64_t fraction) {
  if (fraction >= kFractionUnit) {
    fraction -= kFractionUnit;
    whole += 1;
  } else if (fraction <= -kFractionUnit) {
    fraction += kFractionUnit;
    whole -= 1;
  }
  // Invariant (2): a fraction whose sign disagrees with a non-zero whole part
  // lends or borrows one unit.
  if (whole > 0 && fraction < 0) {
    fraction += kFractionUnit;
    whole -= 1;
  } else if (whole < 0 && fraction > 0) {
    fraction -= kFractionUnit;
    whole += 1;
  }
  r.whole = static_cast<int64_t>(static_cast<uint64_t>(whole));
  r.fraction = fraction;
}

}  // namespace

void real_add(REAL& a, const REAL& b) {
  if ((a.fraction | b.fraction) == 0) {
    a.whole = wrap_add(a.whole, b.whole);
    return;
  }
  normalise(a, static_cast<__int128>(a.whole) + b.whole, a.fraction + b.fraction);
}

void real_sub(REAL& a, const REAL& b) {
  if ((a.fraction | b.fraction) == 0) {
    a.whole = static_cast<int64_t>(static_cast<uint64_t>(a.whole) - static_cast<uint64_t>(b.whole));
    return;
  }
  normalise(a, static_cast<__int128>(a.whole) - b.whole, a.fraction - b.fraction);
}

void real_sub_copy(REAL a, REAL b, REAL& result) {
  real_sub(a, b);
  result = a;
}

}  // namespace tv::numeric
