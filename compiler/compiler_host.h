// What the compiler needs of the layers above it (interpreter, console,
// channels, window shell): the start switches, message texts, result lines,
// console echo, the process exit and the internal-failure path. The compiler
// cannot include those folders, so they fill this record at start-up; every
// field has a default that works without them (tests, tools).
// Interpreter thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tv::compiler {

// The start switches and modes the compiler's decisions depend on. Filled by
// run control; defaults describe an interactive console session.
struct CompileModes {
  bool build = false;          // "build": result lines, source line numbers ignored
  bool merge = false;          // "merge": line numbers ignored like build
  bool script = false;         // "script": every source is a web page
  bool handler = false;        // "scripthandler"
  bool tvdev = false;          // started by the development environment
  // A "cgi://" handler device (the web server's link to its handler
  // programs) is installed. Without one a persist marker's request handler
  // could never serve: the markers then make no handler, as under the
  // development environment, and the page runs once.
  bool handler_link = false;
  bool run_switch = false;     // "run"
  bool headless = false;       // "headless": compile errors go to standard error as they are met
  bool test = false;           // "test" or OPTION TEST
  bool safe = false;           // OPTION SAFE (the run-time side: runtime::safe_mode$on)
  bool from_run_file = false;  // the program is being compiled from a run file
  int start_mode = 0;          // start$mode of run control
};

// One compile error as the reporting layer receives it.
struct CompileErrorReport {
  int status = 0;               // status-table code (tv::status)
  int column = 0;               // build mode: 1-based, clipped to the line; else 0-based
  std::string_view file;        // current source file name
  int line = 0;                 // line number within that file
  std::string_view line_text;   // the current line, without CR
  std::string_view extra_text;  // detail text, may be empty
  bool build = false;           // the report is a "$error |" result line
};

// Hooks; a null member means "use the default" (see each).
struct CompilerHost {
  // Message text of a status code. Default: the status list's text.
  std::string (*message_text)(int status) = nullptr;
  // display$message: shows (or in build mode writes) a status's message and
  // counts it. Default: the message text and extra text on standard error.
  void (*display_message)(int status, std::string_view extra) = nullptr;
  // result_line$write: one or more lines for the development environment;
  // true when written to the result file. Default: the runtime's result_line$write.
  bool (*result_line_write)(std::string_view text) = nullptr;
  // Shows a compile error outside build mode: the message with its place,
  // the failing line and where in it the error lies, and counts it. When it
  // is set, display_message is not called for the error. Default: the message
  // and the line on standard error.
  void (*echo_error_line)(const CompileErrorReport& report) = nullptr;
  // console$echo_and_print: text written to the console without a line end.
  void (*console_echo)(std::string_view text) = nullptr;
  // program$exit: ends the process with a status; does not return.
  // Default: the runtime's program$exit.
  void (*program_exit)(int status) = nullptr;
  // SYS$FAIL: an inconsistency no program can cause; does not return.
  // Default: the runtime's SYS$FAIL with the text.
  void (*sys_fail)(std::string_view text) = nullptr;
  // The current program's name (level 0 of the include stack).
  std::string (*program_name)() = nullptr;
  // Run-control hook of stmt$drop_references: the instruction is going away;
  // forget it as a stopped position, paused instruction, GOSUB return or entry.
  void (*drop_run_references)(void* instruction) = nullptr;
  // Releases a window bound to a variable (the window bridge's message 7109).
  void (*release_window)(uint64_t window) = nullptr;
};

// The host record and the modes; both process-wide, interpreter thread only.
CompilerHost& compiler_host();
CompileModes& compile_modes();

// The message text of a status code (through the host, else the status list).
std::string compiler_message_text(int status);

// SYS$FAIL through the host (default: the runtime's SYS$FAIL path).
[[noreturn]] void compiler_sys_fail(std::string_view text);
// program$exit through the host (default: the runtime's program$exit).
[[noreturn]] void compiler_exit(int status);

}  // namespace tv::compiler
