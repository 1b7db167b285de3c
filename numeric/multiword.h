// Unsigned whole numbers of two to six 32-bit words (least significant word
// first) for exact REAL multiplication and division: one division kernel per
// width, overflow-raising and wrapping multiplication kernels, and the 64-bit
// limb long division the REAL routines use.
// Pure functions on caller-owned areas; safe from any thread. No allocation.
#pragma once

#include <cstdint>

namespace tv::numeric {

using u128 = unsigned __int128;

// Division kernels: quotient = floor(dividend / divisor), remainder = dividend -
// quotient * divisor, each n words. Return 1; for a zero divisor return 0 with a
// zero quotient and remainder. Never raise. REQUIRES: areas of exactly n words,
// quotient and remainder distinct from the operands.
int udiv_2words(const uint32_t* dividend, const uint32_t* divisor, uint32_t* quotient, uint32_t* remainder);
int udiv_3words(const uint32_t* dividend, const uint32_t* divisor, uint32_t* quotient, uint32_t* remainder);
int udiv_4words(const uint32_t* dividend, const uint32_t* divisor, uint32_t* quotient, uint32_t* remainder);
int udiv_5words(const uint32_t* dividend, const uint32_t* divisor, uint32_t* quotient, uint32_t* remainder);
int udiv_6words(const uint32_t* dividend, const uint32_t* divisor, uint32_t* quotient, uint32_t* remainder);

// Multiplication kernels: product = a * b in n words; raise 205 FLOATOVF (and
// write nothing) when the product does not fit in n words.
void umul_2words(const uint32_t* a, const uint32_t* b, uint32_t* product);
void umul_3words(const uint32_t* a, const uint32_t* b, uint32_t* product);
void umul_4words(const uint32_t* a, const uint32_t* b, uint32_t* product);
void umul_6words(const uint32_t* a, const uint32_t* b, uint32_t* product);

// product = a * b modulo 2^64, no overflow test.
void umul_2words_wrap(const uint32_t* a, const uint32_t* b, uint32_t* product);

namespace detail {

// Long division of u (m limbs of 64 bits) by v (n limbs, v[n-1] != 0, m >= n):
// q receives m - n + 1 limbs, r (if not null) n limbs. REQUIRES: m <= 6, n >= 1.
void divide_limbs(const uint64_t* u, int m, const uint64_t* v, int n, uint64_t* q, uint64_t* r);

}  // namespace detail

}  // namespace tv::numeric
