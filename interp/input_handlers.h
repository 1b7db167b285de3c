// INPUT at run time: the INPUT state, the item scanner and the handlers of the
// INPUT instructions (set-up 72, items 73 to 75, 92 and 132, end 76, ELAPSED
// 77 and 78, EOF 79 and 80, LINE INPUT 82, AT 136, KEY INPUT 140). Answers come
// from a user channel, or from the console through the hooks the channel layer
// installs (standard input without a terminal, the line editor at one).
// Thread safety: interpreter thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tv::interp {

// What a console answer needs to know.
struct ConsoleLineRequest {
  std::string_view prompt;        // shown before the answer (may be empty)
  std::string_view default_text;  // offered as the answer (may be empty)
  int32_t length = 0;             // field length limit, 0 none
  int32_t timeout = -1;           // tenths of a second per key wait; -1 or 0 none
  int32_t limit = 0;              // longest answer taken, bytes
  int32_t attributes = 0;         // video attribute bits of the field
  std::string_view rules;         // VALID rules the answer must pass (empty: none)
};

// The words an input leaves behind for _BACK, _EXIT, _HELP, _TERMINATOR$ and
// _REPLY$; they live with the system variables of the built-in library.
struct InputWords {
  int32_t* back;        // the user asked to go back
  int32_t* exit;        // ... to leave ("exit")
  int32_t* help;        // ... for help ("help" or "?")
  int32_t* terminator;  // key code that ended the answer
  std::string* reply;   // the last console answer
};

// Filled by the channel layer (channels' input services). Without a hook the
// answer it gives raises 270; without `words` the words are kept here only.
struct InputHooks {
  InputWords (*words)() = nullptr;
  // The next line of user channel n (1..239), without its line end.
  // 0, 245 at the end, 308 not open, or the channel's read error.
  int (*read_channel_line)(int32_t channel, std::string& out) = nullptr;
  // The next character of user channel n. 0, 245, 308, or the read's error.
  int (*read_channel_char)(int32_t channel, std::string& out) = nullptr;
  // The console answer: shows the prompt, reads one line of at most
  // r.limit bytes and reports the key that ended it. 0; 245 when input has
  // ended; 300 on a time-out; 192 on CTRL/C; 218 for a line over r.limit.
  int (*console_line)(const ConsoleLineRequest& r, std::string& out, int32_t& terminator) = nullptr;
  // One keystroke at the console after the prompt: its bytes and key code.
  // The wait for it is limited to timeout tenths of a second (-1 or 0: no
  // limit). 0; 245 when input has ended; 300 when the wait runs out.
  int (*console_key)(std::string_view prompt, int32_t timeout, std::string& out, int32_t& key_code) = nullptr;
  // The answer of INPUT MENU: the menu of `definition` shown with the
  // default path preselected; the chosen value (or the checked values of a
  // MULTI menu, one per line) into out. 0; 326 for a bad definition, 202 for
  // a bad path; 270 without a window.
  int (*menu_answer)(std::string_view definition, std::string_view default_path, std::string& out) = nullptr;
};
InputHooks& input_hooks();

inline constexpr int32_t kAnswerLimit = 1048577;  // longest answer, bytes
inline constexpr int32_t kStdinLineLimit = 16383;  // longest LINE INPUT line of standard input

// Item kinds of the scanner.
inline constexpr int kInputInteger = 1;  // integer form: sign, digits
inline constexpr int kInputReal = 2;     // real form: period or exponent
inline constexpr int kInputText = 3;

// input$scan_item: scans the next item of `answer` (which ends with a CR)
// from `pos` in the given start state (0 text, 70 number) with class table A
// (console and channel answers) or B (dialog and screen answers, items
// separated by line feeds). Returns the item kind, or 250 (an unclosed
// quote) or 251 (a character no number contains); `pos` is left after the
// item.
int input$scan_item(std::string_view answer, size_t& pos, int start_state, bool table_b, std::string& item);

// input$item_to_integer: an item of the given kind as an INTEGER: the integer
// form strictly (a sign first or last, blanks ignored, digits), the real form
// rounded half away from zero. 0 or 216.
int input$item_to_integer(const std::string& item, int kind, int32_t& out);

// The pcode handlers; each advances the instruction pointer.
void input$setup();
void input$item_integer();
void input$item_real();
void input$item_text();
void input$item_dynamic();
void input$end();
void input$elapsed_real();
void input$elapsed_integer();
void input$eof_real();
void input$eof_integer();
void input$line();
void input$key();

// Resets the INPUT state (a new run).
void input$reset();

}  // namespace tv::interp
