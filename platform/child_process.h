// Child processes: starting a program from an argument vector (posix_spawn),
// waiting for it with a time-out (a pidfd where the kernel has one), killing
// it, and pipes for capturing its output. The PASS services of the runtime
// stand on these. Thread-safe; the only state is the list of started children
// that nobody waits for, reaped on later calls so they never stay zombies.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tv::platform {

struct ChildStart {
  std::vector<std::string> argv;  // argv[0] is searched in PATH when it has no "/"
  int stdout_fd = -1;             // the child's standard output (-1: inherited)
  int stderr_fd = -1;             // the child's standard error (-1: inherited)
  bool null_stdin = false;        // standard input from /dev/null
  bool own_session = false;       // a new session (a started, not waited, child)
  std::string folder;             // the child's working folder (empty: this process's)
  // The child's whole environment, "NAME=value" entries (false: this process's).
  bool own_environment = false;
  std::vector<std::string> environment;
};

// Starts the child. 0 with *pid set, or the errno of the failed start (ENOENT
// when the program does not exist or cannot be run, or the working folder
// does not exist). argv[0] without a "/" is searched in this process's PATH.
[[nodiscard]] int child_spawn(const ChildStart& start, int32_t* pid);

// Waits up to timeout_ms (negative: no limit) for the child to end. Returns 1
// with *exit_code set once it ended (its exit status, or 128 + the signal that
// ended it; the child is reaped), 0 when it still runs, -1 on a failed wait.
[[nodiscard]] int child_wait(int32_t pid, int32_t timeout_ms, int32_t* exit_code);

// Ends the child at once (SIGKILL) and reaps it; *exit_code as child_wait.
void child_kill(int32_t pid, int32_t* exit_code);

// Hands a started child to the reaper: nobody waits for it, and it is reaped
// once it has ended (at the next child_spawn or child_reap).
void child_release(int32_t pid);
void child_reap();

// A pipe whose two ends are closed on exec. 0 or errno.
[[nodiscard]] int pipe_create(int fds[2]);

// Waits up to timeout_ms for fd to become readable. 1 readable (or at its end),
// 0 not yet, -1 failure.
[[nodiscard]] int fd_wait_readable(int fd, int32_t timeout_ms);

// Reads at most n bytes: the count, 0 at the end, -1 on failure (EINTR retried).
[[nodiscard]] int64_t fd_read(int fd, void* buffer, size_t n);

void fd_close(int fd);

// Splits a command line into words: blanks separate words outside quotes; a
// single or double quote opens a stretch that the same quote closes, and the
// quotes themselves are dropped.
std::vector<std::string> command_words(const std::string& command);

}  // namespace tv::platform
