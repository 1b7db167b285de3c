// The console channel (#0): its open, its writer and readers, the type-ahead
// buffer through which keystrokes, injected commands and debugger steps reach
// console input, and the screen routines (cursor, scroll region, clearing,
// rectangles as text, refresh). Without a window (headless, batch and script
// runs, tests) console input comes from standard input and output goes to
// standard output; the screen array is still kept so screen routines work.
// Thread safety: the interpreter thread runs everything here except the
// type-ahead producers (console$queue_command, console$push_return,
// typeahead$append), which any thread may call; the buffer has its own lock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/channel_block.h"

namespace tv::channels {

using runtime::ChannelBlock;
using runtime::DESC_S;

inline constexpr int kTypeAheadSize = 1536;
inline constexpr int kQueuedCommandMax = 1280;
inline constexpr int kConsoleReclen = 2048;
inline constexpr int kScriptReclen = 81920;

// console$open: the console kind's open (see the design notes in the .cpp).
int console$open(ChannelBlock* b);
// console$put: the console's PUT: the write buffer to standard output when no
// window shows the screen array; the length is reset. Answers 0.
int console$put(ChannelBlock* b);
// console$get_line: LINE INPUT and the prompt on the console (the kind-0 read).
// 0; 300 INPTMO on a time-out; 245 EOFINP when standard input has ended.
int console$get_line(ChannelBlock* b);
// console$next_input_line: the input of a single-character read. 0, 300, 319.
int console$next_input_line(ChannelBlock* b, DESC_S* target);

// The current console block (null before the console opened).
ChannelBlock* console$current();
void console$forget_current();
// True when a window paints the screen array (never in this build's headless bridge).
bool console$has_window();
void console$set_has_window(bool on);
// The console's dirty mark: output since the last refresh.
void console$mark_dirty();
bool console$dirty();
// Sends a bridge request to the window side (no-op without a bridge).
void console$notify_window(uint32_t message, uint64_t wparam = 0, uint64_t lparam = 0);
// Console text to standard output: a CR just before an LF is dropped (Linux
// lines end with LF; a CR at the end of one call waits for the next). 0 or errno.
int console$write_stdout(const char* bytes, int32_t n);
// The same with every byte as it is (headless runs: the program's CR LF stays).
int console$write_stdout_as_is(const char* bytes, int32_t n);
// Resets the console's saved window state (start-up).
void console$reset_window_state();

// ---- Type-ahead ---------------------------------------------------------------------
// console$queue_command: the buffer becomes the first 1280 bytes of text.
void console$queue_command(std::string_view text);
// console$push_return: the buffer becomes one carriage return; a waiting read ends.
void console$push_return();
// typeahead$drop_pushed_return: drops the buffer's carriage return when it is
// all the buffer holds and a break pushed it (no read took it: the program
// was running); keys typed since are kept. True when it was dropped. A
// prompt calls it first, so a break does not answer the prompt after it.
bool typeahead$drop_pushed_return();
// typeahead$append: keystrokes from the window side (LF stored as CR), at most
// 1534 bytes per call; the input event is signalled.
void typeahead$append(std::string_view keys);
// typeahead$purge: empties the buffer (control item 14).
void typeahead$purge();
// Bytes pending (length - position), and whether a whole line (CR) is pending.
int typeahead$pending();
bool typeahead$has_line();
// typeahead$take: the next line without its CR (and an LF right after it).
std::string typeahead$take();
// typeahead$wait: waits up to tenths x 100 ms (0: no limit) for input. 0 when
// input is pending, 300 on time-out.
int typeahead$wait(int32_t tenths);
// console$next_char: the next byte of input, waiting for more when needed;
// -1 when standard input has ended.
int console$next_char();
// console_next_char_within: the same, but a wait for input is limited to
// tenths x 100 ms (0 or less: no limit); kConsoleTimedOut when it runs out.
inline constexpr int kConsoleTimedOut = -2;
int console_next_char_within(int32_t tenths);
// console$read_line: ASK WINDOW typeahead: the buffered, unread text.
std::string console$read_line();

// ---- Screen routines ------------------------------------------------------------------
// screen$set_cursor: channel 0's cursor to (row, col), cut to the screen.
void screen$set_cursor(int32_t row, int32_t col);
// screen$set_cursor_user: #n's cursor; 306 BADCHANNEL, 308 FILENOTOPEN.
int screen$set_cursor_user(int n, int32_t row, int32_t col);
// screen_at_position: the AT position of PRINT and INPUT. With a window the
// console cursor moves (screen$set_cursor_user); console output that is a
// stream goes on at the column (blanks, or a new line first when the column
// lies left of the output). 0 or a status.
int screen_at_position(int32_t row, int32_t col);
void screen$save_cursor();
void screen$set_cursor_keep(int32_t row, int32_t col, int32_t attributes);
// console$set_scroll_region: only with a screen array and 0 < top < bottom <= pagelen.
void console$set_scroll_region(int32_t top, int32_t bottom);
void screen$erase_to_eol(int32_t row, int32_t col);
void screen$clear_scroll_keep();
// screen$region_to_text: the rectangle as lines (trailing blanks, tabs, NULs
// removed per line; trailing blank lines trimmed), at most 5000 bytes.
std::string screen$region_to_text(int32_t row1, int32_t col1, int32_t row2, int32_t col2);
void screen$refresh();
// screen$clear_region: clears a rectangle (all five -1: the whole screen, its
// history too) with the attributes; the cursor and attributes are kept.
void screen$clear_region(int32_t row1, int32_t col1, int32_t row2, int32_t col2, int32_t attributes);
// screen$text_to_region: SET WINDOW of a rectangle: line i of text goes to row
// row1 + i - 1 from col1, padded with blanks to the width; rows past the text
// become blank. Cursor and attributes are kept.
void screen$text_to_region(std::string_view text, int32_t row1, int32_t col1, int32_t row2, int32_t col2);
// save$screen$image: the console's state and screen array as one image; an
// empty image without a screen array.
std::string save$screen$image();
// restore$screen$image: 0; 371 SARYNOCRT when the console should have a screen
// array but has none; 370 SARYCORRUPT for a short or damaged image, 369 for
// another version. Without a screen array marked (script runs) nothing changes.
int restore$screen$image(std::string_view image);
// The widest screen array and window: a wider margin keeps its layout, and
// what lies past this column stays off the screen (each row of the array and
// its 500 rows of history cost 60 bytes a column).
inline constexpr int32_t kScreenMaxColumns = 1024;
// screen$set_width: re-lays the screen array out to the new width, at most
// kScreenMaxColumns (contents are not kept), when the console can change
// width; the margin becomes `width`; cursor to (1, 1).
void screen$set_width(int32_t width);
// cgi$script_input: a script run's request from standard input: the query
// ("&" and the first line) and the rest of the input (at most 4096 bytes).
int32_t cgi$script_input();
const std::string& cgi$script_query();
const std::string& cgi$script_body();

// ---- CGI and program name -------------------------------------------------------------
// cgi$query_value: the URL-decoded value of name in the stored query string;
// "" for a missing, empty or too long (capacity - 1) value.
std::string cgi$query_value(std::string_view query, std::string_view name, int32_t capacity);
// program$name_store / program$name: the current program's name.
void program$name_store(std::string_view text);
const std::string& program$name();

}  // namespace tv::channels
