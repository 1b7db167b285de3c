// PASS and child processes over platform/child_process.
#include "runtime/pass_process.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/child_process.h"
#include "platform/clock.h"
#include "platform/std_stream.h"
#include "runtime/filespec.h"
#include "runtime/message_output.h"
#include "runtime/program_exit.h"
#include "runtime/signal_error.h"
#include "runtime/status_codes.h"
#include "runtime/string_ops.h"
#include "runtime/system_results.h"

namespace tv::runtime {

namespace {

constexpr size_t kCaptureChunk = 32768;   // bytes per read of captured output
constexpr int32_t kWaitStepMs = 1000;     // a waited child is looked at once a second
constexpr size_t kDetachedLimit = 511;    // process$start_detached's command limit
const char* const kInterpreter = "/bin/sh";

int32_t g_pass_status = 0;
int64_t g_pass_time = 0;

bool starts_with_nocase(std::string_view text, std::string_view head) {
  if (text.size() < head.size()) return false;
  for (size_t i = 0; i < head.size(); ++i) {
    char a = text[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a + 32);
    if (a != head[i]) return false;
  }
  return true;
}

std::string this_executable() {
  const PassSettings& s = pass_settings();
  if (!s.executable.empty()) return s.executable;
  std::string exe = platform::executable_path();
  return exe.empty() ? std::string("tv4gl") : exe;
}

// The argument vector of a direct start: a program file of this system
// starts this tv4gl on it.
std::vector<std::string> direct_argv(std::vector<std::string> words) {
  if (!words.empty() && (text_ends_with_nocase(words[0], ".tvsrc") || text_ends_with_nocase(words[0], ".tvrun"))) {
    std::vector<std::string> argv{this_executable()};
    for (const std::string& sw : pass_settings().program_switches) argv.push_back(sw);
    for (std::string& w : words) argv.push_back(std::move(w));
    return argv;
  }
  return words;
}

// The interpreter is needed for redirections and pipes, and for a "~" that
// only the shell expands.
bool needs_interpreter(const std::string& command) {
  if (command.find_first_of("<>|") != std::string::npos) return true;
  std::vector<std::string> words = platform::command_words(command);
  if (words.empty()) return true;
  for (const std::string& w : words)
    if (!w.empty() && w[0] == '~') return true;
  return false;
}

int spawn_direct(const std::string& command, bool detached, int32_t* pid) {
  platform::ChildStart start;
  start.argv = direct_argv(platform::command_words(command));
  start.own_session = detached;
  return platform::child_spawn(start, pid);
}

int spawn_interpreter(const std::string& command, bool detached, int32_t* pid) {
  platform::ChildStart start;
  start.argv = {kInterpreter, "-c", command};
  start.own_session = detached;
  return platform::child_spawn(start, pid);
}

// Waits for a started child, once a second, until it ends, the time-out
// passes or a break is pending; the last two end it with SIGKILL and leave -1.
void wait_child(int32_t pid, int32_t timeout_seconds) {
  const int64_t limit_ms = timeout_seconds > 0 ? int64_t(timeout_seconds) * 1000 : -1;
  const uint64_t start = platform::tick_ms();
  int32_t code = 0;
  for (;;) {
    int32_t step = kWaitStepMs;
    if (limit_ms >= 0) {
      int64_t left = limit_ms - int64_t(platform::tick_ms() - start);
      if (left <= 0) break;
      if (left < step) step = static_cast<int32_t>(left);
    }
    int r = platform::child_wait(pid, step, &code);
    if (r == 1) {
      integer_word() = static_cast<int64_t>(static_cast<uint32_t>(code));
      return;
    }
    if (r < 0 || break_pending()) break;
  }
  platform::child_kill(pid, &code);
  integer_word() = -1;
}

// Starts a program with arguments, not waited, for the desktop forms.
void start_desktop(const std::vector<std::string>& argv) {
  if (pass_settings().headless) {
    g_pass_status = -1;
    return;
  }
  platform::ChildStart start;
  start.argv = argv;
  start.null_stdin = true;
  start.own_session = true;
  int32_t pid = 0;
  if (int rc = platform::child_spawn(start, &pid)) {
    g_pass_status = rc;
    return;
  }
  platform::child_release(pid);
}

}  // namespace

int32_t& pass_status() { return g_pass_status; }
int64_t& pass_time_total() { return g_pass_time; }

PassSettings& pass_settings() {
  static PassSettings settings;
  return settings;
}

void pass$command(std::string_view command, int mode, bool show, int32_t timeout) {
  if (command.empty()) return;
  std::string text(command);
  g_pass_status = 0;
  // Leading control characters and blanks are skipped; the "$" signs that
  // follow become blanks and are counted.
  size_t p = 0;
  while (p < text.size() && static_cast<unsigned char>(text[p]) <= 32) ++p;
  int dollars = 0;
  size_t q = p;
  while (q < text.size() && text[q] == '$') {
    text[q++] = ' ';
    ++dollars;
  }
  // With or without dollars the command starts at p (the dollars' blanks
  // stay part of it).
  text = text.substr(p);
  // A first word with "@" or ":" is a file specification.
  if (!text.empty() && text[0] != ' ') {
    size_t blank = text.find(' ');
    std::string first = text.substr(0, blank);
    if (first.find_first_of("@:") != std::string::npos) {
      std::string resolved;
      if (filespec$resolve(first, "", &resolved, nullptr) != 0) return;
      text = resolved + (blank == std::string::npos ? std::string() : text.substr(blank));
    }
  }
  if (mode == 0) {
    if (dollars > 0) {
      open_command_prompt();
      return;
    }
    size_t blank = text.find(' ');
    pass$shell_run(text, blank == std::string::npos ? -1 : static_cast<int>(blank), show);
    return;
  }
  size_t first = text.find_first_not_of(' ');
  if (dollars == 3 && first != std::string::npos) {
    pass$run_captured(text.substr(first));
    return;
  }
  pass_create_sub(text, false, show, timeout);
}

void pass_create_sub(const std::string& command, bool nowait, bool show, int32_t timeout,
                     bool force_interpreter) {
  (void)show;  // no windows: every child shares the console
  size_t first = command.find_first_not_of(" \t");
  if (first == std::string::npos) {
    open_command_prompt();
    return;
  }
  std::string line = command.substr(first);
  int32_t pid = 0;
  int rc = -1;
  if (!force_interpreter && !needs_interpreter(line)) rc = spawn_direct(line, nowait, &pid);
  if (rc != 0) {
    // The interpreter form: shell built-ins, redirections, pipes, and
    // programs the direct start could not find.
    g_pass_status = 0;
    rc = spawn_interpreter(line, nowait, &pid);
    if (rc != 0) {
      g_pass_status = rc;
      printf_console("CreateProcess returned %d\n", rc);
      return;
    }
  }
  if (nowait) {
    platform::child_release(pid);
    return;
  }
  wait_child(pid, timeout);
}

void pass$shell_run(const std::string& text, int first_word_length, bool show) {
  (void)first_word_length;  // the words are split by the command's own quote rules
  pass_create_sub(text, true, show, 0);
}

void pass$run_captured(const std::string& command_line) {
  int fds[2] = {-1, -1};
  if (int rc = platform::pipe_create(fds)) {
    printf_console("CreatePipe returned %d", rc);
    return;
  }
  platform::ChildStart start;
  start.argv = {kInterpreter, "-c", command_line};
  start.stdout_fd = fds[1];
  start.stderr_fd = fds[1];
  start.null_stdin = true;
  int32_t pid = 0;
  int rc = platform::child_spawn(start, &pid);
  platform::fd_close(fds[1]);
  if (rc != 0) {
    platform::fd_close(fds[0]);
    printf_console("CreateProcess returned %d\n", rc);
    return;
  }
  std::string chunk(kCaptureChunk, '\0');
  int32_t code = 0;
  bool ended = false;
  // Output is read as it comes, however long the child stays silent; the
  // capture ends when the pipe reaches its end (every writer gone) or, after
  // the child itself ended, when nothing more is waiting (a descendant may
  // keep the pipe open).
  for (;;) {
    int ready = platform::fd_wait_readable(fds[0], 100);
    if (ready < 0) break;
    if (ready > 0) {
      int64_t n = platform::fd_read(fds[0], chunk.data(), kCaptureChunk);
      if (n <= 0) break;
      std::string piece(chunk.data(), static_cast<size_t>(n));
      printf_console_lines(piece.c_str());
      continue;
    }
    if (ended) break;
    if (platform::child_wait(pid, 0, &code) == 1) {
      ended = true;
      continue;  // one more look drains what it left
    }
    if (break_pending()) {
      platform::child_kill(pid, &code);
      ended = true;
      integer_word() = -1;
      platform::fd_close(fds[0]);
      return;
    }
  }
  platform::fd_close(fds[0]);
  if (!ended && platform::child_wait(pid, -1, &code) != 1) code = -1;
  integer_word() = static_cast<int64_t>(static_cast<uint32_t>(code));
}

void shell_open_document(std::string_view name) {
  std::string target(name);
  if (name.size() > 7 && (starts_with_nocase(name, "http://") || starts_with_nocase(name, "https://"))) {
    // an address goes to the opener as it stands
  } else {
    if (name.size() > 7 && starts_with_nocase(name, "file://")) target = std::string(name.substr(7));
    std::string resolved;
    if (filespec$merge(target, "", &resolved, nullptr) != 0) return;
    target = resolved;
  }
  start_desktop({pass_settings().opener, target});
}

void shell_print_document(std::string_view name) {
  std::string resolved;
  if (filespec$merge(name, "", &resolved, nullptr) != 0) return;
  start_desktop({pass_settings().printer, resolved});
}

int open_help_in_browser() {
  if (pass_settings().headless) {
    g_pass_status = -1;
    return 0;
  }
  g_pass_status = 0;
  start_desktop({pass_settings().opener, pass_settings().help_page});
  if (g_pass_status != 0) signal_error(tv::status::REGREADERROR);
  return 0;
}

int open_command_prompt() {
  if (pass_settings().headless) {
    g_pass_status = -1;
    return 0;
  }
  const char* terminal = std::getenv("TERMINAL");
  start_desktop({terminal && *terminal ? terminal : "x-terminal-emulator"});
  if (g_pass_status != 0) g_pass_status = -1;
  return 0;
}

int process$start_detached(const std::string& command) {
  if (command.size() > kDetachedLimit) return 0;
  int32_t pid = 0;
  int rc = needs_interpreter(command) ? spawn_interpreter(command, true, &pid) : spawn_direct(command, true, &pid);
  if (rc != 0) return 0;
  platform::child_release(pid);
  return 1;
}

void exit_and_run(std::string_view program) {
  runtime$shutdown();
  platform::ChildStart start;
  start.argv.push_back(this_executable());
  for (const std::string& sw : pass_settings().program_switches) start.argv.push_back(sw);
  start.argv.emplace_back(program);
  int32_t pid = 0;
  const bool started = platform::child_spawn(start, &pid) == 0;
  std::fflush(nullptr);
  std::_Exit(started ? 1 : 0);
}

void kill_pass_process() {}

}  // namespace tv::runtime
