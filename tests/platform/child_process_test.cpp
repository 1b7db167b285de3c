// Child processes: exit codes, time-outs ended by SIGKILL, captured output
// through a pipe, start failures, and the command's word splitting.
#include "platform/child_process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/process.h"

namespace tv::platform {
namespace {

TEST(ChildProcess, WordsFollowTheQuoteRules) {
  struct Case {
    const char* line;
    std::vector<std::string> words;
  } cases[] = {
      {"ls -l", {"ls", "-l"}},
      {"  echo   'a  b'  \"c 'd\" ", {"echo", "a  b", "c 'd"}},
      {"say it\"s\"", {"say", "its"}},
      {"", {}},
      {"x ''", {"x", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(command_words(c.line), c.words);
  }
}

TEST(ChildProcess, WaitGivesTheExitCode) {
  ChildStart s;
  s.argv = {"/bin/sh", "-c", "exit 3"};
  int32_t pid = 0;
  ASSERT_EQ(child_spawn(s, &pid), 0);
  int32_t code = -5;
  EXPECT_EQ(child_wait(pid, -1, &code), 1);
  EXPECT_EQ(code, 3);
}

TEST(ChildProcess, AProgramThatDoesNotExistFailsToStart) {
  ChildStart s;
  s.argv = {"no_such_program_for_the_child_test"};
  int32_t pid = 0;
  EXPECT_EQ(child_spawn(s, &pid), ENOENT);
}

TEST(ChildProcess, TimeOutThenKill) {
  ChildStart s;
  s.argv = {"sleep", "10"};
  int32_t pid = 0;
  ASSERT_EQ(child_spawn(s, &pid), 0);
  const uint64_t start = tick_ms();
  int32_t code = 0;
  EXPECT_EQ(child_wait(pid, 200, &code), 0);
  child_kill(pid, &code);
  EXPECT_EQ(code, 128 + 9);
  EXPECT_LT(tick_ms() - start, 5000u);
}

TEST(ChildProcess, OutputThroughAPipe) {
  int fds[2];
  ASSERT_EQ(pipe_create(fds), 0);
  ChildStart s;
  s.argv = {"/bin/sh", "-c", "printf out; printf err >&2"};
  s.stdout_fd = fds[1];
  s.stderr_fd = fds[1];
  s.null_stdin = true;
  int32_t pid = 0;
  ASSERT_EQ(child_spawn(s, &pid), 0);
  fd_close(fds[1]);
  std::string got;
  char buf[64];
  for (;;) {
    ASSERT_GE(fd_wait_readable(fds[0], 5000), 0);
    int64_t n = fd_read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  fd_close(fds[0]);
  int32_t code = -1;
  EXPECT_EQ(child_wait(pid, -1, &code), 1);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(got, "outerr");
}

// The child's standard output, read to its end, and its exit code.
std::string run_for_output(ChildStart s, int32_t* code) {
  int fds[2];
  if (pipe_create(fds) != 0) return "pipe failed";
  s.stdout_fd = fds[1];
  s.null_stdin = true;
  int32_t pid = 0;
  const int rc = child_spawn(s, &pid);
  fd_close(fds[1]);
  std::string got;
  char buf[256];
  while (rc == 0 && fd_wait_readable(fds[0], 5000) > 0) {
    const int64_t n = fd_read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  fd_close(fds[0]);
  *code = -1;
  if (rc != 0 || child_wait(pid, -1, code) != 1) return "not run";
  return got;
}

TEST(ChildProcess, WorkingFolderAndEnvironmentAreTheChildsOnly) {
  char tmpl[] = "/tmp/tv_child_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string folder = std::string(tmpl) + "/a b \"quoted\"";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  char before[4096];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  ChildStart s;
  // "sh" has no "/": still found through PATH with a working folder set.
  s.argv = {"sh", "-c", "pwd; printf '%s|%s|%s' \"$TV_ONE\" \"${HOME-unset}\" \"$PATH\""};
  s.folder = folder;
  s.own_environment = true;
  s.environment = {"TV_ONE=a value with = and blanks", "PATH=/definitely/not/here"};
  int32_t code = -1;
  const std::string got = run_for_output(s, &code);
  EXPECT_EQ(code, 0);
  // pwd, the variable, HOME absent: only the entries given.
  EXPECT_EQ(got, folder + "\na value with = and blanks|unset|/definitely/not/here");
  char after[4096];
  ASSERT_NE(getcwd(after, sizeof after), nullptr);
  EXPECT_STREQ(before, after) << "the parent's folder never changes";
  EXPECT_EQ(std::getenv("TV_ONE"), nullptr);

  // Without either, the child inherits both.
  ChildStart plain;
  plain.argv = {"/bin/sh", "-c", "pwd; printf '%s' \"${HOME-unset}\""};
  const std::string inherited = run_for_output(plain, &code);
  const char* home = std::getenv("HOME");
  EXPECT_EQ(inherited, std::string(before) + "\n" + (home ? home : "unset"));

  // A working folder that does not exist fails the start.
  ChildStart missing;
  missing.argv = {"/bin/true"};
  missing.folder = std::string(tmpl) + "/gone";
  int32_t pid = 0;
  EXPECT_EQ(child_spawn(missing, &pid), ENOENT);
  rmdir(folder.c_str());
  rmdir(tmpl);
}

TEST(ChildProcess, ReleasedChildrenAreReaped) {
  ChildStart s;
  s.argv = {"true"};
  int32_t pid = 0;
  ASSERT_EQ(child_spawn(s, &pid), 0);
  child_release(pid);
  for (int i = 0; i < 200; ++i) {
    child_reap();
    if (!process_exists(static_cast<uint32_t>(pid))) break;
    struct timespec ts{0, 10'000'000};
    nanosleep(&ts, nullptr);
  }
  EXPECT_FALSE(process_exists(static_cast<uint32_t>(pid)));
}

}  // namespace
}  // namespace tv::platform
