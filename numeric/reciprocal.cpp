// The reciprocal of a normalised 64-bit limb without a division.
#include "numeric/reciprocal.h"

#include <array>

namespace tv::numeric::detail {

namespace {

// floor((2^19 - 3 * 2^8) / d9) for the top nine bits d9 = 256 .. 511 of the
// divisor: an 11-bit first estimate of the reciprocal.
constexpr std::array<uint16_t, 256> kFirstEstimate = [] {
  std::array<uint16_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) t[i] = static_cast<uint16_t>((0x80000u - 3u * 0x100u) / (256u + i));
  return t;
}();

inline uint64_t mul_high(uint64_t a, uint64_t b) { return static_cast<uint64_t>((static_cast<u128>(a) * b) >> 64); }

}  // namespace

// Each step roughly doubles the correct bits (11, 21, 34, 65); the last line
// turns the estimate into the exact floor. All arithmetic is modulo 2^64 where
// the terms are known to fit.
uint64_t reciprocal_word(uint64_t d) {
  const uint64_t d0 = d & 1;
  const uint64_t d9 = d >> 55;
  const uint64_t d40 = (d >> 24) + 1;
  const uint64_t d63 = (d >> 1) + d0;  // ceil(d / 2)
  const uint64_t v0 = kFirstEstimate[d9 - 256];
  const uint64_t v1 = (v0 << 11) - ((v0 * v0 * d40) >> 40) - 1;
  const uint64_t v2 = (v1 << 13) + ((v1 * ((1ULL << 60) - v1 * d40)) >> 47);
  const uint64_t e = ((v2 >> 1) & (0 - d0)) - v2 * d63;
  const uint64_t v3 = (v2 << 31) + (mul_high(v2, e) >> 1);
  const u128 t = static_cast<u128>(v3) * d + d;
  return v3 - static_cast<uint64_t>(t >> 64) - d;
}

}  // namespace tv::numeric::detail
