// Liveness must tell a dead or reused pid from a live owner.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/platform.h"

namespace tv::platform {
namespace {

TEST(Process, OwnProcessAndThreadAreAlive) {
  EXPECT_TRUE(process_alive(current_pid(), current_process_start_time()));
  EXPECT_TRUE(thread_alive(current_tid()));
  EXPECT_TRUE(process_alive(0));
  EXPECT_NE(current_process_start_time(), 0u);
}

// A thread id is judged inside its own process: the same number living in
// another process (ids are reused machine-wide) does not count.
TEST(Process, ThreadIsJudgedInsideItsOwnProcess) {
  EXPECT_TRUE(thread_alive_in(current_pid(), current_tid()));
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t child = fork();
  if (child == 0) {
    char c;
    close(fds[1]);
    (void)!read(fds[0], &c, 1);
    _exit(0);
  }
  ASSERT_GT(child, 0);
  close(fds[0]);
  EXPECT_TRUE(thread_alive_in(uint32_t(child), uint32_t(child)));
  EXPECT_FALSE(thread_alive_in(uint32_t(child), current_tid()));  // our thread, not the child's
  EXPECT_FALSE(thread_alive_in(current_pid(), uint32_t(child)));  // the child's, not ours
  close(fds[1]);
  int st = 0;
  ASSERT_EQ(waitpid(child, &st, 0), child);
}

TEST(Process, ReapedChildIsDeadAndWrongStartTimeMeansReused) {
  pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  int st = 0;
  ASSERT_EQ(waitpid(child, &st, 0), child);
  EXPECT_FALSE(process_alive(uint32_t(child)));
  // The own pid with another start time stands for an old owner whose pid was reused.
  EXPECT_FALSE(process_alive(current_pid(), current_process_start_time() + 1));
}

TEST(Process, ZombieChildCountsAsEnded) {
  pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  // Wait until the child has exited without reaping it: waitid with WNOWAIT.
  siginfo_t info{};
  ASSERT_EQ(waitid(P_PID, id_t(child), &info, WEXITED | WNOWAIT), 0);
  EXPECT_FALSE(process_alive(uint32_t(child)));
  int st = 0;
  ASSERT_EQ(waitpid(child, &st, 0), child);
}

TEST(Clock, TicksNeverGoBack) {
  uint64_t a = tick_ns();
  sleep_ms(1);
  EXPECT_GE(tick_ns(), a + 1'000'000u);
}

}  // namespace
}  // namespace tv::platform
