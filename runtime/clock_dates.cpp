// The runtime's clock and date services over platform/clock and local_time.
#include "runtime/clock_dates.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "platform/local_time.h"
#include "runtime/message_output.h"

namespace tv::runtime {

namespace {

std::atomic<uint64_t> g_first_tick{0};  // tick of the first reading (0: none yet)
std::atomic<int64_t> g_origin{0};       // clock_origin, ms

uint64_t first_tick() {
  uint64_t t = g_first_tick.load(std::memory_order_acquire);
  if (t == 0) {
    uint64_t now = platform::tick_ms();
    if (now == 0) now = 1;  // 0 marks "not read yet"
    uint64_t expected = 0;
    // Two first readers store nearly the same tick; the first one wins.
    if (g_first_tick.compare_exchange_strong(expected, now, std::memory_order_acq_rel)) return now;
    return expected;
  }
  return t;
}

// Days from 1970-01-01 of a civil date (proleptic Gregorian).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Local time read as if it were UTC, in seconds since 1970.
int64_t local_as_utc_seconds() {
  const platform::WallTime now = platform::wall_time();
  const platform::CalendarTime c = platform::local_calendar_time(now.seconds);
  return days_from_civil(c.year, static_cast<unsigned>(c.month), static_cast<unsigned>(c.day)) * 86400 +
         c.hour * 3600 + c.minute * 60 + c.second;
}

constexpr const char* kMonths[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                     "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
// 1601-01-01 to 1970-01-01 in seconds.
constexpr int64_t kSeconds1601To1970 = kSeconds1600To1970 - kSeconds1600To1601;

}  // namespace

int64_t elapsed_milliseconds() {
  const uint64_t start = first_tick();
  return static_cast<int64_t>(platform::tick_ms() - start);
}

int64_t elapsed_centiseconds() {
  return (elapsed_milliseconds() - g_origin.load(std::memory_order_relaxed) + 5) / 10;
}

void set_clock_origin(int64_t milliseconds) { g_origin.store(milliseconds, std::memory_order_relaxed); }
int64_t clock_origin() { return g_origin.load(std::memory_order_relaxed); }

void wait_centiseconds(int64_t n) {
  if (n <= 0) return;
  const uint64_t start = platform::tick_ms();
  const uint64_t span = static_cast<uint64_t>(n) * 10;
  while (platform::tick_ms() - start < span && !break_pending()) platform::sleep_ms(10);
}

void utc_seconds_since_1600(RealSeconds* result) {
  result->whole = platform::wall_time().seconds + kSeconds1600To1970;
  result->fraction = 0;
}

int64_t local_intervals_since_1601() {
  return (local_as_utc_seconds() + kSeconds1601To1970) * 10'000'000;
}

void local_seconds_since_1600(RealSeconds* result) {
  result->whole = local_intervals_since_1601() / 10'000'000 + kSeconds1600To1601;
  result->fraction = 0;
}

int vms_datetime_text(const DateTimeRecord& r, char* buffer) {
  const char* month = (r.month >= 1 && r.month <= 12) ? kMonths[r.month - 1] : "???";
  return std::snprintf(buffer, 32, "%02d-%s-%d %02d:%02d:%02d", r.day, month, r.year, r.hour, r.minute,
                       r.second);
}

int now_datetime_text(char* buffer, int n) {
  if (n <= 0) return 0;
  const platform::CalendarTime c = platform::local_calendar_time(platform::wall_time().seconds);
  char text[32];
  const int len = vms_datetime_text({c.year, c.month, c.day, c.hour, c.minute, c.second}, text);
  int from = 0, count;
  if (n == 8) {
    from = 12;
    count = 8;
  } else {
    count = n > 20 ? 20 : n;
  }
  if (from + count > len) count = len > from ? len - from : 0;
  std::memcpy(buffer, text + from, static_cast<size_t>(count));
  buffer[count] = '\0';
  return count;
}

int days_from_quadword(int32_t* result, const int64_t* stamp, uint8_t field_type) {
  *result = 0;
  int64_t value;
  if (stamp && *stamp == 0) return 0;
  if (!stamp) {
    value = local_intervals_since_1601();
  } else if (*stamp > 0) {
    value = *stamp;
  } else {
    value = local_intervals_since_1601() + *stamp;  // a span before now
  }
  const int64_t days = value > 0 ? value / kIntervalsPerDay : 0;
  if (days > 0) *result = static_cast<int32_t>(days + (field_type == 5 ? kDay1858 : kDay1601));
  return 0;
}

float clock_part(int item) {
  const platform::CalendarTime c = platform::local_calendar_time(platform::wall_time().seconds);
  if (item == 0) return static_cast<float>(c.hour * 3600 + c.minute * 60 + c.second);
  if (item == 1) return static_cast<float>(c.weekday + 1);
  return 0.0f;
}

}  // namespace tv::runtime
