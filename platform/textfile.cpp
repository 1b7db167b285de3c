// Last-write time of an open file; the per-user temporary folder.
#include "platform/textfile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tv::platform {

int file_touch(int fd) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = 0;
  times[1].tv_nsec = UTIME_NOW;
  return ::futimens(fd, times) == 0 ? 0 : errno;
}

int user_temp_folder(std::string* out) {
  const char* base = std::getenv("TMPDIR");
  std::string folder = (base != nullptr && base[0] == '/') ? base : "/tmp";
  if (folder.back() != '/') folder += '/';
  folder += "tarvex-" + std::to_string(::getuid());
  // Made only when missing: the registry's volatile tree asks on every value.
  struct stat st;
  if (::lstat(folder.c_str(), &st) != 0) {
    if (errno != ENOENT) return errno;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    if (::lstat(folder.c_str(), &st) != 0) return errno;
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 0777) != 0700) return EPERM;
  *out = folder + "/";
  return 0;
}

namespace {
// Seconds between 1601-01-01 and 1970-01-01.
constexpr int64_t kEpochShift = 11644473600LL;
int64_t ticks(int64_t seconds, int64_t nanoseconds) { return (seconds + kEpochShift) * 10000000LL + nanoseconds / 100; }
}  // namespace

int path_times(const char* path, PathTimes* out) {
  struct statx sx;
  if (::statx(AT_FDCWD, path, 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return errno;
  out->written = ticks(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
  out->accessed = ticks(sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec);
  out->created = (sx.stx_mask & STATX_BTIME) ? ticks(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec)
                                             : ticks(sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec);
  out->size = sx.stx_size;
  return 0;
}

int path_mode(const char* path, uint32_t* mode) {
  struct stat st;
  if (::stat(path, &st) != 0) return errno;
  *mode = st.st_mode & 0777;
  return 0;
}

}  // namespace tv::platform
