// Web pages with embedded code: the rewriting of page lines into program
// lines as they are read. Page text becomes PRINT SCRIPT statements, inline
// code ("[[ ... ]]", or "<< ... >>" while the angle style is allowed) is
// spliced in, and marker lines become the statements of once-blocks and of
// the persistent request handler. Interpreter thread only.
#pragma once

#include <string>
#include <string_view>

namespace tv::compiler {

// Longest text piece, code piece or generated line of a page.
inline constexpr size_t kPagePieceMax = 16383;

// Process-wide page state (the first-line rule and the once counter hold
// for the whole process, as the once-blocks' variables do).
struct PageState {
  bool angle_allowed = true;    // "<<" markers still count
  bool first_line_seen = false; // the first-line rule has been applied
  int once_counter = 0;         // last once-block number given
  bool pending_handler = false; // next read gives "routine cgi__user_code"
  bool restore_text = false;    // next read switches the code flag off again
  bool too_long = false;        // the last line was refused (longer than kPagePieceMax)
};
PageState& page_state();
// Back to the state of a new process (tests).
void page_state$reset();

// page$process_line: the program line for one source line as read (raw: a
// macro or blueprint body line, only comment lines and page text are
// rewritten). Reads and sets the source's page and code flags.
std::string page$process_line(std::string_view line, bool raw);

// The persistent handler's statements (joined as the persist marker's line).
std::string page$persist_handler_text();

}  // namespace tv::compiler
