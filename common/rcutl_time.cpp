// Time routines: broken-down UTC and local time by calendar arithmetic over the
// platform wall clock, ticks, sleeps and the polling back-off.
#include "common/rcutl_time.h"

#include "platform/clock.h"
#include "platform/local_time.h"

namespace tv::common {

namespace {

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civil_from_days(int64_t z, int* y, unsigned* m, unsigned* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<int>(yy + (*m <= 2 ? 1 : 0));
}

}  // namespace

void rcutl_gmtime(int64_t seconds, int32_t millis, OsDateTime* out) {
  int64_t days = seconds / 86400;
  int64_t rem = seconds % 86400;
  if (rem < 0) {
    rem += 86400;
    --days;
  }
  int y;
  unsigned m, d;
  civil_from_days(days, &y, &m, &d);
  out->year = static_cast<uint16_t>(y);
  out->month = static_cast<uint16_t>(m);
  out->day = static_cast<uint16_t>(d);
  // 1970-01-01 was a Thursday (4).
  int64_t wd = (days + 4) % 7;
  if (wd < 0) wd += 7;
  out->day_of_week = static_cast<uint16_t>(wd);
  out->hour = static_cast<uint16_t>(rem / 3600);
  out->minute = static_cast<uint16_t>(rem / 60 % 60);
  out->second = static_cast<uint16_t>(rem % 60);
  out->millisecond = static_cast<uint16_t>(millis);
}

uint32_t rcutl_get_system_time(OsDateTime* out) {
  const platform::WallTime now = platform::wall_time();
  rcutl_gmtime(now.seconds, now.nanos / 1000000, out);
  return 1;
}

uint32_t rcutl_get_local_time(OsDateTime* out) {
  const platform::WallTime now = platform::wall_time();
  const platform::CalendarTime lt = platform::local_calendar_time(now.seconds);
  out->year = static_cast<uint16_t>(lt.year);
  out->month = static_cast<uint16_t>(lt.month);
  out->day_of_week = static_cast<uint16_t>(lt.weekday);
  out->day = static_cast<uint16_t>(lt.day);
  out->hour = static_cast<uint16_t>(lt.hour);
  out->minute = static_cast<uint16_t>(lt.minute);
  out->second = static_cast<uint16_t>(lt.second > 59 ? 59 : lt.second);
  out->millisecond = static_cast<uint16_t>(now.nanos / 1000000);
  return 1;
}

uint32_t rcutl_utc_time_100ns(uint64_t* out) {
  // 11644473600 seconds lie between 1601-01-01 and 1970-01-01.
  const platform::WallTime now = platform::wall_time();
  *out = (static_cast<uint64_t>(now.seconds) + 11644473600ull) * 10000000ull;
  return 1;
}

int64_t rcutl_time() { return platform::wall_time().seconds; }

uint32_t rcutl_tick_count() { return static_cast<uint32_t>(platform::tick_ms()); }

void rcutl_sleep(uint32_t ms) { platform::sleep_ms(ms); }

namespace {
void backoff(int* counter, int limit) {
  if (*counter + 1 < limit) {
    platform::sleep_ms(0);
    ++*counter;
  } else {
    platform::sleep_ms(10);
    *counter = 0;
  }
}
}  // namespace

void rcutl_backoff_short(int* counter) { backoff(counter, 10); }
void rcutl_backoff_long(int* counter) { backoff(counter, 100); }

}  // namespace tv::common
