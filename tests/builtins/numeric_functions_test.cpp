// Numeric built-ins through the call convention: part-taking, rounding,
// remainders, signs, constants, reciprocals, the SIN cache and RND.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "call_support.h"
#include "numeric/numeric.h"
#include "runtime/signal_error.h"
#include "runtime/status_codes.h"

namespace tv::builtins {
namespace {

constexpr int kAbs = 135, kCeil = 141, kClamp = 142, kCot = 153, kDiv0 = 164, kEps = 172, kFalse = 182,
              kFloor = 190, kFp = 192, kInteger = 200, kInt = 199, kIp = 201, kMaxnum = 219, kMod = 223,
              kPi = 230, kReal = 237, kRemainder = 241, kRnd = 245, kRound = 247, kSgn = 256, kSin = 257,
              kSqr = 265, kTrue = 317, kTruncate = 318, kDeg = 163, kRad = 236;

// A REAL given as whole part and fraction in 1e-16 units (sign of the value).
struct R {
  int64_t whole;
  int64_t fraction;
};
constexpr int64_t kHalf = 5000000000000000;

class NumericFunctionTest : public testing::InstalledCallFixture {
 protected:
  std::vector<uint8_t> code(const std::vector<int32_t>& args, int32_t result) {
    std::vector<uint8_t> c;
    c.push_back(uint8_t(args.size()));
    auto put = [&c](int32_t v) {
      for (int i = 0; i < 4; ++i) c.push_back(uint8_t(uint32_t(v) >> (8 * i)));
    };
    for (int32_t a : args) put(a);
    put(result);
    return c;
  }
  R real_call(int op, const std::vector<R>& args, std::vector<int32_t> ints = {}) {
    std::vector<int32_t> refs;
    for (const R& a : args) refs.push_back(real_operand(a.whole, a.fraction));
    for (int32_t i : ints) refs.push_back(integer_operand(i));
    const int32_t r = real_operand(77, 77);
    std::vector<uint8_t> c = code(refs, r);
    interp::intrinsic_call(op, c.data());
    const auto v = real_at(r);
    return R{v[0], v[1]};
  }
  int int_call(int op, const std::vector<R>& args) {
    std::vector<int32_t> refs;
    for (const R& a : args) refs.push_back(real_operand(a.whole, a.fraction));
    const int32_t r = integer_operand(-99);
    std::vector<uint8_t> c = code(refs, r);
    interp::intrinsic_call(op, c.data());
    return integer_at(r);
  }
  int error_of(int op, const std::vector<R>& args) {
    try {
      real_call(op, args);
    } catch (const runtime::RunError& e) {
      return e.status();
    }
    return 0;
  }
};

TEST_F(NumericFunctionTest, PartsRoundingAndRemainders) {
  struct Case {
    const char* what;
    int op;
    std::vector<R> args;
    std::vector<int32_t> ints;
    R expected;
  };
  const Case cases[] = {
      {"FLOOR(0.5)", kFloor, {{0, kHalf}}, {}, {0, 0}},
      {"FLOOR(-0.5)", kFloor, {{0, -kHalf}}, {}, {-1, 0}},
      {"CEIL(-0.5)", kCeil, {{0, -kHalf}}, {}, {0, 0}},
      {"CEIL(0.5)", kCeil, {{0, kHalf}}, {}, {1, 0}},
      {"FLOOR(-2)", kFloor, {{-2, 0}}, {}, {-2, 0}},
      {"CEIL(-1.5)", kCeil, {{-1, -kHalf}}, {}, {-1, 0}},
      {"MOD(7, 3)", kMod, {{7, 0}, {3, 0}}, {}, {1, 0}},
      {"MOD(-7, 3)", kMod, {{-7, 0}, {3, 0}}, {}, {2, 0}},
      {"MOD(7, -3)", kMod, {{7, 0}, {-3, 0}}, {}, {-2, 0}},
      {"MOD(-7, -3)", kMod, {{-7, 0}, {-3, 0}}, {}, {-1, 0}},
      {"MOD(1.5, 2)", kMod, {{1, kHalf}, {2, 0}}, {}, {1, kHalf}},
      {"MOD(-1.5, 2)", kMod, {{-1, -kHalf}, {2, 0}}, {}, {0, kHalf}},
      {"MOD(6, 3)", kMod, {{6, 0}, {3, 0}}, {}, {0, 0}},
      {"REMAINDER(-7, 3)", kRemainder, {{-7, 0}, {3, 0}}, {}, {-1, 0}},
      {"REMAINDER(7, -3)", kRemainder, {{7, 0}, {-3, 0}}, {}, {1, 0}},
      {"REMAINDER(7.5, 2)", kRemainder, {{7, kHalf}, {2, 0}}, {}, {1, kHalf}},
      {"DIV0(5, 0)", kDiv0, {{5, 0}, {0, 0}}, {}, {0, 0}},
      {"DIV0(5, 2)", kDiv0, {{5, 0}, {2, 0}}, {}, {2, kHalf}},
      {"INT(-1.5)", kInt, {{-1, -kHalf}}, {}, {-1, 0}},
      {"IP(2.5)", kIp, {{2, kHalf}}, {}, {2, 0}},
      {"FP(-1.5)", kFp, {{-1, -kHalf}}, {}, {0, -kHalf}},
      {"ABS(-1.5)", kAbs, {{-1, -kHalf}}, {}, {1, kHalf}},
      {"CLAMP(5, 10, 1)", kClamp, {{5, 0}, {10, 0}, {1, 0}}, {}, {10, 0}},
      {"CLAMP(5, 1, 3)", kClamp, {{5, 0}, {1, 0}, {3, 0}}, {}, {3, 0}},
      {"CLAMP(2, 1, 3)", kClamp, {{2, 0}, {1, 0}, {3, 0}}, {}, {2, 0}},
      {"ROUND(2.5)", kRound, {{2, kHalf}}, {}, {3, 0}},
      {"ROUND(-2.5)", kRound, {{-2, -kHalf}}, {}, {-3, 0}},
      {"ROUND(1234, -2)", kRound, {{1234, 0}}, {-2}, {1200, 0}},
      {"TRUNCATE(1.239, 2)", kTruncate, {{1, 2390000000000000}}, {2}, {1, 2300000000000000}},
      {"TRUNCATE(-1.239, 2)", kTruncate, {{-1, -2390000000000000}}, {2}, {-1, -2300000000000000}},
      {"REAL(2.5)", kReal, {{2, kHalf}}, {}, {2, kHalf}},
      {"DEG(PI)", kDeg, {{3, 1415926535897932}}, {}, {180, 0}},
      {"RAD(180)", kRad, {{180, 0}}, {}, {3, 1415926535897932}},
      {"SQR(16)", kSqr, {{16, 0}}, {}, {4, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const R got = real_call(c.op, c.args, c.ints);
    EXPECT_EQ(got.whole, c.expected.whole);
    EXPECT_EQ(got.fraction, c.expected.fraction);
  }
}

TEST_F(NumericFunctionTest, SignsConstantsAndErrors) {
  EXPECT_EQ(int_call(kSgn, {{0, -1}}), -1);
  EXPECT_EQ(int_call(kSgn, {{0, 0}}), 0);
  EXPECT_EQ(int_call(kSgn, {{3, 0}}), 1);
  EXPECT_EQ(int_call(kTrue, {}), 1);
  EXPECT_EQ(int_call(kFalse, {}), 0);
  const R eps = real_call(kEps, {});
  EXPECT_EQ(eps.whole, 0);
  EXPECT_EQ(eps.fraction, 1);
  EXPECT_EQ(real_call(kPi, {}).fraction, 1415926535897932);
  EXPECT_EQ(real_call(kMaxnum, {}).whole, INT64_MAX);
  EXPECT_EQ(error_of(kMod, {{5, 0}, {0, 0}}), status::ZEROMOD);
  EXPECT_EQ(error_of(kRemainder, {{5, 0}, {0, 0}}), 225);
  EXPECT_EQ(error_of(kCot, {{0, 0}}), status::DIVBY0);
  // INTEGER copies its (already INTEGER) argument.
  const int32_t r = integer_operand(0);
  std::vector<uint8_t> c = code({integer_operand(-42)}, r);
  interp::intrinsic_call(kInteger, c.data());
  EXPECT_EQ(integer_at(r), -42);
}

// Every numeric built-in at both ends of the REAL range (with and without a
// fraction) and of the INTEGER range: the exact result, or 205 "Floating
// overflow" (kOvf) where the result lies outside REAL -- never a value
// wrapped to the other end.
TEST_F(NumericFunctionTest, EndsOfTheRealAndIntegerRanges) {
  constexpr int64_t kNines = 9999999999999999;
  constexpr R top{INT64_MAX, kNines}, bottom{INT64_MIN, -kNines};
  constexpr R top_whole{INT64_MAX, 0}, bottom_whole{INT64_MIN, 0};
  constexpr R int_top{2147483647, 0}, int_bottom{-2147483648LL, 0};
  constexpr R int_top_half{2147483647, kHalf}, int_bottom_half{-2147483648LL, -kHalf};
  constexpr int kOvf = status::FLOATOVF;
  constexpr int kExp = 179, kLog = 211;
  struct Case {
    const char* what;
    int op;
    std::vector<R> args;
    std::vector<int32_t> ints;
    R expected;     // when error is 0
    int error = 0;  // the error raised instead
  };
  const Case cases[] = {
      {"FLOOR(top)", kFloor, {top}, {}, top_whole},
      {"FLOOR(bottom)", kFloor, {bottom}, {}, {}, kOvf},  // once wrapped to the top
      {"FLOOR(bottom whole)", kFloor, {bottom_whole}, {}, bottom_whole},
      {"FLOOR(-2^31 - .5)", kFloor, {int_bottom_half}, {}, {-2147483649LL, 0}},
      {"CEIL(top)", kCeil, {top}, {}, {}, kOvf},           // once wrapped to the bottom
      {"CEIL(top whole)", kCeil, {top_whole}, {}, top_whole},
      {"CEIL(bottom)", kCeil, {bottom}, {}, bottom_whole},
      {"CEIL(2^31 - 1 + .5)", kCeil, {int_top_half}, {}, {2147483648LL, 0}},
      {"INT(top)", kInt, {top}, {}, top_whole},
      {"INT(bottom)", kInt, {bottom}, {}, bottom_whole},
      {"IP(bottom)", kIp, {bottom}, {}, bottom_whole},
      {"FP(top)", kFp, {top}, {}, {0, kNines}},
      {"FP(bottom)", kFp, {bottom}, {}, {0, -kNines}},
      {"ROUND(top)", kRound, {top}, {}, {}, kOvf},
      {"ROUND(bottom)", kRound, {bottom}, {}, {}, kOvf},
      {"ROUND(top whole)", kRound, {top_whole}, {}, top_whole},
      {"ROUND(bottom whole)", kRound, {bottom_whole}, {}, bottom_whole},
      {"ROUND(top, 16)", kRound, {top}, {16}, top},
      {"ROUND(top, 2)", kRound, {top}, {2}, {}, kOvf},
      {"ROUND(2^31 - 1 + .5)", kRound, {int_top_half}, {}, {2147483648LL, 0}},
      {"TRUNCATE(top, 2)", kTruncate, {top}, {2}, {INT64_MAX, 9900000000000000}},
      {"TRUNCATE(bottom, 0)", kTruncate, {bottom}, {0}, bottom_whole},
      {"TRUNCATE(top, -18)", kTruncate, {top}, {-18}, {9000000000000000000, 0}},
      {"TRUNCATE(bottom, -2147483648)", kTruncate, {bottom}, {INT32_MIN}, {0, 0}},
      {"TRUNCATE(top, 2147483647)", kTruncate, {top}, {INT32_MAX}, top},
      {"ABS(top)", kAbs, {top}, {}, top},
      {"ABS(bottom)", kAbs, {bottom}, {}, {}, kOvf},
      {"ABS(-2^31)", kAbs, {int_bottom}, {}, {2147483648LL, 0}},
      {"MOD(top, 1)", kMod, {top, {1, 0}}, {}, {0, kNines}},
      {"MOD(bottom, 1)", kMod, {bottom, {1, 0}}, {}, {0, 1}},
      {"MOD(bottom, -1)", kMod, {bottom, {-1, 0}}, {}, {0, -kNines}},
      {"MOD(bottom whole, -1)", kMod, {bottom_whole, {-1, 0}}, {}, {0, 0}},
      {"MOD(top, bottom)", kMod, {top, bottom}, {}, {-1, 0}},
      {"MOD(2^31 - 1, -2^31)", kMod, {int_top, int_bottom}, {}, {-1, 0}},
      {"REMAINDER(bottom, -1)", kRemainder, {bottom, {-1, 0}}, {}, {0, -kNines}},
      {"REMAINDER(top, 2^31 - 1)", kRemainder, {top, int_top}, {}, {1, kNines}},
      {"DIV0(top, .5)", kDiv0, {top, {0, kHalf}}, {}, {}, kOvf},
      {"DIV0(top, 1)", kDiv0, {top, {1, 0}}, {}, top},
      {"CLAMP(top, bottom, top)", kClamp, {top, bottom, top}, {}, top},
      {"DEG(top)", kDeg, {top}, {}, {}, kOvf},
      {"EXP(top)", kExp, {top}, {}, {}, kOvf},
      {"SQR(top whole)", kSqr, {top_whole}, {}, {3037000499, 9760499000550000}},
      {"LOG(top whole)", kLog, {top_whole}, {}, {43, 6682723750000000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.error != 0) {
      int status = 0;
      try {
        (void)real_call(c.op, c.args, c.ints);
      } catch (const runtime::RunError& e) {
        status = e.status();
      }
      EXPECT_EQ(status, c.error);
      continue;
    }
    try {
      const R got = real_call(c.op, c.args, c.ints);
      EXPECT_EQ(got.whole, c.expected.whole);
      EXPECT_EQ(got.fraction, c.expected.fraction);
    } catch (const runtime::RunError& e) {
      ADD_FAILURE() << "error " << e.status();
    }
  }
  EXPECT_EQ(int_call(kSgn, {top}), 1);
  EXPECT_EQ(int_call(kSgn, {bottom}), -1);
  EXPECT_EQ(int_call(kSgn, {{0, -1}}), -1);
}

TEST_F(NumericFunctionTest, SinRepeatsComeFromTheCache) {
  const R first = real_call(kSin, {{1, 0}});
  for (int i = 0; i < 3; ++i) {
    const R again = real_call(kSin, {{1, 0}});
    EXPECT_EQ(again.whole, first.whole);
    EXPECT_EQ(again.fraction, first.fraction);
  }
  for (int k = 2; k < 20; ++k) (void)real_call(kSin, {{k, 0}});  // rotates every slot
  const R later = real_call(kSin, {{1, 0}});
  EXPECT_EQ(later.fraction, first.fraction);
  EXPECT_GT(first.fraction, 8400000000000000);  // sin 1 = 0.841470984...
}

TEST_F(NumericFunctionTest, StrOfReals) {
  struct Case {
    R value;
    const char* text;
  };
  const Case cases[] = {{{123, 1000000000000000}, "123.1"}, {{123, 0}, "123"}, {{0, 2300000000000000}, ".23"},
                        {{0, 0}, "0"}, {{-5, -kHalf}, "-5.5"}, {{0, 1}, ".0000000000000001"},
                        {{INT64_MAX, 0}, "9223372036854775807"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const int32_t r = string_operand("old");
    std::vector<uint8_t> cd = code({real_operand(c.value.whole, c.value.fraction)}, r);
    interp::intrinsic_call(266, cd.data());
    EXPECT_EQ(string_at(r), c.text);
  }
}

TEST_F(NumericFunctionTest, Val) {
  const int32_t r = real_operand(0);
  std::vector<uint8_t> cd = code({string_operand("12.5")}, r);
  interp::intrinsic_call(335, cd.data());
  EXPECT_EQ(real_at(r)[0], 12);
  EXPECT_EQ(real_at(r)[1], kHalf);
  EXPECT_EQ(side_result(), 5);
  cd = code({string_operand(" -3 ")}, r);
  interp::intrinsic_call(335, cd.data());
  EXPECT_EQ(real_at(r)[0], -3);
  try {
    cd = code({string_operand("12x")}, r);
    interp::intrinsic_call(335, cd.data());
    ADD_FAILURE() << "no error";
  } catch (const runtime::RunError& e) {
    EXPECT_EQ(e.status(), status::ILLARGVAL);
    EXPECT_EQ(e.text(), "12x");
  }
  EXPECT_EQ(side_result(), 0);
  cd = code({string_operand("12x"), integer_operand(0)}, r);
  interp::intrinsic_call(335, cd.data());
  EXPECT_EQ(real_at(r)[0], 0);
  EXPECT_EQ(side_result(), 0);
}

TEST_F(NumericFunctionTest, DecodeEncodeConvert) {
  auto decode = [&](const char* digits, int base) {
    const int32_t r = real_operand(0);
    std::vector<uint8_t> cd = code({string_operand(digits), integer_operand(base)}, r);
    interp::intrinsic_call(161, cd.data());
    return real_at(r)[0];
  };
  EXPECT_EQ(decode("ff", 16), 255);
  EXPECT_EQ(decode("-101", 2), -5);
  EXPECT_EQ(decode("", 10), 0);
  EXPECT_EQ(decode("zz", 36), 1295);
  for (auto bad : {std::pair<const char*, int>{"12", 2}, {"1", 1}, {"1", 37}, {"1.5", 10}}) {
    SCOPED_TRACE(bad.first);
    try {
      decode(bad.first, bad.second);
      ADD_FAILURE() << "no error";
    } catch (const runtime::RunError& e) {
      EXPECT_EQ(e.status(), status::BADBASE);
    }
  }
  auto encode = [&](int64_t x, int base, int length) {
    const int32_t r = string_operand("old");
    std::vector<int32_t> args = {real_operand(x), integer_operand(base)};
    if (length != -2) args.push_back(integer_operand(length));
    std::vector<uint8_t> cd = code(args, r);
    interp::intrinsic_call(169, cd.data());
    return string_at(r);
  };
  EXPECT_EQ(encode(255, 16, -2), "FF");
  EXPECT_EQ(encode(5, 2, 8), "00000101");
  EXPECT_EQ(encode(-5, 10, 4), "00-5");
  EXPECT_EQ(encode(12345, 10, 3), "345");
  EXPECT_EQ(encode(1, 10, 0), "");
  EXPECT_EQ(encode(0, 10, -1), "0");
  EXPECT_EQ(encode(INT64_MIN + 1, 16, -1), "-7FFFFFFFFFFFFFFF");
  try {
    encode(1, 10, 128);
    ADD_FAILURE() << "no error";
  } catch (const runtime::RunError& e) {
    EXPECT_EQ(e.status(), status::ILLARGENCODE$);
  }
  auto convert = [&](const std::string& bytes, int options) {
    const int32_t r = real_operand(0);
    std::vector<uint8_t> cd = code({string_operand(bytes), integer_operand(options)}, r);
    interp::intrinsic_call(150, cd.data());
    return real_at(r)[0];
  };
  EXPECT_EQ(convert(std::string("\x01\x02", 2), 0), 513);
  EXPECT_EQ(convert(std::string("\x01\x02", 2), 4), 258);
  EXPECT_EQ(convert("\xff", 0), 255);
  EXPECT_EQ(convert("\xff", 1), -1);
  EXPECT_EQ(convert(std::string("\xff\xff\x7f", 3), 1), 0x7fffff);
  EXPECT_EQ(convert("", 1), 0);
  auto convert_text = [&](int value, int length, int type) {
    const int32_t r = string_operand("old");
    std::vector<uint8_t> cd = code({integer_operand(value), integer_operand(length), integer_operand(type)}, r);
    interp::intrinsic_call(151, cd.data());
    return string_at(r);
  };
  EXPECT_EQ(convert_text(258, 2, 17), std::string("\x01\x02", 2));
  EXPECT_EQ(convert_text(258, 2, 1), std::string("\x02\x01", 2));
  EXPECT_EQ(convert_text(123, 2, 7), std::string("\x12\x3c", 2));
  struct Bad {
    int value, length, type, status;
  };
  const Bad bad[] = {{65536, 2, 17, 271}, {1, 5, 1, 203}, {1, 0, 1, 203}, {1, 2, 3, 203}, {1, 11, 7, 203}};
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.value);
    try {
      convert_text(b.value, b.length, b.type);
      ADD_FAILURE() << "no error";
    } catch (const runtime::RunError& e) {
      EXPECT_EQ(e.status(), b.status);
    }
  }
}

TEST_F(NumericFunctionTest, Rnd) {
  numeric::random_set_seed(12345);
  EXPECT_EQ(real_call(kRnd, {{0, 0}}).whole, 0);
  const R point_nine = real_call(kRnd, {{0, 9000000000000000}});
  EXPECT_EQ(point_nine.whole, 0);
  EXPECT_EQ(point_nine.fraction, 0);
  for (int i = 0; i < 50; ++i) {
    const R d = real_call(kRnd, {{10, 0}});
    EXPECT_GE(d.whole, 1);
    EXPECT_LE(d.whole, 10);
    EXPECT_EQ(d.fraction, 0);
  }
  const R frac = real_call(kRnd, {});
  EXPECT_EQ(frac.whole, 0);
  EXPECT_GE(frac.fraction, 0);
}

}  // namespace
}  // namespace tv::builtins
