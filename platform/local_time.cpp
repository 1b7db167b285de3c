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

}  // namespace tv::platform
