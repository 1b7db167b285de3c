// Path routines: each cuts or extends a copy; outputs are bounded to kMaxFilespec.
#include "tools/tool_path.h"

#include <strings.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "common/rcutl_path.h"
#include "kdx/os_layer.h"
#include "platform/file.h"

namespace tv::tools {

namespace {

constexpr char kSep = kdx::kdx_os_dir_separator();

void put(const std::string& text, char* out) {
  const size_t n = text.size() < kMaxFilespec - 1 ? text.size() : kMaxFilespec - 1;
  std::memmove(out, text.data(), n);
  out[n] = '\0';
}

size_t name_start(const std::string& p) {
  const size_t s = p.rfind(kSep);
  return s == std::string::npos ? 0 : s + 1;
}

std::string full_dir(const char* path) {
  char full[kMaxFilespec];
  if (!common::rcutl_full_path(path, full, sizeof full)) return std::string();
  std::string f(full);
  // A path naming a directory (trailing separator) is its own directory part;
  // the full form may have dropped that separator.
  const size_t n = std::strlen(path);
  if (n > 0 && common::rcutl_is_separator(path[n - 1])) {
    if (f.empty() || f.back() != kSep) f += kSep;
    return f;
  }
  return f.substr(0, name_start(f));
}

}  // namespace

void kdxtool_path_name(const char* path, char* out) {
  const std::string p(path);
  put(p.substr(name_start(p)), out);
}

void kdxtool_path_dir(const char* path, char* out) {
  const std::string p(path);
  put(p.substr(0, name_start(p)), out);
}

void kdxtool_path_strip_ext(const char* path, char* out) {
  const std::string p(path);
  const size_t dot = p.rfind('.');
  put(dot == std::string::npos ? p : p.substr(0, dot), out);
}

void kdxtool_path_ext(const char* path, char* out) {
  const std::string p(path);
  const size_t start = name_start(p);
  const size_t dot = p.rfind('.');
  put(dot == std::string::npos || dot < start ? std::string() : p.substr(dot), out);
}

void kdxtool_path_strip_stars(const char* path, char* out) {
  std::string p(path);
  while (!p.empty() && p.back() == '*') p.pop_back();
  put(p, out);
}

void kdxtool_path_wild(const char* path, char* out) {
  std::string p(path);
  if (name_start(p) == p.size()) p += "*.*";
  put(p, out);
}

void kdxtool_path_complete(char* path) {
  std::string p(path);
  char ext[kMaxFilespec];
  kdxtool_path_ext(path, ext);
  if (ext[0] != '\0') return;
  if (!p.empty() && p.back() == '*') p += ".*";
  else if (p.empty() || p.back() != kSep) p += kSep;
  put(p, path);
}

void kdxtool_path_normal_dir(const char* path, char* out) {
  std::string p(path);
  while (!p.empty() && p.back() == '*') p.pop_back();
  if (p.empty() || p.back() != kSep) p += kSep;
  put(full_dir(p.c_str()), out);
}

int kdxtool_path_same(const char* a, const char* b) {
  const std::string da = full_dir(a);
  const std::string db = full_dir(b);
  return !da.empty() && ::strcasecmp(da.c_str(), db.c_str()) == 0 ? 1 : 0;
}

bool kdxtool_same_file(const char* a, const char* b) {
  uint64_t dev[2] = {}, ino[2] = {};
  const char* names[2] = {a, b};
  for (int k = 0; k < 2; ++k) {
    int fd = -1;
    if (platform::file_open(names[k], platform::kFileRead, &fd) != 0) return false;
    const int e = platform::file_identity(fd, &dev[k], &ino[k]);
    platform::file_close(fd);
    if (e != 0) return false;
  }
  return dev[0] == dev[1] && ino[0] == ino[1];
}

}  // namespace tv::tools
