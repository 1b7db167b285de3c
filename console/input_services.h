// The console's side of INPUT (it fills the interpreter's input hooks): the
// lines and characters of user channels, and the console's answers with the
// line editor, menus and dialogs. Without a window the console answer is
// a line of standard input: the type-ahead buffer first, then standard input,
// taken as it comes (no echo, no editing) when it is no terminal.
// Thread safety: interpreter thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "interp/input_handlers.h"

namespace tv::console {

// input$channel_line: the next line of user channel n without its line end
// (a text file's CR LF or LF). 0, 245 at the end, 306, 308, or the read's error.
int input$channel_line(int32_t n, std::string& out);

// input$stdin_line: the next console line of standard input (the type-ahead
// buffer first); its line end (LF, CR LF or CR) is removed. A line longer
// than `limit` bytes is read to its end and answers 218. A wait for input is
// limited to timeout_tenths x 100 ms (0 or less: none). 0, 245 when standard
// input has ended with nothing read, 218, 300 when a wait ran out.
int input$stdin_line(int32_t limit, std::string& out, int32_t timeout_tenths = 0);

// input$console_line: the console answer: shows the prompt and reads one line
// (input$stdin_line, with the request's TIMEOUT). An empty answer takes the
// default text; LENGTH cuts the answer; an answer the VALID rules refuse is
// followed by the next line. Piped input is not echoed; after a prompt the
// console goes on to a new line. The terminator is 13 (RETURN), 26 (CTRL/Z)
// when input ended.
int input$console_line(const interp::ConsoleLineRequest& r, std::string& out, int32_t& terminator);

// Installs the INPUT hooks (interp::input_hooks()).
void install_input_services();

}  // namespace tv::console
