// termios behind the serial lines.
#include "platform/serial_line.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tv::platform {
namespace {

static_assert(sizeof(termios) <= sizeof(SerialLineSaved::bytes));

speed_t speed_constant(int32_t speed) {
  switch (speed) {
    case 110: return B110;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    default: return 0;
  }
}

tcflag_t size_flag(int32_t bits) {
  switch (bits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    case 8: return CS8;
    default: return 0;
  }
}

}  // namespace

int serial_line_open(const char* path, const SerialLineSettings& s, int* fd_out, SerialLineSaved* saved) {
  saved->valid = false;
  const speed_t speed = speed_constant(s.speed);
  const tcflag_t size = size_flag(s.data_bits);
  if (speed == 0 || size == 0 || s.parity < 0 || s.parity > 4) return EINVAL;
  const int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  if (!::isatty(fd)) {
    ::close(fd);
    return ENOTTY;
  }
  termios t{};
  if (::tcgetattr(fd, &t) != 0) {
    const int e = errno;
    ::close(fd);
    return e;
  }
  std::memcpy(saved->bytes, &t, sizeof t);
  saved->valid = true;
  ::cfmakeraw(&t);
  t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  t.c_cflag |= size | CREAD | CLOCAL;
  if (s.parity != 0) t.c_cflag |= PARENB;
  if (s.parity == 1 || s.parity == 3) t.c_cflag |= PARODD;
  if (s.parity == 3 || s.parity == 4) t.c_cflag |= CMSPAR;  // mark and space: the parity bit fixed
  if (s.stop_bits != 0) t.c_cflag |= CSTOPB;
  if (s.rts_cts) t.c_cflag |= CRTSCTS;
  t.c_iflag &= ~(IXON | IXOFF | IXANY);
  if (s.xon_xoff_out) t.c_iflag |= IXON;
  if (s.xon_xoff_in) t.c_iflag |= IXOFF;
  t.c_cc[VSTART] = static_cast<cc_t>(s.xon_char);
  t.c_cc[VSTOP] = static_cast<cc_t>(s.xoff_char);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  ::cfsetispeed(&t, speed);
  ::cfsetospeed(&t, speed);
  if (::tcsetattr(fd, TCSANOW, &t) != 0) {
    const int e = errno;
    ::close(fd);
    return e;
  }
  // A line without modem controls (a pty) has no DTR: that is no failure.
  int dtr = TIOCM_DTR;
  (void)::ioctl(fd, TIOCMBIS, &dtr);
  *fd_out = fd;
  return 0;
}

int serial_line_read(int fd, void* buffer, size_t room, size_t* got) {
  *got = 0;
  const ssize_t n = ::read(fd, buffer, room);
  if (n >= 0) {
    *got = static_cast<size_t>(n);
    return 0;
  }
  return errno == EAGAIN || errno == EINTR ? 0 : errno;
}

int serial_line_write(int fd, const void* data, size_t length, size_t* sent) {
  *sent = 0;
  const ssize_t n = ::write(fd, data, length);
  if (n >= 0) {
    *sent = static_cast<size_t>(n);
    return 0;
  }
  return errno == EAGAIN || errno == EINTR ? 0 : errno;
}

void serial_line_close(int fd, const SerialLineSaved& saved) {
  if (fd < 0) return;
  int dtr = TIOCM_DTR;
  (void)::ioctl(fd, TIOCMBIC, &dtr);
  if (saved.valid) {
    termios t{};
    std::memcpy(&t, saved.bytes, sizeof t);
    (void)::tcsetattr(fd, TCSANOW, &t);
  }
  (void)::tcflush(fd, TCIOFLUSH);
  ::close(fd);
}

}  // namespace tv::platform
