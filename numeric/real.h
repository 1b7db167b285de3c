// The REAL number type: exact decimal fixed point, a signed 64-bit whole part and
// a signed 64-bit fraction in units of 10^-16. Comparison, sign, conversions
// between REAL and INTEGER or double, and the shared scale constants.
// Callers: the compiler, the interpreter, the built-ins, the field conversions.
// Pure functions; safe from any thread.
//
// Invariants of a REAL in normal form (every operation expects and leaves it):
//  (1) |fraction| < 10^16.
//  (2) fraction carries the value's sign: whole > 0 => fraction >= 0;
//      whole < 0 => fraction <= 0; whole == 0 => fraction alone is the sign.
//  (3) zero has the one form (0, 0).
#pragma once

#include <cstdint>

namespace tv::numeric {

// 16 bytes, stored and copied by other subsystems as these two fields in order.
struct REAL {
  int64_t whole;     // whole part of the value
  int64_t fraction;  // fraction in units of 10^-16, |fraction| < 10^16, sign of the value
  friend bool operator==(const REAL&, const REAL&) = default;
};
static_assert(sizeof(REAL) == 16);

// The carry unit of every operation: 10^16 fraction units make one.
inline constexpr int64_t kFractionUnit = 10'000'000'000'000'000;
inline constexpr uint64_t kFractionUnitU = 10'000'000'000'000'000ULL;

// 10^0 .. 10^16, indexed by the exponent.
extern const int64_t pow10_table[17];

// The REAL 10, multiplier and divisor of exponent steps.
inline constexpr REAL kRealTen{10, 0};

// Sign test: negative when whole < 0, or whole == 0 and fraction < 0.
[[nodiscard]] inline constexpr bool real_is_negative(const REAL& v) {
  return v.whole < 0 || (v.whole == 0 && v.fraction < 0);
}

// -1, 0 or 1; lexicographic on (whole, fraction), exact thanks to the normal form.
[[nodiscard]] inline constexpr int real_compare(const REAL& a, const REAL& b) {
  if (a.whole != b.whole) return a.whole < b.whole ? -1 : 1;
  if (a.fraction != b.fraction) return a.fraction < b.fraction ? -1 : 1;
  return 0;
}

// The value negated: whole negated when non-zero (wrapping for -2^63), fraction negated.
[[nodiscard]] inline constexpr REAL real_negate(const REAL& v) {
  return REAL{v.whole == 0 ? 0 : static_cast<int64_t>(0 - static_cast<uint64_t>(v.whole)),
              -v.fraction};
}

// (n, 0).
[[nodiscard]] inline constexpr REAL real_from_integer(int32_t n) { return REAL{n, 0}; }

// fraction as double times 1e-16, plus whole as double, in that order. Inline:
// the column statistics convert every row of a column with it.
[[nodiscard]] inline double real_to_double(const REAL& value) {
  return static_cast<double>(value.fraction) * 1e-16 + static_cast<double>(value.whole);
}

// Rounds an INTEGER that already holds the low 32 bits of value.whole by the
// value's fraction, half away from zero. Returns 1 (odd, success) or 0 when the
// rounded value lies outside -2^31 .. 2^31-1 (callers raise 204 INTERR).
// REQUIRES: value in normal form.
[[nodiscard]] int real_round_int_adjust(const REAL& value, int32_t& n);

// Whole conversion REAL -> INTEGER rounded half away from zero, for callers that
// do not pre-store the low word: 1 and n written, or 0 when out of range.
[[nodiscard]] int real_to_integer(const REAL& value, int32_t& n);

// double -> REAL rounded to 12 decimals, with fractions within one unit of 10^-16
// of a whole number snapped. Raises 205 FLOATOVF for |x| > 10^18 or NaN.
void double_to_real_12(double x, REAL& result);

// double -> REAL rounded to 9 decimals when the whole part is non-zero; values
// below 1 keep all sixteen digits. Raises 205 FLOATOVF for |x| > 10^18 or NaN.
void double_to_real_9(double x, REAL& result);

}  // namespace tv::numeric
