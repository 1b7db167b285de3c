// File time stamps over utimensat, and head reads.
#include "platform/file_times.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tv::platform {

namespace {

// 100-ns units from 1601-01-01 to 1970-01-01.
constexpr int64_t kEpochDifference = 116'444'736'000'000'000LL;

timespec to_timespec(int64_t t) {
  int64_t unix_units = t - kEpochDifference;
  int64_t sec = unix_units / 10'000'000;
  int64_t rem = unix_units % 10'000'000;
  if (rem < 0) {
    rem += 10'000'000;
    --sec;
  }
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(sec);
  ts.tv_nsec = static_cast<long>(rem * 100);
  return ts;
}

}  // namespace

int path_set_times(const char* path, const int64_t* written, const int64_t* accessed) {
  timespec ts[2];
  ts[0].tv_sec = 0;
  ts[0].tv_nsec = UTIME_OMIT;
  ts[1] = ts[0];
  if (accessed) ts[0] = to_timespec(*accessed);
  if (written) ts[1] = to_timespec(*written);
  return utimensat(AT_FDCWD, path, ts, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

bool path_exists(const char* path) {
  struct stat st;
  return lstat(path, &st) == 0;
}

int file_read_head(const char* path, void* buffer, size_t count, size_t* got) {
  *got = 0;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  auto* out = static_cast<char*>(buffer);
  int err = 0;
  while (*got < count) {
    ssize_t n = read(fd, out + *got, count - *got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = errno;
      break;
    }
    if (n == 0) break;
    *got += static_cast<size_t>(n);
  }
  close(fd);
  return err;
}

}  // namespace tv::platform
