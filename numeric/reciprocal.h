// Division by multiplication: a 64-bit divisor prepared once (shifted so its top
// bit is set, with the reciprocal of that normalised limb) divides 128-bit values
// by two multiplications and at most two corrections, with no hardware division.
// Callers: the REAL multiplication and division kernels, the multi-word long
// division. Pure functions and constants; safe from any thread.
//
// The method is the invariant-integer division of 2-by-1 limbs: for a normalised
// d (top bit set) the reciprocal is v = floor((2^128 - 1) / d) - 2^64; the
// quotient estimate from v * u1 is at most one off either way and is fixed by
// comparing the remainder, so every quotient and remainder is exact.
#pragma once

#include <cstdint>

namespace tv::numeric {

using u128 = unsigned __int128;

namespace detail {

// floor((2^128 - 1) / d) - 2^64 by exact division: constant divisors only
// (evaluated by the compiler). REQUIRES: d's top bit set.
constexpr uint64_t exact_reciprocal(uint64_t d) {
  return static_cast<uint64_t>(~static_cast<u128>(0) / d - (static_cast<u128>(1) << 64));
}

// The same reciprocal without a division: a table estimate refined by three
// Newton steps. REQUIRES: d's top bit set.
[[nodiscard]] uint64_t reciprocal_word(uint64_t d);

// (u1:u0) / d for a normalised d with reciprocal v. REQUIRES: u1 < d.
inline uint64_t div_2by1_reciprocal(uint64_t u1, uint64_t u0, uint64_t d, uint64_t v, uint64_t* rem) {
  const u128 p = static_cast<u128>(v) * u1 + ((static_cast<u128>(u1) << 64) | u0);
  uint64_t q = static_cast<uint64_t>(p >> 64) + 1;
  const uint64_t q0 = static_cast<uint64_t>(p);
  uint64_t r = u0 - q * d;
  // The estimate is one too large in about half the cases: a select, not a jump.
  const uint64_t over = 0 - static_cast<uint64_t>(r > q0);
  q += over;
  r += over & d;
  if (r >= d) [[unlikely]] {
    ++q;
    r -= d;
  }
  *rem = r;
  return q;
}

// The reciprocal of a normalised two-limb divisor (d1:d0), d1's top bit set:
// floor((2^192 - 1) / (d1:d0)) - 2^64, from d1's reciprocal and two corrections.
[[nodiscard]] inline uint64_t reciprocal_3by2(uint64_t d1, uint64_t d0) {
  uint64_t v = reciprocal_word(d1);
  uint64_t p = d1 * v + d0;
  if (p < d0) {
    --v;
    if (p >= d1) {
      --v;
      p -= d1;
    }
    p -= d1;
  }
  const u128 t = static_cast<u128>(v) * d0;
  const uint64_t t1 = static_cast<uint64_t>(t >> 64);
  const uint64_t t0 = static_cast<uint64_t>(t);
  p += t1;
  if (p < t1) {
    --v;
    if (p > d1 || (p == d1 && t0 >= d0)) --v;
  }
  return v;
}

// (u2:u1:u0) / (d1:d0) for a normalised divisor with v = reciprocal_3by2(d1, d0):
// one quotient limb, the remainder in *rem. REQUIRES: (u2:u1) < (d1:d0).
inline uint64_t div_3by2_reciprocal(uint64_t u2, uint64_t u1, uint64_t u0, uint64_t d1, uint64_t d0, uint64_t v,
                                    u128* rem) {
  const u128 d = (static_cast<u128>(d1) << 64) | d0;
  const u128 qq = static_cast<u128>(v) * u2 + ((static_cast<u128>(u2) << 64) | u1);
  uint64_t q1 = static_cast<uint64_t>(qq >> 64);
  const uint64_t q0 = static_cast<uint64_t>(qq);
  const uint64_t r1 = u1 - q1 * d1;
  u128 r = ((static_cast<u128>(r1) << 64) | u0) - static_cast<u128>(d0) * q1 - d;
  ++q1;
  if (static_cast<uint64_t>(r >> 64) >= q0) {
    --q1;
    r += d;
  }
  if (r >= d) [[unlikely]] {
    ++q1;
    r -= d;
  }
  *rem = r;
  return q1;
}

}  // namespace detail

// A 64-bit divisor ready for division by multiplication.
struct LimbDivisor {
  uint64_t divisor;  // the divisor itself, not 0
  uint64_t norm;     // divisor << shift: top bit set
  uint64_t inverse;  // reciprocal of norm, detail::exact_reciprocal's value
  int shift;         // 0 .. 63, leading zero bits of divisor
};

// For a constant divisor (the compiler computes the reciprocal).
constexpr LimbDivisor constant_divisor(uint64_t d) {
  int s = 0;
  while (((d << s) >> 63) == 0) ++s;
  return LimbDivisor{d, d << s, detail::exact_reciprocal(d << s), s};
}

// For a divisor known only at run time. REQUIRES: d != 0.
inline LimbDivisor limb_divisor(uint64_t d) {
  const int s = __builtin_clzll(d);
  return LimbDivisor{d, d << s, detail::reciprocal_word(d << s), s};
}

// The carry units of the REAL kernels and of the digit splits.
inline constexpr LimbDivisor kDivide1e16 = constant_divisor(10'000'000'000'000'000ULL);
inline constexpr LimbDivisor kDivide1e8 = constant_divisor(100'000'000ULL);
inline constexpr LimbDivisor kDivide1e4 = constant_divisor(10'000ULL);

// (hi:lo) / D; *rem receives the remainder. REQUIRES: hi < D.divisor.
inline uint64_t divide_2by1(uint64_t hi, uint64_t lo, const LimbDivisor& D, uint64_t* rem) {
  const int s = D.shift;
  const uint64_t u1 = s ? (hi << s) | (lo >> (64 - s)) : hi;
  uint64_t r;
  const uint64_t q = detail::div_2by1_reciprocal(u1, lo << s, D.norm, D.inverse, &r);
  *rem = r >> s;
  return q;
}

// A 128-bit value divided by D: quotient (possibly two limbs) and remainder.
inline u128 divide_128(u128 n, const LimbDivisor& D, uint64_t* rem) {
  const uint64_t hi = static_cast<uint64_t>(n >> 64);
  uint64_t r = hi;
  uint64_t qh = 0;
  if (hi >= D.divisor) qh = divide_2by1(0, hi, D, &r);
  const uint64_t ql = divide_2by1(r, static_cast<uint64_t>(n), D, rem);
  return (static_cast<u128>(qh) << 64) | ql;
}

}  // namespace tv::numeric
