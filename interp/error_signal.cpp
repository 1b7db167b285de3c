// signal_error's hook, the exception filter and the error report.
#include "interp/error_signal.h"

#include <cstdio>

#include "compiler/compiler.h"
#include "interp/command_line.h"
#include "interp/dispatch.h"
#include "interp/exception_handlers.h"
#include "interp/run_state.h"
#include "interp/startup_steps.h"
#include "interp/status_table.h"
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
bool g_stay_at_console = false;
void (*g_report_console)(std::string_view) = nullptr;

void report_console(std::string_view text) {
  if (g_report_console) g_report_console(text);
  else runtime::console_write(text);
}

}  // namespace

std::string& error$detail() { return g_detail; }
int32_t& last$exception_number() { return g_last_exception; }
int32_t& error$report_number() { return g_report_number; }
bool& abort$on_error() { return g_abort_on_error; }
bool& dump$on_error() { return g_dump_on_error; }
bool& stay$at_console() { return g_stay_at_console; }
void set_report_console(void (*write)(std::string_view text)) { g_report_console = write; }

void signal$hook(int status, std::string_view text) {
  last$error_number() = status;
  g_detail.assign(text);
  // A debugger's exception setting is consulted here once the debugger link
  // exists; without one there is nothing to tell.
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
    if (!g_abort_on_error) g_stay_at_console = true;
    ++build_counters().reported_errors;
    std::string text(status_text(g_report_number));
    if (!g_detail.empty()) text += ", details: " + g_detail;
    // The place is the failing statement's routine and line ("MAIN.5").
    text += " at " + (compiler::program$exists()
                          ? compiler::routine$line_text(compiler::current_program(), pcode$current)
                          : std::string("Compiletime-errors"));
    g_detail.clear();
    report_console("--\r\n?? " + text + "\r\n");
    if (g_abort_on_error) runtime::program$exit(1);
  }
  error$report_mode = 0;
  if (g_abort_on_error && build_counters().reported_errors > 0) runtime::program$exit(1);
}

}  // namespace tv::interp
