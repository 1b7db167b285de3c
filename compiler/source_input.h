// Source input: the current line, the exchangeable input routine (console,
// source file, run file), the stack of include levels above it, the file-name
// list that SOURCE_LINE records point into, and the source kinds (code or web
// page) decided from file names. Every line read is trimmed, counted and kept
// as a SOURCE_LINE in the pending line. Interpreter thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "compiler/pcode.h"

namespace tv::compiler {

// The current line: text, CR, NUL. Longer lines than the historical 65,536
// characters are kept whole (the buffer grows); scanning never passes the CR.
struct CurrentLine {
  std::string buffer = std::string("\r\0", 2);  // text + CR + NUL
  int32_t length = 0;        // text length without the CR
  int32_t position = 0;      // scanning position, 0-based
  bool pending_text = false; // compile$set_source_text put a text here

  const char* data() const { return buffer.c_str(); }
  // Replaces the text (CR and NUL are added).
  void set(std::string_view text);
};
CurrentLine& current_line();

// An input routine fills `line` with the next line (without line end); an odd
// result means a line was read, an even one the end of the input.
using InputRoutine = int (*)(std::string& line);

// An open include file. read_line gives 0 and the line, -1 at the end, or a
// status code on a read failure.
class IncludeFile {
 public:
  virtual ~IncludeFile() = default;
  virtual int read_line(std::string& line) = 0;
};

// Opens an include (library false: text, default type ".tvinc") or a library
// (default type ".tvlib"); 0 with the file and its file specification opened, or a
// status. The channel layer may install its own; the default reads text files,
// and libraries as run files (336 when one is not).
using IncludeOpener = int (*)(std::string_view name, bool library,
                              std::unique_ptr<IncludeFile>& file, std::string& opened_spec);
void set_include_opener(IncludeOpener opener);

// Include level kinds.
inline constexpr int kIncludeText = 1;
inline constexpr int kIncludeLibrary = 2;

// set$input$routine: makes `routine` the source of level 0, names the level
// after the current program and sets its line number to 0.
void set$input$routine(InputRoutine routine);
InputRoutine input$routine();
// Marks which routine is the console's line reader (immediate$get_line).
void set_console_input_routine(InputRoutine routine);
// input$is_console: the input routine is the console line reader.
bool input$is_console();

// compile$set_source_text: the text becomes the current line; a non-empty
// text sets the pending-text flag.
void compile$set_source_text(std::string_view text);

// script_page$reset: scanner to line start, then wrap_script_page(0).
void script_page$reset();
// wrap_script_page: reads the next line into the current line (raw: macro and
// blueprint bodies, no page processing).
void wrap_script_page(int raw);
// source$next_line: wrap_script_page, then past leading blanks/tabs and one
// "&"; the line count is stepped back by one (a continuation line).
void source$next_line(int raw);
// scan$reset_position: scanning position 0.
void scan$reset_position();
// source$read_line: next line from the includes or the input routine, counted;
// 0 when read, -1 at the end of input.
int source$read_line(std::string& line);

// include$open: opens an include level; 0 or a status (304 TOOMANYFILES when
// the file is already open at an enclosing level or is the program: a loop).
int include$open(std::string_view name, bool library);
// include$was_included: the name was already given to an include (any case).
bool include$was_included(std::string_view name);
// include$read_line: next line of the innermost include; 0, or -1 when none is left.
int include$read_line(std::string& line);
// include$close_all: closes every include, forgets every included name.
void include$close_all();
// Number of open includes.
int include$depth();
// source$classify_name: lower-cases the name in place and sets the page and
// code flags for it.
void source$classify_name(std::string& name);

// Page and code flags (web pages with embedded code).
bool& source$page_flag();
bool& source$code_flag();

// Name of the current file (entry of the file-name list) and its line number.
const char* source$current_file();
int source$current_line_number();
// Lines compiled since the counter was reset (build statistics).
int64_t& source$lines_compiled();

// Forgets every include, the file-name list entries still referenced stay.
void source_input_reset();

}  // namespace tv::compiler
