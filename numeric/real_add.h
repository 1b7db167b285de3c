// REAL addition and subtraction, in place and exact (both operands share the
// scale, so no rounding). Callers: the interpreter's + and -, the built-ins, the
// timestamp builder. Reentrant. A result whose whole part leaves the signed
// 64-bit range raises 205 FLOATOVF (signal_error) instead of wrapping, as REAL
// multiplication and division do. Inline: these are the interpreter's hottest
// operations.
//
// The sum of two normal-form REALs is (aw + bw, af + bf) with |fraction| < 2 * 10^16.
// Three tiers, cheapest first:
//  (1) already normal (no carry, whole and fraction agree in sign): one add per
//      half, one overflow jump and one range test on the fraction folded by the
//      whole part's sign; straight-line, no other branch.
//  (2) a carry, a borrow or a sign mismatch: one unit moves between the halves,
//      chosen with masks and flags (no data-dependent jump), then one overflow
//      jump on the whole part.
//  (3) the whole parts' sum leaves 64 bits: carried at 128 bits out of line.
#pragma once

#include <cstdint>

#include "numeric/real.h"

namespace tv::numeric {

namespace detail {

// Raises 205 FLOATOVF "Floating overflow"; does not return.
[[noreturn]] void real_sum_overflow();

// Tier (3): a + b and a - b when the whole parts' sum or difference leaves 64
// bits. Carried at 128 bits, so that a result within range is exact (2^63 -
// 10^-16 is -10^-16 - (-2^63)); a result still outside the range raises 205
// FLOATOVF. They take the operands again, so the inline paths keep nothing
// live for them, and take them as values (in registers), so that the inline
// paths need not store them to memory for a call they seldom make.
[[nodiscard]] REAL real_plus_wide(REAL a, REAL b);
[[nodiscard]] REAL real_minus_wide(REAL a, REAL b);

// Tier (1)'s test: true when (whole, fraction) is in normal form, given
// |fraction| < 2 * 10^16. whole >= 0 needs fraction in [0, 10^16); whole < 0
// needs it in (-10^16, 0], which moved up by 10^16 - 1 is the same range: one
// mask from the whole part's sign, one add, one unsigned compare. A zero whole
// with a negative fraction is normal but fails here; tier (2) leaves it as is.
[[nodiscard]] inline bool real_sum_is_normal(int64_t whole, int64_t fraction) {
  const uint64_t m = static_cast<uint64_t>(whole >> 63);
  return static_cast<uint64_t>(fraction) + (m & (kFractionUnitU - 1)) <= kFractionUnitU - 1;
}

// Tier (2): the normal form of (whole, fraction), |fraction| < 2 * 10^16, whole
// computed without overflow. At most one of these applies (none: left as is):
//   up   (whole + 1, fraction - 10^16): fraction >= 10^16, or whole < 0 < fraction;
//   down (whole - 1, fraction + 10^16): fraction <= -10^16, or whole > 0 > fraction.
// A fraction >= 10^16 needs both fractions positive, so both whole parts are
// >= 0 (invariant (2)) and whole >= 0; so up is "fraction > (whole < 0 ? 0 :
// 10^16 - 1)", and down its mirror. Only a carry out of the fraction can move
// the whole part past the 64-bit range (205 then).
[[nodiscard]] inline REAL real_sum_adjust(int64_t whole, int64_t fraction) {
  // Masks instead of conditions, so that the compiler emits no jump here.
  const int64_t whole_negative = -static_cast<int64_t>(whole < 0);
  const int64_t whole_positive = -static_cast<int64_t>(whole > 0);
  const int64_t up_above = (kFractionUnit - 1) & ~whole_negative;
  const int64_t down_below = (1 - kFractionUnit) & ~whole_positive;
  const int64_t step = static_cast<int64_t>(fraction > up_above) - static_cast<int64_t>(fraction < down_below);
  const int64_t f = fraction - step * kFractionUnit;
  if (__builtin_add_overflow(whole, step, &whole)) real_sum_overflow();
  return REAL{whole, f};
}

}  // namespace detail

// a + b and a - b as values, for callers that write the result elsewhere (the
// evaluator's three-operand form). REQUIRES: a and b in normal form.
[[nodiscard]] inline REAL real_plus(const REAL& a, const REAL& b) {
  int64_t whole;
  if (__builtin_add_overflow(a.whole, b.whole, &whole)) [[unlikely]] return detail::real_plus_wide(a, b);
  const int64_t fraction = a.fraction + b.fraction;
  if (detail::real_sum_is_normal(whole, fraction)) [[likely]] return REAL{whole, fraction};
  return detail::real_sum_adjust(whole, fraction);
}

[[nodiscard]] inline REAL real_minus(const REAL& a, const REAL& b) {
  int64_t whole;
  if (__builtin_sub_overflow(a.whole, b.whole, &whole)) [[unlikely]] return detail::real_minus_wide(a, b);
  const int64_t fraction = a.fraction - b.fraction;
  if (detail::real_sum_is_normal(whole, fraction)) [[likely]] return REAL{whole, fraction};
  return detail::real_sum_adjust(whole, fraction);
}

// a = a + b. REQUIRES: a and b in normal form. b is not changed (a may be b).
inline void real_add(REAL& a, const REAL& b) { a = real_plus(a, b); }

// a = a - b. REQUIRES: a and b in normal form. b is not changed (a may be b).
inline void real_sub(REAL& a, const REAL& b) { a = real_minus(a, b); }

// result = a - b on copies: a and b are unchanged even when result is one of them.
void real_sub_copy(REAL a, REAL b, REAL& result);

}  // namespace tv::numeric
