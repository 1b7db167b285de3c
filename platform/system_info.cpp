// Machine facts over sysinfo and strerror_r.
#include "platform/system_info.h"

#include <sys/sysinfo.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tv::platform {

uint64_t physical_memory_bytes() {
  struct sysinfo si {};
  if (::sysinfo(&si) != 0) return 0;
  return static_cast<uint64_t>(si.totalram) * si.mem_unit;
}

uint64_t available_memory_bytes() {
  struct sysinfo si {};
  if (::sysinfo(&si) != 0) return 0;
  return (static_cast<uint64_t>(si.freeram) + si.bufferram + si.freeswap) * si.mem_unit;
}

void error_text(int error, char* out, size_t out_size) {
  if (out_size == 0) return;
  char buf[256];
  // GNU strerror_r returns the text (possibly a static string, not buf).
  const char* text = ::strerror_r(error, buf, sizeof buf);
  std::snprintf(out, out_size, "%s", text ? text : "");
}

int host_name(char* out, size_t out_size) {
  if (out_size == 0) return EINVAL;
  char buf[256] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) {
    out[0] = '\0';
    return errno;
  }
  if (std::strlen(buf) + 1 > out_size) {
    out[0] = '\0';
    return ENAMETOOLONG;
  }
  std::snprintf(out, out_size, "%s", buf);
  return 0;
}

}  // namespace tv::platform
