// Timestamp texts, their reader, clock texts, and the time built-ins.
#include "builtins/timestamps.h"

#include <gtest/gtest.h>

#include <string>

#include "builtins/calendar.h"
#include "call_support.h"
#include "runtime/signal_error.h"
#include "runtime/status_codes.h"

namespace tv::builtins {
namespace {

constexpr int64_t k1970 = 11676096000;

TEST(Timestamps, FullTimeLayouts) {
  struct Case {
    int64_t seconds;
    int type;
    const char* text;
  };
  const Case cases[] = {
      {k1970, 0, "19700101 000000"},          {k1970, 3, "01-Jan-1970 00:00:00"},
      {k1970, 4, "January 1, 1970 00:00:00"}, {k1970 + 86399, 1, "01011970 235959"},
      {k1970 + 3661, 2, "01011970 010101"},   {0, 0, "16000101 000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string out;
    ASSERT_EQ(time$to_text(numeric::REAL{c.seconds, 0}, c.type, out), 0);
    EXPECT_EQ(out, c.text);
  }
  std::string out;
  EXPECT_EQ(time$to_text(numeric::REAL{k1970, 0}, 5, out), status::ILLARG2FULLTIME$);
  EXPECT_EQ(time$to_text(numeric::REAL{k1970, 0}, -1, out), status::ILLARGFULLTIME$);
  EXPECT_EQ(time$to_text(numeric::REAL{-1, 0}, 0, out), status::ILLARGFULLTIME$);  // before 1600
}

TEST(Timestamps, Reader) {
  int32_t leap_day = 0, leap_2016 = 0;
  ASSERT_EQ(date$to_days(2024, 2, 29, leap_day), 1);
  ASSERT_EQ(date$to_days(2016, 2, 29, leap_2016), 1);
  const int64_t noon = int64_t(leap_day - 1) * 86400 + 12 * 3600;
  const int64_t noon16 = int64_t(leap_2016 - 1) * 86400 + 12 * 3600;  // two-digit 16 is 2016 below pivot 20
  struct Case {
    const char* text;
    int64_t seconds;  // -1: 286
  };
  const Case cases[] = {
      {"1230", 45000},          {"123099", -1},          {"12345", -1},              {"20240229 1200", noon},
      {"160229120000", noon16}, {"160229 120000", noon16}, {"20240229120000", noon}, {"20240229 120000", noon},
      {"20230229 120000", -1},  {"20240229 240000", -1},   {"19700101 000000", k1970},
      {"1602  120000", -1},  // characters 6 and 7 must not be blanks
      {"2024022 120000", -1},  // 14 characters: characters 8 and 9 must not be blanks
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    numeric::REAL r{};
    const int st = timestamp$from_text(c.text, r);
    if (c.seconds < 0) {
      EXPECT_EQ(st, status::ILLARGSECONDS);
    } else {
      EXPECT_EQ(st, 0);
      EXPECT_EQ(r.whole, c.seconds);
      EXPECT_EQ(r.fraction, 0);
    }
  }
  numeric::REAL utc{};
  EXPECT_EQ(timestamp$from_text("uTc", utc), 0);
  EXPECT_GT(utc.whole, k1970);
}

// FULLTIME$(SECONDS(x)) = x for valid 15-character texts.
TEST(Timestamps, RoundTrip) {
  const char* texts[] = {"20240229 120000", "16000101 000000", "23991231 235959", "19991231 235959"};
  for (const char* x : texts) {
    SCOPED_TRACE(x);
    numeric::REAL r{};
    ASSERT_EQ(timestamp$from_text(x, r), 0);
    std::string back;
    ASSERT_EQ(time$to_text(r, 0, back), 0);
    EXPECT_EQ(back, x);
  }
}

TEST(Timestamps, ClockText) {
  std::string out;
  ASSERT_EQ(time$clock_text(3661, out), 0);
  EXPECT_EQ(out, "01:01");
  ASSERT_EQ(time$clock_text(90000, out), 0);
  EXPECT_EQ(out, "25:00");
  EXPECT_EQ(time$clock_text(-5, out), status::BADFORMAT);
}

class TimeFunctionTest : public testing::InstalledCallFixture {
 protected:
  int status_of(int op, std::initializer_list<int32_t> args, int32_t result) {
    try {
      call(op, args, result);
    } catch (const runtime::RunError& e) {
      return e.status();
    }
    return 0;
  }
};

TEST_F(TimeFunctionTest, Handlers) {
  const int32_t s = string_operand("");
  const int32_t t = real_operand(k1970);
  call(193, {t, integer_operand(3)}, s);  // FULLTIME$
  EXPECT_EQ(string_at(s), "01-Jan-1970 00:00:00");
  call(193, {}, s);
  EXPECT_EQ(string_at(s).size(), 15u);
  call(193, {real_operand(0)}, s);  // 0 means now
  EXPECT_EQ(string_at(s).size(), 15u);
  EXPECT_EQ(status_of(193, {t, integer_operand(5)}, s), 287);
  EXPECT_EQ(status_of(193, {t, integer_operand(-1)}, s), 287);
  call(315, {integer_operand(3661)}, s);  // TIME$
  EXPECT_EQ(string_at(s), "01:01");
  call(315, {}, s);
  EXPECT_EQ(string_at(s).size(), 8u);
  EXPECT_EQ(status_of(315, {integer_operand(-5)}, s), 336);
  EXPECT_EQ(status_of(315, {integer_operand(5), string_operand("x")}, s), 287);
  const int32_t r = real_operand(0);
  call(253, {string_operand("1230")}, r);  // SECONDS
  EXPECT_EQ(real_at(r)[0], 45000);
  EXPECT_EQ(status_of(253, {string_operand("123099")}, r), 286);
  call(314, {integer_operand(1)}, r);  // TIME(1): weekday 1..7
  EXPECT_GE(real_at(r)[0], 1);
  EXPECT_LE(real_at(r)[0], 7);
  call(314, {}, r);
  EXPECT_GE(real_at(r)[0], 0);
  EXPECT_LT(real_at(r)[0], 86400);
  EXPECT_EQ(status_of(314, {integer_operand(7)}, r), 270);
}

}  // namespace
}  // namespace tv::builtins
