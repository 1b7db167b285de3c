// The PRINT path: where printed text goes (console screen, standard output in
// headless runs, the output file, a file or device channel) and the layout kept
// on the way -- current column and row, right margin, print zones, TAB and line
// ends. The PRINT statement formats each item and calls channel$print_text with
// an end-of-line mode: 0 after ";", 1 after "," (next zone), 2 at the end.
//
// Column classes (every writer that tracks the column):
//   printing 24, 26, 32..126, 128..255: col + 1;   CR 13: col = 1;
//   TAB 9: next stop col - ((col - 1) mod 8) + 8;  BS 8: col - 1, not below 1;
//   LF, VT, FF 10..12: row + 1 (not past the scroll bottom), col stays;
//   every other byte: no movement.
// Wrapping: a byte that would take the column past margin + 1 ends the piece;
// a piece that began in column 1 is written and a new line follows, a piece
// that began further right moves whole to a new line. At least one byte goes
// on every line, so a tiny margin cannot loop.
// Thread safety: interpreter thread only; screen-array changes under its lock.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/channel_block.h"

namespace tv::channels {

using runtime::ChannelBlock;
using runtime::DESC_S;

enum class ColumnClass : uint8_t { kPrinting, kReturn, kTab, kNone, kBackspace, kLineFeed };
ColumnClass column_class(uint8_t byte);
// The column after byte at column col.
int32_t column_after(int32_t col, uint8_t byte);

// Process-wide output states read by the routing.
struct OutputState {
  bool page_source = false;      // the program is a page with embedded code
  bool output_file_mode = false; // channel 0 output goes to the output file
  std::string_view output_file;  // its name (kept by the caller)
  bool headers_pending = false;  // the CGI reply still needs its headers
  uint32_t script_head = 4;      // a script run's own head, record by record (TviisReplyHead; 4: in the body)
  int debugger_mirroring = 0;    // 0 off, 1 mirror, 2 redirect
  int cgi_lun = -1;              // CGI output LUN and user channel, -1 none
  int cgi_channel = -1;
};
OutputState& output_state();
// The debugger's output event (installed by the debugger link): text, complete line.
void set_debugger_output(void (*send)(std::string_view text, bool complete_line));

// channel$print_text: PRINT #n. #-1 does nothing (0); 306, 308; else routed.
int channel$print_text(int n, const DESC_S* text, int mode);
int channel$print_text(int n, std::string_view text, int mode);
// lun$print_text: prints text on the LUN with end-of-line mode 0, 1 or 2 (any
// other mode ends the run). 323 when output is not allowed; else the status of
// the last step.
int lun$print_text(int lun, const DESC_S* text, int mode);
int lun$print_text(int lun, std::string_view text, int mode);
// lun$new_line: ends the current line of the channel.
int lun$new_line(ChannelBlock* b);
// lun$print_blanks: n blanks (none for n < 1).
int lun$print_blanks(ChannelBlock* b, int32_t n);
// lun$tab: TAB(n). 323 without output or write buffer; 236 for n < 1.
int lun$tab(int lun, int32_t n);
// The layout writer (files and channels without a screen array).
int print$layout_write(ChannelBlock* b, std::string_view text);
// The screen writer (the console with a screen array).
int screen$print(ChannelBlock* b, std::string_view text);
// cgi$print: a script run's reply to standard output, headers first.
int cgi$print(std::string_view text, int mode);

// console$new_line: ends the console's line wherever console output goes.
int console$new_line();
// output$print_descriptor: text on the current output LUN without line end;
// failures are raised.
void output$print_descriptor(std::string_view text);
// console$echo_and_print: optionally to standard output too, then on LUN 0.
void console$echo_and_print(bool echo, std::string_view text);

// screen$parse_attributes: "bold,reverse,red" -> attribute bits; 296 BADATTR.
int screen$parse_attributes(int32_t* bits_out, std::string_view text);

}  // namespace tv::channels
