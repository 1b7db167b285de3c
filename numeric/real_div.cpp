// REAL division. Every path computes floor(|a| x 10^16 / |b|) in 10^-16 units
// and splits it by 10^16; the paths exist for speed:
//   by integer   integral divisor D: (w*10^16 + f) / D; D == 2 shifts; the
//                divisors of real_reciprocal_table multiply by an exact reciprocal;
//   short        divisor with at most four decimals: the divisor in 10^-4 units
//                (fits one 64-bit limb for most money amounts);
//   long         the divisor in 10^-16 units.
// Dividends are scaled into up to three 64-bit limbs and trimmed, so a small
// dividend divides at the narrowest width.
#include "numeric/real_div.h"

#include "numeric/internal.h"
#include "numeric/multiword.h"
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
  const uint64_t whole = detail::div_2by1(hi, lo, kFractionUnitU, &fraction);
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
  if (x.whole == 0) return Magnitude{0, x.fraction / d};
  // N = w * 10^16 + f < 2^117: the high limb is below 2^53.
  const u128 n = static_cast<u128>(x.whole) * kFractionUnitU + x.fraction;
  const uint64_t nh = static_cast<uint64_t>(n >> 64);
  uint64_t r;
  const uint64_t qh = nh / d;
  r = nh % d;
  const uint64_t ql = detail::div_2by1(r, static_cast<uint64_t>(n), d, &r);
  return split_units(qh, ql);
}

// One step of schoolbook division in base 2^64: (u2:u1:u0) / (v1:v0) with
// (u2:u1) < (v1:v0) and v1's top bit set. Returns the quotient limb and leaves
// the remainder in (r1:r0). The estimate from the top limbs is corrected with
// v0 until it is at most one too large; a negative remainder adds v back once.
inline uint64_t div_step_3by2(uint64_t u2, uint64_t u1, uint64_t u0, uint64_t v1, uint64_t v0,
                              uint64_t* r1, uint64_t* r0) {
  u128 qhat;
  u128 rhat;
  if (u2 >= v1) {
    qhat = ~0ULL;
    rhat = static_cast<u128>(u1) + v1;
  } else {
    uint64_t rr;
    qhat = detail::div_2by1(u2, u1, v1, &rr);
    rhat = rr;
  }
  while ((rhat >> 64) == 0 && qhat * v0 > ((rhat << 64) | u0)) {
    --qhat;
    rhat += v1;
  }
  uint64_t q = static_cast<uint64_t>(qhat);
  const u128 top = (static_cast<u128>(u2) << 64) | u1;
  const u128 p0 = static_cast<u128>(q) * v0;
  const u128 p1 = static_cast<u128>(q) * v1 + static_cast<uint64_t>(p0 >> 64);
  uint64_t low = u0 - static_cast<uint64_t>(p0);
  const u128 sub = p1 + (u0 < static_cast<uint64_t>(p0) ? 1 : 0);
  u128 rest = top - sub;  // wraps when the estimate was one too large
  if (top < sub) {
    --q;
    const uint64_t sum = low + v0;
    rest += static_cast<u128>(v1) + (sum < low ? 1 : 0);
    low = sum;
  }
  *r1 = static_cast<uint64_t>(rest);
  *r0 = low;
  return q;
}

// floor((u2:u1:u0) / (v1:v0)) for v1 != 0; the quotient has at most two limbs.
inline u128 div_3by2(const uint64_t u[3], uint64_t v0, uint64_t v1) {
  const int s = __builtin_clzll(v1);
  const uint64_t vn1 = s ? (v1 << s) | (v0 >> (64 - s)) : v1;
  const uint64_t vn0 = v0 << s;
  const uint64_t un3 = s ? u[2] >> (64 - s) : 0;
  const uint64_t un2 = s ? (u[2] << s) | (u[1] >> (64 - s)) : u[2];
  const uint64_t un1 = s ? (u[1] << s) | (u[0] >> (64 - s)) : u[1];
  const uint64_t un0 = u[0] << s;
  uint64_t r1, r0;
  const uint64_t q1 = div_step_3by2(un3, un2, un1, vn1, vn0, &r1, &r0);
  const uint64_t q0 = div_step_3by2(r1, r0, un0, vn1, vn0, &r1, &r0);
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
  const int n = 1;
  int m = 3;
  while (m > 0 && u[m - 1] == 0) --m;
  if (m < n) return Magnitude{0, 0};
  uint64_t q[3] = {0, 0, 0};
  detail::divide_limbs(u, m, v, n, q, nullptr);
  if (q[2] != 0) overflow();
  return split_units(q[1], q[0]);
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
