// signal_error's hook, the exception filter and the error report.
#include "interp/error_signal.h"

#include <cstdio>
#include <string>
#include <utility>

#include "compiler/compile_options.h"
#include "compiler/compiler.h"
#include "compiler/pcode.h"
#include "interp/command_line.h"
#include "interp/debugger_hooks.h"
#include "interp/dispatch.h"
#include "interp/exception_handlers.h"
#include "interp/execute_cache.h"
#include "interp/run_loop.h"
#include "interp/run_state.h"
#include "interp/startup_steps.h"
#include "interp/status_table.h"
#include "platform/std_stream.h"
#include "runtime/console_output.h"
#include "runtime/fao.h"
#include "runtime/program_exit.h"

namespace tv::interp {

namespace {

std::string g_detail;
int32_t g_last_exception = 0;
int32_t g_report_number = 0;
bool g_abort_on_error = false;
bool g_dump_on_error = false;
bool g_dumped = false;
bool g_stay_at_console = false;
void (*g_report_console)(std::string_view) = nullptr;

void report_console(std::string_view text) {
  if (g_report_console) g_report_console(text);
  else runtime::console_write(text);
}

// The source file and line of an instruction ("prog.tvsrc:12"); empty when
// the instruction has no file line (a line typed at the prompt).
std::string file_line_of(const compiler::PCODE_INSTR* at) {
  if (at == nullptr || at->line_ref < 0 || at->source_line == nullptr) return {};
  const compiler::SOURCE_LINE* line = at->source_line;
  if (line->file_name == nullptr || line->file_name[0] == '\0' || line->line_number <= 0) return {};
  return std::string(line->file_name) + ":" + std::to_string(line->line_number);
}

// The file line an error report names: the failing statement's own, or, for
// code compiled from an EXECUTE text (which has none), the line of the
// EXECUTE statement that runs it.
std::string source_place(const compiler::PCODE_INSTR* at) {
  std::string place = file_line_of(at);
  if (place.empty() && at != nullptr && at->line_ref < 0) place = file_line_of(execute$statement_running());
  return place;
}

// A program's error report, its text ending in the statement's place. A
// script's report belongs to its page, which a visitor reads: it names no
// file. Elsewhere the file line follows; headless the report goes to
// standard error, as compile errors do, so that standard output holds only
// the program's own output.
void report_program_error(std::string text, const compiler::PCODE_INSTR* at) {
  const RunModes& m = run_modes();
  if (m.script || m.scripthandler) {
    report_console("--\r\n?? " + text + "\r\n");
    return;
  }
  if (const std::string file_line = source_place(at); !file_line.empty()) text += " (" + file_line + ")";
  if (m.headless) {
    const std::string line = "--\n?? " + text + "\n";
    (void)platform::std_write(platform::kStdErr, line.data(), line.size());
  } else {
    report_console("--\r\n?? " + text + "\r\n");
  }
}

}  // namespace

bool console$stays_after_error() {
  // A run file or an abort-on-error program always ends at its error, and so
  // does a headless or batch run. The console takes over only when asked for
  // (-run, -debug) or when a person types at it; piped or redirected, the rest
  // of standard input is data the program was reading, never statements or
  // "$" commands to run.
  if (abort$on_error() || compiler::compile_options().abort_on_error || program$from_run_file()) return false;
  const RunModes& m = run_modes();
  if (m.run || m.debug || m.debugwait) return true;
  return !m.batch && !m.headless && platform::std_is_terminal(platform::kStdIn);
}

std::string& error$detail() { return g_detail; }
int32_t& last$exception_number() { return g_last_exception; }
int32_t& error$report_number() { return g_report_number; }
bool& abort$on_error() { return g_abort_on_error; }
bool& dump$on_error() { return g_dump_on_error; }
bool& stay$at_console() { return g_stay_at_console; }

void dump$note_written() { g_dumped = true; }

void dump$after_error() {
  if (g_dumped) return;
  g_dumped = true;
  if (run_loop_hooks().dump_all) run_loop_hooks().dump_all("error");
}
void set_report_console(void (*write)(std::string_view text)) { g_report_console = write; }

void signal$hook(int status, std::string_view text) {
  last$error_number() = status;
  g_detail.assign(text);
  // An attached debugger hears of an error that ends the run
  // (exception$unhandled, the debugger's unhandled_error hook).
}

void install_signal_hook() { runtime::set_signal_hook(signal$hook); }

void raise$exception_number(int32_t exception) {
  last$error_number() = exception;
  throw ExceptionNumberError(exception);
}

ErrorPlace& last$error_place() {
  static ErrorPlace place;
  return place;
}

int exception$filter(int32_t code) {
  if (code == kExceptionContinue) return -1;
  int32_t exception = 0, error = 0, flags = 0;
  if (status$lookup(code, &exception, &error, &flags) != 0) return 0;  // not the runtime's
  if (const compiler::PCODE_INSTR* at = pcode$current; at != nullptr) {
    ErrorPlace& place = last$error_place();
    place.line = at->source_line != nullptr ? at->source_line->line_number : 0;
    place.place = compiler::program$exists() ? compiler::routine$line_text(compiler::current_program(), at) : "Immediate";
  }
  if (exception != 0 || (flags & kStatusRecordAlways)) g_last_exception = exception;
  // Raised by exception number: from here on the last error is that row's
  // error number, so EXTYPE and EXTEXT$ read the same row in a handler.
  if (code == kExceptionByNumber) last$error_number() = error;
  // The program's own WHEN handler takes an error that has an exception number.
  if (exception != 0 && handler_take_exception(exception)) return 1;
  return exception$unhandled(error, flags);
}

int exception$unhandled(int32_t error, int32_t /*flags*/) {
  g_report_number = error;
  if (debugger_hooks().unhandled_error != nullptr) debugger_hooks().unhandled_error(error, status_text(error));
  // Errors raised outside a running statement report as program errors.
  error$report_mode = 2;
  exception$event = 6;
  return 1;
}

void error$report() {
  if (error$report_mode == 1) {
    report_console(std::string(status_text(g_report_number)) + "\r\n");
  } else if (error$report_mode == 2) {
    g_dump_on_error = true;
    // A line typed at the prompt is the console's own: its error leaves the
    // console where it was.
    const bool typed_line = pcode$current != nullptr && pcode$current->line_ref == -1;
    const bool stays = typed_line || console$stays_after_error();
    if (stays) g_stay_at_console = true;
    ++build_counters().reported_errors;
    std::string text(status_text(g_report_number));
    if (!g_detail.empty()) text += ", details: " + g_detail;
    // The place is the failing statement's routine and line ("MAIN.5"); the
    // report adds its source file and line ("prog.tvsrc:5").
    text += " at " + (compiler::program$exists()
                          ? compiler::routine$line_text(compiler::current_program(), pcode$current)
                          : std::string("Compiletime-errors"));
    g_detail.clear();
    report_program_error(std::move(text), pcode$current);
    if (!stays) {
      // A program named at start-up leaves its state in the "error" dump
      // before it ends (a page's or a validation's script never does).
      const RunModes& m = run_modes();
      if (run$from_command_line != 0 && !m.script && !m.scripthandler && !m.validate) dump$after_error();
      runtime::result_line$close();
      runtime::program$exit(1);
    }
  }
  error$report_mode = 0;
  if (g_abort_on_error && build_counters().reported_errors > 0) runtime::program$exit(1);
}

}  // namespace tv::interp
