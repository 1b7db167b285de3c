// Serial lines over termios: open a terminal device raw with a line speed,
// character size, parity, stop bits and flow control; read and write without
// waiting; restore the line's earlier settings and lower DTR at close.
// Callers: runtime/serial_port. Thread-safe; no state (the saved settings are
// the caller's).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tv::platform {

struct SerialLineSettings {
  int32_t speed;          // bits per second; one of the rates termios knows
  int32_t data_bits;      // 5..8
  int32_t parity;         // 0 none, 1 odd, 2 even, 3 mark, 4 space
  int32_t stop_bits;      // 0 one, 1 one and a half (two on Linux), 2 two
  bool rts_cts;           // hardware flow control (CRTSCTS)
  bool xon_xoff_out;      // IXON: the line's XOFF stops our output
  bool xon_xoff_in;       // IXOFF: we send XOFF when our input fills
  char xon_char;          // VSTART
  char xoff_char;         // VSTOP
};

// The line's settings as found, put back at close.
struct SerialLineSaved {
  alignas(8) unsigned char bytes[64];  // a struct termios
  bool valid;
};

// Opens path (a terminal device: /dev/ttyS0, /dev/ttyUSB0, a pty's other end)
// for reading and writing, non-blocking, not as the controlling terminal, and
// applies the settings; DTR is raised where the line has one. 0 with *fd_out
// and the earlier settings in *saved; ENOTTY when path is no terminal, EINVAL
// for a speed or size termios lacks, or the errno of the failed step.
[[nodiscard]] int serial_line_open(const char* path, const SerialLineSettings& settings, int* fd_out,
                                   SerialLineSaved* saved);

// Reads what has arrived: 0 with *got (0: nothing now), or errno (EAGAIN is not
// an error here).
[[nodiscard]] int serial_line_read(int fd, void* buffer, size_t room, size_t* got);

// Writes what the line takes now: 0 with *sent (may be 0), or errno.
[[nodiscard]] int serial_line_write(int fd, const void* data, size_t length, size_t* sent);

// Lowers DTR, puts the earlier settings back, drops what is still queued either
// way, and closes the descriptor.
void serial_line_close(int fd, const SerialLineSaved& saved);

}  // namespace tv::platform
