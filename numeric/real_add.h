// REAL addition and subtraction, in place and exact (both operands share the
// scale, so no rounding). Callers: the interpreter's + and -, the built-ins, the
// timestamp builder. Reentrant. A result whose whole part leaves the signed
// 64-bit range raises 205 FLOATOVF (signal_error) instead of wrapping, as REAL
// multiplication and division do. Inline: these are the interpreter's hottest
// operations; the overflow tests sit on the rare paths only.
#pragma once

#include "numeric/real.h"

namespace tv::numeric {

namespace detail {

// Raises 205 FLOATOVF "Floating overflow"; does not return.
[[noreturn]] void real_sum_overflow();

// Restores the normal form (invariants (1)-(3) of real.h) of a sum or
// difference: |fraction| < 2 * 10^16 and whole computed without overflow.
inline void real_normalise_sum(REAL& r, int64_t whole, int64_t fraction) {
  // Fast path: |fraction| < 10^16 and whole and fraction do not disagree in sign
  // (equal sign bits; a zero half only ever takes the slow path, which is exact too).
  const bool in_range =
      static_cast<uint64_t>(fraction + (kFractionUnit - 1)) <= static_cast<uint64_t>(2 * (kFractionUnit - 1));
  const bool same_sign = (whole ^ fraction) >= 0;
  if (in_range & same_sign) [[likely]] {
    r.whole = whole;
    r.fraction = fraction;
    return;
  }
  // At most one adjustment applies: a carry only when both fractions share a
  // sign (so the whole parts do too), a lend or borrow only when they differ.
  if (fraction >= kFractionUnit) {
    fraction -= kFractionUnit;
    if (__builtin_add_overflow(whole, 1, &whole)) real_sum_overflow();
  } else if (fraction <= -kFractionUnit) {
    fraction += kFractionUnit;
    if (__builtin_sub_overflow(whole, 1, &whole)) real_sum_overflow();
  } else if (whole > 0 && fraction < 0) {
    fraction += kFractionUnit;
    --whole;
  } else if (whole < 0 && fraction > 0) {
    fraction -= kFractionUnit;
    ++whole;
  }
  r.whole = whole;
  r.fraction = fraction;
}

// The rare case where the whole parts' sum leaves 64 bits: carried at 128 bits
// so that a result within range is exact (2^63 - 10^-16 is -10^-16 - (-2^63));
// a result still outside the range raises 205 FLOATOVF.
void real_add_wide(REAL& r, __int128 whole, int64_t fraction);

}  // namespace detail

// a + b and a - b as values, for callers that write the result elsewhere (the
// evaluator's three-operand form). REQUIRES: a and b in normal form.
[[nodiscard]] inline REAL real_plus(const REAL& a, const REAL& b) {
  REAL r;
  int64_t whole;
  if (__builtin_add_overflow(a.whole, b.whole, &whole)) [[unlikely]] {
    detail::real_add_wide(r, static_cast<__int128>(a.whole) + b.whole, a.fraction + b.fraction);
  } else {
    detail::real_normalise_sum(r, whole, a.fraction + b.fraction);
  }
  return r;
}

[[nodiscard]] inline REAL real_minus(const REAL& a, const REAL& b) {
  REAL r;
  int64_t whole;
  if (__builtin_sub_overflow(a.whole, b.whole, &whole)) [[unlikely]] {
    detail::real_add_wide(r, static_cast<__int128>(a.whole) - b.whole, a.fraction - b.fraction);
  } else {
    detail::real_normalise_sum(r, whole, a.fraction - b.fraction);
  }
  return r;
}

// a = a + b. REQUIRES: a and b in normal form. b is not changed (a may be b).
inline void real_add(REAL& a, const REAL& b) { a = real_plus(a, b); }

// a = a - b. REQUIRES: a and b in normal form. b is not changed (a may be b).
inline void real_sub(REAL& a, const REAL& b) { a = real_minus(a, b); }

// result = a - b on copies: a and b are unchanged even when result is one of them.
void real_sub_copy(REAL a, REAL b, REAL& result);

}  // namespace tv::numeric
