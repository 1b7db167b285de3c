// Child processes over posix_spawn, pidfd_open and waitpid.
#include "platform/child_process.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace tv::platform {

namespace {

std::mutex g_released_mutex;
std::vector<int32_t> g_released;

int exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// 1 reaped (code set), 0 still running, -1 failure.
int try_reap(int32_t pid, int32_t* exit_code) {
  int status = 0;
  for (;;) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      if (exit_code) *exit_code = exit_code_of(status);
      return 1;
    }
    if (r == 0) return 0;
    if (errno == EINTR) continue;
    return -1;
  }
}

int pidfd_of(int32_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}

int64_t now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

}  // namespace

int child_spawn(const ChildStart& start, int32_t* pid) {
  if (start.argv.empty() || start.argv[0].empty()) return ENOENT;
  child_reap();
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (int rc = posix_spawn_file_actions_init(&actions)) return rc;
  if (int rc = posix_spawnattr_init(&attr)) {
    posix_spawn_file_actions_destroy(&actions);
    return rc;
  }
  int rc = 0;
  if (start.null_stdin) rc = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (rc == 0 && start.stdout_fd >= 0) rc = posix_spawn_file_actions_adddup2(&actions, start.stdout_fd, 1);
  if (rc == 0 && start.stderr_fd >= 0) rc = posix_spawn_file_actions_adddup2(&actions, start.stderr_fd, 2);
  if (rc == 0 && !start.folder.empty()) rc = posix_spawn_file_actions_addchdir_np(&actions, start.folder.c_str());
  // The child starts with the default signal dispositions and an empty mask
  // (the interpreter keeps SIGINT to itself and blocks it in this thread).
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (start.own_session) flags |= POSIX_SPAWN_SETSID;
  if (rc == 0) rc = posix_spawnattr_setsigmask(&attr, &none);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&attr, &all);
  if (rc == 0) rc = posix_spawnattr_setflags(&attr, flags);
  std::vector<char*> argv;
  argv.reserve(start.argv.size() + 1);
  for (const std::string& a : start.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  if (start.own_environment) {
    envp.reserve(start.environment.size() + 1);
    for (const std::string& e : start.environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
  }
  pid_t child = -1;
  if (rc == 0)
    rc = posix_spawnp(&child, argv[0], &actions, &attr, argv.data(), start.own_environment ? envp.data() : environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return rc;
  *pid = child;
  return 0;
}

int child_wait(int32_t pid, int32_t timeout_ms, int32_t* exit_code) {
  int r = try_reap(pid, exit_code);
  if (r != 0 || timeout_ms == 0) return r;
  const int fd = pidfd_of(pid);
  if (fd >= 0) {
    const int64_t deadline = timeout_ms < 0 ? -1 : now_ms() + timeout_ms;
    for (;;) {
      int wait_ms = -1;
      if (deadline >= 0) {
        int64_t left = deadline - now_ms();
        if (left < 0) left = 0;
        wait_ms = static_cast<int>(left);
      }
      pollfd p{fd, POLLIN, 0};
      int n = poll(&p, 1, wait_ms);
      if (n < 0 && errno == EINTR) continue;
      close(fd);
      if (n < 0) return -1;
      return try_reap(pid, exit_code);
    }
  }
  // Without pidfds: look every 10 ms.
  const int64_t start = now_ms();
  for (;;) {
    r = try_reap(pid, exit_code);
    if (r != 0) return r;
    if (timeout_ms >= 0 && now_ms() - start >= timeout_ms) return 0;
    timespec ts{0, 10'000'000};
    nanosleep(&ts, nullptr);
  }
}

void child_kill(int32_t pid, int32_t* exit_code) {
  kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (exit_code) *exit_code = exit_code_of(status);
}

void child_release(int32_t pid) {
  std::lock_guard<std::mutex> hold(g_released_mutex);
  g_released.push_back(pid);
}

void child_reap() {
  std::lock_guard<std::mutex> hold(g_released_mutex);
  for (size_t i = 0; i < g_released.size();) {
    if (try_reap(g_released[i], nullptr) != 0) {
      g_released[i] = g_released.back();
      g_released.pop_back();
    } else {
      ++i;
    }
  }
}

int pipe_create(int fds[2]) { return pipe2(fds, O_CLOEXEC) == 0 ? 0 : errno; }

int fd_wait_readable(int fd, int32_t timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  for (;;) {
    int n = poll(&p, 1, timeout_ms);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    return n > 0 ? 1 : 0;
  }
}

int64_t fd_read(int fd, void* buffer, size_t n) {
  for (;;) {
    ssize_t r = read(fd, buffer, n);
    if (r < 0 && errno == EINTR) continue;
    return r;
  }
}

void fd_close(int fd) {
  if (fd >= 0) close(fd);
}

std::vector<std::string> command_words(const std::string& command) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  char quote = 0;
  for (char c : command) {
    if (quote) {
      if (c == quote) quote = 0;
      else word += c;
      continue;
    }
    if (c == ' ' || c == '\t') {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
      continue;
    }
    in_word = true;
    if (c == '"' || c == '\'') quote = c;
    else word += c;
  }
  if (in_word) words.push_back(word);
  return words;
}

}  // namespace tv::platform
