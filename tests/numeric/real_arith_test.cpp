// The REAL type's comparisons, conversions and the four operations on the edge
// cases that matter: normal form, the 2^63 boundaries, truncation, the path
// choices (integers, doubling, short and long forms, reciprocals).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <random>
#include <string>

#include "numeric/numeric.h"
#include "test_util.h"

namespace tv::numeric {
namespace {

using testing::R;
using testing::raised;
using testing::show;

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

TEST(Real, CompareIsLexicographicOnNormalForm) {
  struct Case { REAL a, b; int expect; };
  const Case cases[] = {
      {{0, -9'000'000'000'000'000}, {0, 3'000'000'000'000'000}, -1},
      {{5, 0}, {5, 0}, 0},
      {{-1, -5'000'000'000'000'000}, {-1, -2'000'000'000'000'000}, -1},
      {{1, 0}, {0, 9'999'999'999'999'999}, 1},
      {{kMin, 0}, {0, -1}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(show(c.a) + " vs " + show(c.b));
    EXPECT_EQ(real_compare(c.a, c.b), c.expect);
    EXPECT_EQ(real_compare(c.b, c.a), -c.expect);
  }
}

TEST(Real, NegateKeepsTheOneZero) {
  EXPECT_EQ(real_negate(REAL{0, 2'500'000'000'000'000}), (REAL{0, -2'500'000'000'000'000}));
  EXPECT_EQ(real_negate(REAL{0, 0}), (REAL{0, 0}));
  EXPECT_EQ(real_negate(REAL{-3, -1}), (REAL{3, 1}));
}

TEST(Real, ToIntegerRoundsHalfAwayFromZero) {
  struct Case { const char* v; int ok; int32_t expect; };
  const Case cases[] = {
      {"0.4999999999999999", 1, 0}, {"0.5", 1, 1},          {"-0.5", 1, -1},
      {"-2.5", 1, -3},              {"2.5", 1, 3},           {"2.4999999999999999", 1, 2},
      {"142939.4", 1, 142939},      {"3000000000.5", 0, 0},  {"2147483647.4", 1, 2147483647},
      {"2147483647.5", 0, 0},       {"-2147483648.4", 1, -2147483647 - 1}, {"-2147483648.5", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    int32_t n = 12345;
    EXPECT_EQ(real_to_integer(R(c.v), n), c.ok);
    if (c.ok) {
      EXPECT_EQ(n, c.expect);
    }
  }
}

TEST(Real, ToDouble) {
  EXPECT_EQ(real_to_double(R("-1.5")), -1.5);
  EXPECT_EQ(real_to_double(REAL{0, 0}), 0.0);
}

TEST(Real, DoubleTo9Decimals) {
  struct Case { double x; REAL expect; };
  const Case cases[] = {
      {-1.0, {-1, 0}},
      {-0.71, {0, -7'100'000'000'000'000}},
      {-0.11, {0, -1'100'000'000'000'000}},
      {1.39, {1, 3'900'000'000'000'000}},
      {230.97, {230, 9'700'000'000'000'000}},
      {1.9999999996, {2, 0}},
      {-1.9999999996, {-2, 0}},
      {1e18, {1'000'000'000'000'000'000, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    REAL r{};
    double_to_real_9(c.x, r);
    EXPECT_EQ(r, c.expect) << show(r);
  }
}

TEST(Real, DoubleTo12Decimals) {
  struct Case { double x; REAL expect; };
  const Case cases[] = {
      {0.999999999999995, {1, 0}},
      {2.5, {2, 5'000'000'000'000'000}},
      {1e18, {1'000'000'000'000'000'000, 0}},
      {-1e18, {-1'000'000'000'000'000'000, 0}},
      {-2.25, {-2, -2'500'000'000'000'000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    REAL r{};
    double_to_real_12(c.x, r);
    EXPECT_EQ(r, c.expect) << show(r);
  }
}

TEST(Real, DoubleOutOfRangeOrNaNIsFloatingOverflow) {
  const double bad[] = {1.000000001e18, -1.000000001e18, std::nan(""), HUGE_VAL, -HUGE_VAL};
  for (double x : bad) {
    SCOPED_TRACE(x);
    REAL r{};
    EXPECT_EQ(raised([&] { double_to_real_12(x, r); }), 205);
    EXPECT_EQ(raised([&] { double_to_real_9(x, r); }), 205);
  }
}

TEST(RealAdd, SumsAndDifferencesInNormalForm) {
  struct Case { const char* a; char op; const char* b; REAL expect; };
  const Case cases[] = {
      {"0.3", '+', "-0.5", {0, -2'000'000'000'000'000}},
      {"1.7", '+', "2.6", {4, 3'000'000'000'000'000}},
      {"-1.2", '+', "-0.9", {-2, -1'000'000'000'000'000}},
      {"5.2", '-', "1.5", {3, 7'000'000'000'000'000}},
      {"1.5", '-', "5.2", {-3, -7'000'000'000'000'000}},
      {"0", '-', "2.5", {-2, -5'000'000'000'000'000}},
      {"2.5", '-', "0", {2, 5'000'000'000'000'000}},
      {"-0.5", '-', "-0.5", {0, 0}},
      {"0.9999999999999999", '+', "0.0000000000000001", {1, 0}},
      {"-1", '+', "0.0000000000000001", {0, -9'999'999'999'999'999}},
      {"2", '+', "3", {5, 0}},
      // negative whole results, with and without a fraction
      {"-3", '+', "-2", {-5, 0}},
      {"-3", '-', "0.5", {-3, -5'000'000'000'000'000}},
      {"-0.5", '+', "-2.5", {-3, 0}},
      // carries and borrows across 10^16 in both directions
      {"9999.9999999999999999", '+', "0.0000000000000001", {10000, 0}},
      {"-9999.9999999999999999", '-', "0.0000000000000001", {-10000, 0}},
      {"0.6", '+', "0.6", {1, 2'000'000'000'000'000}},
      {"-0.6", '-', "0.6", {-1, -2'000'000'000'000'000}},
      {"3.9999999999999999", '+', "0", {3, 9'999'999'999'999'999}},
      {"-3", '+', "0.9999999999999999", {-2, -1}},
      // the sign changes between the operands and the result
      {"1.25", '+', "-1.5", {0, -2'500'000'000'000'000}},
      {"-1.75", '-', "-2", {0, 2'500'000'000'000'000}},
      {"-0.5", '+', "0.25", {0, -2'500'000'000'000'000}},
      {"2.5", '-', "3.75", {-1, -2'500'000'000'000'000}},
      {"-2.5", '+', "3.75", {1, 2'500'000'000'000'000}},
      // zero has one form, however it is reached
      {"-1.5", '+', "1.5", {0, 0}},
      {"0.5", '-', "0.5", {0, 0}},
      {"-7", '-', "-7", {0, 0}},
      {"0", '-', "0", {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + c.op + c.b);
    REAL a = R(c.a);
    const REAL b = R(c.b);
    if (c.op == '+') {
      real_add(a, b);
    } else {
      real_sub(a, b);
    }
    EXPECT_EQ(a, c.expect) << show(a);
    EXPECT_EQ(b, R(c.b));
  }
}

TEST(RealAdd, SubCopyLeavesOperandsAlone) {
  REAL a = R("3.25");
  real_sub_copy(a, a, a);
  EXPECT_EQ(a, (REAL{0, 0}));
  REAL b = R("-7.5"), c = R("2.25"), r{};
  real_sub_copy(b, c, r);
  EXPECT_EQ(r, R("-9.75"));
  EXPECT_EQ(b, R("-7.5"));
}

TEST(RealAdd, SumOutsideTheRangeIsFloatingOverflow) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  struct Case { REAL a; char op; REAL b; bool overflows; REAL expect; };
  const Case cases[] = {
      {{kMax, 0}, '+', {0, 9'999'999'999'999'999}, false, {kMax, 9'999'999'999'999'999}},
      {{kMax, 9'999'999'999'999'999}, '+', {0, 1}, true, {}},      // carry out of the fraction
      {{kMax, 0}, '+', {1, 0}, true, {}},                           // whole parts
      {{kMin, 0}, '-', {0, 9'999'999'999'999'999}, false, {kMin, -9'999'999'999'999'999}},
      {{kMin, -9'999'999'999'999'999}, '-', {0, 1}, true, {}},     // borrow out of the fraction
      {{kMin, 0}, '-', {1, 0}, true, {}},
      {{0, 0}, '-', {kMin, 0}, true, {}},                           // negating the most negative
      {{0, 0}, '-', {kMax, 0}, false, {-kMax, 0}},
      {{kMax, 0}, '+', {kMin, 0}, false, {-1, 0}},
      {{-1, -5'000'000'000'000'000}, '-', {kMax, 0}, false, {kMin, -5'000'000'000'000'000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(show(c.a) + c.op + show(c.b));
    REAL r{};
    const int st = raised([&] { r = c.op == '+' ? real_plus(c.a, c.b) : real_minus(c.a, c.b); });
    if (c.overflows) {
      EXPECT_EQ(st, 205);
    } else {
      ASSERT_EQ(st, 0);
      EXPECT_EQ(r, c.expect) << show(r);
    }
  }
}

// An operand for the sums: the whole part at the edges of its range, near zero,
// or anywhere; the fraction 0, one unit from 0 or from 10^16, or anywhere;
// signs in normal form (a zero whole part lets the fraction take either sign).
REAL random_sum_operand(std::mt19937_64& g) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kUnit = 10'000'000'000'000'000;
  int64_t whole = 0;
  switch (g() % 6) {
    case 0: whole = 0; break;
    case 1: whole = static_cast<int64_t>(g() % 3); break;
    case 2: whole = kMax - static_cast<int64_t>(g() % 3); break;
    case 3: whole = static_cast<int64_t>(g() % 1'000'000); break;
    default: whole = static_cast<int64_t>(g() >> (1 + g() % 63)); break;
  }
  int64_t fraction = 0;
  switch (g() % 5) {
    case 0: fraction = 0; break;
    case 1: fraction = 1; break;
    case 2: fraction = kUnit - 1 - static_cast<int64_t>(g() % 2); break;
    case 3: fraction = kUnit / 2; break;
    default: fraction = static_cast<int64_t>(g() % kUnit); break;
  }
  const bool negative = g() % 2 != 0;
  if (!negative) return REAL{whole, fraction};
  if (whole == kMax && g() % 2) return REAL{kMin, -fraction};  // -2^63 itself
  return REAL{whole == 0 ? 0 : -whole, -fraction};
}

// (whole, fraction) of a + b or a - b by plain 128-bit arithmetic, or nothing when
// the whole part leaves the signed 64-bit range.
std::optional<REAL> exact_sum(const REAL& a, char op, const REAL& b) {
  constexpr __int128 kUnit = 10'000'000'000'000'000;
  const __int128 x = static_cast<__int128>(a.whole) * kUnit + a.fraction;
  const __int128 y = static_cast<__int128>(b.whole) * kUnit + b.fraction;
  const __int128 s = op == '+' ? x + y : x - y;
  const __int128 whole = s / kUnit;  // truncates, so the remainder has the sign of s
  if (whole > std::numeric_limits<int64_t>::max() || whole < kMin) return std::nullopt;
  return REAL{static_cast<int64_t>(whole), static_cast<int64_t>(s % kUnit)};
}

TEST(RealAdd, SumsAndDifferencesMatchExactArithmetic) {
  const char* count_text = std::getenv("TV_DIFF_COUNT");
  const uint64_t count = count_text && *count_text ? std::strtoull(count_text, nullptr, 10) : 200'000;
  const char* seed_text = std::getenv("TV_DIFF_SEED");
  const uint64_t seed = seed_text && *seed_text ? std::strtoull(seed_text, nullptr, 10) : 20261218;
  std::printf("REAL + and -: seed %llu (TV_DIFF_SEED replays it)\n", static_cast<unsigned long long>(seed));
  std::mt19937_64 g(seed);
  int failures = 0;
  for (uint64_t i = 0; i < count; ++i) {
    const REAL a = random_sum_operand(g);
    const REAL b = random_sum_operand(g);
    for (const char op : {'+', '-'}) {
      const std::optional<REAL> want = exact_sum(a, op, b);
      REAL got{-1, -1};
      const int st = raised([&] { got = op == '+' ? real_plus(a, b) : real_minus(a, b); });
      const bool ok = want ? st == 0 && got == *want : st == 205;
      if (!ok && ++failures <= 20) {
        ADD_FAILURE() << show(a) << ' ' << op << ' ' << show(b) << ": status " << st << ' ' << show(got)
                      << ", want " << (want ? show(*want) : std::string("205"));
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

struct OpCase {
  const char* a;
  const char* b;
  const char* expect;  // decimal text, or "E205" / "E220"
};

void run_op_cases(const OpCase* begin, const OpCase* end, void (*op)(const REAL&, const REAL&, REAL&)) {
  for (const OpCase* c = begin; c != end; ++c) {
    SCOPED_TRACE(std::string(c->a) + " , " + c->b);
    REAL r{99, 99};
    const int st = raised([&] { op(R(c->a), R(c->b), r); });
    if (c->expect[0] == 'E') {
      EXPECT_EQ(st, std::atoi(c->expect + 1));
    } else {
      ASSERT_EQ(st, 0);
      EXPECT_EQ(r, R(c->expect)) << show(r);
    }
  }
}

TEST(RealMul, Products) {
  const OpCase cases[] = {
      {"3037000.499976", "3037000.499976", "9223372036854.473976000576"},
      {"1.5", "1.5", "2.25"},
      {"0.5", "0.5", "0.25"},
      {"1234", "5678", "7006652"},
      {"1234.5", "6789", "8381020.5"},
      {"0.123", "5.678", "0.698394"},
      {"1.2345", "2.3", "2.83935"},
      {"2.4", "999999", "2399997.6"},
      {"2399997.6", "999", "2397597602.4"},
      {"2397597602.4", "999", "2395200004797.6"},
      {"0.0000000000000001", "0.0000000000000001", "0"},
      {"-0.0000000000000001", "0.0000000000000001", "0"},
      {"0.9", "0.0000000000000009", "0.0000000000000008"},
      {"-0.9", "0.0000000000000009", "-0.0000000000000008"},
      {"123456789.0000000123456789", "987654321.0000000987654321", "121932631112635293.386526222527055"},
      {"-3", "0", "0"},
      {"2", "2", "4"},
      {"2", "0.0000000000000003", "0.0000000000000006"},
      {"4611686018427387903", "2", "9223372036854775806"},
      {"4611686018427387904", "2", "E205"},
      {"-4611686018427387904", "2", "E205"},
      {"4611686018427387903.9999999999999999", "2", "9223372036854775807.9999999999999998"},
      {"-9223372036854775808", "2", "E205"},
      {"3037000499", "3037000499", "9223372030926249001"},
      {"3037000500", "3037000500", "E205"},
      {"600000000000000000", "1", "600000000000000000"},
      {"576460752303423488", "15", "8646911284551352320"},
      {"18014398509481984", "100", "1801439850948198400"},
      {"9223372036854775807", "1", "9223372036854775807"},
      {"-9223372036854775808", "1", "E205"},
      {"3037000499.9999999999999999", "3037000499.9999999999999999", "E205"},
  };
  run_op_cases(std::begin(cases), std::end(cases), real_mul);
}

TEST(RealMul, TimesTenWalksUpToOverflow) {
  const char* steps[] = {"-92233720368544.73976", "-922337203685447.3976", "-9223372036854473.976",
                         "-92233720368544739.76", "-922337203685447397.6", "-9223372036854473976"};
  REAL v = R("-9223372036854.473976");
  for (const char* s : steps) {
    SCOPED_TRACE(s);
    real_mul(v, kRealTen, v);
    EXPECT_EQ(v, R(s)) << show(v);
  }
  EXPECT_EQ(raised([&] { real_mul(v, kRealTen, v); }), 205);
}

TEST(RealMul, ResultMayAliasAnOperand) {
  REAL v = R("1.5");
  real_mul(v, v, v);
  EXPECT_EQ(v, R("2.25"));
}

TEST(RealDiv, Quotients) {
  const OpCase cases[] = {
      {"1", "3", "0.3333333333333333"},
      {"2", "3", "0.6666666666666666"},
      {"-2", "3", "-0.6666666666666666"},
      {"2", "-3", "-0.6666666666666666"},
      {"-1", "-3", "0.3333333333333333"},
      {"1", "0", "E220"},
      {"0", "0", "E220"},
      {"0.0000000000000005", "0", "E220"},
      {"0", "3.0000000000000005", "0"},
      {"-0.0000000000000001", "3", "0"},
      {"0.0000000000000003", "4", "0"},
      {"10", "4", "2.5"},
      {"5.0000000000000005", "4", "1.2500000000000001"},
      {"25", "5", "5"},
      {"12", "5", "2.4"},
      {"-12", "5", "-2.4"},
      {"3", "2", "1.5"},
      {"-7", "-2", "3.5"},
      {"0.0000000000000003", "2", "0.0000000000000001"},
      {"0.698394", "0.123", "5.678"},
      {"2.83935", "1.2345", "2.3"},
      {"1", "-2.185046", "-0.4576562690213386"},
      {"1", "7", "0.1428571428571428"},
      {"1099511627776", "7", "157073089682.2857142857142857"},
      {"9223372036854775807.9999999999999999", "3", "3074457345618258602.6666666666666666"},
      {"1", "9223372036854775807", "0"},
      {"0.9999999999999999", "9999999999999999", "0.0000000000000001"},
      {"1", "0.3", "3.3333333333333333"},
      {"1", "0.7", "1.4285714285714285"},
      {"7", "0.7", "10"},
      {"1", "1.5", "0.6666666666666666"},
      {"0.8", "0.0001", "8000"},
      {"1", "0.3000000000000001", "3.3333333333333322"},
      {"1000000000", "0.0001", "10000000000000"},
      {"4294967296", "0.0001", "42949672960000"},
      {"922337203685477", "0.0001", "9223372036854770000"},
      {"922337203685478", "0.0001", "E205"},
      {"1", "0.0000000000000001", "10000000000000000"},
      {"0.0000000000000001", "0.0000000000000001", "1"},
      {"1000", "0.00000000001", "100000000000000"},
      {"4294967295", "0.0000000000000001", "E205"},
      {"4294967296", "0.0000000000000001", "E205"},
      {"3402823669209384634", "0.0001", "E205"},
      {"3402823669209384635", "0.0001", "E205"},
      {"4611686018427387904", "0.7000000000000001", "6588122883467696064.5538737903291336"},
      {"922337203685447397.6", "0.1", "9223372036854473976"},
      {"9223372036854473976", "0.1", "E205"},
      {"-9223372036854775808", "1", "E205"},
      {"-9223372036854775808", "2", "-4611686018427387904"},
  };
  run_op_cases(std::begin(cases), std::end(cases), real_div);
}

TEST(RealDiv, DivideByTenWalksDown) {
  const char* steps[] = {"-922337203685447397.6", "-92233720368544739.76", "-9223372036854473.976",
                         "-922337203685447.3976", "-92233720368544.73976", "-9223372036854.473976",
                         "-922337203685.4473976", "-92233720368.54473976", "-9223372036.854473976"};
  REAL v = R("-9223372036854473976");
  for (const char* s : steps) {
    SCOPED_TRACE(s);
    real_div(v, kRealTen, v);
    EXPECT_EQ(v, R(s)) << show(v);
  }
}

TEST(RealDiv, ReciprocalRowsAgreeWithLongDivision) {
  // Every row's reciprocal is exact, so dividing by the row's divisor and
  // dividing by a divisor that takes the general path give the same digits.
  for (const RealReciprocal* row = real_reciprocal_table; row->divisor != 0; ++row) {
    SCOPED_TRACE(row->divisor);
    const REAL d{row->divisor, 0};
    REAL one{1, 0}, check{};
    real_mul(row->reciprocal, d, check);
    EXPECT_EQ(check, one);
    const REAL x = R("123456789.1234567890123456");
    REAL q{}, q2{};
    real_div(x, d, q);
    // x / d == (x * 3) / (d * 3) when d * 3 is not a row and both are exact.
    REAL x3{}, d3{};
    real_mul(x, REAL{3, 0}, x3);
    real_mul(d, REAL{3, 0}, d3);
    real_div(x3, d3, q2);
    EXPECT_EQ(q, q2) << show(q) << " " << show(q2);
  }
}

}  // namespace
}  // namespace tv::numeric
