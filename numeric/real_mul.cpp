// REAL multiplication. Every path computes |a| x |b| exactly and truncates after
// the sixteenth fraction digit; the paths exist for speed:
//   integers       both fractions 0: one 64x64 product;
//   by integer     one fraction 0: K*w + (K*f) / 10^16;
//   times two      a factor of exactly 2: shifts;
//   short          both fractions with at most four decimals: f1*f2/10^16 is exact;
//   long           the rest: w1*w2*10^16 + w1*f2 + w2*f1 + floor(f1*f2 / 10^16).
// The last identity holds because the first three terms are whole numbers of
// 10^-16 units, so flooring the sum floors only the last term. Every split by
// 10^16 multiplies by the constant reciprocal (numeric/reciprocal.h): no path
// executes a hardware division.
#include "numeric/real_mul.h"

#include "numeric/internal.h"
#include "numeric/multiword.h"
#include "numeric/reciprocal.h"
#include "runtime/signal_error.h"
#include "runtime/status_codes.h"

namespace tv::numeric {

using internal::Magnitude;

namespace {

constexpr uint64_t kTwo63 = 1ULL << 63;

[[noreturn]] void overflow() { runtime::signal_error(status::FLOATOVF); }

// whole_product + mid / 10^16 as a magnitude; mid is a count of 10^-16 units.
inline Magnitude finish(u128 whole_product, u128 mid) {
  if (whole_product >= kTwo63) overflow();
  const uint64_t hi = static_cast<uint64_t>(mid >> 64);
  if (hi >= kFractionUnitU) overflow();  // mid / 10^16 >= 2^64
  uint64_t fraction;
  const uint64_t q = divide_2by1(hi, static_cast<uint64_t>(mid), kDivide1e16, &fraction);
  const u128 whole = whole_product + q;
  if (whole >= kTwo63) overflow();
  return Magnitude{static_cast<uint64_t>(whole), fraction};
}

Magnitude real_mul_integers(uint64_t a, uint64_t b) {
  const u128 p = static_cast<u128>(a) * b;
  if (p >= kTwo63) overflow();
  return Magnitude{static_cast<uint64_t>(p), 0};
}

Magnitude real_times_two(const Magnitude& x) {
  uint64_t f = x.fraction * 2;
  uint64_t carry = 0;
  if (f >= kFractionUnitU) {
    f -= kFractionUnitU;
    carry = 1;
  }
  const u128 w = static_cast<u128>(x.whole) * 2 + carry;
  if (w >= kTwo63) overflow();
  return Magnitude{static_cast<uint64_t>(w), f};
}

Magnitude real_mul_by_integer(uint64_t k, const Magnitude& x) {
  if (k == 2) return real_times_two(x);
  return finish(static_cast<u128>(k) * x.whole, static_cast<u128>(k) * x.fraction);
}

// Applies when both fractions are multiples of 10^12 (at most four decimals).
bool real_mul_short(const Magnitude& x, const Magnitude& y, Magnitude& out) {
  constexpr uint64_t k1e12 = 1'000'000'000'000ULL;
  if (x.fraction % k1e12 != 0 || y.fraction % k1e12 != 0) return false;
  const u128 whole = static_cast<u128>(x.whole) * y.whole;
  if (whole >= kTwo63) overflow();
  const uint64_t low = (x.fraction / k1e12) * (y.fraction / k1e12) * 100'000'000ULL;
  out = finish(whole, static_cast<u128>(x.whole) * y.fraction +
                          static_cast<u128>(y.whole) * x.fraction + low);
  return true;
}

Magnitude real_mul_long(const Magnitude& x, const Magnitude& y) {
  const u128 whole = static_cast<u128>(x.whole) * y.whole;
  if (whole >= kTwo63) overflow();
  const u128 ff = static_cast<u128>(x.fraction) * y.fraction;  // < 10^32: high limb < 10^16
  uint64_t dropped;
  const uint64_t low =
      divide_2by1(static_cast<uint64_t>(ff >> 64), static_cast<uint64_t>(ff), kDivide1e16, &dropped);
  return finish(whole, static_cast<u128>(x.whole) * y.fraction +
                           static_cast<u128>(y.whole) * x.fraction + low);
}

}  // namespace

namespace internal {

Magnitude mul_magnitudes(const Magnitude& a, const Magnitude& b) {
  if ((a.fraction | b.fraction) == 0) {
    if (a.whole == 2) return real_times_two(b);
    if (b.whole == 2) return real_times_two(a);
    return real_mul_integers(a.whole, b.whole);
  }
  if (a.fraction == 0) return real_mul_by_integer(a.whole, b);
  if (b.fraction == 0) return real_mul_by_integer(b.whole, a);
  Magnitude r;
  if (real_mul_short(b, a, r)) return r;
  return real_mul_long(a, b);
}

}  // namespace internal

void real_mul(const REAL& a, const REAL& b, REAL& result) {
  // Whole numbers below 2^31 in magnitude (loop counters, small factors):
  // the product is exact in 64 bits and has no fraction.
  constexpr int64_t kTwo31 = int64_t{1} << 31;
  if (a.fraction == 0 && b.fraction == 0 && a.whole > -kTwo31 && a.whole < kTwo31 && b.whole > -kTwo31 &&
      b.whole < kTwo31) {
    result = REAL{a.whole * b.whole, 0};
    return;
  }
  Magnitude ma, mb;
  const bool negative = internal::split(a, ma) != internal::split(b, mb);
  const Magnitude r = internal::mul_magnitudes(ma, mb);
  internal::assemble(negative, r, result);
}

}  // namespace tv::numeric
