// SIGPIPE blocked for one thread: a write() to a socket whose peer has gone
// fails with EPIPE and the process goes on; the restore takes the raised
// signal off the thread and unblocks it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <atomic>
#include <thread>

#include "platform/thread.h"

namespace tv::platform {
namespace {

bool pipe_blocked() {
  sigset_t now;
  pthread_sigmask(SIG_BLOCK, nullptr, &now);
  return sigismember(&now, SIGPIPE) == 1;
}

TEST(Thread, BrokenPipeBlockedAndRestored) {
  // On a thread of its own, so the test runner's mask is not touched.
  std::thread([] {
    ASSERT_FALSE(pipe_blocked());
    const bool was = thread_block_broken_pipe();
    EXPECT_FALSE(was);
    EXPECT_TRUE(pipe_blocked());
    EXPECT_TRUE(thread_block_broken_pipe()) << "a second block sees the first";
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    ::close(fds[1]);
    errno = 0;
    EXPECT_EQ(::write(fds[0], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    ::close(fds[0]);
    thread_restore_broken_pipe(was);
    EXPECT_FALSE(pipe_blocked());
    sigset_t pending;
    sigpending(&pending);
    EXPECT_FALSE(sigismember(&pending, SIGPIPE)) << "the raised signal was taken off";
  }).join();
}

// The scheduler's count of runnable threads includes the caller, and a
// thread that spins meanwhile is counted too (read again on each call).
TEST(Thread, RunnableThreadsCountTheCallerAndASpinner) {
  EXPECT_GE(runnable_threads(), 1u);
  std::atomic<bool> stop{false};
  std::thread spinner([&] {
    while (!stop.load(std::memory_order_relaxed)) {
    }
  });
  uint32_t most = 0;
  for (int i = 0; i < 200 && most < 2; ++i) most = std::max(most, runnable_threads());
  stop = true;
  spinner.join();
  EXPECT_GE(most, 2u);
}

}  // namespace
}  // namespace tv::platform
