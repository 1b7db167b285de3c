// Local calendar time over localtime_r (which reads the zone from TZ or
// /etc/localtime).
#include "platform/local_time.h"

#include <time.h>

namespace tv::platform {

CalendarTime local_calendar_time(int64_t seconds) {
  time_t t = time_t(seconds);
  tm parts{};
  if (localtime_r(&t, &parts) == nullptr) return CalendarTime{1970, 1, 1, 0, 0, 0, 4, 0};
  return CalendarTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
                      parts.tm_min,         parts.tm_sec,     parts.tm_wday, parts.tm_yday};
}

int64_t local_seconds_of(const CalendarTime& local) {
  tm parts{};
  parts.tm_year = local.year - 1900;
  parts.tm_mon = local.month - 1;
  parts.tm_mday = local.day;
  parts.tm_hour = local.hour;
  parts.tm_min = local.minute;
  parts.tm_sec = local.second;
  parts.tm_isdst = -1;
  const time_t t = mktime(&parts);
  return t == time_t(-1) ? -1 : int64_t(t);
}

}  // namespace tv::platform
