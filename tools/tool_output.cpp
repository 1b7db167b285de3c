// Error lines, the console lock, the date text and the hit percentage.
#include "tools/tool_output.h"

#include <cerrno>
#include <cstring>

#include "common/rcutl_system.h"
#include "platform/clock.h"
#include "platform/dir.h"
#include "platform/local_time.h"

namespace tv::tools {

kdxtool_console* kdxtool_console_get() {
  static kdxtool_console console;
  return &console;
}

void kdxtool_console_lock() { common::ownerlock_acquire(&kdxtool_console_get()->lock); }
void kdxtool_console_unlock() { common::ownerlock_release(&kdxtool_console_get()->lock); }

void kdxtool_print_status(const char* message, kdx::KDX_STATUS status, std::FILE* out) {
  char text[kdx::kKdxStatusTextMax + 1];
  if (kdx::kdx_status_text(text, status) == 0) text[0] = '\0';
  std::fprintf(out, "???%s: (%d)%s\n", message, static_cast<int>(status), text);
  std::fflush(out);
}

void kdxtool_print_status_locked(const char* message, kdx::KDX_STATUS status, std::FILE* out) {
  kdxtool_console_lock();
  kdxtool_print_status(message, status, out);
  kdxtool_console_unlock();
}

void kdxtool_print_oserror(const char* message, int os_error, std::FILE* out) {
  char text[256];
  common::rcutl_os_error_text(text, sizeof text, os_error);
  std::fprintf(out, "???%s: (%d)%s\n", message, os_error, text);
  std::fflush(out);
}

void kdxtool_print_oserror_locked(const char* message, int os_error, std::FILE* out) {
  kdxtool_console_lock();
  kdxtool_print_oserror(message, os_error, out);
  kdxtool_console_unlock();
}

bool kdxtool_say_if_missing(const char* path, std::FILE* out) {
  platform::PathInfo info;
  if (platform::path_stat(path, &info) != ENOENT) return false;
  std::fprintf(out, "??%s: file not found\n", path);
  std::fflush(out);
  return true;
}

void kdxtool_date_text(char out[21], int64_t seconds) {
  static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (seconds < 0) seconds = platform::wall_time().seconds;
  const platform::CalendarTime t = platform::local_calendar_time(seconds);
  const int month = t.month >= 1 && t.month <= 12 ? t.month - 1 : 0;
  char text[64];
  std::snprintf(text, sizeof text, "%02d-%s-%04d %02d:%02d:%02d", t.day % 100, kMonths[month], t.year % 10000,
                t.hour % 100, t.minute % 100, t.second % 100);
  std::memcpy(out, text, 20);
  out[20] = '\0';
}

uint32_t kdxtool_hit_percent(uint32_t requests, uint32_t physical) {
  if (requests == 0) {
    requests = 1;
    physical += 1;
  }
  const uint32_t hits = requests - physical;
  // Large counts divide first so that hits * 100 cannot pass 32 bits.
  if (hits > 39999999u) {
    const uint32_t per_cent = requests / 100;
    return per_cent == 0 ? 0 : hits / per_cent;
  }
  return hits * 100 / requests;
}

}  // namespace tv::tools
