// The line editor's io over the window's type-ahead buffer and channel 0's
// screen array (see console_window_io.h).
#include "console/console_window_io.h"

#include "channels/channel_table.h"
#include "channels/console_channel.h"
#include "channels/print_path.h"
#include "runtime/channel_block.h"
#include "runtime/status_codes.h"

namespace tv::console {

namespace {

constexpr int32_t kPollTenths = 2;  // how often a waker is asked while no key comes

// Channel 0, opened first when nothing has used a channel yet (the prompt
// may be the first thing the console shows).
runtime::ChannelBlock* console_block() {
  channels::channel$ensure_console();
  return channels::console$current();
}

}  // namespace

int ConsoleWindowIo::read_key(int32_t& code) {
  for (;;) {
    // What the editor wrote since the last key is painted before the wait.
    channels::screen$refresh();
    int c;
    if (key_timeout_tenths_ > 0) {
      c = channels::console_next_char_within(key_timeout_tenths_);
      if (c == channels::kConsoleTimedOut) return kLineEditTimedOut;
    } else if (woken_) {
      if (woken_()) return kLineEditWoken;
      c = channels::console_next_char_within(kPollTenths);
      if (c == channels::kConsoleTimedOut) continue;
    } else {
      c = channels::console$next_char();
    }
    if (c < 0) return tv::status::EOFINP;
    code = c;
    return 0;
  }
}

void ConsoleWindowIo::text(std::string_view bytes) {
  runtime::ChannelBlock* b = console_block();
  if (b == nullptr || bytes.empty()) return;
  (void)channels::screen$print(b, bytes);
}

void ConsoleWindowIo::write(std::string_view bytes) {
  runtime::ChannelBlock* b = console_block();
  if (b == nullptr) return;
  size_t start = 0;
  size_t i = 0;
  while (i < bytes.size()) {
    if (bytes[i] != '\x1b' || i + 1 >= bytes.size() || bytes[i + 1] != '[') {
      ++i;
      continue;
    }
    text(bytes.substr(start, i - start));
    // ESC [ digits final
    size_t j = i + 2;
    int32_t n = 0;
    bool digits = false;
    while (j < bytes.size() && bytes[j] >= '0' && bytes[j] <= '9') {
      n = n * 10 + (bytes[j] - '0');
      digits = true;
      ++j;
    }
    if (j >= bytes.size()) {
      start = i = bytes.size();
      break;
    }
    if (!digits) n = 1;
    const int32_t row = b->cursor_row, col = b->col;
    switch (bytes[j]) {
      case 'K':
        channels::screen$erase_to_eol(row, col);
        channels::console$mark_dirty();
        break;
      case 'J':
        channels::screen$erase_to_eol(row, col);
        if (row < b->screen_rows) channels::screen$clear_region(row + 1, 1, b->screen_rows, b->margin, b->attributes);
        channels::screen$set_cursor(row, col);
        channels::console$mark_dirty();
        break;
      case 'C': channels::screen$set_cursor(row, col + n); break;
      case 'A': channels::screen$set_cursor(row - n, col); break;
      default: break;  // no other sequence is written by the editor
    }
    start = i = j + 1;
  }
  text(bytes.substr(start));
}

int32_t ConsoleWindowIo::screen_width() {
  runtime::ChannelBlock* b = console_block();
  return b != nullptr && b->margin > 0 ? b->margin : 80;
}

void ConsoleWindowIo::sound_bell() {
  if (hooks_.bell) hooks_.bell();
}

bool ConsoleWindowIo::show_message(std::string_view text) {
  if (hooks_.message) hooks_.message(text);
  return false;  // the message line is apart from the console: the field stays where it is
}

void ConsoleWindowIo::start_line() {
  // The carriage return a break pushed to end a read nobody was doing is
  // not an empty line for this prompt.
  (void)channels::typeahead$drop_pushed_return();
  runtime::ChannelBlock* b = console_block();
  if (b != nullptr && b->col > 1) (void)channels::console$new_line();
}

void console$window_text(std::string_view text) {
  runtime::ChannelBlock* b = console_block();
  if (b == nullptr) return;
  // Reports end their lines with LF or CR LF; on the screen a line end
  // always returns to column 1.
  std::string out;
  out.reserve(text.size() + 8);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  (void)channels::screen$print(b, out);
  channels::screen$refresh();
}

ConsoleWindowIo& console$window_io() {
  static ConsoleWindowIo io;
  return io;
}

}  // namespace tv::console
