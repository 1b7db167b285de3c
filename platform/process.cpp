// Identity and liveness from getpid/gettid, kill(pid, 0) and /proc/<pid>/stat.
#include "platform/process.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tv::platform {

uint32_t current_pid() { return uint32_t(getpid()); }

uint32_t current_tid() {
  // Not cached across fork: the child's first thread has a new id. A thread_local
  // cache is copied into the child, so compare with the pid as a cheap guard.
  thread_local uint32_t tid = 0;
  thread_local uint32_t pid = 0;
  uint32_t now_pid = uint32_t(getpid());
  if (tid == 0 || pid != now_pid) {
    tid = uint32_t(syscall(SYS_gettid));
    pid = now_pid;
  }
  return tid;
}

uint64_t current_process_start_time() {
  static thread_local uint32_t pid = 0;
  static thread_local uint64_t start = 0;
  uint32_t now_pid = uint32_t(getpid());
  if (pid != now_pid) {
    start = process_start_time(now_pid);
    pid = now_pid;
  }
  return start;
}

namespace {

// The state letter (field 3) and start time (field 22) of /proc/<pid>/stat;
// false when the file cannot be read.
bool read_stat(uint32_t pid, char* state, uint64_t* start_time) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%u/stat", pid);
  FILE* f = std::fopen(path, "re");
  if (!f) return false;
  char buf[1024];
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = '\0';
  // The command name (field 2) is in parentheses and may hold blanks; fields
  // are counted after its last ')'.
  char* p = std::strrchr(buf, ')');
  if (!p) return false;
  p++;
  while (*p == ' ') p++;
  *state = *p;
  for (int field = 3; field < 22 && *p; field++) {
    while (*p && *p != ' ') p++;
    while (*p == ' ') p++;
  }
  *start_time = std::strtoull(p, nullptr, 10);
  return true;
}

}  // namespace

uint64_t process_start_time(uint32_t pid) {
  char state = 0;
  uint64_t start = 0;
  return read_stat(pid, &state, &start) ? start : 0;
}

bool process_exists(uint32_t pid) {
  return pid != 0 && (kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

bool process_alive(uint32_t pid, uint64_t start_time) {
  if (pid == 0) return true;
  if (kill(pid_t(pid), 0) != 0 && errno != EPERM) return false;
  char state = 0;
  uint64_t now = 0;
  // /proc unreadable (hidepid) but the pid answers: trust kill().
  if (!read_stat(pid, &state, &now)) return true;
  // A zombie has ended: it runs no code and holds nothing, it only waits to be reaped.
  if (state == 'Z' || state == 'X') return false;
  return start_time == 0 || now == start_time;
}

bool thread_alive(uint32_t tid) {
  if (tid == 0) return false;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%u", tid);
  struct stat st;
  if (stat(path, &st) == 0) return true;
  // Another process's thread: /proc/<tid> resolves thread ids too.
  std::snprintf(path, sizeof path, "/proc/%u", tid);
  return stat(path, &st) == 0;
}

bool thread_alive_in(uint32_t pid, uint32_t tid) {
  if (tid == 0) return false;
  char path[64];
  struct stat st;
  if (pid == current_pid()) {
    std::snprintf(path, sizeof path, "/proc/self/task/%u", tid);
    return stat(path, &st) == 0;
  }
  std::snprintf(path, sizeof path, "/proc/%u/task/%u", pid, tid);
  if (stat(path, &st) == 0) return true;
  std::snprintf(path, sizeof path, "/proc/%u", pid);
  return stat(path, &st) != 0;  // the process is hidden from us: cannot judge
}

}  // namespace tv::platform

namespace tv::platform {


int process_read_memory(uint32_t pid, uint64_t address, void* buf, size_t n) {
  struct iovec local = {buf, n};
  struct iovec remote = {reinterpret_cast<void*>(address), n};
  const ssize_t got = process_vm_readv(static_cast<pid_t>(pid), &local, 1, &remote, 1, 0);
  if (got < 0) return errno;
  return static_cast<size_t>(got) == n ? 0 : EIO;
}

}  // namespace tv::platform
