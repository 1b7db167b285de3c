// Shared inside numeric/ only: REAL magnitudes and the magnitude product that
// both multiplication and division (by a reciprocal) use.
#pragma once

#include <cstdint>

#include "numeric/real.h"

namespace tv::numeric::internal {

// |whole| and |fraction| of a REAL; a whole part of -2^63 has magnitude 2^63.
struct Magnitude {
  uint64_t whole;
  uint64_t fraction;  // < 10^16
};

inline uint64_t magnitude_of(int64_t half) {
  return half < 0 ? 0 - static_cast<uint64_t>(half) : static_cast<uint64_t>(half);
}

// Negative flag of the split: set when either half is negative.
inline bool split(const REAL& v, Magnitude& m) {
  m.whole = magnitude_of(v.whole);
  m.fraction = magnitude_of(v.fraction);
  return v.whole < 0 || v.fraction < 0;
}

// Writes the magnitude back with its sign; halves that are 0 stay 0.
// REQUIRES: m.whole < 2^63 (the routines raise 205 before reaching here).
inline void assemble(bool negative, const Magnitude& m, REAL& result) {
  const int64_t w = static_cast<int64_t>(m.whole);
  const int64_t f = static_cast<int64_t>(m.fraction);
  result.whole = negative ? -w : w;
  result.fraction = negative ? -f : f;
}

// floor(|a| * |b|) in units of 10^-16; raises 205 when the whole part reaches 2^63.
Magnitude mul_magnitudes(const Magnitude& a, const Magnitude& b);

}  // namespace tv::numeric::internal
