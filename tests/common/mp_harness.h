// Multi-process test harness: a shared segment each test maps, children forked
// with a body to run, and one-byte messages over pipes to order the steps (never
// sleeps). Children map the segment again, so they see it at another address.
// Random seeds are printed (and flushed) by test_seed; TV_TEST_SEED replays one.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <type_traits>

#include "common/named_event.h"
#include "common/rcsync.h"
#include "platform/shm.h"

namespace tv::testing {

// A fresh shared segment under a name unique to this process, unlinked at once:
// children inherit it through fork and may map it again.
class SharedArea {
 public:
  explicit SharedArea(size_t size) {
    static std::atomic<int> serial{0};
    name_ = "test.area." + std::to_string(getpid()) + "." + std::to_string(serial++);
    bool created = false;
    int e = tv::platform::shm_open_map(name_.c_str(), tv::platform::ShmOpen::kCreateExclusive, size,
                                       &seg_, &created);
    if (e != 0) {
      std::fprintf(stderr, "shm_open_map: %d\n", e);
      std::abort();
    }
    (void)tv::platform::shm_unlink(name_.c_str());
  }
  ~SharedArea() { tv::platform::shm_close(&seg_); }
  void* base() const { return seg_.addr; }
  // A second mapping of the same bytes at a different address. Caller keeps it.
  tv::platform::ShmSegment map_again() const {
    tv::platform::ShmSegment s;
    if (tv::platform::shm_map_again(seg_, &s) != 0) std::abort();
    return s;
  }
  // The same object as `p` in another mapping.
  template <class T>
  T* in(const tv::platform::ShmSegment& other, T* p) const {
    return reinterpret_cast<T*>(static_cast<char*>(other.addr) +
                                (reinterpret_cast<char*>(p) - static_cast<char*>(seg_.addr)));
  }

 private:
  std::string name_;
  tv::platform::ShmSegment seg_;
};

// A forked child with a pipe each way. The body gets (read fd, write fd) and
// returns void or an int exit code. The child ends with _exit: the body's code
// when it returned one other than 0, else 1 on a failed expectation, else 0.
// Output buffers are flushed before the fork, so nothing is printed twice, and
// SIGPIPE is ignored, so a child that ended early fails the test instead of
// killing it. The pid stays readable after the child has been reaped.
class Child {
 public:
  template <class Body>
  explicit Child(Body&& body) {
    signal(SIGPIPE, SIG_IGN);
    int down[2], up[2];
    if (pipe(down) != 0 || pipe(up) != 0) std::abort();
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ < 0) std::abort();
    if (pid_ == 0) {
      close(down[1]);
      close(up[0]);
      int rc = 0;
      if constexpr (std::is_void_v<std::invoke_result_t<Body&, int, int>>) {
        body(down[0], up[1]);
      } else {
        rc = int(body(down[0], up[1]));
      }
      if (rc == 0 && ::testing::Test::HasFailure()) rc = 1;
      _exit(rc);
    }
    close(down[0]);
    close(up[1]);
    to_ = down[1];
    from_ = up[0];
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (!reaped_) kill_and_reap();
    close(to_);
    close(from_);
  }
  pid_t pid() const { return pid_; }
  void send(char c) { ASSERT_TRUE(write_byte(to_, c)); }
  // One byte from the child; '\0' when it has ended.
  char receive() { return read_byte(from_); }
  // The parent's end of the pipe the child writes to (for replies longer than a byte).
  int from_fd() const { return from_; }
  // kill -9, then reap, so the pid is gone (not a zombie) for liveness checks.
  void kill_and_reap() {
    if (reaped_) return;
    kill(pid_, SIGKILL);
    (void)reap();
  }
  // Waits for the child to end: its exit status, or 128 + the signal number.
  int wait_exit() { return reap(); }
  // The same, waiting at most ms: -2 when the child still runs (it is left so).
  int wait_exit_for(uint64_t ms) {
    if (reaped_) return -1;
    for (uint64_t waited = 0;; waited += 5) {
      int st = 0;
      const pid_t r = waitpid(pid_, &st, WNOHANG);
      if (r == pid_) {
        reaped_ = true;
        if (WIFEXITED(st)) return WEXITSTATUS(st);
        if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
        return -1;
      }
      if (r < 0 && errno != EINTR) return -1;
      if (waited >= ms) return -2;
      usleep(5000);
    }
  }

  static bool write_byte(int fd, char c) {
    for (;;) {
      ssize_t n = write(fd, &c, 1);
      if (n == 1) return true;
      if (n < 0 && errno != EINTR) return false;  // EPIPE: the other side ended
    }
  }
  static char read_byte(int fd) {
    char c = 0;
    for (;;) {
      ssize_t n = read(fd, &c, 1);
      if (n == 1) return c;
      if (n == 0 || errno != EINTR) return '\0';
    }
  }

 private:
  int reap() {
    if (reaped_) return -1;
    int st = 0;
    while (waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    if (WIFEXITED(st)) return WEXITSTATUS(st);
    if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
    return -1;
  }

  pid_t pid_ = -1;
  bool reaped_ = false;
  int to_ = -1;
  int from_ = -1;
};

// The child's side of the pipes.
inline void child_send(int fd, char c) {
  if (!Child::write_byte(fd, c)) _exit(3);
}
inline char child_receive(int fd) { return Child::read_byte(fd); }

// Points this test process (and the children it forks) at an event registry of
// its own, removed when the process ends, so concurrent runs share no events.
// The record-file service's memory goes with it: whether a process builds that
// memory afresh is decided by an event of the registry, so with the machine's
// memory every test process would think itself its builder and clear it under
// another test process (or a service) that is using it.
inline void use_private_event_registry() {
  static const bool done = [] {
    static std::string name = "test.events." + std::to_string(getpid());
    static std::string memory = name + ".kdxx";
    tv::common::named_event_use_registry(name.c_str());
    tv::common::kdxx_gblmem_use_base_name(memory.c_str());
    std::atexit([] {
      if (getpid() == std::stoi(name.substr(name.rfind('.') + 1))) {
        (void)tv::platform::shm_unlink(name.c_str());
        (void)tv::platform::shm_unlink((memory + "_section").c_str());
      }
    });
    return true;
  }();
  (void)done;
}

// A random seed, printed; TV_TEST_SEED replays one.
inline uint32_t test_seed() {
  const char* env = std::getenv("TV_TEST_SEED");
  uint32_t seed = env ? uint32_t(std::strtoul(env, nullptr, 10)) : std::random_device{}();
  std::printf("seed %u (replay with TV_TEST_SEED=%u)\n", seed, seed);
  std::fflush(stdout);
  return seed;
}

}  // namespace tv::testing
