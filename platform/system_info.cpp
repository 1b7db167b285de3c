// Machine facts over sysinfo and strerror_r.
#include "platform/system_info.h"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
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

int user_name(std::string* out) {
  out->clear();
  struct passwd pw;
  struct passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(::getuid(), &pw, buffer, sizeof buffer, &found) != 0 || found == nullptr || pw.pw_name == nullptr)
    return ENOENT;
  *out = pw.pw_name;
  return 0;
}

std::string os_description() {
  struct utsname u {};
  if (::uname(&u) != 0) return "unknown";
  return std::string(u.sysname) + " " + u.release + " " + u.version + " (" + u.machine + ")";
}

bool is_folder(const char* path) {
  struct stat st {};
  return path != nullptr && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

int process_executable(uint32_t pid, std::string* out) {
  out->clear();
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  char buffer[4097];
  const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
  if (n < 0) return errno;
  out->assign(buffer, static_cast<size_t>(n));
  return 0;
}

bool terminal_bell() {
  if (::isatty(STDOUT_FILENO) != 1) return false;
  return ::write(STDOUT_FILENO, "\a", 1) == 1;
}

}  // namespace tv::platform

