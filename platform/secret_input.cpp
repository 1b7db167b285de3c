// A line from standard input with the terminal's echo off.
#include "platform/secret_input.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/interrupt.h"

namespace tv::platform {

int read_secret_line(std::string& out) {
  out.clear();
  struct termios saved {};
  const bool terminal = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    struct termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    (void)::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  int rc = 0;
  bool any = false;
  for (;;) {
    char c = 0;
    size_t got = 0;
    rc = interruptible_read(&c, 1, &got);
    if (rc != 0) break;
    if (got == 0) {
      rc = any ? 0 : ENODATA;
      break;
    }
    any = true;
    if (c == '\n') break;
    out.push_back(c);
  }
  if (!out.empty() && out.back() == '\r') out.pop_back();
  if (terminal) (void)::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  return rc;
}

}  // namespace tv::platform
