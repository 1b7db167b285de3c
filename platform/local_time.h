// The broken-down local (time-zone adjusted) calendar time of a wall-clock
// instant, for texts that show dates and times. Thread-safe (localtime_r).
#pragma once

#include <cstdint>

namespace tv::platform {

struct CalendarTime {
  int32_t year;     // e.g. 2026
  int32_t month;    // 1..12
  int32_t day;      // 1..31
  int32_t hour;     // 0..23
  int32_t minute;   // 0..59
  int32_t second;   // 0..60 (leap second)
  int32_t weekday;  // 0 Sunday .. 6 Saturday
  int32_t yearday;  // 0..365
};

// The local calendar time of `seconds` since 1970-01-01 UTC. An instant the C
// library cannot convert gives 1970-01-01 00:00:00.
[[nodiscard]] CalendarTime local_calendar_time(int64_t seconds);

// The instant (seconds since 1970-01-01 UTC) of a local calendar time: year,
// month, day, hour, minute and second are read (mktime, daylight saving as
// the zone says); -1 when it cannot be converted.
[[nodiscard]] int64_t local_seconds_of(const CalendarTime& local);

}  // namespace tv::platform
