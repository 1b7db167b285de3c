// The out-of-line parts of REAL addition and subtraction.
#include "numeric/real_add.h"

namespace tv::numeric {

namespace detail {

void real_add_wide(REAL& r, __int128 whole, int64_t fraction) {
  if (fraction >= kFractionUnit) {
    fraction -= kFractionUnit;
    whole += 1;
  } else if (fraction <= -kFractionUnit) {
    fraction += kFractionUnit;
    whole -= 1;
  }
  if (whole > 0 && fraction < 0) {
    fraction += kFractionUnit;
    whole -= 1;
  } else if (whole < 0 && fraction > 0) {
    fraction -= kFractionUnit;
    whole += 1;
  }
  r.whole = static_cast<int64_t>(static_cast<uint64_t>(whole));  // wraps only out of range
  r.fraction = fraction;
}

}  // namespace detail

void real_sub_copy(REAL a, REAL b, REAL& result) {
  real_sub(a, b);
  result = a;
}

}  // namespace tv::numeric
