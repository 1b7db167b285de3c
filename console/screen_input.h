// The console answers the window collects: the screen form of INPUT SCREEN
// (message 7034) and the input area of INPUT AREA (message 7083).
// Interpreter thread only; each waits for the window's reply.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "interp/input_handlers.h"

namespace tv::console {

// The screen form: the text parsed (the last ten are kept), the DEFAULT
// lines spread over the fields, the screen run by the window, the answers
// echoed on the console and joined by line feeds into `out` (empty when
// the screen was left with back, exit or help). 0, 325 (BADSCREEN), 270
// without a window, or a VALID rule's status.
int input$screen_answer(std::string_view prompt, std::string_view screen_text, std::string_view default_text,
                        std::string& out);

// The input area of q.area: the typed lines (trailing blanks and line ends
// removed) or, when left with Back, Exit, Help or Esc, nothing. 0, or 270
// without a window.
int input$area_answer(const interp::ConsoleLineRequest& q, std::string& out, int32_t& terminator);

}  // namespace tv::console
