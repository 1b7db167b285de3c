// Test support for multi-process tests: the test forks a child that runs a role
// function and talks to the parent over two pipes, one byte per step. No sleeps:
// every hand-over is a byte on a pipe.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace tv::testing {

struct Child {
  pid_t pid = -1;
  int to_child = -1;    // parent writes here
  int from_child = -1;  // parent reads here
};

// Ends of the pipes as the child sees them.
struct ChildPipes {
  int in = -1;   // child reads here
  int out = -1;  // child writes here
};

inline void put_byte(int fd, char c) {
  for (;;) {
    ssize_t n = write(fd, &c, 1);
    if (n == 1 || (n < 0 && errno != EINTR)) return;  // EPIPE: the child has ended
  }
}

// Reads one byte; 0 at end of file (the other side ended).
inline char get_byte(int fd) {
  char c = 0;
  for (;;) {
    ssize_t n = read(fd, &c, 1);
    if (n == 1) return c;
    if (n == 0) return 0;
  }
}

// Forks a child that runs role(pipes) and exits with its result (0 = passed).
inline Child fork_child(const std::function<int(ChildPipes)>& role) {
  // A child that ended early must fail the test, not kill it with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  int down[2], up[2];
  if (pipe(down) != 0 || pipe(up) != 0) std::abort();
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    close(down[1]);
    close(up[0]);
    int rc = role(ChildPipes{down[0], up[1]});
    _exit(rc);
  }
  close(down[0]);
  close(up[1]);
  return Child{pid, down[1], up[0]};
}

// Waits for the child; its exit code, or 128 + signal number.
inline int wait_child(Child& c) {
  int st = 0;
  while (waitpid(c.pid, &st, 0) < 0) {
  }
  if (c.to_child >= 0) close(c.to_child);
  if (c.from_child >= 0) close(c.from_child);
  c.to_child = c.from_child = -1;
  if (WIFEXITED(st)) return WEXITSTATUS(st);
  if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
  return -1;
}

inline int kill9_and_wait(Child& c) {
  kill(c.pid, SIGKILL);
  return wait_child(c);
}

// A seed for randomised tests: TV_TEST_SEED when set, else the time; printed so
// that a failing run can be replayed.
inline unsigned test_seed() {
  const char* env = std::getenv("TV_TEST_SEED");
  unsigned seed = env ? unsigned(std::strtoul(env, nullptr, 10)) : unsigned(time(nullptr));
  std::printf("seed %u (replay with TV_TEST_SEED=%u)\n", seed, seed);
  return seed;
}

}  // namespace tv::testing
