// Multi-process test harness: a shared segment each test maps, children forked
// with a body to run, and one-byte messages over pipes to order the steps (never
// sleeps). Children map the segment again, so they see it at another address.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>

#include "common/named_event.h"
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

// A forked child with a pipe each way. The body gets (read fd, write fd); the
// child ends with _exit(0) after it, or with 1 on a failed expectation.
class Child {
 public:
  explicit Child(const std::function<void(int in, int out)>& body) {
    int down[2], up[2];
    if (pipe(down) != 0 || pipe(up) != 0) std::abort();
    pid_ = fork();
    if (pid_ < 0) std::abort();
    if (pid_ == 0) {
      close(down[1]);
      close(up[0]);
      body(down[0], up[1]);
      _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    close(down[0]);
    close(up[1]);
    to_ = down[1];
    from_ = up[0];
  }
  ~Child() {
    if (pid_ > 0) kill_and_reap();
    close(to_);
    close(from_);
  }
  pid_t pid() const { return pid_; }
  void send(char c) { ASSERT_EQ(write(to_, &c, 1), 1); }
  char receive() {
    char c = 0;
    return read(from_, &c, 1) == 1 ? c : '\0';
  }
  // kill -9, then reap, so the pid is gone (not a zombie) for liveness checks.
  void kill_and_reap() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int st = 0;
    waitpid(pid_, &st, 0);
    pid_ = -1;
  }
  // Waits for a normal end; returns the exit status (-1 for a signal).
  int wait_exit() {
    int st = 0;
    waitpid(pid_, &st, 0);
    pid_ = -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
};

inline void child_send(int fd, char c) {
  if (write(fd, &c, 1) != 1) _exit(3);
}
inline char child_receive(int fd) {
  char c = 0;
  return read(fd, &c, 1) == 1 ? c : '\0';
}

// Points this test process (and the children it forks) at an event registry of
// its own, removed when the process ends, so concurrent runs share no events.
inline void use_private_event_registry() {
  static const bool done = [] {
    static std::string name = "test.events." + std::to_string(getpid());
    tv::common::named_event_use_registry(name.c_str());
    std::atexit([] {
      if (getpid() == std::stoi(name.substr(name.rfind('.') + 1))) {
        (void)tv::platform::shm_unlink(name.c_str());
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
  return seed;
}

}  // namespace tv::testing
