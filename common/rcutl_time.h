// Time, sleep and back-off routines of the common library, over platform/clock.
// Callers: the text routines (HTTP dates), the pools and sections (back-off), the
// record-file service. Thread-safe; no state.
#pragma once

#include <cstdint>

namespace tv::common {

// A broken-down date and time (the layer's date-time record).
struct OsDateTime {
  uint16_t year;          // e.g. 1994
  uint16_t month;         // 1..12
  uint16_t day_of_week;   // 0 Sunday .. 6 Saturday
  uint16_t day;           // 1..31
  uint16_t hour;          // 0..23
  uint16_t minute;        // 0..59
  uint16_t second;        // 0..59
  uint16_t millisecond;   // 0..999
};

// The current UTC or local date and time; return 1.
uint32_t rcutl_get_system_time(OsDateTime* out);
uint32_t rcutl_get_local_time(OsDateTime* out);
// UTC to the second as 100-ns units since 1601-01-01; returns 1.
uint32_t rcutl_utc_time_100ns(uint64_t* out);
// Seconds since 1970.
int64_t rcutl_time();
// Milliseconds since an arbitrary origin (monotonic, 32-bit wrap).
uint32_t rcutl_tick_count();
void rcutl_sleep(uint32_t ms);
// One step of a polling back-off: yields while counter + 1 is below 10 (short) or
// 100 (long) and counts; at the limit sleeps 10 ms and resets the counter.
void rcutl_backoff_short(int* counter);
void rcutl_backoff_long(int* counter);
// Converts seconds since 1970 to a broken-down UTC (or local) time.
void rcutl_gmtime(int64_t seconds, int32_t millis, OsDateTime* out);

}  // namespace tv::common
