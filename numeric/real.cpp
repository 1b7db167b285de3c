// REAL basics: INTEGER rounding and the two conversions from double.
#include "numeric/real.h"

#include <cmath>

#include "runtime/signal_error.h"
#include "runtime/status_codes.h"

namespace tv::numeric {

const int64_t pow10_table[17] = {
    1LL,
    10LL,
    100LL,
    1'000LL,
    10'000LL,
    100'000LL,
    1'000'000LL,
    10'000'000LL,
    100'000'000LL,
    1'000'000'000LL,
    10'000'000'000LL,
    100'000'000'000LL,
    1'000'000'000'000LL,
    10'000'000'000'000LL,
    100'000'000'000'000LL,
    1'000'000'000'000'000LL,
    10'000'000'000'000'000LL,
};

int real_round_int_adjust(const REAL& value, int32_t& n) {
  // One unsigned comparison: |fraction| >= half  <=>  fraction + (half - 1), as
  // unsigned, exceeds 2 * (half - 1) (negative fractions wrap below zero).
  const uint64_t probe = static_cast<uint64_t>(value.fraction) + 4'999'999'999'999'999ULL;
  int64_t rounded = value.whole;
  if (probe > 9'999'999'999'999'998ULL) {
    if (real_is_negative(value)) {
      if (rounded == INT64_MIN) return 0;
      --rounded;
    } else {
      if (rounded == INT64_MAX) return 0;
      ++rounded;
    }
  }
  if (rounded < INT32_MIN || rounded > INT32_MAX) return 0;
  n = static_cast<int32_t>(rounded);
  return 1;
}

int real_to_integer(const REAL& value, int32_t& n) {
  if (value.fraction == 0) {
    if (value.whole < INT32_MIN || value.whole > INT32_MAX) return 0;
    n = static_cast<int32_t>(value.whole);
    return 1;
  }
  int32_t low = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value.whole)));
  return real_round_int_adjust(value, low) ? (n = low, 1) : 0;
}

namespace {

void check_double_range(double x) {
  if (!(x >= -1e18 && x <= 1e18)) runtime::signal_error(status::FLOATOVF);
}

// Rounds a fraction (|f| < 10^16) half away from zero to a multiple of unit and
// carries a result of 10^16 into the whole part; then normalises the sign.
REAL round_fraction(int64_t whole, int64_t fraction, int64_t unit) {
  if (fraction != 0) {
    const int64_t u = fraction < 0 ? -unit : unit;
    fraction = ((fraction + u / 2) / u) * u;
    if (fraction >= kFractionUnit) {
      ++whole;
      fraction = 0;
    } else if (fraction <= -kFractionUnit) {
      --whole;
      fraction = 0;
    }
  }
  if (whole < 0 && fraction > 0) fraction = -fraction;
  return REAL{whole, fraction};
}

}  // namespace

void double_to_real_12(double x, REAL& result) {
  check_double_range(x);
  int64_t whole = static_cast<int64_t>(x);  // truncates toward zero; |x| <= 1e18 fits
  const double f = x - static_cast<double>(whole);
  int64_t fraction = 0;
  if (f >= 0.9999999999999999) {
    ++whole;
  } else if (f <= -0.9999999999999999) {
    --whole;
  } else if (f != 0) {
    fraction = static_cast<int64_t>(f * 1e16);
  }
  result = round_fraction(whole, fraction, 10'000);
}

void double_to_real_9(double x, REAL& result) {
  check_double_range(x);
  const int64_t whole = static_cast<int64_t>(x);
  if (whole != 0) {
    const int64_t fraction = static_cast<int64_t>((x - static_cast<double>(whole)) * 1e16);
    result = round_fraction(whole, fraction, 10'000'000);
  } else {
    result = round_fraction(0, static_cast<int64_t>(x * 1e16), 1);
  }
}

}  // namespace tv::numeric
