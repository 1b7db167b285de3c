// REAL to text: the digit core, both field layouts, rounding to places, fixed
// fields and 64-bit integers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "numeric/numeric.h"
#include "test_util.h"

namespace tv::numeric {
namespace {

using testing::R;
using testing::raised;
using testing::show;

TEST(RealToDigits, FieldsOfGivenWidth) {
  struct Case { const char* v; int width; int n; const char* expect; };
  const Case cases[] = {
      {"-1", 20, 6, "           -1.000000"},
      {"0", 20, 4, "               .0000"},
      {"20", 20, 5, "            20.00000"},
      {"10", 20, 1, "                10.0"},
      {"2", 20, 0, "                   2"},
      {"2.4", 20, 0, "                  2."},
      {"0.018", 20, 2, "                 .01"},
      {"0.2", 20, 8, "           .20000000"},
      {"2395200004797.6", 20, 6, "2395200004797.600000"},
      {"49999999999", 40, 8, "                    49999999999.00000000"},
      {"-9223372036854473976", 28, 2, "     -9223372036854473976.00"},
      {"-92233720368.54473976", 28, 8, "       -92233720368.54473976"},
      {"1.5", 20, 20, "1.500000000000000000"},  // left part of a longer text
      {"0", 5, 0, "     "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.v) + " n=" + std::to_string(c.n));
    char out[64];
    real_digits_info info;
    real_to_digits(R(c.v), c.width, out, c.n, info, 0);
    EXPECT_EQ(std::string(out, static_cast<size_t>(c.width)), c.expect);
  }
}

TEST(RealToDigits, ReportsCounts) {
  struct Case { const char* v; int n; int flags; real_digits_info expect; };
  const Case cases[] = {
      {"0", 4, 0, {0, 0, 0, 5}},
      {"-12.50", 4, 0, {2, 1, 1, 8}},
      {"123.1", 16, 0, {3, 1, 0, 20}},
      {"123.1", 16, kRealImpliedPoint, {3, 1, 0, 19}},
      {"-0.25", 20, 0, {0, 2, 1, 22}},
      {"0", 0, 0, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    char out[128];
    real_digits_info info{9, 9, 9, 9};
    real_to_digits(R(c.v), 40, out, c.n, info, c.flags);
    EXPECT_EQ(info.whole, c.expect.whole);
    EXPECT_EQ(info.significant, c.expect.significant);
    EXPECT_EQ(info.negative, c.expect.negative);
    EXPECT_EQ(info.length, c.expect.length);
  }
}

TEST(RealToText, DropsTrailingZerosAndLeadingZero) {
  struct Case { const char* v; int digits; int flags; const char* expect; };
  const Case cases[] = {
      {"123.1", 12, 0, "123.1"},      {"123", 16, 0, "123"},           {"0.23", 16, 0, ".23"},
      {"0", 16, 0, "0"},              {"-122.95", 12, 0, "-122.95"},   {"58736", 16, 255, " 58736 "},
      {"-0.457657554", 16, 0, "-.457657554"}, {"0", 16, 1, " 0 "},     {"-5", 16, 1, "-5 "},
      {"1.23456", 2, 0, "1.23"},      {"-9223372036854775808", 16, 0, "-9223372036854775808"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    char out[128];
    int width = 100;
    ASSERT_EQ(real_to_text(width, out, R(c.v), c.digits, c.flags), 1);
    EXPECT_EQ(std::string(out, static_cast<size_t>(width)), c.expect);
    EXPECT_EQ(std::strlen(out), std::strlen(c.expect));
  }
}

TEST(RealToText, TooNarrowLeavesOutputAlone) {
  char out[16] = "untouched";
  int width = 3;
  EXPECT_EQ(real_to_text(width, out, R("1234"), 0, 0), 0);
  EXPECT_EQ(width, 3);
  EXPECT_STREQ(out, "untouched");
  // The digits fit but the sign blanks do not: 0 without a '*' fill.
  width = 5;
  EXPECT_EQ(real_to_text(width, out, R("58736"), 0, kRealSignBlank), 0);
  EXPECT_STREQ(out, "untouched");
}

TEST(RealFormatWidth, Layouts) {
  struct Case { const char* v; int width; int decimals; int flags; int ret; const char* expect; };
  const Case cases[] = {
      {"20", 10, 2, 0, 1, "20.00"},
      {"-0.457657554", 20, 9, 0, 1, "-.457657554"},
      {"58736", 10, 0, kRealSignBlank, 1, " 58736 "},
      {"45.12", 4, 2, kRealImpliedPoint, 1, "****"},
      {"45.12", 5, 2, kRealImpliedPoint, 1, "4512"},
      {"0.25", 5, 2, kRealImpliedPoint, 1, "25"},
      {"0", 5, 0, kRealImpliedPoint, 1, "0"},
      {"0", 5, 2, kRealImpliedPoint, 1, "00"},
      {"-3.5", 6, 1, kRealImpliedPoint, 1, "-35"},
      {"58736", 6, 0, kRealSignBlank, 1, "******"},  // digits fit, sign blanks do not
      {"12345", 4, 0, 0, 0, ""},                     // digits do not fit
      {"5", 1, 0, 0, 0, ""},                         // no field
      {"0.4", 5, 0, 0, 1, "0"},
      {"1.999", 10, 2, 0, 1, "1.99"},                // truncated, not rounded
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.v) + " w=" + std::to_string(c.width));
    char out[64];
    int width = c.width;
    EXPECT_EQ(real_format_width(width, out, R(c.v), c.decimals, c.flags), c.ret);
    EXPECT_STREQ(out, c.expect);
    if (c.ret) {
      EXPECT_EQ(width, static_cast<int>(std::strlen(c.expect)));
    }
  }
}

TEST(RealFormatWidth, TextOverFortyCharactersIsStarsNotCutDigits) {
  // 19 whole digits and 25 decimals: 45 characters of digit text.
  char out[64];
  int width = 60;
  ASSERT_EQ(real_format_width(width, out, R("9223372036854775807.5"), 25, 0), 1);
  EXPECT_EQ(std::string(out), std::string(60, '*'));
  // Up to forty characters the text is laid out whole.
  width = 60;
  ASSERT_EQ(real_format_width(width, out, R("9223372036854775807.5"), 20, 0), 1);
  EXPECT_STREQ(out, "9223372036854775807.50000000000000000000");
}

TEST(RealRoundPlaces, HalfAwayFromZero) {
  struct Case { const char* v; int places; const char* expect; };
  const Case cases[] = {
      {"176.357143", 2, "176.36"},    {"176.36", -1, "180"},        {"-122.95", 6, "-122.95"},
      {"3.141592653589793", 6, "3.141593"}, {"-0.45765628", 6, "-0.457656"}, {"14.5", -1, "20"},
      {"1.2345678901234567", 16, "1.2345678901234567"}, {"1.2345678901234567", 40, "1.2345678901234567"},
      {"6000000000", -10, "10000000000"}, {"0.9999999", 3, "1"},     {"-2.5", 0, "-3"},
      {"2.4999999999999999", 0, "2"}, {"-9223372036854775808", 0, "-9223372036854775808"},
      {"123", -40, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.v) + " @" + std::to_string(c.places));
    REAL r{};
    real_round_places(r, R(c.v), c.places);
    EXPECT_EQ(r, R(c.expect)) << show(r);
  }
}

TEST(RealRoundPlaces, OverflowIsFloatingOverflowNotAWrap) {
  struct Case { const char* v; int places; };
  const Case cases[] = {
      {"9223372036854775807", -1}, {"9223372036854775807.5", 0}, {"-9223372036854775808", -1},
      {"9223372036854775807.99999", 3}, {"9223372036854775807", -3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    REAL r{};
    EXPECT_EQ(raised([&] { real_round_places(r, R(c.v), c.places); }), 205);
  }
}

TEST(RealRoundPlaces, InPlace) {
  REAL v = R("2.675");
  real_round_places(v, v, 2);
  EXPECT_EQ(v, R("2.68"));
}

TEST(RealToFixedField, RightAlignedWholeNumber) {
  char field[11] = "xxxxxxxxxx";
  REAL v = R("5.987");
  EXPECT_EQ(real_to_fixed_field(v, 10, field), 1);
  EXPECT_EQ(std::string(field, 10), "         6");
  REAL n = R("-41.5");
  EXPECT_EQ(real_to_fixed_field(n, 10, field), 1);
  EXPECT_EQ(std::string(field, 10), "       -42");
  char small[4] = "abc";
  REAL big = R("12345");
  EXPECT_EQ(real_to_fixed_field(big, 3, small), 271);
  EXPECT_STREQ(small, "abc");
}

TEST(Int64ToDigits, RightAlignedWithOptionalZeros) {
  struct Case { int64_t v; int keep; const char* expect; };
  const Case cases[] = {
      {-1234567, 0, "-1234567"}, {-1234567, 1, "-01234567"}, {0, 0, "0"}, {0, 1, "0000"},
      {5, 0, "5"}, {10000, 0, "10000"}, {INT64_MIN, 0, "-9223372036854775808"},
      {INT64_MAX, 0, "9223372036854775807"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    char buf[40];
    std::memset(buf, '#', sizeof buf);
    int start = -1;
    const int len = int64_to_digits(c.v, 30, buf, &start, c.keep);
    EXPECT_EQ(std::string(buf + start, static_cast<size_t>(len)), c.expect);
    EXPECT_EQ(start + len, 29);  // last digit at end - 2
  }
}

TEST(DigitTables, ForwardAndReversed) {
  init_digit_tables();
  EXPECT_EQ(std::string(digit_table_forward[123], 4), "0123");
  EXPECT_EQ(std::string(digit_table_reversed[123], 4), "3210");
  EXPECT_EQ(std::string(digit_table_forward[9999], 4), "9999");
}

}  // namespace
}  // namespace tv::numeric
