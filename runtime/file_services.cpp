// File time stamps, deletion and raw reads over platform/.
#include "runtime/file_services.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/file.h"
#include "platform/file_times.h"
#include "runtime/filespec.h"
#include "runtime/status_codes.h"

namespace tv::runtime {

namespace {

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Days from 1601-01-01 to the date.
int64_t days_since_1601(int y, int m, int d) {
  static const int before[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  int64_t yy = y - 1601;
  int64_t days = yy * 365 + yy / 4 - yy / 100 + yy / 400;
  days += before[m - 1] + (m > 2 && leap(y) ? 1 : 0);
  return days + d - 1;
}

}  // namespace

bool parse_file_time(const char* text, int64_t* out) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  if (std::sscanf(text, "%4d%2d%2d %2d%2d%2d", &y, &mo, &d, &h, &mi, &s) != 6) return false;
  static const int month_days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1601 || y > 30827 || mo < 1 || mo > 12 || d < 1) return false;
  int last = month_days[mo - 1] + (mo == 2 && leap(y) ? 1 : 0);
  if (d > last || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59) return false;
  int64_t seconds = days_since_1601(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
  *out = seconds * 10'000'000;
  return true;
}

int set_file_datetime(std::string_view spec, const char* creation, const char* last_write,
                      const char* last_access) {
  std::string name;
  (void)filespec$resolve(spec, "", &name, nullptr);  // a bad name fails below
  if (name.empty() || !platform::path_exists(name.c_str())) return status::BADFILENAME;
  int64_t times[3] = {0, 0, 0};
  const char* texts[3] = {creation, last_write, last_access};
  for (int i = 0; i < 3; ++i)
    if (texts[i] && !parse_file_time(texts[i], &times[i])) return status::ILLARGDATE$;
  int rc = platform::path_set_times(name.c_str(), last_write ? &times[1] : nullptr,
                                    last_access ? &times[2] : nullptr);
  return rc == 0 ? 0 : status::ILLARGDATE$;
}

int delete_file(std::string_view spec, std::string_view default_spec) {
  std::string name;
  if (int rc = filespec$resolve(spec, default_spec, &name, nullptr)) return rc;
  int err = platform::file_remove(name.c_str());
  if (err == 0) return 0;
  if (err == EISDIR) return status::FILEERROR;
  int32_t mapped = map_os_error(err);
  return mapped != 0 ? mapped : status::FILEERROR;
}

int read_file_bytes(const char* path, void* buffer, int32_t count) {
  if (count < 0) return -1;
  size_t got = 0;
  return platform::file_read_head(path, buffer, static_cast<size_t>(count), &got) == 0 ? 0 : -1;
}

}  // namespace tv::runtime
