// The console's status switches (debug mode, statistics, program trace), the
// program trace, and the message texts written into a web page. The trace's
// lines go to the "Program Trace" text window when the run has a window;
// headless to standard error; to a log file when one is named
// (trace$set_log_file). In script and handler
// modes every error text written into the page is HTML-escaped, so an error
// detail taken from a request can never add markup. Interpreter thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tv::console {

// status$set_debug: debug mode; a change switches trace (writing "Trace off."
// when it was on) and statistics off.
void status$set_debug(int32_t on);
// status$set_stats: statistics, only while debug mode is on.
void status$set_stats(int32_t on);
// status$set_trace: the program trace, only while debug mode is on. "Trace
// on..." or "Trace off." goes to the trace when it changes.
void status$set_trace(int32_t on);
int32_t status$debug();
int32_t status$stats();
int32_t status$trace();

// trace$show: one trace line: the time of day ("hh:mm:ss.hh "), one ":" per
// routine level, two blanks, the counted text, two blanks, the text. Nothing
// when an outside debugger drives the run (answer 0) or when the counted text
// is empty; -1 when the trace is closed and open is 0. 0 otherwise.
int trace$show(std::string_view counted, std::string_view text, int32_t open, int32_t depth = 0);
// The trace's destination: a file path (appended, created 0600) or "" for
// standard error. Closes the trace.
void trace$set_log_file(const std::string& path);
// Closes the trace (the next line with the open flag opens it again).
void trace$close();
// With a window the trace (without a log file) goes to the "Program Trace"
// text window instead of standard error; the window shell sets it at start-up.
void trace$use_window(bool on);

// html$escape: &, <, > and " as &amp; &lt; &gt; &quot;.
std::string html$escape(std::string_view text);

// Installs the trace as run control's trace hook and the escaped error
// report of script and handler modes. Called once at start-up.
void install_status_area();

}  // namespace tv::console
