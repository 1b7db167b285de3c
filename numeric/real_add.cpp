// The out-of-line parts of REAL addition and subtraction.
#include "numeric/real_add.h"

#include <cstdint>
#include <limits>

#include "runtime/signal_error.h"
#include "runtime/status_codes.h"

namespace tv::numeric {

namespace detail {

void real_sum_overflow() { runtime::signal_error(status::FLOATOVF); }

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
  if (whole > std::numeric_limits<int64_t>::max() || whole < std::numeric_limits<int64_t>::min()) {
    real_sum_overflow();
  }
  r.whole = static_cast<int64_t>(whole);
  r.fraction = fraction;
}

}  // namespace detail

void real_sub_copy(REAL a, REAL b, REAL& result) {
  real_sub(a, b);
  result = a;
}

}  // namespace tv::numeric
