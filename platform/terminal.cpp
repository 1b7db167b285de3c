// Raw mode of the controlling terminal, its restore on every way out, timed
// reads and the width.
#include "platform/terminal.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace tv::platform {

namespace {

struct termios g_saved {};
volatile sig_atomic_t g_saved_valid = 0;  // g_saved holds the settings to restore
volatile sig_atomic_t g_raw = 0;          // raw mode is on
int g_depth = 0;                          // nesting of terminal_enter_raw
bool g_hooks_installed = false;

// Async-signal-safe: tcsetattr is on the POSIX list.
void restore_now() {
  if (g_raw && g_saved_valid) {
    (void)::tcsetattr(0, TCSAFLUSH, &g_saved);
    g_raw = 0;
  }
}

void restore_at_exit() { restore_now(); }

constexpr int kFatalSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGABRT};
struct sigaction g_previous[sizeof kFatalSignals / sizeof kFatalSignals[0]];

void on_fatal_signal(int sig) {
  restore_now();
  // Hand the signal on to what was there before (the default action ends the process).
  for (size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i) {
    if (kFatalSignals[i] == sig) (void)::sigaction(sig, &g_previous[i], nullptr);
  }
  (void)::raise(sig);
}

void install_restore_hooks() {
  if (g_hooks_installed) return;
  g_hooks_installed = true;
  (void)std::atexit(restore_at_exit);
  for (size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i) {
    // A signal the process ignores (SIGHUP under nohup) stays ignored.
    if (::sigaction(kFatalSignals[i], nullptr, &g_previous[i]) != 0 || g_previous[i].sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sa.sa_handler = on_fatal_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND;
    (void)::sigaction(kFatalSignals[i], &sa, nullptr);
  }
}

}  // namespace

bool terminal_is_interactive() { return ::isatty(0) == 1 && ::isatty(1) == 1; }

int terminal_enter_raw() {
  if (g_depth > 0) {
    ++g_depth;
    return 0;
  }
  struct termios now {};
  if (::tcgetattr(0, &now) != 0) return errno;
  g_saved = now;
  g_saved_valid = 1;
  install_restore_hooks();
  struct termios raw = now;
  raw.c_iflag &= static_cast<tcflag_t>(~(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON));
  raw.c_lflag &= static_cast<tcflag_t>(~(ECHO | ICANON | IEXTEN | ISIG));
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(0, TCSADRAIN, &raw) != 0) return errno;
  g_raw = 1;
  g_depth = 1;
  return 0;
}

void terminal_leave_raw() {
  if (g_depth == 0) return;
  if (--g_depth > 0) return;
  if (g_raw && g_saved_valid) {
    (void)::tcsetattr(0, TCSADRAIN, &g_saved);
    g_raw = 0;
  }
}

bool terminal_in_raw_mode() { return g_raw != 0; }

int terminal_read(void* bytes, size_t n, int timeout_ms, size_t* got, bool* ended) {
  *got = 0;
  *ended = false;
  pollfd fd{0, POLLIN, 0};
  const int r = ::poll(&fd, 1, timeout_ms);
  if (r < 0) return errno;
  if (r == 0) return 0;
  const ssize_t k = ::read(0, bytes, n);
  if (k < 0) return errno == EAGAIN ? 0 : errno;
  if (k == 0) *ended = true;
  *got = static_cast<size_t>(k);
  return 0;
}

int32_t terminal_width() {
  struct winsize ws {};
  if (::ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

}  // namespace tv::platform
