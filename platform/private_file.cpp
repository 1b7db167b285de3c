// Private files over open(2) with O_NOFOLLOW and mode 0600, and write(2).
#include "platform/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tv::platform {

int private_file_open(const char* path, bool truncate, int* fd_out) {
  int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
  if (truncate) flags |= O_TRUNC;
  int fd;
  do {
    fd = ::open(path, flags, S_IRUSR | S_IWUSR);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  // An existing file keeps its old mode through open(2); narrow it to the owner.
  if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
    int e = errno;
    ::close(fd);
    return e;
  }
  *fd_out = fd;
  return 0;
}

int private_file_write(int fd, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += w;
    n -= size_t(w);
  }
  return 0;
}

void private_file_close(int fd) {
  if (fd >= 0) ::close(fd);
}

}  // namespace tv::platform
