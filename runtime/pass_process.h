// PASS and child processes: commands run and waited for (with a time-out),
// commands only started, the captured form whose output is copied into the
// console, documents opened or printed through the desktop, the command
// prompt, and the chained start of another program. The PASS statement, the
// "$" lines, FILES and EDIT call these. Linux forms: a command's words are
// split by the quote rules below and started directly (posix_spawn); a
// command with "<", ">" or "|", or whose direct start fails, runs through
// "/bin/sh -c"; a first word naming a ".tvsrc" or ".tvrun" program starts
// this tv4gl on it; time-outs end the child with SIGKILL. Interpreter thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tv::runtime {

// pass_status: 0 after a PASS whose command started; otherwise what stopped
// it (errno of a failed start, -1 when the desktop form cannot be had).
int32_t& pass_status();

// How child programs of this process are started.
struct PassSettings {
  bool headless = true;                        // no desktop: URL, PRINT and the prompt give -1
  std::string executable;                      // this tv4gl (empty: /proc/self/exe)
  std::vector<std::string> program_switches;   // switches given to a started tv4gl ("-headless")
  std::string opener = "xdg-open";             // the desktop's document opener
  std::string printer = "lp";                  // the print command
  // The documentation page HELP opens (a "file://" address of the local
  // documentation's start page, which the installation provides).
  std::string help_page = "file:///usr/share/doc/tarvex/index.html";
};
PassSettings& pass_settings();

// pass$command: runs command. mode 0 only starts it, 1 runs it and waits;
// timeout in seconds (0 or less: none). Leading "$" signs: with exactly three
// and mode 1 the output is captured into the console; in mode 0 any "$"
// opens the command prompt. A first word with "@" or ":" is a file
// specification, resolved first (nothing runs when it cannot be). A waited
// child's exit code goes to the integer word (_INTEGER); a child ended by its
// time-out or by a break leaves -1 there.
void pass$command(std::string_view command, int mode, bool show, int32_t timeout);

// pass_create_sub: starts a command line, directly or through the command
// interpreter, and optionally waits for it (timeout in seconds).
// force_interpreter: always through the interpreter (FILES' wildcard).
void pass_create_sub(const std::string& command, bool nowait, bool show, int32_t timeout,
                     bool force_interpreter = false);

// pass$shell_run: a started, not waited, command: the first word is the
// program and the rest its arguments; when it cannot be started the whole
// text goes to the interpreter. first_word_length -1: the whole text is the program.
void pass$shell_run(const std::string& text, int first_word_length, bool show);

// pass$run_captured: runs the command line through the interpreter with its
// standard output and error read into the console (printf_console_lines) in
// pieces of at most 32768 bytes, until the child has ended and its output is
// drained; standard input is /dev/null.
void pass$run_captured(const std::string& command_line);

// shell_open_document: opens a document or address with the desktop's
// opener, not waited. "http://" and "https://" names go as they are,
// "file://" is stripped, other names are resolved against the default
// directory. Headless: nothing is opened and pass_status becomes -1.
void shell_open_document(std::string_view name);
// shell_print_document: hands a document to the print command; headless -1.
void shell_print_document(std::string_view name);
// open_help_in_browser: the documentation page (help_page) in the desktop's
// browser (the opener), not waited; the page is the opener's one argument,
// never part of a command line. Returns 0. Headless nothing is opened and
// pass_status becomes -1. Raises 356 REGREADERROR when the opener cannot be
// started (no browser to be found).
int open_help_in_browser();
// open_command_prompt: an interactive shell window; headless sets
// pass_status to -1. Returns 0.
int open_command_prompt();

// process$start_detached: starts a command line (at most 511 characters)
// without waiting; 1 when it started, else 0.
int process$start_detached(const std::string& command);

// exit_and_run: shuts the runtime down, starts this tv4gl on program and
// ends this process with exit status 1 when the new one started, else 0.
[[noreturn]] void exit_and_run(std::string_view program);

// kill_pass_process: ends a tracked PASS child. Nothing records one, so there
// is nothing to end; kept for its callers.
void kill_pass_process();

// The run's PASS time in hundredths of a second (waited PASS commands).
int64_t& pass_time_total();

}  // namespace tv::runtime
