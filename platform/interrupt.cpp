// SIGINT as the break key, with a self-pipe that wakes the console read.
#include "platform/interrupt.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace tv::platform {

namespace {

bool (*volatile g_handler)() = nullptr;
int g_wake[2] = {-1, -1};  // [0] read end, [1] write end; both non-blocking

void on_interrupt(int sig) {
  const int saved = errno;
  bool (*h)() = g_handler;
  if (h && h()) {
    if (g_wake[1] >= 0) {
      const char one = 1;
      (void)!::write(g_wake[1], &one, 1);  // a full pipe already holds a wake-up
    }
    errno = saved;
    return;
  }
  // A break is already pending (or no handler): the default action ends the process.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  ::raise(sig);
}

// Empties the wake pipe; true when it held anything.
bool drain_wake() {
  if (g_wake[0] < 0) return false;
  bool any = false;
  char buf[64];
  while (::read(g_wake[0], buf, sizeof buf) > 0) any = true;
  return any;
}

}  // namespace

int install_interrupt_handler(bool (*handler)()) {
  if (g_wake[0] < 0 && ::pipe2(g_wake, O_NONBLOCK | O_CLOEXEC) != 0) return errno;
  g_handler = handler;
  struct sigaction sa {};
  sa.sa_handler = on_interrupt;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;  // the self-pipe, not EINTR, ends the console read
  return ::sigaction(SIGINT, &sa, nullptr) == 0 ? 0 : errno;
}

void block_interrupt_in_calling_thread() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int interruptible_read(void* bytes, size_t n, size_t* got) {
  *got = 0;
  for (;;) {
    if (drain_wake()) return EINTR;
    pollfd fds[2] = {{0, POLLIN, 0}, {g_wake[0], POLLIN, 0}};
    const int r = ::poll(fds, g_wake[0] >= 0 ? 2 : 1, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (g_wake[0] >= 0 && (fds[1].revents & POLLIN)) continue;  // drained above: EINTR
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
      const ssize_t k = ::read(0, bytes, n);
      if (k < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return errno;
      }
      *got = static_cast<size_t>(k);
      return 0;
    }
  }
}

}  // namespace tv::platform
