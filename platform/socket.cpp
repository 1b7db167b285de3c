// Non-blocking TCP sockets, poll and the eventfd wake-up.
#include "platform/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/clock.h"

namespace tv::platform {

namespace {

// The address text of a socket address; an IPv4-mapped IPv6 address reads as
// its IPv4 form.
std::string address_text(const sockaddr_storage& ss) {
  char text[INET6_ADDRSTRLEN] = {};
  if (ss.ss_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&ss)->sin_addr, text, sizeof text);
  } else if (ss.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&ss);
    if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr))
      inet_ntop(AF_INET, reinterpret_cast<const uint8_t*>(&v6->sin6_addr) + 12, text, sizeof text);
    else
      inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
  }
  return text;
}

// A numeric address text (brackets around an IPv6 one allowed) as a socket
// address at port; false when it is not numeric.
bool numeric_address(const char* text, uint16_t port, sockaddr_storage* ss, socklen_t* len) {
  std::string t(text);
  if (t.size() >= 2 && t.front() == '[' && t.back() == ']') t = t.substr(1, t.size() - 2);
  std::memset(ss, 0, sizeof *ss);
  auto* v4 = reinterpret_cast<sockaddr_in*>(ss);
  if (inet_pton(AF_INET, t.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    *len = sizeof(sockaddr_in);
    return true;
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(ss);
  if (inet_pton(AF_INET6, t.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    *len = sizeof(sockaddr_in6);
    return true;
  }
  return false;
}

int new_socket(int family, int* fd_out, int type = SOCK_STREAM) {
  const int fd = ::socket(family, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno;
  *fd_out = fd;
  return 0;
}

// A socket of `type` for every address of the port: IPv6 that also takes
// IPv4, else plain IPv4 where the host has no IPv6.
int any_address_socket(int type, uint16_t port, sockaddr_storage* ss, socklen_t* len, int* fd_out) {
  *ss = sockaddr_storage{};
  if (new_socket(AF_INET6, fd_out, type) == 0) {
    const int off = 0;
    (void)::setsockopt(*fd_out, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(ss);
    v6->sin6_family = AF_INET6;
    v6->sin6_addr = in6addr_any;
    v6->sin6_port = htons(port);
    *len = sizeof(sockaddr_in6);
    return 0;
  }
  if (const int st = new_socket(AF_INET, fd_out, type); st != 0) return st;
  auto* v4 = reinterpret_cast<sockaddr_in*>(ss);
  v4->sin_family = AF_INET;
  v4->sin_addr.s_addr = htonl(INADDR_ANY);
  v4->sin_port = htons(port);
  *len = sizeof(sockaddr_in);
  return 0;
}

// Binds fd (and listens with `backlog` when `listens`), then hands
// it out with the port it got (the asked port when the system does not say).
// On failure fd is closed and the error returned.
int bind_socket(int fd, const sockaddr_storage& ss, socklen_t len, bool listens, int backlog, uint16_t port,
                int* fd_out, uint16_t* port_out) {
  const int one = 1;
  (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&ss), len) != 0 || (listens && ::listen(fd, backlog) != 0)) {
    const int e = errno;
    ::close(fd);
    return e;
  }
  sockaddr_storage bound{};
  socklen_t bl = sizeof bound;
  uint16_t p = port;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &bl) == 0)
    p = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                          : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  *fd_out = fd;
  if (port_out != nullptr) *port_out = p;
  return 0;
}

// Connects one prepared address, waiting at most until the deadline; from the
// local address `from` (any port) when it is given.
int connect_one(const sockaddr_storage& ss, socklen_t len, uint64_t deadline_ms, int* fd_out,
                const sockaddr_storage* from = nullptr, socklen_t from_len = 0) {
  int fd = -1;
  if (const int st = new_socket(ss.ss_family, &fd); st != 0) return st;
  const int one = 1;
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (from != nullptr && ::bind(fd, reinterpret_cast<const sockaddr*>(from), from_len) != 0) {
    const int e = errno;
    ::close(fd);
    return e;
  }
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&ss), len) != 0) {
    if (errno != EINPROGRESS) {
      const int e = errno;
      ::close(fd);
      return e;
    }
    for (;;) {
      const uint64_t now = tick_ms();
      if (now >= deadline_ms) {
        ::close(fd);
        return ETIMEDOUT;
      }
      pollfd p{fd, POLLOUT, 0};
      const int n = ::poll(&p, 1, static_cast<int>(deadline_ms - now));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        const int e = errno;
        ::close(fd);
        return e;
      }
      if (n == 0) continue;  // the loop's deadline check ends it
      int err = 0;
      socklen_t el = sizeof err;
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &el) != 0) err = errno;
      if (err != 0) {
        ::close(fd);
        return err;
      }
      break;
    }
  }
  *fd_out = fd;
  return 0;
}

}  // namespace

int tcp_listen(const char* address, uint16_t port, int backlog, int* fd_out, uint16_t* port_out) {
  sockaddr_storage ss{};
  socklen_t len = 0;
  int fd = -1;
  if (address == nullptr || address[0] == '\0') {
    if (const int st = any_address_socket(SOCK_STREAM, port, &ss, &len, &fd); st != 0) return st;
  } else {
    if (!numeric_address(address, port, &ss, &len)) return EINVAL;
    if (const int st = new_socket(ss.ss_family, &fd); st != 0) return st;
  }
  return bind_socket(fd, ss, len, true, backlog, port, fd_out, port_out);
}

int tcp_accept(int listen_fd, int* fd_out, std::string* peer_out) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  for (;;) {
    const int fd = ::accept4(listen_fd, reinterpret_cast<sockaddr*>(&ss), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return errno == EWOULDBLOCK ? EAGAIN : errno;
    }
    const int one = 1;
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    *fd_out = fd;
    if (peer_out != nullptr) *peer_out = address_text(ss);
    return 0;
  }
}

int tcp_connect(const char* address, uint16_t port, int timeout_ms, int* fd_out, std::string* peer_out) {
  if (address == nullptr || address[0] == '\0') return EINVAL;
  const uint64_t deadline = tick_ms() + static_cast<uint64_t>(timeout_ms > 0 ? timeout_ms : 0);
  std::vector<std::pair<sockaddr_storage, socklen_t>> candidates;
  sockaddr_storage ss{};
  socklen_t len = 0;
  if (numeric_address(address, port, &ss, &len)) {
    candidates.emplace_back(ss, len);
  } else {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(address, nullptr, &hints, &list) != 0 || list == nullptr) return EINVAL;
    for (addrinfo* a = list; a != nullptr; a = a->ai_next) {
      if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
      sockaddr_storage one{};
      std::memcpy(&one, a->ai_addr, a->ai_addrlen);
      if (one.ss_family == AF_INET) reinterpret_cast<sockaddr_in*>(&one)->sin_port = htons(port);
      else if (one.ss_family == AF_INET6) reinterpret_cast<sockaddr_in6*>(&one)->sin6_port = htons(port);
      else continue;
      candidates.emplace_back(one, static_cast<socklen_t>(a->ai_addrlen));
    }
    ::freeaddrinfo(list);
    if (candidates.empty()) return EINVAL;
  }
  int last = ECONNREFUSED;
  for (const auto& [addr, alen] : candidates) {
    last = connect_one(addr, alen, deadline, fd_out);
    if (last == 0) {
      if (peer_out != nullptr) *peer_out = address_text(addr);
      return 0;
    }
    if (last == ETIMEDOUT) break;
  }
  return last;
}

int tcp_connect_from(const char* local, const char* address, uint16_t port, int timeout_ms, int* fd_out,
                     std::string* peer_out) {
  sockaddr_storage from{}, to{};
  socklen_t from_len = 0, to_len = 0;
  if (local == nullptr || address == nullptr || !numeric_address(local, 0, &from, &from_len) ||
      !numeric_address(address, port, &to, &to_len) || from.ss_family != to.ss_family) {
    return EINVAL;
  }
  const uint64_t deadline = tick_ms() + static_cast<uint64_t>(timeout_ms > 0 ? timeout_ms : 0);
  const int st = connect_one(to, to_len, deadline, fd_out, &from, from_len);
  if (st == 0 && peer_out != nullptr) *peer_out = address_text(to);
  return st;
}

int udp_open(uint16_t port, int* fd_out, uint16_t* port_out) {
  sockaddr_storage ss{};
  socklen_t len = 0;
  int fd = -1;
  if (const int st = any_address_socket(SOCK_DGRAM, port, &ss, &len, &fd); st != 0) return st;
  return bind_socket(fd, ss, len, false, 0, port, fd_out, port_out);
}

int udp_send_to(int fd, const char* address, uint16_t port, const void* data, size_t length, size_t* sent) {
  *sent = 0;
  sockaddr_storage ss{};
  socklen_t len = 0;
  if (address == nullptr || !numeric_address(address, port, &ss, &len)) return EINVAL;
  sockaddr_storage own{};
  socklen_t ol = sizeof own;
  if (ss.ss_family == AF_INET && ::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &ol) == 0 &&
      own.ss_family == AF_INET6) {
    // An IPv4 destination of a dual-stack socket goes as its mapped IPv6 form.
    const sockaddr_in v4 = *reinterpret_cast<const sockaddr_in*>(&ss);
    std::memset(&ss, 0, sizeof ss);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&ss);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = v4.sin_port;
    auto* bytes = reinterpret_cast<uint8_t*>(&v6->sin6_addr);
    bytes[10] = 0xFF;
    bytes[11] = 0xFF;
    std::memcpy(bytes + 12, &v4.sin_addr, 4);
    len = sizeof(sockaddr_in6);
  }
  for (;;) {
    const ssize_t n = ::sendto(fd, data, length, MSG_NOSIGNAL | MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&ss), len);
    if (n >= 0) {
      *sent = static_cast<size_t>(n);
      return 0;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return errno;
  }
}

int udp_receive_from(int fd, void* buffer, size_t room, size_t* got, size_t* length, std::string* peer,
                     uint16_t* peer_port) {
  *got = 0;
  *length = 0;
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  for (;;) {
    const ssize_t n = ::recvfrom(fd, buffer, room, MSG_DONTWAIT | MSG_TRUNC, reinterpret_cast<sockaddr*>(&ss), &len);
    if (n >= 0) {
      *length = static_cast<size_t>(n);
      *got = *length < room ? *length : room;
      *peer = address_text(ss);
      *peer_port = ntohs(ss.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port
                                                  : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
      return 0;
    }
    if (errno == EINTR) continue;
    return (errno == EWOULDBLOCK) ? EAGAIN : errno;
  }
}

int socket_send(int fd, const void* data, size_t length, size_t* sent) {
  *sent = 0;
  for (;;) {
    const ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) {
      *sent = static_cast<size_t>(n);
      return 0;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return errno;
  }
}

int socket_send_two(int fd, const void* first, size_t first_length, const void* second, size_t second_length,
                    size_t* sent) {
  *sent = 0;
  iovec pieces[2] = {{const_cast<void*>(first), first_length}, {const_cast<void*>(second), second_length}};
  msghdr message{};
  message.msg_iov = pieces;
  message.msg_iovlen = 2;
  for (;;) {
    const ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) {
      *sent = static_cast<size_t>(n);
      return 0;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return errno;
  }
}

int socket_receive(int fd, void* buffer, size_t room, size_t* got) {
  *got = 0;
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, room, MSG_DONTWAIT);
    if (n >= 0) {
      *got = static_cast<size_t>(n);
      return 0;
    }
    if (errno == EINTR) continue;
    return (errno == EWOULDBLOCK) ? EAGAIN : errno;
  }
}

void socket_close(int fd) {
  if (fd >= 0) ::close(fd);
}

int poll_items(PollItem* items, size_t count, int timeout_ms) {
  std::vector<pollfd> fds(count);
  for (size_t i = 0; i < count; ++i) {
    fds[i].fd = items[i].fd;
    fds[i].events = static_cast<short>(((items[i].events & kPollIn) ? POLLIN : 0) |
                                       ((items[i].events & kPollOut) ? POLLOUT : 0));
    fds[i].revents = 0;
  }
  int n = 0;
  do {
    n = ::poll(fds.data(), count, timeout_ms);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return errno;
  for (size_t i = 0; i < count; ++i) {
    const short r = fds[i].revents;
    items[i].revents = static_cast<uint16_t>(((r & POLLIN) ? kPollIn : 0) | ((r & POLLOUT) ? kPollOut : 0) |
                                             ((r & (POLLERR | POLLNVAL)) ? kPollError : 0) |
                                             ((r & POLLHUP) ? kPollHangUp : 0));
  }
  return 0;
}

int wake_create(int* fd_out) {
  const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd < 0) return errno;
  *fd_out = fd;
  return 0;
}

void wake_signal(int fd) {
  const uint64_t one = 1;
  (void)!::write(fd, &one, sizeof one);
}

void wake_drain(int fd) {
  uint64_t v = 0;
  (void)!::read(fd, &v, sizeof v);
}

}  // namespace tv::platform
