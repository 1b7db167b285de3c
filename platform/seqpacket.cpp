// Local message sockets in the per-user runtime folder (see seqpacket.h).
#include "platform/seqpacket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/textfile.h"

namespace tv::platform {

namespace {

int fill_address(const std::string& path, sockaddr_un* addr) {
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  if (path.size() >= sizeof addr->sun_path) return ENAMETOOLONG;
  std::memcpy(addr->sun_path, path.data(), path.size());
  return 0;
}

}  // namespace

int runtime_folder(std::string* out) {
  const char* base = std::getenv("XDG_RUNTIME_DIR");
  if (base == nullptr || base[0] != '/') return user_temp_folder(out);
  std::string folder = base;
  if (folder.back() != '/') folder += '/';
  folder += "tarvex";
  struct stat st;
  if (::lstat(folder.c_str(), &st) != 0) {
    if (errno != ENOENT) return errno;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    if (::lstat(folder.c_str(), &st) != 0) return errno;
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 0777) != 0700) return EPERM;
  *out = folder + "/";
  return 0;
}

int seqpacket_listen(const std::string& path, int* fd_out) {
  sockaddr_un addr;
  if (const int rc = fill_address(path, &addr); rc != 0) return rc;
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) {
    // A socket left by an ended process of the same id is ours to replace;
    // anything else under that name is not.
    if (!S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid()) return EEXIST;
    (void)::unlink(path.c_str());
  }
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return errno;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::chmod(path.c_str(), 0600) != 0 ||
      ::listen(fd, 1) != 0) {
    const int err = errno;
    ::close(fd);
    (void)::unlink(path.c_str());
    return err;
  }
  *fd_out = fd;
  return 0;
}

int seqpacket_accept(int listen_fd, int* fd_out) {
  const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return errno;
  *fd_out = fd;
  return 0;
}

int seqpacket_connect(const std::string& path, int* fd_out) {
  sockaddr_un addr;
  if (const int rc = fill_address(path, &addr); rc != 0) return rc;
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    const int err = errno;
    ::close(fd);
    return err;
  }
  *fd_out = fd;
  return 0;
}

bool seqpacket_peer_is_own_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return false;
  return cred.uid == ::geteuid();
}

int seqpacket_receive(int fd, char* buf, size_t cap, size_t* got) {
  for (;;) {
    const ssize_t n = ::recv(fd, buf, cap, MSG_TRUNC);
    if (n >= 0) {
      *got = static_cast<size_t>(n);
      return 0;
    }
    if (errno != EINTR) return errno;
  }
}

int seqpacket_send(int fd, const char* data, size_t n) {
  for (;;) {
    const ssize_t sent = ::send(fd, data, n, MSG_NOSIGNAL);
    if (sent >= 0) return 0;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, 1000) < 0 && errno != EINTR) return errno;
      if ((p.revents & (POLLERR | POLLHUP)) != 0) return EPIPE;
      continue;
    }
    return errno;
  }
}

int seqpacket_set_send_buffer(int fd, int bytes) {
  return ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes) == 0 ? 0 : errno;
}

int wake_event_create(int* fd_out) {
  const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return errno;
  *fd_out = fd;
  return 0;
}

void wake_event_signal(int fd) {
  const uint64_t one = 1;
  if (fd >= 0) (void)!::write(fd, &one, sizeof one);
}

void wake_event_clear(int fd) {
  uint64_t value;
  if (fd >= 0) (void)!::read(fd, &value, sizeof value);
}

int wait_readable(const int* fds, int n, int timeout_ms, uint32_t* ready) {
  pollfd p[8];
  if (n > 8) n = 8;
  for (int i = 0; i < n; ++i) p[i] = pollfd{fds[i], POLLIN, 0};
  *ready = 0;
  for (;;) {
    const int rc = ::poll(p, static_cast<nfds_t>(n), timeout_ms);
    if (rc >= 0) break;
    if (errno != EINTR) return errno;
  }
  for (int i = 0; i < n; ++i)
    if (fds[i] >= 0 && (p[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) *ready |= 1u << i;
  return 0;
}

void socket_file_remove(const std::string& path) { (void)::unlink(path.c_str()); }

}  // namespace tv::platform
