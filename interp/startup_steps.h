// The three steps that decide what tv4gl does as a whole: start-up (state 0),
// after-build (state 8: exit or back to the prompt) and the break step (state
// 56), with the two break requests that send the machine to state 56, the
// program file's opening and exit$program. Steps run on the interpreter
// thread; break$callback and request$break run on the thread that sees the
// break and write only the atomic words of run_state.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tv::interp {

// The program file named at start-up and the current program's name.
std::string& program$file_text();
std::string& program$name();
// set$program$name: the current program's name.
void set$program$name(std::string_view name);

// Counters of the last build.
struct BuildCounters {
  int64_t build_start_cs = 0;  // build start time in centiseconds (0: named at start-up)
  int32_t include_files = 0;   // include files read
  int32_t reported_errors = 0; // errors error$report counted (never reset)
};
BuildCounters& build_counters();

// The error count: every error shown (display$message, error$report, an
// unreadable program file).
[[nodiscard]] int32_t build$error_count();

// start$program_file: opens the program file for compiling; event 0 when it
// opened, 6 when it cannot be read (the message is shown and counted).
int start$program_file(std::string_view name);

// Whether the program last started by start$program_file came from a run file.
[[nodiscard]] bool program$from_run_file();
// Whether the program file of that name (the default type ".tvsrc" added when
// the name has none) can be read.
bool program$file_readable(std::string_view name);
// source$open_merge: the named source file (default type ".tvsrc") becomes the
// compiler's input without changing the program's name; false when it cannot
// be read.
bool source$open_merge(std::string_view name);

// The steps.
int run$startup();
int run$after_build();
int run$break_handler();

// break$callback: the console's break key: a pending read ends, run$stop 2,
// break$state = run$state, run$state 56. Returns the interrupted state.
int break$callback();
// break$interrupt: the terminal's interrupt key (signal context; atomics only):
// break$callback unless a break is already pending, then false (the process
// ends by the key's default action).
bool break$interrupt();
// request$break: the main window closes: break$callback twice (break$state ends
// 56, so nothing is printed) and run$exit_on_stop.
void request$break();

// exit$program: ends the process, status 1 when errors were counted, else 0.
void exit$program();

// immediate$get_line: the console's line reader (an input routine): shows the
// ">>> " prompt and reads one line from standard input; odd when a line was
// read, 0 at the end of the input.
int immediate$get_line(std::string& line);

// Hook of the console: the reader of the ">>> " prompt at a terminal (the
// line editor). immediate$get_line uses it when standard input and output
// are terminals and the run is not a batch run; default: the plain read.
void set_terminal_line_reader(int (*reader)(std::string& line));

// Hook of the window shell: the reader of the ">>> " prompt in the window's
// console view (the line editor over the window's keys and screen). When it
// is set, immediate$get_line uses it, terminal or not. Default: none.
void set_window_line_reader(int (*reader)(std::string& line));

// Hook of the console: a carriage return into the type-ahead buffer so that a
// pending console read ends (console$push_return). Default: nothing.
void set_push_return_hook(void (*hook)());

}  // namespace tv::interp
