// The console channel: open, writer, line and key input, type-ahead, screen
// routines, CGI query values and the program name.
//
// console$open: the block becomes the current console; the terminal input and
// output option bits, the console organisation bit, the stream-device bit and
// the console device capabilities are set; missing geometry becomes 66 rows by
// 80 columns; reclen 2048, paint character "_", output cancel enabled, console
// setting (attribute byte 0) 1. Script runs (a CGI script) get no screen array
// and reclen and margin 81920; every other run gets a screen array of pagelen
// rows by margin columns.
#include "channels/console_channel.h"

#include <cerrno>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "channels/channel_ops.h"
#include "channels/channel_table.h"
#include "channels/console_beep.h"
#include "channels/print_path.h"
#include "channels/sarray.h"
#include "interp/command_line.h"
#include "interp/window_bridge.h"
#include "platform/child_process.h"
#include "platform/interrupt.h"
#include "platform/std_stream.h"
#include "runtime/debugger_link.h"
#include "runtime/descriptor.h"
#include "runtime/form_fields.h"
#include "runtime/pool.h"
#include "runtime/program_exit.h"
#include "runtime/status_codes.h"
#include "runtime/symbols.h"
#include "runtime/sys_fail.h"

namespace tv::channels {

using namespace tv::runtime;

namespace {

ChannelBlock* g_console = nullptr;
bool g_has_window = false;
bool g_dirty = false;
bool g_stdin_ended = false;
bool g_held_cr = false;  // a CR written last, waiting to see whether LF follows
std::string g_program_name;

struct TypeAheadBuffer {
  std::mutex lock;
  std::condition_variable input_event;
  char bytes[kTypeAheadSize];
  int position = 0;
  int length = 0;
  bool last_cr = false;  // the last key appended was a CR (an LF after it is the same line end)
  bool pushed_return = false;  // the buffer's CR was pushed by a break, not typed
};
TypeAheadBuffer& typeahead() {
  static TypeAheadBuffer buffer;
  return buffer;
}

channels::sarray* array_of(ChannelBlock* b) { return b ? static_cast<channels::sarray*>(b->screen_array) : nullptr; }

// Reads more of standard input into the type-ahead buffer (LF stored as CR).
// False when standard input has ended.
bool stdin_fill() {
  if (g_stdin_ended) return false;
  char chunk[1024];
  size_t got = 0;
  int st = platform::interruptible_read(chunk, sizeof chunk, &got);
  if (st == EINTR) return false;  // a break: the run loop stops the program
  if (st != 0 || got == 0) {
    g_stdin_ended = true;
    return false;
  }
  // CR LF line ends of standard input become one line end.
  static bool held_cr = false;
  std::string bytes;
  if (held_cr && chunk[0] != '\n') bytes += '\r';
  held_cr = false;
  for (size_t i = 0; i < got; ++i) {
    if (chunk[i] == '\r') {
      if (i + 1 == got) {
        held_cr = true;
        continue;
      }
      if (chunk[i + 1] == '\n') continue;
    }
    bytes += chunk[i];
  }
  typeahead$append(bytes);
  return true;
}

}  // namespace

int console$write_stdout(const char* p, int32_t n) {
  std::string out;
  out.reserve(static_cast<size_t>(n) + 1);
  for (int32_t i = 0; i < n; ++i) {
    if (g_held_cr) {
      g_held_cr = false;
      if (p[i] != '\n') out += '\r';
    }
    if (p[i] == '\r') {
      g_held_cr = true;
      continue;
    }
    out += p[i];
  }
  return console$write_stdout_as_is(out.data(), static_cast<int32_t>(out.size()));
}

int console$write_stdout_as_is(const char* p, int32_t n) {
  if (n <= 0) return 0;
  const std::string_view out(p, static_cast<size_t>(n));
  if (runtime::dbg$mirror_console(out)) return 0;  // redirected to the debugger
  return platform::std_write(platform::kStdOut, out.data(), out.size());
}

namespace {

void flush_console_output(ChannelBlock* b) {
  if (b != nullptr && b->write_fill > 0 && !g_has_window) (void)lun$put(b);
}

}  // namespace

ChannelBlock* console$current() { return g_console; }
void console$forget_current() {
  g_console = nullptr;
  g_stdin_ended = false;
  g_held_cr = false;
}
bool console$has_window() { return g_has_window; }
void console$set_has_window(bool on) { g_has_window = on; }
void console$mark_dirty() { g_dirty = true; }
bool console$dirty() { return g_dirty; }

void console$notify_window(uint32_t message, uint64_t wparam, uint64_t lparam) {
  if (interp::WindowBridge* bridge = interp::window_bridge()) bridge->send_to_window_thread(message, wparam, lparam);
}

void console$reset_window_state() {
  if (g_console != nullptr) {
    g_console->ext_row = g_console->ext_col = 0;
    g_console->saved_attributes = 0;
  }
}

int console$open(ChannelBlock* b) {
  g_console = b;
  b->console_input_handle = 0;
  b->console_output_handle = 1;
  b->access_flags |= kOptTerminalInput | kOptTerminalOutput | kOptCancel;
  b->record_flags |= kOrgConsole | kOrgStreamDevice;
  // A window gives the console its own rows and columns.
  if (g_has_window && b->screen_rows <= 0) console$notify_window(7053, 0, reinterpret_cast<uint64_t>(b));
  if (b->screen_rows <= 0) b->screen_rows = 66;
  if (b->screen_rows < 10) b->screen_rows = 10;
  if (b->margin <= 0) b->margin = 80;
  if (b->margin < 40) b->margin = 40;
  console$notify_window(7054);
  b->device_flags |= kDevConsoleCaps;
  b->reclen = kConsoleReclen;
  b->paint_character = '_';
  if (b->attribute_block != nullptr) b->attribute_block[0] = 1;
  if (interp::run_modes().script) {
    b->device_flags &= static_cast<uint8_t>(~kDevScreenArray);
    b->reclen = b->margin = kScriptReclen;
    // A script run is a CGI page whatever its source: its output goes out
    // with the response head, unless it begins with its own Content-type line.
    output_state().page_source = true;
    output_state().headers_pending = true;
    (void)cgi$script_input();
    // The request's form data and the server's variables (the lines after
    // it) are what "cgi:" and "cgi:env:" symbols and web-request names read.
    runtime::cgi$set_request_data(cgi$script_query(), "\n" + cgi$script_body());
  } else {
    b->device_flags |= kDevScreenArray;
    b->screen_array = channels::create$sarray(b->screen_rows, b->margin);
  }
  return 0;
}

int console$put(ChannelBlock* b) {
  int32_t n = b->write_fill;
  b->write_fill = 0;
  if (n <= 0 || b->write_buffer == nullptr) return 0;
  if (output_state().page_source && (interp::run_modes().script || output_state().cgi_lun >= 0)) {
    b->secondary_status = cgi$print(std::string_view(b->write_buffer, static_cast<size_t>(n)), 0);
    return 0;
  }
  if (g_has_window && (b->access_flags & kOptTerminalOutput)) {
    b->last_status = 0;
    return 0;
  }
  int st = console$write_stdout(b->write_buffer, n);
  if (st != 0) {
    char text[64];
    std::snprintf(text, sizeof text, "WriteFile failed with %d", st);
    fail_with_message(text);
  }
  return 0;
}

int console$get_line(ChannelBlock* b) {
  // A timed read shows the default response first.
  if (b->input_timeout != -1 && b->preset_text != nullptr && b->preset_length > 0)
    (void)lun$print_text(0, std::string_view(b->preset_text, static_cast<size_t>(b->preset_length)), 0);
  flush_console_output(b);
  if (!g_has_window) {
    while (!typeahead$has_line() && stdin_fill()) {
    }
  } else if (!typeahead$has_line()) {
    b->terminator = 10;
    int st = typeahead$wait(b->input_timeout > 0 ? b->input_timeout : 0);
    b->last_status = st;
    if (st != 0) return st;
  }
  std::string line;
  for (;;) {
    std::string piece;
    if (typeahead$has_line()) {
      piece = typeahead$take();
    } else if (typeahead$pending() > 0) {  // input ended without a line end
      TypeAheadBuffer& t = typeahead();
      std::lock_guard<std::mutex> hold(t.lock);
      piece.assign(t.bytes + t.position, static_cast<size_t>(t.length - t.position));
      t.position = t.length = 0;
    } else if (line.empty()) {
      b->terminator = 26;
      return tv::status::EOFINP;
    } else {
      break;  // a continued line at the end of input
    }
    if (g_has_window) {
      line = piece;
      break;
    }
    // Standard input: "^W" redraws (nothing to redraw here) and is dropped,
    // "^Y" ends the program, a line ending in "&" continues on the next one.
    if (line.empty() && piece == "^W") continue;
    if (line.empty() && piece == "^Y") program$exit(1);
    if (!piece.empty() && piece.back() == '&') {
      piece.pop_back();
      line += piece;
      while (!typeahead$has_line() && stdin_fill()) {
      }
      continue;
    }
    line += piece;
    break;
  }
  int32_t n = static_cast<int32_t>(line.size());
  if (n > b->record_length) n = b->record_length;
  if (n > 0) std::memcpy(b->record_buffer, line.data(), static_cast<size_t>(n));
  b->record_length = n;
  b->terminator = 10;
  // Echo: a terminal has shown the line already; piped input is echoed so the
  // output reads as a transcript. Either way the console continues on a new line.
  if (g_has_window || !platform::std_is_terminal(0)) {
    (void)lun$print_text(0, std::string_view(line.data(), static_cast<size_t>(n)), 0);
    (void)console$new_line();
  } else {
    b->col = 1;
    if (b->cursor_row < b->screen_rows) ++b->cursor_row;
  }
  if (b->cursor_row > b->screen_rows) b->cursor_row = b->screen_rows;
  return 0;
}

int console$next_input_line(ChannelBlock* b, DESC_S* target) {
  flush_console_output(b);
  int ch = console$next_char();
  if (ch < 0) return tv::status::EOFINP;
  char c = static_cast<char>(ch);
  b->last_status = 1;
  return str$copy_text(target, 1, &c);
}

// ---- Type-ahead ---------------------------------------------------------------------

void console$queue_command(std::string_view text) {
  TypeAheadBuffer& t = typeahead();
  {
    std::lock_guard<std::mutex> hold(t.lock);
    size_t n = text.size() < kQueuedCommandMax ? text.size() : kQueuedCommandMax;
    std::memcpy(t.bytes, text.data(), n);
    t.position = 0;
    t.length = static_cast<int>(n);
    t.pushed_return = false;
  }
  t.input_event.notify_all();
}

void console$push_return() {
  TypeAheadBuffer& t = typeahead();
  {
    std::lock_guard<std::mutex> hold(t.lock);
    t.bytes[0] = '\r';
    t.position = 0;
    t.length = 1;
    t.pushed_return = true;
  }
  t.input_event.notify_all();
}

bool typeahead$drop_pushed_return() {
  TypeAheadBuffer& t = typeahead();
  std::lock_guard<std::mutex> hold(t.lock);
  const bool drop = t.pushed_return && t.length - t.position == 1 && t.bytes[t.position] == '\r';
  if (drop) t.position = t.length = 0;
  t.pushed_return = false;
  return drop;
}

void typeahead$append(std::string_view keys) {
  TypeAheadBuffer& t = typeahead();
  bool dropped = false;
  {
    std::lock_guard<std::mutex> hold(t.lock);
    t.pushed_return = false;  // keys typed after a break are the user's
    if (t.position > 0) {  // drop what was read
      std::memmove(t.bytes, t.bytes + t.position, static_cast<size_t>(t.length - t.position));
      t.length -= t.position;
      t.position = 0;
    }
    size_t room = static_cast<size_t>(kTypeAheadSize - t.length);
    size_t n = keys.size() < 1534 ? keys.size() : 1534;
    if (n > room) n = room;
    // The end check: keys beyond the buffer are dropped, never stored past it.
    dropped = n < keys.size();
    // Every line end is stored as one CR, the line readers' end: a typed
    // Enter (CR), a pasted LF and a pasted CR LF alike.
    for (size_t i = 0; i < n; ++i) {
      const char c = keys[i];
      if (c == '\n' && t.last_cr) {
        t.last_cr = false;
        continue;
      }
      t.last_cr = c == '\r';
      t.bytes[t.length++] = c == '\n' ? '\r' : c;
    }
  }
  t.input_event.notify_all();
  if (dropped) console$beep_terminal();  // the user hears that keys were lost
}

void typeahead$purge() {
  TypeAheadBuffer& t = typeahead();
  std::lock_guard<std::mutex> hold(t.lock);
  t.position = t.length = 0;
  t.last_cr = false;
  t.pushed_return = false;
}

int typeahead$pending() {
  TypeAheadBuffer& t = typeahead();
  std::lock_guard<std::mutex> hold(t.lock);
  return t.length - t.position;
}

bool typeahead$has_line() {
  TypeAheadBuffer& t = typeahead();
  std::lock_guard<std::mutex> hold(t.lock);
  return std::memchr(t.bytes + t.position, '\r', static_cast<size_t>(t.length - t.position)) != nullptr;
}

std::string typeahead$take() {
  TypeAheadBuffer& t = typeahead();
  std::lock_guard<std::mutex> hold(t.lock);
  const char* start = t.bytes + t.position;
  const void* cr = std::memchr(start, '\r', static_cast<size_t>(t.length - t.position));
  if (cr == nullptr) return {};
  int n = static_cast<int>(static_cast<const char*>(cr) - start);
  std::string line(start, static_cast<size_t>(n));
  t.position += n + 1;
  if (t.position < t.length && t.bytes[t.position] == '\n') ++t.position;
  if (t.position >= t.length) t.position = t.length = 0;
  return line;
}

int typeahead$wait(int32_t tenths) {
  TypeAheadBuffer& t = typeahead();
  std::unique_lock<std::mutex> hold(t.lock);
  auto ready = [&t] { return t.length > t.position; };
  if (tenths <= 0) {
    t.input_event.wait(hold, ready);
    return 0;
  }
  return t.input_event.wait_for(hold, std::chrono::milliseconds(100LL * tenths), ready) ? 0 : tv::status::INPTMO;
}

int console_next_char_within(int32_t tenths) {
  for (;;) {
    {
      TypeAheadBuffer& t = typeahead();
      std::lock_guard<std::mutex> hold(t.lock);
      if (t.position < t.length) {
        int c = static_cast<uint8_t>(t.bytes[t.position++]);
        if (t.position >= t.length) t.position = t.length = 0;
        return c;
      }
    }
    if (g_has_window) {
      if (typeahead$wait(tenths) != 0) return kConsoleTimedOut;
    } else {
      // Standard input that stays silent for the whole wait times out; an
      // ended or failing input is left to stdin_fill to report.
      if (tenths > 0 && !g_stdin_ended && platform::fd_wait_readable(0, 100 * tenths) == 0) return kConsoleTimedOut;
      if (!stdin_fill()) return -1;
    }
  }
}

int console$next_char() { return console_next_char_within(0); }

std::string console$read_line() {
  TypeAheadBuffer& t = typeahead();
  std::lock_guard<std::mutex> hold(t.lock);
  if (t.position > 0) {
    std::memmove(t.bytes, t.bytes + t.position, static_cast<size_t>(t.length - t.position));
    t.length -= t.position;
    t.position = 0;
  }
  if (!g_has_window || kTypeAheadSize - t.length < 256) return {};
  return std::string(t.bytes, static_cast<size_t>(t.length));
}

// ---- Screen routines ------------------------------------------------------------------

void screen$set_cursor(int32_t row, int32_t col) {
  ChannelBlock* b = valid_lun(0);
  if (col > b->margin) col = b->margin;
  if (col < 1) col = 1;
  channels::sarray* a = array_of(b);
  if (a == nullptr) {
    (void)lun$tab(0, col);
    return;
  }
  if (row > b->screen_rows) row = b->screen_rows;
  if (row < 1) row = 1;
  b->cursor_row = row;
  b->col = col;
  channels::sarray$move(a, row, col);
}

int screen$set_cursor_user(int n, int32_t row, int32_t col) {
  int lun = -1;
  if (int st = user_channel_lun(n, &lun); st != 0) return st;
  ChannelBlock* b = valid_lun(lun);
  if (row < 1) row = 1;
  if (col < 1) col = 1;
  if (col > b->margin) col = b->margin;
  if (row > b->screen_rows) row = b->screen_rows;
  if (lun == 0) {
    screen$set_cursor(row, col);
  } else {
    b->cursor_row = row;
    b->col = col;
  }
  return 0;
}

int screen_at_position(int32_t row, int32_t col) {
  if (g_has_window) return screen$set_cursor_user(0, row, col);
  // Console output that is a stream (no window draws the screen) cannot go
  // back or up: the output moves to the column in the current line, to a
  // new line for a column left of the cursor.
  ChannelBlock* b = valid_lun(0);
  if (col < 1) col = 1;
  if (col > b->margin) col = b->margin;
  return lun$tab(0, col);
}

void screen$save_cursor() {
  ChannelBlock* b = valid_lun(0);
  b->ext_col = b->col;
  b->ext_row = b->cursor_row > b->screen_rows ? b->screen_rows : b->cursor_row;
  b->saved_attributes = b->attributes;
}

void screen$set_cursor_keep(int32_t row, int32_t col, int32_t attributes) {
  screen$save_cursor();
  screen$set_cursor(row, col);
  valid_lun(0)->attributes = attributes;
}

void console$set_scroll_region(int32_t top, int32_t bottom) {
  ChannelBlock* b = valid_lun(0);
  channels::sarray* a = array_of(b);
  if (a == nullptr || !(0 < top && top < bottom && bottom <= b->screen_rows)) return;
  channels::sarray$SetScroll(a, top, bottom);
  b->scroll_top = static_cast<uint8_t>(top);
  b->scroll_bottom = static_cast<uint8_t>(bottom > 255 ? 255 : bottom);
  console$notify_window(7056, static_cast<uint64_t>(top), static_cast<uint64_t>(bottom));
}

void screen$erase_to_eol(int32_t row, int32_t col) {
  screen$set_cursor(row, col);
  console$notify_window(7047, static_cast<uint64_t>(row), static_cast<uint64_t>(col));
  if (channels::sarray* a = array_of(valid_lun(0))) channels::sarray$ceol(a);
}

void screen$clear_scroll_keep() {
  ChannelBlock* b = valid_lun(0);
  b->attributes = 0;
  channels::sarray* a = array_of(b);
  if (a == nullptr) return;
  int32_t row = b->cursor_row, col = b->col;
  channels::sarray$ScrollToClear(a);
  screen$set_cursor(row, col);
}

std::string screen$region_to_text(int32_t row1, int32_t col1, int32_t row2, int32_t col2) {
  std::string text;
  channels::sarray* a = array_of(valid_lun(0));
  if (a == nullptr) return text;
  struct Lines {
    std::string* out;
    size_t line_start;
  } lines{&text, 0};
  channels::LineSink sink;
  sink.context = &lines;
  sink.put = [](void* c, char ch) {
    auto* l = static_cast<Lines*>(c);
    if (l->out->size() < 5000) *l->out += ch;
  };
  sink.end_line = [](void* c) {
    auto* l = static_cast<Lines*>(c);
    std::string& s = *l->out;
    while (s.size() > l->line_start && (s.back() == ' ' || s.back() == '\t' || s.back() == '\0')) s.pop_back();
    if (s.size() < 5000) s += '\n';
    l->line_start = s.size();
  };
  channels::sarray$iterate$area(a, row1, col1, row2, col2, sink);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\0'))
    text.pop_back();
  return text;
}

void screen$refresh() {
  auto& modes = interp::run_modes();
  if (!modes.script && !modes.scripthandler && !modes.validate) {
    console$notify_window(7110);
    if (g_dirty && g_console != nullptr) {
      ++g_console->block_count;
      console$notify_window(7050);
    }
  }
  g_dirty = false;
}

void screen$clear_region(int32_t row1, int32_t col1, int32_t row2, int32_t col2, int32_t attributes) {
  ChannelBlock* b = valid_lun(0);
  channels::sarray* a = array_of(b);
  if (a == nullptr) return;
  int32_t saved_row = b->cursor_row, saved_col = b->col, saved_attr = b->attributes;
  if (row1 == -1 && col1 == -1 && row2 == -1 && col2 == -1 && attributes == -1) {
    screen$clear_scroll_keep();
    console$notify_window(7049);
    b->attributes = saved_attr;
    return;
  }
  b->attributes = attributes < 0 ? 0 : attributes;
  if (row1 < 1) row1 = 1;
  if (col1 < 1) col1 = 1;
  if (row2 > b->screen_rows) row2 = b->screen_rows;
  if (col2 > b->margin) col2 = b->margin;
  for (int32_t row = row1; row <= row2 && col1 <= col2; ++row) {
    if (col2 == b->margin && attributes <= 0) {
      screen$erase_to_eol(row, col1);
    } else {
      screen$set_cursor(row, col1);
      (void)lun$print_blanks(b, col2 - col1 + 1);
    }
  }
  screen$set_cursor(saved_row, saved_col);
  b->attributes = saved_attr;
}

void screen$text_to_region(std::string_view text, int32_t row1, int32_t col1, int32_t row2, int32_t col2) {
  ChannelBlock* b = valid_lun(0);
  screen$save_cursor();
  int32_t saved_row = b->ext_row, saved_col = b->ext_col, saved_attr = b->saved_attributes;
  b->attributes = 0;
  int32_t width = col2 - col1 + 1;
  size_t at = 0;
  for (int32_t row = row1; row <= row2; ++row) {
    std::string line;
    if (at <= text.size()) {
      size_t lf = text.find('\n', at);
      if (lf == std::string_view::npos) lf = text.size();
      line.assign(text.substr(at, lf - at));
      at = lf + 1;
    }
    if (static_cast<int32_t>(line.size()) < width) line.append(static_cast<size_t>(width) - line.size(), ' ');
    screen$set_cursor(row, col1);
    (void)screen$print(b, line);
  }
  screen$set_cursor(saved_row, saved_col);
  b->attributes = saved_attr;
}

namespace {
// The saved screen state: ten 32-bit words before the array's image.
constexpr size_t kStateWords = 10;
}  // namespace

std::string save$screen$image() {
  ChannelBlock* b = valid_lun(0);
  channels::sarray* a = array_of(b);
  if (a == nullptr) return {};
  uint32_t words[kStateWords] = {
      static_cast<uint32_t>(b->margin),     static_cast<uint32_t>(b->cursor_row > b->screen_rows ? b->screen_rows : b->cursor_row),
      static_cast<uint32_t>(b->col),        static_cast<uint32_t>(b->attributes),
      static_cast<uint32_t>(b->screen_rows), static_cast<uint32_t>(b->zone),
      0,                                    b->character_set,
      b->scroll_top,                        b->scroll_bottom};
  uint8_t layout[channels::kLayoutBlock];
  for (size_t i = 0; i < kStateWords; ++i)
    for (int k = 0; k < 4; ++k) layout[i * 4 + k] = static_cast<uint8_t>(words[i] >> (8 * k));
  int64_t length = 0;
  uint8_t* block = nullptr;
  (void)channels::save$sarray(a, layout, &length, &block);
  if (block == nullptr) return {};
  std::string image(reinterpret_cast<char*>(block), static_cast<size_t>(length));
  pool$free(&block);
  return image;
}

int restore$screen$image(std::string_view image) {
  ChannelBlock* b = valid_lun(0);
  if ((b->device_flags & kDevScreenArray) == 0) return 0;
  channels::sarray* old = array_of(b);
  if (old == nullptr) return tv::status::SARYNOCRT;
  if (image.size() < 40) return tv::status::SARYCORRUPT;
  channels::sarray* fresh = channels::create$sarray(1, 1);
  uint8_t layout[channels::kLayoutBlock];
  int st = channels::restore$sarray(fresh, reinterpret_cast<const uint8_t*>(image.data()),
                                   static_cast<int64_t>(image.size()), layout);
  if (st != 0) {
    channels::destroy$sarray(fresh);
    return st;
  }
  uint32_t w[kStateWords];
  for (size_t i = 0; i < kStateWords; ++i)
    w[i] = static_cast<uint32_t>(layout[i * 4]) | static_cast<uint32_t>(layout[i * 4 + 1]) << 8 |
           static_cast<uint32_t>(layout[i * 4 + 2]) << 16 | static_cast<uint32_t>(layout[i * 4 + 3]) << 24;
  b->zone = static_cast<int32_t>(w[5]);
  if (static_cast<int32_t>(w[0]) >= b->zone && w[0] > 0) b->margin = static_cast<int32_t>(w[0]);
  b->screen_rows = channels::sarray$rows(fresh);
  b->margin = channels::sarray$cols(fresh);
  int32_t row = static_cast<int32_t>(w[1]), col = static_cast<int32_t>(w[2]);
  b->cursor_row = row < 1 ? 1 : (row > b->screen_rows ? b->screen_rows : row);
  b->col = col < 1 ? 1 : (col > b->margin ? b->margin : col);
  b->attributes = static_cast<int32_t>(w[3]);
  b->character_set = static_cast<uint8_t>(w[7]);
  b->scroll_top = static_cast<uint8_t>(w[8]);
  b->scroll_bottom = static_cast<uint8_t>(w[9]);
  b->screen_array = fresh;
  channels::destroy$sarray(old);
  console$notify_window(7049);
  return 0;
}

void screen$set_width(int32_t width) {
  static int32_t last_requested = -1;
  if (width == last_requested) return;
  last_requested = width;
  ChannelBlock* b = valid_lun(0);
  if ((b->device_flags & kDevWidthChange) == 0 || width < 1) return;
  const int32_t columns = width < kScreenMaxColumns ? width : kScreenMaxColumns;
  if (channels::sarray* a = array_of(b)) {
    channels::reshape$sarray(a, b->screen_rows, columns);
  }
  b->margin = width;
  b->scroll_top = 1;
  b->scroll_bottom = static_cast<uint8_t>(b->screen_rows > 255 ? 255 : b->screen_rows);
  b->cursor_row = b->col = 1;
  if (channels::sarray* a = array_of(b)) channels::sarray$move(a, 1, 1);
  console$notify_window(7051, static_cast<uint64_t>(columns));
}

namespace {
std::string g_script_query;
std::string g_script_body;
}  // namespace

int32_t cgi$script_input() {
  std::string all;
  char chunk[4096];
  size_t got = 0;
  while (platform::interruptible_read(chunk, sizeof chunk, &got) == 0 && got > 0) {
    all.append(chunk, got);
    if (all.size() > 32766 + 4096 + 2) break;
  }
  size_t lf = all.find('\n');
  g_script_query = "&";
  if (lf != std::string::npos) {
    std::string first = all.substr(0, lf);
    if (!first.empty() && first.back() == '\r') first.pop_back();
    g_script_query += first.substr(0, 32766);
    g_script_body = all.substr(lf + 1, 4096);
  } else {
    const char* env = std::getenv("QUERY_STRING");
    g_script_query += std::string(env == nullptr ? "" : env).substr(0, 32766);
    g_script_body.clear();
  }
  return static_cast<int32_t>(g_script_query.size());
}
const std::string& cgi$script_query() { return g_script_query; }
const std::string& cgi$script_body() { return g_script_body; }

// ---- CGI and program name -------------------------------------------------------------

std::string cgi$query_value(std::string_view query, std::string_view name, int32_t capacity) {
  size_t i = 0;
  while (i < query.size()) {
    while (i < query.size() && query[i] == '&') ++i;
    size_t end = query.find('&', i);
    if (end == std::string_view::npos) end = query.size();
    std::string_view pair = query.substr(i, end - i);
    i = end;
    size_t eq = pair.find('=');
    if (eq == std::string_view::npos || pair.substr(0, eq) != name) continue;
    std::string_view raw = pair.substr(eq + 1);
    if (raw.empty() || static_cast<int64_t>(raw.size()) > capacity - 1) return {};
    return runtime::form_decode(raw);
  }
  return {};
}

void program$name_store(std::string_view text) { g_program_name.assign(text); }
const std::string& program$name() { return g_program_name; }

}  // namespace tv::channels
