// Status switches, the program trace and the escaped error texts of web pages.
#include "console/status_area.h"

#include <cstdio>
#include <ctime>

#include "interp/command_line.h"
#include "interp/debug_statements.h"
#include "interp/error_signal.h"
#include "interp/run_loop.h"
#include "platform/file.h"
#include "platform/private_file.h"
#include "platform/std_stream.h"
#include "runtime/clock_dates.h"
#include "runtime/console_output.h"
#include "runtime/secret_texts.h"
#include "runtime/text_window_requests.h"

namespace tv::console {

namespace {

struct StatusSwitches {
  int32_t debug = 0;
  int32_t stats = 0;
  int32_t trace = 0;
};
StatusSwitches g_status;

// The trace "window": open or not, and where its lines go.
struct TraceSink {
  bool open = false;
  std::string path;  // "" standard error (or the window)
  bool use_window = false;  // the run has a window: the "Program Trace" text window
  void* window = nullptr;   // that window while it is open
};
TraceSink g_trace;

// Opens the "Program Trace" text window: 5000 lines, 132 by 30, closable by
// the user, centred.
bool trace_window_open() {
  return runtime::textwindow_open(&g_trace.window, "Program Trace", 5000, 132, 30, 0, -1, -1) == 1;
}

// A piece of a trace line in the window; a window the user closed is opened
// again once and the piece written again.
bool trace_window_write(std::string_view text, bool line_end) {
  if (g_trace.window == nullptr && !trace_window_open()) return false;
  if (runtime::textwindow_write(g_trace.window, text, line_end ? 1 : 0) == 1) return true;
  runtime::textwindow_close(g_trace.window);
  g_trace.window = nullptr;
  return trace_window_open() && runtime::textwindow_write(g_trace.window, text, line_end ? 1 : 0) == 1;
}

bool windowed_trace() { return g_trace.use_window && g_trace.path.empty(); }

bool trace_write(std::string_view text) {
  if (g_trace.path.empty()) return platform::std_write(platform::kStdErr, text.data(), text.size()) == 0;
  int fd = -1;
  if (platform::private_file_open_append(g_trace.path.c_str(), &fd) != 0) return false;
  uint64_t size = 0;
  const bool ok = platform::file_size(fd, &size) == 0 && platform::file_pwrite(fd, text.data(), text.size(), size) == 0;
  platform::file_close(fd);
  return ok;
}

// "Trace on..." / "Trace off.": a line of its own in the trace.
void trace_note(const char* text) {
  g_trace.open = true;
  if (windowed_trace()) {
    (void)trace_window_write(text, true);
    return;
  }
  (void)trace_write(std::string(text) + "\n");
}

std::string time_of_day() {
  const int64_t cs = runtime::elapsed_centiseconds();
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char out[32];
  std::snprintf(out, sizeof out, "%02d:%02d:%02d.%02d ", local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(cs % 100));
  return out;
}

bool run_trace_show(std::string_view place, std::string_view text, bool open) {
  const interp::RunLoopHooks& h = interp::run_loop_hooks();
  const int32_t depth = h.call_depth != nullptr ? h.call_depth() : 0;
  // A statement's text never shows a secret (runtime/secret_texts.h).
  return trace$show(place, runtime::secret$masked(text), open ? 1 : 0, depth) == 0;
}

// Error reports of script and handler modes go into the page escaped.
void report_into_page(std::string_view text) {
  const interp::RunModes& m = interp::run_modes();
  if (m.script || m.scripthandler) runtime::console_write(html$escape(text));
  else runtime::console_write(text);
}

}  // namespace

void status$set_trace(int32_t on) {
  const int32_t value = (on != 0 && g_status.debug != 0) ? 1 : 0;
  const int32_t old = g_status.trace;
  if (old == 0 && value == 0) return;
  g_status.trace = value;
  if (old == 0 && value == 1) trace_note("Trace on...");
  else if (old == 1 && value == 0) trace_note("Trace off.");
}

void status$set_stats(int32_t on) {
  const int32_t value = (on != 0 && g_status.debug != 0) ? 1 : 0;
  if (value != g_status.stats) g_status.stats = value;
}

void status$set_debug(int32_t on) {
  const int32_t value = on != 0 ? 1 : 0;
  if (value == g_status.debug) return;
  g_status.debug = value;
  status$set_trace(0);
  g_status.stats = 0;
}

int32_t status$debug() { return g_status.debug; }
int32_t status$stats() { return g_status.stats; }
int32_t status$trace() { return g_status.trace; }

int trace$show(std::string_view counted, std::string_view text, int32_t open, int32_t depth) {
  const interp::RunModes& m = interp::run_modes();
  if (m.debug || m.debugwait) return 0;
  if (!g_trace.open) {
    if (open == 0) return -1;
    g_trace.open = true;
  }
  if (counted.empty()) return 0;
  if (windowed_trace()) {
    // The time of day, then the places and texts as the end of the line; a
    // failure of the second write forgets the window (the next line with
    // the open flag opens a new one).
    if (!trace_window_write(time_of_day(), false)) {
      g_trace.open = false;
      return -1;
    }
    std::string rest(static_cast<size_t>(depth > 0 ? depth : 0), ':');
    rest += "  ";
    rest.append(counted);
    rest += "  ";
    rest.append(text);
    if (runtime::textwindow_write(g_trace.window, rest, 1) != 1) {
      g_trace.window = nullptr;
      g_trace.open = false;
      return -1;
    }
    runtime::text_window_output_pending.store(1, std::memory_order_relaxed);
    return 0;
  }
  std::string line = time_of_day();
  line.append(static_cast<size_t>(depth > 0 ? depth : 0), ':');
  line += "  ";
  line.append(counted);
  line += "  ";
  line.append(text);
  line += '\n';
  if (!trace_write(line)) {
    g_trace.open = false;
    return -1;
  }
  return 0;
}

void trace$set_log_file(const std::string& path) {
  g_trace.path = path;
  g_trace.open = false;
}

void trace$close() { g_trace.open = false; }

void trace$use_window(bool on) { g_trace.use_window = on; }

std::string html$escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

void install_status_area() {
  interp::run_loop_hooks().trace_show = run_trace_show;
  interp::DebugStatusHooks& d = interp::debug_status_hooks();
  d.show_debug = status$set_debug;
  d.set_trace = status$set_trace;
  d.show_stats = status$set_stats;
  // Headless there is no watch window: its lines go to standard error.
  d.watch_write = [](std::string_view line) {
    std::string text(line);
    text += '\n';
    (void)platform::std_write(platform::kStdErr, text.data(), text.size());
  };
  interp::set_report_console(report_into_page);
}

}  // namespace tv::console
