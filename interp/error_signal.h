// Error signalling at run time: the hook that signal_error calls (last error
// number, detail text, debugger notice), the exception filter of the run state
// loop's guard, and error$report, which shows an error after the guard took
// it. Interpreter thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/signal_error.h"

namespace tv::interp {

// The detail text of the last error (emptied by the report).
std::string& error$detail();
// The exception number of the last error that had one.
int32_t& last$exception_number();
// The error number error$report reports.
int32_t& error$report_number();

// Where the last run-time error happened (EXLINE, EXLABEL$): its source line
// number and the place text of its statement ("MAIN.3", "Immediate"). Empty
// place and line 0 until an error is recorded; a run starts afresh.
struct ErrorPlace {
  int32_t line = 0;
  std::string place;
};
ErrorPlace& last$error_place();
// Set by the switch "test" and the options ABORT and SAFE.
bool& abort$on_error();
bool& dump$on_error();
bool& stay$at_console();
// dump$after_error: the "error" debug dump of a program named at start-up
// whose run failed, written once per process (the dumped flag); nothing
// without the dump (the run loop's dump_all hook).
void dump$after_error();
// Marks that an automatic dump (the memory limit's) was written, so the
// "error" dump is not written again after it.
void dump$note_written();

// Whether the console takes over after a program's uncaught error (else the
// process ends with status 1): never for a run file or an abort-on-error
// program (the switch "test", OPTION ABORT, OPTION SAFE); with "-run" or
// "-debug"; otherwise only when standard input is a terminal (not in batch).
[[nodiscard]] bool console$stays_after_error();

// Installs the signal hook into the runtime (runtime::set_signal_hook).
void install_signal_hook();

// The runtime's hook: records the error number and the detail.
void signal$hook(int status, std::string_view text);

// The exception raise$exception_number throws (code 2); its status() is the
// exception number.
class ExceptionNumberError : public runtime::RunError {
 public:
  explicit ExceptionNumberError(int32_t exception) : RunError(exception, {}) {}
};

// Raises by exception number (structured exception 2).
[[noreturn]] void raise$exception_number(int32_t exception);

// The exception codes of the guard.
inline constexpr int32_t kExceptionError = 1;       // signal_error
inline constexpr int32_t kExceptionByNumber = 2;    // raise$exception_number
inline constexpr int32_t kExceptionContinue = 3;

// exception$filter: 1 handle here, 0 continue the search, -1 continue.
int exception$filter(int32_t code);
// exception$unhandled: the report mode and the event; returns 1.
int exception$unhandled(int32_t error, int32_t flags);
// error$report: shows the error after the guard took it.
void error$report();

// Where the report writes its console text (default: the console).
void set_report_console(void (*write)(std::string_view text));

}  // namespace tv::interp
