// The console line editor's keyboard and screen when a window paints the
// console: keys come from the type-ahead buffer the window fills (one byte
// per key, the window's key codes: RETURN 13, DELETE 127, arrows 168-171,
// F1-F12 172-183), and the editor's output goes into channel 0's screen
// array at its cursor, which the window paints at each wait for a key. The
// ">>> " prompt of immediate mode (immediate$read_line) and INPUT
// from the console run over it.
// Interpreter thread only, like the console channel.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "console/line_editor.h"

namespace tv::console {

class ConsoleWindowIo final : public PromptIo {
 public:
  // The window's bell and its message line (text; empty clears it). Set by
  // the window shell; without them the bell and the message do nothing.
  struct Hooks {
    std::function<void()> bell;
    std::function<void(std::string_view text)> message;
  };
  void set_hooks(Hooks hooks) { hooks_ = std::move(hooks); }

  // The next key from the type-ahead buffer; the screen is refreshed before
  // each wait. 245 EOFINP when console input has ended, 300 INPTMO when a
  // key time-out ran out.
  int read_key(int32_t& code) override;
  // Text, BS, CR, CR LF and the sequences ESC [ K (erase to the line's end),
  // ESC [ J (erase to the screen's end), ESC [ n C (n columns right) and
  // ESC [ A (one row up), applied to the screen array at channel 0's cursor.
  void write(std::string_view bytes) override;
  int32_t screen_width() override;
  void sound_bell() override;
  bool show_message(std::string_view text) override;
  int32_t indent_column() override { return indent_column_; }
  void set_indent_column(int32_t column) override { indent_column_ = column; }
  void set_waker(int fd, std::function<bool()> woken) override {
    (void)fd;  // the type-ahead wait cannot watch a descriptor: woken is polled
    woken_ = std::move(woken);
  }
  // Ends channel 0's line when output left its cursor past column 1; a
  // carriage return that a break pushed and no read took is dropped first.
  void start_line() override;
  // Each wait for a key is limited to tenths x 100 ms (0 or less: none); a
  // wait that runs out ends the edit with 300 INPTMO.
  void set_key_timeout(int32_t tenths) { key_timeout_tenths_ = tenths; }

 private:
  void text(std::string_view bytes);
  Hooks hooks_;
  int32_t indent_column_ = 0;
  int32_t key_timeout_tenths_ = 0;
  std::function<bool()> woken_;
};

// console$window_text: a report (an error, a compiler message) on the
// window's console at its cursor, LF line ends taken as CR LF; painted at once.
void console$window_text(std::string_view text);

// The window console's io (one per process).
ConsoleWindowIo& console$window_io();

}  // namespace tv::console
