// Clock and date services: the date-time text, day numbers of time stamps,
// the 1600 epoch, the elapsed clock and the break-shortened wait.
#include "runtime/clock_dates.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/clock.h"
#include "runtime/message_output.h"

namespace tv::runtime {
namespace {

TEST(ClockDatesTest, DateTimeText) {
  struct Case {
    DateTimeRecord r;
    const char* text;
  };
  const Case cases[] = {
      {{2024, 3, 5, 9, 7, 3}, "05-MAR-2024 09:07:03"},
      {{1999, 12, 31, 23, 59, 59}, "31-DEC-1999 23:59:59"},
      {{2026, 1, 1, 0, 0, 0}, "01-JAN-2026 00:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    char buf[32];
    const int n = vms_datetime_text(c.r, buf);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), c.text);
    EXPECT_EQ(std::string(buf + 12, 8), std::string(c.text + 12, 8));  // what n = 8 copies
  }
}

TEST(ClockDatesTest, NowTextParts) {
  char buf[32];
  EXPECT_EQ(now_datetime_text(buf, 8), 8);
  EXPECT_EQ(buf[2], ':');
  EXPECT_EQ(buf[5], ':');
  EXPECT_EQ(now_datetime_text(buf, 11), 11);  // dd-MMM-yyyy
  EXPECT_EQ(buf[2], '-');
  EXPECT_EQ(buf[6], '-');
  EXPECT_EQ(now_datetime_text(buf, 50), 20);
  EXPECT_EQ(now_datetime_text(buf, 0), 0);
  EXPECT_EQ(now_datetime_text(buf, -3), 0);
}

TEST(ClockDatesTest, DayNumbers) {
  struct Case {
    const char* name;
    int64_t stamp;
    uint8_t type;
    int32_t day;
  };
  const Case cases[] = {
      {"one day after 1601-01-01", kIntervalsPerDay, 0, 368},
      {"the same in a field of type 5", kIntervalsPerDay, 5, 94555},
      {"less than a day", kIntervalsPerDay - 1, 0, 0},
      {"zero", 0, 0, 0},
      {"1970-01-01", (kSeconds1600To1970 - kSeconds1600To1601) * 10'000'000, 0,
       static_cast<int32_t>(kSeconds1600To1970 / 86400 + 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t day = -1;
    EXPECT_EQ(days_from_quadword(&day, &c.stamp, c.type), 0);
    EXPECT_EQ(day, c.day);
  }
  // Now, and a span of one day before now.
  int32_t today = 0, yesterday = 0;
  EXPECT_EQ(days_from_quadword(&today, nullptr, 0), 0);
  const int64_t span = -kIntervalsPerDay;
  EXPECT_EQ(days_from_quadword(&yesterday, &span, 0), 0);
  EXPECT_GT(today, 154000);  // after the year 2020
  EXPECT_EQ(today - yesterday, 1);
}

TEST(ClockDatesTest, SecondsSince1600) {
  RealSeconds utc{}, local{};
  const int64_t before = platform::wall_time().seconds;
  utc_seconds_since_1600(&utc);
  EXPECT_EQ(utc.fraction, 0);
  EXPECT_GE(utc.whole - kSeconds1600To1970, before);
  EXPECT_LE(utc.whole - kSeconds1600To1970, before + 2);
  local_seconds_since_1600(&local);
  // The local clock differs from UTC by the zone's offset, at most 14 hours.
  EXPECT_LE(std::abs(local.whole - utc.whole), 14 * 3600 + 2);
  EXPECT_EQ(local.fraction, 0);
}

TEST(ClockDatesTest, ClockParts) {
  const float seconds = clock_part(0);
  EXPECT_GE(seconds, 0.0f);
  EXPECT_LT(seconds, 86401.0f);
  const float weekday = clock_part(1);
  EXPECT_GE(weekday, 1.0f);
  EXPECT_LE(weekday, 7.0f);
  EXPECT_EQ(clock_part(2), 0.0f);
}

bool g_break = false;
bool break_reader() { return g_break; }

TEST(ClockDatesTest, ElapsedClockAndWait) {
  set_clock_origin(elapsed_milliseconds());
  const int64_t start = elapsed_centiseconds();
  EXPECT_LE(start, 1);
  wait_centiseconds(3);
  EXPECT_GE(elapsed_centiseconds() - start, 2);  // at least 30 ms, read to the nearest hundredth
  wait_centiseconds(0);
  wait_centiseconds(-5);
  // A pending break ends the wait at once (a 100-second wait would time the test out).
  set_break_flag_reader(break_reader);
  g_break = true;
  wait_centiseconds(10000);
  g_break = false;
  set_break_flag_reader(nullptr);
  set_clock_origin(0);
}

}  // namespace
}  // namespace tv::runtime
