// Start-up, after-build and break steps, break requests, the program file's
// opening and exit$program.
#include "interp/startup_steps.h"

#include <cerrno>
#include <cstdio>
#include <vector>

#include "compiler/compile_error.h"
#include "compiler/compiler_host.h"
#include "compiler/pcode.h"
#include "compiler/source_input.h"
#include "compiler/symbol_table.h"
#include "interp/command_line.h"
#include "interp/debugger_hooks.h"
#include "interp/error_signal.h"
#include "interp/run_file_loader.h"
#include "interp/run_loop.h"
#include "interp/run_state.h"
#include "interp/status_table.h"
#include "platform/file.h"
#include "platform/interrupt.h"
#include "platform/std_stream.h"
#include "platform/terminal.h"
#include "runtime/clock_dates.h"
#include "runtime/console_output.h"
#include "runtime/program_exit.h"
#include "runtime/startup_check.h"
#include "runtime/status_codes.h"

namespace tv::interp {

namespace {

std::string g_program_file;
std::string g_program_name = "MyProgram.tvsrc";
BuildCounters g_counters;
void (*g_push_return)() = nullptr;
int (*g_terminal_line_reader)(std::string&) = nullptr;
int (*g_window_line_reader)(std::string&) = nullptr;
int32_t g_ran_once = 0;

// The program file's lines, read whole when it is opened.
struct SourceFile {
  std::vector<std::string> lines;
  size_t next = 0;
};
SourceFile g_source;

int source_file$get_line(std::string& line) {
  if (g_source.next >= g_source.lines.size()) return 0;
  line = g_source.lines[g_source.next++];
  return 1;
}

bool read_whole_file(const std::string& path, std::string& out) {
  int fd = -1;
  if (platform::file_open(path.c_str(), platform::kFileRead, &fd) != 0) return false;
  uint64_t size = 0;
  bool ok = platform::file_size(fd, &size) == 0;
  if (ok) {
    out.resize(size);
    size_t done = 0;
    ok = size == 0 || (platform::file_pread(fd, out.data(), size, 0, &done) == 0 && done == size);
  }
  platform::file_close(fd);
  return ok;
}

void console_text(std::string_view text) { runtime::console_write(text); }

}  // namespace

std::string& program$file_text() { return g_program_file; }
std::string& program$name() { return g_program_name; }
void set$program$name(std::string_view name) { g_program_name.assign(name); }
BuildCounters& build_counters() { return g_counters; }
void set_push_return_hook(void (*hook)()) { g_push_return = hook; }

int32_t build$error_count() { return g_counters.reported_errors; }

void set_terminal_line_reader(int (*reader)(std::string& line)) { g_terminal_line_reader = reader; }
void set_window_line_reader(int (*reader)(std::string& line)) { g_window_line_reader = reader; }

int immediate$get_line(std::string& line) {
  // Output files are made complete before the wait, so that what a program
  // wrote can be looked at while the prompt waits.
  if (run_loop_hooks().flush_text_files != nullptr) run_loop_hooks().flush_text_files();
  // At a terminal the prompt is always the line editor's, also when a program
  // named on the command line (which sets "batch") kept the console with
  // "run" or was broken off: a person is typing there.
  // The terminal's reader serves the debugger's requests while it waits.
  // With a window the prompt is the window's, whatever the terminal.
  if (g_window_line_reader != nullptr) return g_window_line_reader(line);
  if (g_terminal_line_reader != nullptr && platform::terminal_is_interactive()) {
    return g_terminal_line_reader(line);
  }
  if (debugger_hooks().line_reader != nullptr) {
    if (const int rc = debugger_hooks().line_reader(line); rc >= 0) return rc;
  }
  // The headless console: the prompt on standard output, a line from standard input.
  if (!run_modes().batch) console_text(">>> ");
  line.clear();
  char c;
  size_t got = 0;
  bool any = false;
  for (;;) {
    const int rc = platform::interruptible_read(&c, 1, &got);
    if (rc == EINTR) {
      // The break key: the read ends with nothing to compile; the break step
      // runs when this step returns.
      line.clear();
      return 1;
    }
    if (rc != 0 || got != 1) break;
    any = true;
    if (c == '\n') return 1;
    if (c != '\r') line.push_back(c);
  }
  if (any) return 1;
  // The headless console has no one to type: the end of standard input ends
  // the process as EXIT would.
  exit$program();
  return 0;
}

namespace {
bool is_run_file(std::string_view name) {
  if (name.size() < 6) return false;
  std::string ext(name.substr(name.size() - 6));
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return ext == ".tvrun";
}
}  // namespace

namespace {
// The source open's default type: a name whose file part has no type gets
// ".tvsrc", so "prog" opens "prog.tvsrc".
std::string with_default_type(std::string_view name) {
  const size_t slash = name.find_last_of("/\\:");
  const std::string_view file = slash == std::string_view::npos ? name : name.substr(slash + 1);
  std::string out(name);
  if (!file.empty() && file.find('.') == std::string_view::npos) out += ".tvsrc";
  return out;
}
}  // namespace

bool program$file_readable(std::string_view name) {
  const std::string full = with_default_type(name);
  return platform::file_readable(full.c_str());
}

namespace {
// Reads a source file whole into the source reader's lines; false when it
// cannot be read.
bool load_source(const std::string& path) {
  std::string text;
  if (!read_whole_file(path, text)) return false;
  g_source.lines.clear();
  g_source.next = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    size_t len = end - start;
    if (len > 0 && text[start + len - 1] == '\r') --len;
    g_source.lines.emplace_back(text, start, len);
    start = end + 1;
  }
  return true;
}
}  // namespace

namespace {
// The merged file's lines, then the console again.
int merge_file$get_line(std::string& line) {
  if (source_file$get_line(line)) return 1;
  compiler::set$input$routine(immediate$get_line);
  return immediate$get_line(line);
}
}  // namespace

bool source$open_merge(std::string_view name) {
  if (name.empty() || !load_source(with_default_type(name))) return false;
  compiler::set$input$routine(merge_file$get_line);
  return true;
}

namespace {
bool g_from_run_file = false;
}  // namespace

bool program$from_run_file() { return g_from_run_file; }

int start$program_file(std::string_view given) {
  const std::string full = with_default_type(given);
  const std::string_view name = full;
  set$program$name(name);
  g_from_run_file = is_run_file(name);
  if (g_from_run_file) {
    if (tvrun$open_program(name) != 0) {
      if (!platform::file_readable(full.c_str())) {
        const std::string msg = std::string(status_text(tv::status::FILENOTFOUND)) + " -- " + std::string(name);
        if (run_modes().build) runtime::result_line_write("$project_error |Fatal build error:  " + msg + "\n");
        if (!run_modes().build || !run_modes().tvdev) std::fprintf(stderr, "%s\n", msg.c_str());
        ++g_counters.reported_errors;
        return 6;
      }
      tvrun$format_invalid();
    }
    compiler::set$input$routine(tvrun$get_line);
    return 0;
  }
  if (!load_source(std::string(name))) {
    // The program cannot be run or built: say so and count it, so that the
    // process ends with a failure status and a build reports a failed build.
    const std::string msg = std::string(status_text(tv::status::FILENOTFOUND)) + " -- " + std::string(name);
    if (run_modes().build) {
      runtime::result_line_write("$project_error |Fatal build error:  " + msg + "\n");
    }
    if (!run_modes().build || !run_modes().tvdev) std::fprintf(stderr, "%s\n", msg.c_str());
    ++g_counters.reported_errors;
    return 6;
  }
  compiler::set$input$routine(source_file$get_line);
  return 0;
}

int run$startup() {
  // A program named in a temporary folder is refused before anything else
  // (the refusal is a failed start: status 1).
  if (runtime::refuse_temp_folder_run(g_program_file) == 0) {
    runtime::result_line$close();
    runtime::program$exit(1);
  }
  debug$mode = 0;
  const RunModes& m = run_modes();
  // start$mode: build, or what the command line gave.
  if ((m.build || m.merge) && !m.run) start$mode = 6;
  else if (start$mode == 7) start$mode = 2;
  if (start$mode != 6 && is_run_file(g_program_file)) start$mode = 2;
  init_status_table();
  map$init_os_errors();
  install_signal_hook();
  runtime::set_clock_origin(runtime::elapsed_milliseconds());
  compiler::program$ctx_table_new();
  compiler::compile$discard_line();
  compiler::set_console_input_routine(immediate$get_line);
  compiler::set$input$routine(immediate$get_line);
  start$kind = 0;
  if (m.debug) {
    // The debugger link (its pipe and thread) comes with the debugger; the
    // notice tells a watching user that tv4gl was asked for it.
    console_text("Starting debugger connector...\r\n");
    if (debugger_hooks().start_link != nullptr) debugger_hooks().start_link();
    start$mode = m.debugwait ? 6 : 2;
  }

  switch (start$mode) {
    case 6:
      run$state.store(kStateRun, std::memory_order_release);
      start$kind = 0;
      return start$program_file(g_program_file);
    case 2: case 3: case 4: case 5: case 7: case 8: case 9:
      if (!m.run) run$from_command_line = 1;
      run$state.store(kStateRun, std::memory_order_release);
      start$kind = 13;
      return start$program_file(g_program_file);
    default:
      return 7;
  }
}

void exit$program() {
  runtime::result_line$close();
  runtime::program$exit(build$error_count() > 0 || runtime::result_line$failed() ? 1 : 0);
}

int run$after_build() {
  if (debugger_hooks().after_run != nullptr) debugger_hooks().after_run();
  RunModes& m = run_modes();
  const int32_t errors = build$error_count();
  if (!g_ran_once && m.run && errors > 0) {
    exit$program();
  } else if (m.script || m.scripthandler || m.validate || ((m.build || m.merge) && !m.run)) {
    exit$program();
  } else {
    m.build = m.merge = 0;
    if (m.run) {
      g_ran_once = 1;
    } else if (m.tvdev || !run$from_command_line) {
      // back to the console
    } else {
      if (dump$on_error() || errors > 0) dump$after_error();
      if (!stay$at_console()) exit$program();
    }
  }
  return 7;
}

int run$break_handler() {
  // The window was closed (request$break) while no run loop was there to end
  // the process (at the prompt): it ends here, as EXIT would.
  if (run$exit_on_stop.load(std::memory_order_acquire) != 0) exit$program();
  break$pending.store(0, std::memory_order_release);
  compiler::include$close_all();
  compiler::set$input$routine(immediate$get_line);
  start$kind = 0;
  const int32_t was = break$state.load(std::memory_order_acquire);
  if (was == kStateRun || was == kStateStep) {
    console_text("BREAK at " + g_program_name + "\r\n");
    if (debugger_hooks().pause_stop != nullptr) debugger_hooks().pause_stop();
  }
  if (was >= kStateSourceLine && was <= kStateEndOfBuild) {
    std::fprintf(stderr, "Build aborted\n");  // the message line, as an error: counted
    ++g_counters.reported_errors;
    set$program$name("MyProgram.tvsrc");
  }
  run$state.store(kStateStartup, std::memory_order_release);
  return 7;
}

int break$callback() {
  if (g_push_return) g_push_return();
  break$pending.store(1, std::memory_order_release);
  run$stop.store(2, std::memory_order_release);
  const int32_t state = run$state.load(std::memory_order_acquire);
  break$state.store(state, std::memory_order_release);
  run$state.store(kStateBreak, std::memory_order_release);
  return state;
}

bool break$interrupt() {
  if (break$pending.load(std::memory_order_acquire)) return false;  // the second key press ends the process
  // break$callback's words only: the console hook may take locks, and the
  // interrupted read ends by itself (EINTR).
  break$pending.store(1, std::memory_order_release);
  run$stop.store(2, std::memory_order_release);
  const int32_t state = run$state.load(std::memory_order_acquire);
  break$state.store(state, std::memory_order_release);
  run$state.store(kStateBreak, std::memory_order_release);
  return true;
}

void request$break() {
  break$callback();
  run$exit_on_stop.store(1, std::memory_order_release);
  break$callback();  // break$state becomes 56: the break step prints nothing
}

}  // namespace tv::interp
