// Handlers of the console, screen and message statements: REFRESH (71), FRAME (134), CLEAR
// (135), the cursor position of PRINT AT and INPUT AT (136), MESSAGE (137 to
// 139), CLOSE (144), DELAY (146) and CLEAR AREA (147). The screen work is the
// channel layer's, reached through interp/ask_set_hooks.h. Without a window
// MESSAGE writes its line to standard error; a window shows it on its message
// line (set_message_line_out). Interpreter thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tv::interp {

void pcode$refresh();        // 71
void pcode$frame();          // 134
void pcode$clear();          // 135
void pcode$cursor_at();      // 136
void pcode$message_start();  // 137
void pcode$message_item();   // 138
void pcode$message_end();    // 139
void pcode$close();          // 144
void pcode$delay();          // 146
void pcode$clear_area();     // 147

inline constexpr size_t kMessageMax = 255;

// The message line's state: the last text shown, its error flag, and the
// hold time (hundredths of the run clock) a DELAY message keeps it until.
struct MessageLine {
  std::string text;
  bool error = false;
  int64_t hold_until = 0;
};
MessageLine& message$line();

// Where MESSAGE shows its line: the window's message line (text, error flag,
// and whether the MESSAGE has the delay option); null, standard error.
using MessageLineOut = void (*)(std::string_view text, bool error, bool timed);
void set_message_line_out(MessageLineOut out);

// console$wait_pending_delay: a MESSAGE DELAY holds the window's screen for
// 3 seconds: CLEAR, CLEAR AREA, FRAME and REFRESH first wait out what is left
// of it (ending early on a break), then the deadline is cleared. Nothing
// waits without a window's message line.
void console$wait_pending_delay();

// delay$hundredths: seconds (a REAL given as whole part and fraction in
// 1e-16 units) as hundredths, rounded half away from zero; negative is 0.
int64_t delay$hundredths(int64_t whole, int64_t fraction);

}  // namespace tv::interp
