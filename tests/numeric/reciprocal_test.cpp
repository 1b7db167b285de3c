// Division by reciprocals against exact 128-bit division, and REAL * and / against
// reference kernels written here with plain schoolbook steps and the compiler's
// own 128-bit division, over seeded random operands of every shape the kernels
// tell apart. TV_DIFF_COUNT sets the number of operand pairs (default 200,000;
// several million in a Release run), TV_DIFF_SEED replays a seed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "numeric/multiword.h"
#include "numeric/numeric.h"
#include "numeric/reciprocal.h"
#include "runtime/status_codes.h"
#include "test_util.h"

namespace tv::numeric {
namespace {

using testing::raised;
using testing::show;

constexpr uint64_t kUnit = 10'000'000'000'000'000ULL;

uint64_t env_number(const char* name, uint64_t fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

uint64_t seed_for(const char* what) {
  const uint64_t seed = env_number("TV_DIFF_SEED", 20261217);
  std::printf("%s: seed %llu (TV_DIFF_SEED replays it)\n", what, static_cast<unsigned long long>(seed));
  return seed;
}

TEST(Reciprocal, WordMatchesExactDivision) {
  std::mt19937_64 g(seed_for("reciprocal"));
  // Edges: the smallest and largest normalised limbs, runs of ones, and the
  // normalised carry units.
  std::vector<uint64_t> ds = {1ULL << 63, (1ULL << 63) + 1, ~0ULL, ~0ULL - 1, 0xC000000000000000ULL,
                              kDivide1e16.norm, kDivide1e8.norm, kDivide1e4.norm};
  for (int i = 0; i < 64; ++i) ds.push_back((1ULL << 63) | ((1ULL << i) - 1));
  for (int i = 0; i < 200'000; ++i) {
    const uint64_t r = g();
    ds.push_back(i % 3 == 0 ? (1ULL << 63) | (r & 0xFFFFF) : i % 3 == 1 ? ~(r & 0xFFFFF) : r | (1ULL << 63));
  }
  int failures = 0;
  for (uint64_t d : ds) {
    if (detail::reciprocal_word(d) != detail::exact_reciprocal(d) && ++failures <= 10) {
      ADD_FAILURE() << std::hex << "d = " << d;
    }
  }
  EXPECT_EQ(failures, 0);
}

TEST(Reciprocal, TwoByOneMatchesExactDivision) {
  std::mt19937_64 g(seed_for("2-by-1"));
  int failures = 0;
  for (int i = 0; i < 300'000; ++i) {
    // Divisors of every width, the constants among them.
    uint64_t d = g() >> (g() % 64);
    if (d == 0) d = 1;
    if (i % 7 == 0) d = kUnit;
    const LimbDivisor D = i % 7 == 0 ? kDivide1e16 : limb_divisor(d);
    const uint64_t hi = i % 5 == 0 ? d - 1 : g() % d;  // hi < d
    const uint64_t lo = i % 11 == 0 ? ~0ULL : g();
    uint64_t r;
    const uint64_t q = divide_2by1(hi, lo, D, &r);
    const u128 n = (static_cast<u128>(hi) << 64) | lo;
    if ((q != static_cast<uint64_t>(n / d) || r != static_cast<uint64_t>(n % d)) && ++failures <= 10) {
      ADD_FAILURE() << "hi " << hi << " lo " << lo << " d " << d;
    }
    // A full 128-bit dividend through divide_128.
    const u128 wide = (static_cast<u128>(g()) << 64) | g();
    uint64_t r2;
    const u128 q2 = divide_128(wide, D, &r2);
    if ((q2 != wide / d || r2 != static_cast<uint64_t>(wide % d)) && ++failures <= 10) {
      ADD_FAILURE() << "divide_128 by " << d;
    }
  }
  EXPECT_EQ(failures, 0);
}

// q * d + r == u and r < d, in 192-bit arithmetic, characterise the 3-by-2 step.
TEST(Reciprocal, ThreeByTwoStepIsExact) {
  std::mt19937_64 g(seed_for("3-by-2"));
  int failures = 0;
  for (int i = 0; i < 300'000; ++i) {
    uint64_t d1 = g() | (1ULL << 63), d0 = g();
    if (i % 4 == 0) d0 = i % 8 == 0 ? 0 : ~0ULL;
    if (i % 6 == 0) d1 = i % 12 == 0 ? 1ULL << 63 : ~0ULL;
    const u128 d = (static_cast<u128>(d1) << 64) | d0;
    u128 top = (static_cast<u128>(g()) << 64) | g();
    if (i % 5 == 0) top = d - 1 - (g() & 3);
    top %= d;  // (u2:u1) < d
    const uint64_t u2 = static_cast<uint64_t>(top >> 64), u1 = static_cast<uint64_t>(top), u0 = g();
    u128 r;
    const uint64_t q = detail::div_3by2_reciprocal(u2, u1, u0, d1, d0, detail::reciprocal_3by2(d1, d0), &r);
    // q * d as three limbs plus r, against (u2:u1:u0).
    const u128 lo = static_cast<u128>(q) * d0;
    const u128 hi = static_cast<u128>(q) * d1 + static_cast<uint64_t>(lo >> 64);
    uint64_t p0 = static_cast<uint64_t>(lo), p1 = static_cast<uint64_t>(hi), p2 = static_cast<uint64_t>(hi >> 64);
    const u128 s0 = static_cast<u128>(p0) + static_cast<uint64_t>(r);
    const u128 s1 = static_cast<u128>(p1) + static_cast<uint64_t>(r >> 64) + static_cast<uint64_t>(s0 >> 64);
    p0 = static_cast<uint64_t>(s0);
    p1 = static_cast<uint64_t>(s1);
    p2 += static_cast<uint64_t>(s1 >> 64);
    if ((p0 != u0 || p1 != u1 || p2 != u2 || r >= d) && ++failures <= 10) ADD_FAILURE() << "case " << i;
  }
  EXPECT_EQ(failures, 0);
}

// ---- reference REAL kernels ----------------------------------------------------

struct Exact {
  bool negative;
  u128 units;  // |value| in 10^-16 units, < 2^117
};

Exact exact_of(const REAL& v) {
  const uint64_t w = v.whole < 0 ? 0 - static_cast<uint64_t>(v.whole) : static_cast<uint64_t>(v.whole);
  const uint64_t f = v.fraction < 0 ? 0 - static_cast<uint64_t>(v.fraction) : static_cast<uint64_t>(v.fraction);
  return Exact{v.whole < 0 || v.fraction < 0, static_cast<u128>(w) * kUnit + f};
}

// "w f" of a magnitude in units with its sign, or "E205" when the whole part
// reaches 2^63.
std::string reference_result(bool negative, u128 units) {
  const u128 whole = units / kUnit;
  if (whole >= (static_cast<u128>(1) << 63)) return "E205";
  const int64_t w = static_cast<int64_t>(whole);
  const int64_t f = static_cast<int64_t>(units % kUnit);
  return std::to_string(negative ? -w : w) + " " + std::to_string(negative ? -f : f);
}

// floor(|a| |b| / 10^16): the 234-bit product in four limbs, divided limb by
// limb with the compiler's 128-bit division.
std::string reference_mul(const REAL& a, const REAL& b) {
  const Exact x = exact_of(a), y = exact_of(b);
  const uint64_t xs[2] = {static_cast<uint64_t>(x.units), static_cast<uint64_t>(x.units >> 64)};
  const uint64_t ys[2] = {static_cast<uint64_t>(y.units), static_cast<uint64_t>(y.units >> 64)};
  uint64_t p[4] = {};
  for (int i = 0; i < 2; ++i) {
    uint64_t carry = 0;
    for (int j = 0; j < 2; ++j) {
      const u128 t = static_cast<u128>(xs[i]) * ys[j] + p[i + j] + carry;
      p[i + j] = static_cast<uint64_t>(t);
      carry = static_cast<uint64_t>(t >> 64);
    }
    p[i + 2] = carry;
  }
  uint64_t q[4];
  u128 rem = 0;
  for (int i = 3; i >= 0; --i) {
    const u128 n = (rem << 64) | p[i];
    q[i] = static_cast<uint64_t>(n / kUnit);
    rem = n % kUnit;
  }
  if (q[2] != 0 || q[3] != 0) return "E205";
  return reference_result(x.negative != y.negative, (static_cast<u128>(q[1]) << 64) | q[0]);
}

// floor(|a| 10^16 / |b|) by binary long division of the 171-bit dividend.
std::string reference_div(const REAL& a, const REAL& b) {
  const Exact x = exact_of(a), y = exact_of(b);
  if (y.units == 0) return "E" + std::to_string(status::DIVBY0);
  // x.units * 10^16 in three limbs.
  const u128 lo = static_cast<u128>(static_cast<uint64_t>(x.units)) * kUnit;
  const u128 hi = static_cast<u128>(static_cast<uint64_t>(x.units >> 64)) * kUnit + static_cast<uint64_t>(lo >> 64);
  const uint64_t n[3] = {static_cast<uint64_t>(lo), static_cast<uint64_t>(hi), static_cast<uint64_t>(hi >> 64)};
  u128 r = 0;
  u128 q = 0;
  bool too_big = false;
  for (int bit = 191; bit >= 0; --bit) {
    r = (r << 1) | ((n[bit / 64] >> (bit % 64)) & 1);
    const bool take = r >= y.units;  // r < 2 |b| < 2^118: never wraps
    if (take) r -= y.units;
    if ((q >> 127) != 0) too_big = true;
    q = (q << 1) | (take ? 1 : 0);
  }
  if (too_big) return "E205";
  return reference_result(x.negative != y.negative, q);
}

std::string ours(void (*op)(const REAL&, const REAL&, REAL&), const REAL& a, const REAL& b) {
  REAL r{-1, -1};
  const int status = raised([&] { op(a, b, r); });
  if (status != 0) return "E" + std::to_string(status);
  return std::to_string(r.whole) + " " + std::to_string(r.fraction);
}

// Operands shaped like the kernels' paths: integers, small integers (the
// reciprocal table, 2), fractions with at most four decimals, full fractions,
// whole parts from 0 to near 2^63, both signs.
REAL random_real(std::mt19937_64& g) {
  const uint64_t kind = g() % 10;
  int64_t whole = 0;
  switch (g() % 6) {
    case 0: whole = 0; break;
    case 1: whole = static_cast<int64_t>(g() % 1000); break;
    case 2: whole = static_cast<int64_t>(g() % 100'000'000); break;
    case 3: whole = static_cast<int64_t>(g() % 1'000'000'000'000ULL); break;
    case 4: whole = static_cast<int64_t>(g() >> (1 + g() % 63)); break;
    default: whole = static_cast<int64_t>(g() >> 1); break;
  }
  int64_t fraction = 0;
  if (kind < 2) {
    fraction = 0;
    if (kind == 1) whole = static_cast<int64_t>(g() % 2 ? 2 : (g() % 2 ? 10 : 1000));
  } else if (kind < 5) {
    fraction = static_cast<int64_t>(g() % 10'000) * 1'000'000'000'000LL;
  } else {
    fraction = static_cast<int64_t>(g() % kUnit);
    if (kind == 9) fraction = static_cast<int64_t>(kUnit - 1 - g() % 3);
  }
  if (g() % 2) return REAL{whole == 0 ? 0 : -whole, -fraction};
  return REAL{whole, fraction};
}

TEST(RealDifferential, MultiplyAndDivideMatchReferenceKernels) {
  const uint64_t count = env_number("TV_DIFF_COUNT", 200'000);
  std::mt19937_64 g(seed_for("REAL * and /"));
  int failures = 0;
  for (uint64_t i = 0; i < count; ++i) {
    const REAL a = random_real(g);
    const REAL b = random_real(g);
    const std::string pm = reference_mul(a, b), om = ours(real_mul, a, b);
    if (pm != om && ++failures <= 20) ADD_FAILURE() << show(a) << " * " << show(b) << ": " << om << ", want " << pm;
    const std::string pd = reference_div(a, b), od = ours(real_div, a, b);
    if (pd != od && ++failures <= 20) ADD_FAILURE() << show(a) << " / " << show(b) << ": " << od << ", want " << pd;
  }
  EXPECT_EQ(failures, 0);
}

// The multi-word long division (one- and many-limb divisors) against the
// compiler's 128-bit division where the operands fit it.
TEST(RealDifferential, LimbDivisionMatchesExactDivision) {
  std::mt19937_64 g(seed_for("limbs"));
  int failures = 0;
  for (int i = 0; i < 100'000; ++i) {
    const u128 n = (static_cast<u128>(g()) << 64) | g();
    u128 d = (static_cast<u128>(g() >> (g() % 64)) << 64) | g();
    if (i % 2) d = g() >> (g() % 64);
    if (d == 0) d = 3;
    const uint64_t u[2] = {static_cast<uint64_t>(n), static_cast<uint64_t>(n >> 64)};
    const uint64_t v[2] = {static_cast<uint64_t>(d), static_cast<uint64_t>(d >> 64)};
    const int dn = v[1] ? 2 : 1;
    const int m = u[1] ? 2 : 1;
    if (m < dn) continue;
    uint64_t q[2] = {0, 0}, r[2] = {0, 0};
    detail::divide_limbs(u, m, v, dn, q, r);
    const u128 gq = (static_cast<u128>(q[1]) << 64) | q[0];
    const u128 gr = dn == 2 ? (static_cast<u128>(r[1]) << 64) | r[0] : r[0];
    if ((gq != n / d || gr != n % d) && ++failures <= 10) ADD_FAILURE() << "limb division " << i;
  }
  EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace tv::numeric
