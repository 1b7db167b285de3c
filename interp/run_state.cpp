// The run state loop, its transition table and the end-of-build step.
#include "interp/run_state.h"

#include <cstdio>
#include <string>

#include "compiler/compile_driver.h"
#include "compiler/compile_error.h"
#include "compiler/pcode.h"
#include "compiler/source_input.h"
#include "compiler/symbol_table.h"
#include "interp/build_reports.h"
#include "interp/command_line.h"
#include "interp/debugger_hooks.h"
#include "interp/error_signal.h"
#include "interp/startup_steps.h"
#include "runtime/clean_build.h"
#include "runtime/clock_dates.h"
#include "runtime/console_output.h"
#include "runtime/fao.h"
#include "runtime/signal_error.h"
#include "runtime/sys_fail.h"

namespace tv::interp {

// clang-format off
const uint8_t kRunTransitions[kStateCount * kEventCount] = {
  //  0   1   2   3   4   5   6   7
     64, 64, 64, 64, 64, 64, 64,  8,  // 0 start-up
     64, 64, 64, 64, 64, 64, 64, 16,  // 8 after build
     24,  8, 16, 32,  8, 64, 16, 16,  // 16 compile an immediate line
     24, 24, 24, 32,  8, 64, 24, 16,  // 24 compile a program entry line
     64, 64, 64, 48, 64, 64, 64, 40,  // 32 go
     72, 64, 64, 32,  8,  0,  8, 40,  // 40 run
     72, 64, 64, 32,  8,  0,  8, 48,  // 48 step
     56, 56, 56, 56, 56, 56, 56, 56,  // 56 break
     64, 64, 64, 64, 64, 64, 64, 64,  // 64 invalid
     80, 72, 72, 72, 88, 64, 80, 72,  // 72 compile a source line
     80, 80, 80, 80, 88, 64, 80, 72,  // 80 compile a routine line
     64, 64, 64, 64,  8, 64,  8, 32,  // 88 end of build
};
// clang-format on

std::atomic<int32_t> run$state{0};
int32_t returned$event = 0;
int32_t last$event = 0;
int32_t exception$event = 0;
int32_t error$report_mode = 0;
std::atomic<int32_t> started$flag{0};
int32_t announced$flag = 0;
int32_t start$kind = 0;
int32_t start$mode = 0;
int32_t run$from_command_line = 0;
int32_t debug$mode = 0;
std::atomic<int32_t> run$stop{0};
std::atomic<int32_t> break$state{0};
std::atomic<int32_t> break$pending{0};
std::atomic<int32_t> run$exit_on_stop{0};

namespace {

RunHooks g_run_hooks;

std::string date17() {
  // "!17%D": the first 17 characters of the date and time text.
  char buf[64];
  const size_t n = runtime::fao_format_buffer("!17%D", buf, sizeof buf, nullptr, 0);
  return std::string(buf, n);
}

void info_line(const char* format, auto... args) {
  char buf[1024];
  std::snprintf(buf, sizeof buf, format, args...);
  runtime::result_line$write(buf);
}

void console_text(std::string_view text) { runtime::console_write(text); }

// tvrun$write_program at the end of a clean build. Until the run-file writer
// is installed, a build that must produce a run file fails openly (a project
// error, counted) instead of announcing output that was never written; a
// validation needs no file and passes. Returns true when the build stays clean.
bool write_run_file(const RunModes& m) {
  if (g_run_hooks.write_run_file) {
    const int64_t bytes = g_run_hooks.write_run_file();
    if (bytes < 0) {
      ++build_counters().reported_errors;
      return false;
    }
    if (!m.validate && !m.merge) info_line("$info |Compiled... Bytes output: %dKB \n", int((bytes + 512) / 1024));
    return true;
  }
  if (m.validate) return true;
  runtime::result_line$write("$project_error |Fatal build error:  Feature not yet supported -- run file output\n");
  ++build_counters().reported_errors;
  return false;
}

// The instructions of the program being built (the "Pcodes generated" figure).
int64_t program_instruction_count() {
  compiler::QueueLinks* head = &compiler::current_program().instructions;
  int64_t n = 0;
  for (void* e = compiler::queue_first(head); e; e = compiler::queue_next(head, e)) ++n;
  return n;
}

}  // namespace

RunHooks& run_hooks() { return g_run_hooks; }

int next_state(int state, int event) {
  if (state < 0 || state > kStateEndOfBuild || state % 8 != 0 || event < 0 || event >= kEventCount)
    return kStateInvalid;
  return kRunTransitions[state + event];
}

void run$request_pause() {
  int32_t expected = 0;
  run$stop.compare_exchange_strong(expected, 1, std::memory_order_acq_rel);  // invariant (2)
}

int run$end_of_build() {
  const RunModes& m = run_modes();
  const int64_t lines = compiler::source$lines_compiled();
  int64_t elapsed = runtime::elapsed_centiseconds() - build_counters().build_start_cs;
  if (elapsed < 1) elapsed = 1;
  const int64_t rate = (lines / elapsed) * 100;
  const int64_t k = (program_instruction_count() + 512) / 1024;
  const bool stats_lines = m.build || m.run || m.merge;
  int event;

  compiler::set$input$routine(immediate$get_line);
  if (start$kind != 0) {
    const bool ok = compiler::compile_driver_hooks().compile_finish ? compiler::compile_driver_hooks().compile_finish()
                                                                    : true;
    if (!ok) {
      event = 6;
    } else {
      insights$end_of_build(stats_lines);
      const int32_t errors = build$error_count();
      if (compiler::compile$error_count() > 0) event = 4;
      else event = g_run_hooks.run_prepare ? g_run_hooks.run_prepare(start$kind) : 7;
      if (stats_lines) {
        info_line("$info |Lines processed: %d (%d/sec).  Pcodes generated: %dK \n", int(lines), int(rate), int(k));
        if (errors == 0 && !runtime::result_line$failed() && (!(m.build || m.merge) || m.run || write_run_file(m))) {
          runtime::result_line_write(runtime::kCleanBuildRunLine);
        } else {
          const int32_t errors_now = build$error_count();
          info_line("$info |Errors (%d) in %s  %s\n", int(errors_now), program$file_text().c_str(), date17().c_str());
        }
      }
    }
  } else {
    const bool ok = compiler::compile_driver_hooks().compile_finish ? compiler::compile_driver_hooks().compile_finish()
                                                                    : true;
    if (ok) insights$end_of_build(stats_lines);
    const int32_t errors = build$error_count();
    if (!m.build && !m.run) {
      std::string text;
      if (errors > 0) text += "\r\n";
      char buf[256];
      std::snprintf(buf, sizeof buf, "Generated %lldK pcodes,%lld lines (%lld/sec)", static_cast<long long>(k),
                    static_cast<long long>(lines), static_cast<long long>(rate));
      text += buf;
      if (build_counters().include_files > 0) {
        std::snprintf(buf, sizeof buf, " -- Files included: %d", build_counters().include_files);
        text += buf;
      }
      if (errors > 0) {
        std::snprintf(buf, sizeof buf, " -- Errors: %d", errors);
        text += buf;
      }
      text += "\r\n";
      console_text(text);
    }
    if ((m.build || m.run) && !m.merge)
      info_line("$info |Generated %dK pcodes from %d lines (%d/sec).\n", int(k), int(lines), int(rate));
    if (stats_lines) {
      // A lost result line is never reported as a clean build.
      const bool clean =
          errors == 0 && !runtime::result_line$failed() && (!(m.build || m.merge) || m.run || write_run_file(m));
      if (!clean) {
        info_line("$info |Errors (%d) in %s  %s\r\n", int(build$error_count()), program$file_text().c_str(),
                  date17().c_str());
      } else if ((m.build || m.merge) && !m.run) {
        runtime::result_line_write(runtime::kCleanBuildLine);
      }
    }
    event = ok ? 4 : 6;
  }
  if (m.debugwait) {
    // Waiting for the debugger's initialisation: without a debugger link
    // there is no connection, and the step ends with the event that led here.
    start$mode = 6;
    if (debugger_hooks().await_initialize == nullptr) {
      console_text("ERROR: DBG: no connection to debugger.\r\n");
      return returned$event;
    }
    if (debugger_hooks().await_initialize() != 0) return returned$event;
  }
  start$kind = 0;
  return event;
}

void run_state_step() {
  const int32_t state = run$state.load(std::memory_order_acquire);
  const RunModes& m = run_modes();
  int event;
  switch (state) {
    case kStateStartup:
      event = run$startup();
      started$flag.store(1, std::memory_order_release);
      break;
    case kStateAfterBuild:
      event = run$after_build();
      break;
    case kStateImmediate:
      event = compiler::compile$immediate_line();
      break;
    case kStateProgramEntry:
      event = compiler::compile$program_entry_line();
      break;
    case kStateGo:
      event = debug$mode ? 3 : 7;
      break;
    case kStateRun:
      if (debug$mode) event = g_run_hooks.step_loop ? g_run_hooks.step_loop() : 4;
      else event = g_run_hooks.run_loop ? g_run_hooks.run_loop() : 4;
      break;
    case kStateStep:
      event = g_run_hooks.step_loop ? g_run_hooks.step_loop() : 4;
      break;
    case kStateBreak:
      event = run$break_handler();
      break;
    case kStateSourceLine:
      if ((m.build || m.run || m.merge) && !announced$flag) {
        char buf[9000];
        std::snprintf(buf, sizeof buf, "$info |Build of %s \n", program$file_text().c_str());
        runtime::result_line$write(buf);
      }
      if (start$kind == 0 && !m.build && !announced$flag) {
        console_text("Building " + program$name() + " ...\r\n");
      }
      announced$flag = 1;
      event = compiler::compile$source_line();
      break;
    case kStateRoutineLine:
      event = compiler::compile$routine_line();
      break;
    case kStateEndOfBuild:
      event = run$end_of_build();
      break;
    default: {
      char buf[64];
      std::snprintf(buf, sizeof buf, "invalid returned$event: %u", static_cast<unsigned>(last$event));
      runtime::fail_with_message(buf);
    }
  }
  returned$event = event;
}

void run_state_once() {
  try {
    run_state_step();
  } catch (const ExceptionNumberError&) {
    if (exception$filter(kExceptionByNumber) != 1) throw;  // not the runtime's: the search goes on
    error$report();
    returned$event = exception$event;
  } catch (const runtime::RunError&) {
    if (exception$filter(kExceptionError) != 1) throw;
    error$report();
    returned$event = exception$event;
  }
  // A break request may write 56 while the step returns; the exchange applies
  // the table to whatever run$state holds, so the request is never lost.
  int32_t state = run$state.load(std::memory_order_acquire);
  while (!run$state.compare_exchange_weak(state, next_state(state, returned$event), std::memory_order_acq_rel)) {
  }
  last$event = returned$event;
}

void run_state_loop() {
  started$flag.store(-1, std::memory_order_release);
  run$state.store(kStateStartup, std::memory_order_release);
  error$report_mode = 0;
  for (;;) run_state_once();
}

void run_state$reset() {
  run$state.store(0);
  returned$event = last$event = exception$event = error$report_mode = 0;
  started$flag.store(0);
  announced$flag = start$kind = start$mode = run$from_command_line = debug$mode = 0;
  run$stop.store(0);
  break$state.store(0);
  break$pending.store(0);
  run$exit_on_stop.store(0);
}

}  // namespace tv::interp
