// Private files over open(2) with O_NOFOLLOW and mode 0600, and write(2).
#include "platform/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace tv::platform {

namespace {

int open_private(const char* path, int flags, int* fd_out) {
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

}  // namespace

int private_file_open(const char* path, bool truncate, int* fd_out) {
  return open_private(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (truncate ? O_TRUNC : 0), fd_out);
}

int private_file_open_append(const char* path, int* fd_out) {
  return open_private(path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, fd_out);
}

int private_file_create(const char* path, int* fd_out) {
  return open_private(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, fd_out);
}

std::string state_folder() {
  const char* xdg = std::getenv("XDG_STATE_HOME");
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/tarvex";
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.local/state/tarvex";
}

int private_file_copy(const char* from, const char* to) {
  int in;
  do {
    in = ::open(from, O_RDONLY | O_CLOEXEC);
  } while (in < 0 && errno == EINTR);
  if (in < 0) return errno;
  int out;
  do {
    out = ::open(to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
  } while (out < 0 && errno == EINTR);
  if (out < 0) {
    const int e = errno;
    ::close(in);
    return e;
  }
  int err = 0;
  char buf[65536];
  for (;;) {
    const ssize_t r = ::read(in, buf, sizeof buf);
    if (r < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    if (r == 0) break;
    err = private_file_write(out, buf, size_t(r));
    if (err != 0) break;
  }
  ::close(in);
  if (::close(out) != 0 && err == 0) err = errno;
  if (err != 0) (void)::unlink(to);
  return err;
}

int private_folder_create(const char* path) {
  const std::string p(path);
  for (size_t slash = p.find('/', 1);; slash = p.find('/', slash + 1)) {
    const std::string part = p.substr(0, slash);
    if (::mkdir(part.c_str(), S_IRWXU) != 0 && errno != EEXIST) return errno;
    if (slash == std::string::npos) break;
  }
  struct stat st {};
  if (::stat(path, &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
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
