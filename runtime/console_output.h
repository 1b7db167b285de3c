// Console and result-line output: console$write_text writes a text to the
// process's standard output (batch and build runs), result_line$write writes
// one result line for the development environment -- echoed to the console in
// batch runs without "tvdev", and written to the result file named on the
// command line. Interpreter thread only (configure before the run starts).
#pragma once

#include <string>
#include <string_view>

namespace tv::runtime {

// The modes and the result file's name, from the command line. Calling it
// again resets the result file's state (closed, enabled); tests use that.
void result_line$configure(bool batch, bool tvdev, std::string_view result_file_name);

// Writes the NUL-terminated text to standard output without adding a line
// end. Non-zero on success; 0 for a null text or a failed write.
int console$write_text(const char* text);
int console_write(std::string_view text);

// With a window the console's texts (error reports, messages of the
// compiler and of run control) go to its console view instead of standard
// output: the window shell puts a sink in place (text with CR LF line ends).
using ConsoleSink = void (*)(std::string_view text);
void set_console_sink(ConsoleSink sink);
bool console$has_sink();

// result_line$write: in batch mode without "tvdev" the text is echoed to the
// console; then, unless the result file was found unusable, it is appended to
// the result file (opened on the first line: write-only, never created, and
// emptied so that lines of an earlier run are never read as new). Returns 1
// when the text went to the file; 0 for a null text, no result file, or a
// file that cannot be opened (then no later line tries again).
int result_line$write(const char* text);
int result_line_write(std::string_view text);

// Whether a result line was lost: the named result file exists but could not
// be opened, or a write to it failed. A build with a lost line is never clean.
[[nodiscard]] bool result_line$failed();

// Closes the result file (the process end does it otherwise).
void result_line$close();

}  // namespace tv::runtime
