// Day numbers, date texts, their readers with the pivot, day names, and the
// date built-ins.
#include "builtins/calendar.h"

#include <gtest/gtest.h>

#include <string>

#include "call_support.h"
#include "runtime/signal_error.h"
#include "runtime/status_codes.h"

namespace tv::builtins {
namespace {

TEST(Calendar, DayNumbers) {
  struct Case {
    int y, m, d;
    int expected;  // 0: invalid
  };
  const Case cases[] = {{1600, 1, 1, 1},     {1970, 1, 1, 135141}, {2000, 1, 1, 146098}, {2399, 12, 31, 292194},
                        {2400, 1, 1, 0},     {1599, 12, 31, 0},    {2023, 13, 1, 0},     {2023, 2, 29, 0},
                        {2000, 2, 29, 146157}, {1900, 2, 29, 0},   {2024, 0, 1, 0},      {2024, 4, 31, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.y) + "-" + std::to_string(c.m) + "-" + std::to_string(c.d));
    int32_t days = -1;
    EXPECT_EQ(date$to_days(c.y, c.m, c.d, days), c.expected != 0 ? 1 : 0);
    if (c.expected != 0) {
      EXPECT_EQ(days, c.expected);
    }
  }
}

// The splitter is the exact inverse of date$to_days over the whole range.
TEST(Calendar, EveryDayRoundTrips) {
  for (int32_t days = 1; days <= kLastDay; ++days) {
    const CalendarDate d = date_of_days(days);
    int32_t back = 0;
    ASSERT_EQ(date$to_days(d.year, d.month, d.day, back), 1) << days;
    ASSERT_EQ(back, days);
  }
}

TEST(Calendar, TextsInEveryFormat) {
  struct Case {
    int32_t days;
    int format;
    int two_digit;
    const char* text;
  };
  int32_t jan9 = 0;
  ASSERT_EQ(date$to_days(2005, 1, 9, jan9), 1);
  const Case cases[] = {
      {146098, 3, 0, "01-Jan-2000"}, {146098, 4, 0, "January 1, 2000"}, {146098, 1, 0, "01012000"},
      {146098, 0, 0, "20000101"},    {146098, 2, 0, "01012000"},        {jan9, 0, 1, "050109"},
      {jan9, 1, 1, "010905"},        {jan9, 2, 1, "090105"},            {jan9, 3, 1, "09-Jan-05"},
      {jan9, 4, 1, "January 9, 5"},  {292194, 4, 0, "December 31, 2399"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string out;
    ASSERT_EQ(date$days_to_text(c.days, c.format, c.two_digit, out), 0);
    EXPECT_EQ(out, c.text);
  }
  std::string out;
  EXPECT_EQ(date$days_to_text(292195, 0, 0, out), status::ILLARGDATE$);
  EXPECT_EQ(date$days_to_text(5, 5, 0, out), 262);
}

TEST(Calendar, ReadersAndPivot) {
  int32_t dec31_1999 = 0, dec31_2019 = 0, dec31_1920 = 0;
  ASSERT_EQ(date$to_days(1999, 12, 31, dec31_1999), 1);
  ASSERT_EQ(date$to_days(2019, 12, 31, dec31_2019), 1);
  ASSERT_EQ(date$to_days(1920, 12, 31, dec31_1920), 1);
  struct Case {
    const char* text;
    int format;
    int32_t expected;  // 0: 263
  };
  const Case cases[] = {
      {"191231", 0, dec31_2019},       {"201231", 0, dec31_1920},         {"19991231", 0, dec31_1999},
      {"31-DEC-1999", 3, dec31_1999},  {"31-dec-99", 3, dec31_1999},      {"December 31, 1999", 4, dec31_1999},
      {"december 31, 1999", 4, dec31_1999}, {"December 31 1999", 4, 0},   {"1999123", 0, 0},
      {"12311999", 1, dec31_1999},     {"123199", 1, dec31_1999},         {"31121999", 2, dec31_1999},
      {"30021999", 2, 0},              {"31-Dex-1999", 3, 0},             {"19991231", 7, 0},
      {" 1991231", 0, 0},              {"December 0, 1999", 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int32_t days = 0;
    const int st = date$parse_by_format(c.text, c.format, days);
    if (c.expected == 0) {
      EXPECT_EQ(st, status::ILLDATEFORMAT);
    } else {
      EXPECT_EQ(st, 0);
      EXPECT_EQ(days, c.expected);
    }
  }
  y2k_pivot() = -1;
  int32_t days = 0;
  ASSERT_EQ(date$parse_by_format("051231", 0, days), 0);
  EXPECT_EQ(date_of_days(days).year, 1905);
  y2k_pivot() = 20;
}

TEST(Calendar, PivotFromTheLogicalName) {
  struct Case {
    const char* value;
    int pivot;
  };
  const Case cases[] = {{"19", 19}, {" 5", 5}, {"05", 5}, {"-1", -1}, {"5-", -5}, {"+3", 3}, {"5", 20},
                        {"1x", 20}, {"", 20},  {"30 and more", 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(y2k_pivot_of_text(c.value), c.pivot);
  }
  static std::string value;
  set_pivot_logical_lookup([](std::string_view name, std::string* out) {
    if (name != "Tarvex_Y2K_PIVOT") return false;
    *out = value;
    return true;
  });
  value = "-1";
  read_y2k_pivot();
  EXPECT_EQ(y2k_pivot(), -1);
  EXPECT_EQ(date$century_of(0), 1900);
  set_pivot_logical_lookup(nullptr);
  read_y2k_pivot();
  EXPECT_EQ(y2k_pivot(), 20);
}

TEST(Calendar, DayNames) {
  EXPECT_EQ(day_name(1), "Saturday");
  EXPECT_EQ(day_name(135141), "Thursday");
  EXPECT_EQ(day_name(0), "Friday");
  EXPECT_EQ(day_name(-1), "Thursday");
}

class DateFunctionTest : public testing::InstalledCallFixture {
 protected:
  int status_of(int op, std::initializer_list<int32_t> args) {
    try {
      text_call(op, args);
    } catch (const runtime::RunError& e) {
      return e.status();
    }
    return 0;
  }
};

TEST_F(DateFunctionTest, DateDaysAndDay) {
  EXPECT_EQ(text_call(158, {integer_operand(146098), integer_operand(3)}), "01-Jan-2000");
  EXPECT_EQ(text_call(158, {integer_operand(146098)}), "20000101");
  EXPECT_EQ(text_call(158, {}).size(), 8u);  // today
  EXPECT_EQ(status_of(158, {integer_operand(0)}), 262);
  EXPECT_EQ(status_of(158, {integer_operand(292195)}), 262);
  EXPECT_EQ(status_of(158, {integer_operand(1), integer_operand(5)}), 237);
  EXPECT_EQ(text_call(160, {integer_operand(1)}), "Saturday");
  EXPECT_FALSE(text_call(160, {}).empty());
  const int32_t r = integer_operand(0);
  call(159, {string_operand("20000101")}, r);
  EXPECT_EQ(integer_at(r), 146098);
  call(159, {string_operand("01-Jan-2000"), integer_operand(3)}, r);
  EXPECT_EQ(integer_at(r), 146098);
  try {
    call(159, {string_operand("1999123")}, r);
    ADD_FAILURE() << "no error";
  } catch (const runtime::RunError& e) {
    EXPECT_EQ(e.status(), 263);
    EXPECT_EQ(e.text(), "1999123");
  }
  call(157, {}, r);  // DATE: yy * 1000 + day of the year
  EXPECT_GE(integer_at(r) % 1000, 1);
  EXPECT_LE(integer_at(r) % 1000, 366);
}

}  // namespace
}  // namespace tv::builtins
