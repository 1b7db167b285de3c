// The out-of-line parts of REAL addition and subtraction.
#include "numeric/real_add.h"

#include <cstdint>
#include <limits>

#include "runtime/signal_error.h"
#include "runtime/status_codes.h"

namespace tv::numeric {

namespace detail {

void real_sum_overflow() { runtime::signal_error(status::FLOATOVF); }

namespace {

// The normal form of whole + fraction / 10^16, |fraction| < 2 * 10^16, whole
// at 128 bits; 205 when its whole part leaves the signed 64-bit range.
REAL normalise_wide(__int128 whole, int64_t fraction) {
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
  if (whole > std::numeric_limits<int64_t>::max() || whole < std::numeric_limits<int64_t>::min()) {
    real_sum_overflow();
  }
  return REAL{static_cast<int64_t>(whole), fraction};
}

}  // namespace

REAL real_plus_wide(REAL a, REAL b) {
  return normalise_wide(static_cast<__int128>(a.whole) + b.whole, a.fraction + b.fraction);
}

REAL real_minus_wide(REAL a, REAL b) {
  return normalise_wide(static_cast<__int128>(a.whole) - b.whole, a.fraction - b.fraction);
}

}  // namespace detail

void real_sub_copy(REAL a, REAL b, REAL& result) {
  real_sub(a, b);
  result = a;
}

}  // namespace tv::numeric
