// Clock, dates and times of the runtime: the elapsed clock in hundredths of a
// second (run time, waits, time-outs), a pause that a console break cuts short,
// the current time as seconds since 1 January 1600 (the language's epoch), the
// "dd-MMM-yyyy hh:mm:ss" text, day numbers of 64-bit time stamps and two small
// clock items. The elapsed clock may be read from any thread (atomics); the
// rest keeps no state.
#pragma once

#include <cstdint>

namespace tv::runtime {

inline constexpr int64_t kSeconds1600To1970 = 11676096000;  // 1600-01-01 to 1970-01-01
inline constexpr int64_t kSeconds1600To1601 = 31622400;     // 366 days
inline constexpr int64_t kIntervalsPerDay = 864000000000;   // 100-ns intervals in a day
inline constexpr int32_t kDay1601 = 367;                    // day number of 1601-01-01
inline constexpr int32_t kDay1858 = 94554;                  // day number of 1858-11-17

// Hundredths of a second since the clock's first reading, less clock_origin.
[[nodiscard]] int64_t elapsed_centiseconds();
// Milliseconds since the same first reading (not shifted by clock_origin).
[[nodiscard]] int64_t elapsed_milliseconds();
// clock_origin: start-up sets it to the clock's reading (milliseconds since the
// first reading) so that elapsed_centiseconds starts from 0 then.
void set_clock_origin(int64_t milliseconds);
[[nodiscard]] int64_t clock_origin();

// Pauses n hundredths of a second, polling every 10 ms; a pending break
// (runtime::break_pending) ends it early. n <= 0 returns at once.
void wait_centiseconds(int64_t n);

// A REAL result: whole part and fraction in 1e-16 units, as numeric's REAL lays
// them out (16 bytes); the second counts below always have fraction 0.
struct RealSeconds {
  int64_t whole;
  int64_t fraction;
};
// The current UTC time in whole seconds since 1600-01-01.
void utc_seconds_since_1600(RealSeconds* result);
// The local clock read as if it were UTC, in whole seconds since 1600-01-01.
void local_seconds_since_1600(RealSeconds* result);

// A broken-down date and time.
struct DateTimeRecord {
  int32_t year;
  int32_t month;   // 1..12
  int32_t day;     // 1..31
  int32_t hour;
  int32_t minute;
  int32_t second;
};
// "%02d-%s-%d %02d:%02d:%02d" with "JAN".."DEC" into buffer (at least 32 bytes);
// returns the length. A month outside 1..12 prints "???".
int vms_datetime_text(const DateTimeRecord& record, char* buffer);
// The current local time as that text, copied in part into buffer: n == 8 the
// time (8 characters from position 12), any other n the first n (at most 20).
// A NUL follows. Returns the characters copied (0 for n <= 0).
int now_datetime_text(char* buffer, int n);

// The day number (1600-01-01 = 1) of a 64-bit stamp of 100-ns intervals: a
// positive stamp counts from 1601-01-01 (field type 5: from 1858-11-17), a
// negative one is a span before now, a null stamp means now; a zero stamp is
// day 0. Returns 0 (-1 when the current time cannot be had).
int days_from_quadword(int32_t* result, const int64_t* stamp, uint8_t field_type);

// Item 0: seconds since local midnight; item 1: day of the week, 1 Sunday to
// 7 Saturday; anything else 0.
[[nodiscard]] float clock_part(int item);

// The current local time as 100-ns intervals since 1601-01-01 (the local clock
// read as if it were UTC).
[[nodiscard]] int64_t local_intervals_since_1601();

}  // namespace tv::runtime
