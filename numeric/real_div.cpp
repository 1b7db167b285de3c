// REAL division. Every path computes floor(|a| x 10^16 / |b|) in 10^-16 units
// and splits it by 10^16; the paths exist for speed:
//   by integer   integral divisor D: (w*10^16 + f) / D; D == 2 shifts; the
//                divisors of real_reciprocal_table multiply by an exact reciprocal;
//   short        divisor with at most four decimals: the divisor in 10^-4 units
//                (fits one 64-bit limb for most money amounts);
//   long         the divisor in 10^-16 units.
// Dividends are scaled into up to three 64-bit limbs and trimmed, so a small
// dividend divides at the narrowest width. Divisors are normalised once per call
// and divide by multiplication with the reciprocal of their top limb
// (numeric/reciprocal.h); 10^16 has a constant one. No hardware division.
#include "numeric/real_div.h"

#include "numeric/internal.h"
#include "numeric/multiword.h"
#include "numeric/reciprocal.h"
#include "runtime/signal_error.h"
#include "runtime/status_codes.h"

namespace tv::numeric {

using internal::Magnitude;

const RealReciprocal real_reciprocal_table[10] = {
    {4, {0, 2'500'000'000'000'000}},   {5, {0, 2'000'000'000'000'000}},
    {8, {0, 1'250'000'000'000'000}},   {10, {0, 1'000'000'000'000'000}},
    {20, {0, 500'000'000'000'000}},    {25, {0, 400'000'000'000'000}},
    {50, {0, 200'000'000'000'000}},    {100, {0, 100'000'000'000'000}},
    {1000, {0, 10'000'000'000'000}},   {0, {0, 0}},
};

namespace {

constexpr uint64_t kTwo63 = 1ULL << 63;

[[noreturn]] void overflow() { runtime::signal_error(status::FLOATOVF); }
[[noreturn]] void divide_by_zero() { runtime::signal_error(status::DIVBY0); }

// Splits a quotient in 10^-16 units (hi:lo) into whole part and fraction.
inline Magnitude split_units(uint64_t hi, uint64_t lo) {
  if (hi >= kFractionUnitU) overflow();  // whole part >= 2^64
  uint64_t fraction;
  const uint64_t whole = divide_2by1(hi, lo, kDivide1e16, &fraction);
  if (whole >= kTwo63) overflow();
  return Magnitude{whole, fraction};
}

Magnitude real_halve(const Magnitude& x) {
  return Magnitude{x.whole >> 1, (x.fraction >> 1) + ((x.whole & 1) ? 5'000'000'000'000'000ULL : 0)};
}

Magnitude real_div_by_integer(const Magnitude& x, uint64_t d) {
  if (d < (1ULL << 32)) {
    if (d == 2) return real_halve(x);
    for (const RealReciprocal* row = real_reciprocal_table; row->divisor != 0; ++row) {
      if (row->divisor == d) {
        return internal::mul_magnitudes(Magnitude{0, static_cast<uint64_t>(row->reciprocal.fraction)}, x);
      }
    }
  }
  if (d == 0) divide_by_zero();
  const LimbDivisor divisor = limb_divisor(d);
  uint64_t r;
  if (x.whole == 0) return Magnitude{0, divide_2by1(0, x.fraction, divisor, &r)};
  // N = w * 10^16 + f < 2^117: the high limb is below 2^53.
  const u128 q = divide_128(static_cast<u128>(x.whole) * kFractionUnitU + x.fraction, divisor, &r);
  return split_units(static_cast<uint64_t>(q >> 64), static_cast<uint64_t>(q));
}

// floor((u2:u1:u0) / (v1:v0)) for v1 != 0 when the quotient has at most two
// limbs: the divisor normalised, its 3-by-2 reciprocal, two 3-by-2 steps.
inline u128 div_3by2(const uint64_t u[3], uint64_t v0, uint64_t v1) {
  const int s = __builtin_clzll(v1);
  const uint64_t vn1 = s ? (v1 << s) | (v0 >> (64 - s)) : v1;
  const uint64_t vn0 = v0 << s;
  const uint64_t un3 = s ? u[2] >> (64 - s) : 0;
  const uint64_t un2 = s ? (u[2] << s) | (u[1] >> (64 - s)) : u[2];
  const uint64_t un1 = s ? (u[1] << s) | (u[0] >> (64 - s)) : u[1];
  const uint64_t un0 = u[0] << s;
  const uint64_t inverse = detail::reciprocal_3by2(vn1, vn0);
  u128 r;
  const uint64_t q1 = detail::div_3by2_reciprocal(un3, un2, un1, vn1, vn0, inverse, &r);
  const uint64_t q0 =
      detail::div_3by2_reciprocal(static_cast<uint64_t>(r >> 64), static_cast<uint64_t>(r), un0, vn1, vn0, inverse, &r);
  return (static_cast<u128>(q1) << 64) | q0;
}

// Q = floor((w*10^16 + f) * scale / divisor) in 10^-16 units, split.
Magnitude divide_scaled(const Magnitude& x, uint64_t scale, u128 divisor) {
  const u128 a = static_cast<u128>(x.whole) * kFractionUnitU + x.fraction;  // < 2^117
  const u128 lo = static_cast<u128>(static_cast<uint64_t>(a)) * scale;
  const u128 hi = static_cast<u128>(static_cast<uint64_t>(a >> 64)) * scale + static_cast<uint64_t>(lo >> 64);
  uint64_t u[3] = {static_cast<uint64_t>(lo), static_cast<uint64_t>(hi), static_cast<uint64_t>(hi >> 64)};
  const uint64_t v[2] = {static_cast<uint64_t>(divisor), static_cast<uint64_t>(divisor >> 64)};
  if (v[1] != 0) {
    const u128 q = div_3by2(u, v[0], v[1]);
    return split_units(static_cast<uint64_t>(q >> 64), static_cast<uint64_t>(q));
  }
  // One-limb divisor: the quotient's top limb u[2] / v0 must be 0 or the
  // whole part overflows; then two 2-by-1 steps.
  if (u[2] >= v[0]) overflow();
  const LimbDivisor d = limb_divisor(v[0]);
  uint64_t r;
  const uint64_t q1 = divide_2by1(u[2], u[1], d, &r);
  const uint64_t q0 = divide_2by1(r, u[0], d, &r);
  return split_units(q1, q0);
}

bool real_div_short(const Magnitude& x, const Magnitude& y, Magnitude& out) {
  constexpr uint64_t k1e12 = 1'000'000'000'000ULL;
  if (y.fraction % k1e12 != 0) return false;
  // Dividend in 10^-20 units over divisor in 10^-4 units: quotient in 10^-16 units.
  const u128 divisor = static_cast<u128>(y.whole) * 10'000 + y.fraction / k1e12;
  out = divide_scaled(x, 10'000, divisor);
  return true;
}

Magnitude real_div_long(const Magnitude& x, const Magnitude& y) {
  const u128 divisor = static_cast<u128>(y.whole) * kFractionUnitU + y.fraction;
  return divide_scaled(x, kFractionUnitU, divisor);
}

}  // namespace

void real_div(const REAL& a, const REAL& b, REAL& result) {
  Magnitude ma, mb;
  const bool negative = internal::split(a, ma) != internal::split(b, mb);
  Magnitude r;
  if (mb.fraction == 0) {
    r = real_div_by_integer(ma, mb.whole);
  } else if (!real_div_short(ma, mb, r)) {
    r = real_div_long(ma, mb);
  }
  internal::assemble(negative, r, result);
}

}  // namespace tv::numeric
