// The PRINT path: routing, the layout and screen writers, zones, TAB, line ends.
#include "channels/print_path.h"

#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "channels/channel_ops.h"
#include "channels/channel_table.h"
#include "channels/console_channel.h"
#include "channels/handler_link.h"
#include "channels/sarray.h"
#include "channels/text_file.h"
#include "interp/command_line.h"
#include "platform/file.h"
#include "platform/std_stream.h"
#include "runtime/descriptor.h"
#include "runtime/filespec.h"
#include "runtime/message_output.h"
#include "runtime/signal_error.h"
#include "runtime/status_codes.h"
#include "runtime/string_ops.h"
#include "runtime/sys_fail.h"

namespace tv::channels {

using namespace tv::runtime;

namespace {

OutputState g_output;
void (*g_debugger_output)(std::string_view, bool) = nullptr;
int g_output_file = -1;
uint64_t g_output_file_offset = 0;

std::string_view view_of(const DESC_S* d) {
  if (d == nullptr) return {};
  int32_t n = 0;
  char* p = nullptr;
  str$text(const_cast<DESC_S*>(d), &n, &p);
  return (p == nullptr || n <= 0) ? std::string_view() : std::string_view(p, static_cast<size_t>(n));
}

bool headless() { return interp::run_modes().headless != 0; }
bool script() { return interp::run_modes().script != 0; }
bool script_handler() { return interp::run_modes().scripthandler != 0; }

// A CGI page context: script mode or an open CGI channel, a page source, terminal output.
bool cgi_page_context(const ChannelBlock* b) {
  return (script() || g_output.cgi_lun >= 0) && g_output.page_source && (b->access_flags & kOptTerminalOutput);
}

bool is_headless_console(const ChannelBlock* b) { return b->kind == kKindConsole && headless(); }

int append_output_file(std::string_view text) {
  if (g_output_file < 0) {
    std::string name(g_output.output_file);
    int st = platform::file_open(name.c_str(), platform::kFileWrite | platform::kFileCreate | platform::kFileTruncate,
                                 &g_output_file);
    if (st != 0) return map_os_error(st);
    g_output_file_offset = 0;
  }
  int st = platform::file_pwrite(g_output_file, text.data(), text.size(), g_output_file_offset);
  if (st != 0) return map_os_error(st);
  g_output_file_offset += text.size();
  return 0;
}

int std_out(std::string_view text) {
  if (text.empty()) return 0;
  int st = console$write_stdout(text.data(), static_cast<int32_t>(text.size()));
  return st == 0 ? 0 : map_os_error(st);
}

void advance_row(ChannelBlock* b) {
  int32_t next = b->cursor_row + 1;
  if (b->scroll_bottom > 0 && next > b->scroll_bottom) next = b->scroll_bottom;
  b->cursor_row = next;
}

// The wrapping scan shared by the writers: emits pieces that fit the margin and
// asks for line ends where the text does not fit (see the header's rules).
template <class Emit, class NewLine>
int layout_scan(ChannelBlock* b, std::string_view text, Emit emit, NewLine new_line) {
  const char* p = text.data();
  const int32_t n = static_cast<int32_t>(text.size());
  const int32_t limit = b->margin + 1;
  int32_t col = b->col;
  int32_t start = 0;        // first byte of the piece being collected
  int32_t start_col = col;  // its column
  int32_t began = col;      // the column where the scan of this line began
  int32_t i = 0;
  while (i < n) {
    // A run of printing bytes moves one column each: taken whole, as far as
    // the line has room (long records would otherwise cost a call per byte).
    if (col < limit) {
      int32_t j = i;
      const int32_t room_end = i + (limit - col) < n ? i + (limit - col) : n;
      // Words of eight bytes while none is below 32 or 127 (every such word
      // is printing), four words at a time first, then byte by byte.
      constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
      auto special = [&](int32_t at) {
        uint64_t w;
        std::memcpy(&w, p + at, 8);
        const uint64_t below32 = (w - kOnes * 32) & ~w & kHigh;
        const uint64_t x = w ^ (kOnes * 127);
        const uint64_t del = (x - kOnes) & ~x & kHigh;
        return below32 | del;
      };
#if defined(__SSE2__)
      // Sixty-four bytes a step: a byte is printing when it is 32 or more
      // (unsigned) and not 127.
      const __m128i k32 = _mm_set1_epi8(32), k127 = _mm_set1_epi8(127);
      auto special16 = [&](int32_t at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
        const __m128i printing_or_high = _mm_cmpeq_epi8(_mm_max_epu8(v, k32), v);  // v >= 32
        return _mm_or_si128(_mm_andnot_si128(printing_or_high, _mm_set1_epi8(-1)), _mm_cmpeq_epi8(v, k127));
      };
      while (j + 64 <= room_end &&
             _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(special16(j), special16(j + 16)),
                                            _mm_or_si128(special16(j + 32), special16(j + 48)))) == 0)
        j += 64;
#endif
      while (j + 32 <= room_end && (special(j) | special(j + 8) | special(j + 16) | special(j + 24)) == 0) j += 32;
      while (j + 8 <= room_end && special(j) == 0) j += 8;
      while (j < room_end && column_class(static_cast<uint8_t>(p[j])) == ColumnClass::kPrinting) ++j;
      if (j > i) {
        col += j - i;
        i = j;
        continue;
      }
    }
    uint8_t byte = static_cast<uint8_t>(p[i]);
    int32_t next = column_after(col, byte);
    if (next > limit && next > col) {
      if (began <= 1) {
        if (i == start) {  // one byte always fits a fresh line
          col = next;
          ++i;
          continue;
        }
        if (int st = emit(p + start, i - start, start_col); st != 0) return st;
        b->col = col;
        if (int st = new_line(); st != 0) return st;
      } else {
        b->col = col;
        if (int st = new_line(); st != 0) return st;  // the piece moves whole to a new line
        i = start;
      }
      col = b->col = 1;
      began = start_col = 1;
      start = i;
      continue;
    }
    if (column_class(byte) == ColumnClass::kLineFeed) advance_row(b);
    col = next;
    ++i;
  }
  int st = i > start ? emit(p + start, i - start, start_col) : 0;
  b->col = col;
  return st;
}

// Headless console: the text goes to standard output as it is, never broken at
// the margin, every byte kept (a CR LF of the program's too); the column is
// followed for zones and TAB, as long as a line is.
int headless_write(ChannelBlock* b, std::string_view text) {
  int32_t col = b->col;
  for (const char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    if (column_class(byte) == ColumnClass::kLineFeed) advance_row(b);
    if (col < kTextMargin + 1 || column_class(byte) != ColumnClass::kPrinting) col = column_after(col, byte);
  }
  b->col = col;
  const int st = console$write_stdout_as_is(text.data(), static_cast<int32_t>(text.size()));
  return st == 0 ? 0 : map_os_error(st);
}

// Applies bytes to the screen array (caller holds the lock); the column is the scan's.
void array_apply(ChannelBlock* b, const char* s, int32_t k, int32_t col) {
  auto* a = static_cast<channels::sarray*>(b->screen_array);
  for (int32_t i = 0; i < k; ++i) {
    uint8_t byte = static_cast<uint8_t>(s[i]);
    switch (column_class(byte)) {
      case ColumnClass::kPrinting:
        if (col <= b->margin) channels::sarray$outchar(b, byte);
        break;
      case ColumnClass::kReturn:
      case ColumnClass::kTab:
      case ColumnClass::kBackspace: channels::sarray$tab(a, column_after(col, byte)); break;
      case ColumnClass::kLineFeed: channels::sarray$lf(b); break;
      case ColumnClass::kNone: break;
    }
    col = column_after(col, byte);
  }
}

int array_line_end(ChannelBlock* b) {
  auto* a = static_cast<channels::sarray*>(b->screen_array);
  channels::sarray$tab(a, 1);
  channels::sarray$lf(b);
  b->col = 1;
  advance_row(b);
  return lun$write_bytes(b, 2, "\r\n");
}

}  // namespace

OutputState& output_state() { return g_output; }
void set_debugger_output(void (*send)(std::string_view, bool)) { g_debugger_output = send; }

ColumnClass column_class(uint8_t c) {
  if (c == 24 || c == 26 || (c >= 32 && c <= 126) || c >= 128) return ColumnClass::kPrinting;
  if (c == 13) return ColumnClass::kReturn;
  if (c == 9) return ColumnClass::kTab;
  if (c == 8) return ColumnClass::kBackspace;
  if (c >= 10 && c <= 12) return ColumnClass::kLineFeed;
  return ColumnClass::kNone;
}

int32_t column_after(int32_t col, uint8_t c) {
  switch (column_class(c)) {
    case ColumnClass::kPrinting: return col + 1;
    case ColumnClass::kReturn: return 1;
    case ColumnClass::kTab: return col - ((col - 1) % 8) + 8;
    case ColumnClass::kBackspace: return col > 1 ? col - 1 : 1;
    default: return col;
  }
}

int print$layout_write(ChannelBlock* b, std::string_view text) {
  // In a handler run only the console's text is the reply: a file or device
  // channel keeps its own output (sending it to the reply would lose it from
  // the file, and the reply's own channel would come back here without end).
  if (cgi_page_context(b) || (script_handler() && b->kind == kKindConsole)) {
    b->secondary_status = cgi$print(text, 0);
    return b->secondary_status;
  }
  return layout_scan(
      b, text, [b](const char* s, int32_t k, int32_t) { return lun$write_bytes(b, k, s); },
      [b]() {
        int st = lun$new_line(b);
        b->col = 1;
        return st;
      });
}

int screen$print(ChannelBlock* b, std::string_view text) {
  if (text.empty()) return 0;
  if (is_headless_console(b)) return headless_write(b, text);
  auto* a = static_cast<channels::sarray*>(b->screen_array);
  if (a == nullptr || (script() && g_output.page_source) || script_handler()) return print$layout_write(b, text);
  console$mark_dirty();
  std::lock_guard<std::recursive_mutex> hold(channels::screen_lock());
  return layout_scan(
      b, text,
      [b](const char* s, int32_t k, int32_t start_col) {
        array_apply(b, s, k, start_col);
        return lun$write_bytes(b, k, s);
      },
      [b]() { return array_line_end(b); });
}

int lun$new_line(ChannelBlock* b) {
  if (is_headless_console(b)) {
    b->col = 1;
    advance_row(b);
    return std_out("\n");
  }
  if (cgi_page_context(b)) return screen$print(b, "\n");
  if (b->kind == kKindConsole) {
    int st = screen$print(b, "\r\n");
    if (st == 0 && b->screen_array == nullptr) b->col = 1;
    if (st == 0 && !console$has_window() && b->write_fill > 0) st = lun$put(b);
    return st;
  }
  if (b->record_flags & kOrgStreamDevice) {  // stdout://
    int st = lun$write_bytes(b, 1, "\n");
    if (st == 0) st = lun$put(b);
    b->col = 1;
    return st;
  }
  int st = lun$put(b);
  b->col = 1;
  return st;
}

int lun$print_blanks(ChannelBlock* b, int32_t n) {
  static const std::string kBlanks(257, ' ');
  while (n > 0) {
    int32_t piece = n > 257 ? 257 : n;
    if (int st = screen$print(b, std::string_view(kBlanks.data(), static_cast<size_t>(piece))); st != 0) return st;
    n -= piece;
  }
  return 0;
}

int lun$tab(int lun, int32_t n) {
  ChannelBlock* b = valid_lun(lun);
  bool headless_console = is_headless_console(b);
  if ((b->io_flags & kIoOutput) == 0 || (b->write_buffer == nullptr && !headless_console))
    return tv::status::NOTOUTPUT;
  if (n < 1) return tv::status::ILLARGTAB;
  int32_t margin = b->margin > 0 ? b->margin : 1;
  int32_t target = ((n - 1) % margin) + 1;
  if (target < b->col)
    if (int st = lun$new_line(b); st != 0) return st;
  return lun$print_blanks(b, target - b->col);
}

int lun$print_text(int lun, std::string_view text, int mode) {
  ChannelBlock* b = valid_lun(lun);
  if ((b->io_flags & kIoOutput) == 0) return tv::status::NOTOUTPUT;
  if (mode < 0 || mode > 2) fail_with_message("lun$print_text: bad end-of-line mode");
  ++b->write_count;
  b->last_print_end = mode;
  if (lun == 0 && g_output.debugger_mirroring != 0 && g_debugger_output != nullptr) {
    g_debugger_output(text, mode == 2);
    if (g_output.debugger_mirroring == 2) return 0;
  }
  if (lun == 0 && g_output.output_file_mode) {
    int st = append_output_file(text);
    if (st == 0 && mode == 2) st = append_output_file("\n");
    return st;
  }
  bool headless_console = lun == 0 && is_headless_console(b);
  if (headless_console || b->write_buffer != nullptr) {
    int st = b->kind == kKindConsole ? screen$print(b, text) : print$layout_write(b, text);
    if (st != 0) return st;
    if (mode == 1) {
      if (b->zone < 1) return lun$new_line(b);  // no zones (zone 0): a comma ends the line
      int32_t h = b->zone - ((b->col - 1) % b->zone);
      if (b->margin < b->col + h) return lun$new_line(b);
      return lun$print_blanks(b, h);
    }
    if (mode == 2) return lun$new_line(b);
    return 0;
  }
  // A record channel: the text is one record -- an empty one too (a PRINT of
  // "" is an empty line), so the buffer is never null here.
  static char empty_record[1] = {0};
  b->write_buffer = text.data() != nullptr ? const_cast<char*>(text.data()) : empty_record;
  b->write_fill = static_cast<int32_t>(text.size());
  int st = lun$put(b);
  b->write_buffer = nullptr;
  b->write_fill = 0;
  return st;
}

int lun$print_text(int lun, const DESC_S* text, int mode) { return lun$print_text(lun, view_of(text), mode); }

int channel$print_text(int n, std::string_view text, int mode) {
  if (n == -1) return 0;
  int lun = -1;
  if (int st = user_channel_lun(n, &lun); st != 0) return st;
  if (g_output.cgi_lun >= 0 && n != 0 && n == g_output.cgi_channel) g_output.headers_pending = false;
  if ((n == 0 || n == g_output.cgi_channel) && g_output.cgi_lun >= 0 && (g_output.page_source || script_handler()))
    return cgi$print(text, mode);
  return lun$print_text(lun, text, mode);
}

int channel$print_text(int n, const DESC_S* text, int mode) { return channel$print_text(n, view_of(text), mode); }

int cgi$print(std::string_view text, int mode) {
  if (g_output.headers_pending) {
    g_output.headers_pending = false;
    bool own_headers = text.size() >= 13 && text_equal_nocase(13, text.data(), 13, "Content-type:");
    if (!own_headers && g_output.cgi_lun < 0) {
      int st = std_out(
          "X-Powered-By: Tarvex 4GL Script\nContent-type: text/html\n"
          "Cache-Control: no-cache, no-store, must-revalidate\nExpires: Sun, 01 Jul 2005 00:00:00 GMT\n"
          "Pragma: no-cache\n\n");
      if (st != 0) return st;
    } else if (own_headers && g_output.cgi_lun < 0) {
      g_output.script_head = kReplyLineStart;
    } else if (!own_headers) {
      static constexpr std::string_view kHandlerHeaders[] = {
          "HTTP/1.1 200 OK\r\n", "X-Powered-By: Tarvex 4GL Handler\r\n", "Content-type: text/html\r\n",
          "Cache-Control: no-cache, no-store, must-revalidate\r\n", "Expires: Sun, 01 Jul 2005 00:00:00 GMT\r\n",
          "Pragma: no-cache\r\n", "\r\n"};
      for (std::string_view h : kHandlerHeaders)
        if (int st = lun$print_text(g_output.cgi_lun, h, 0); st != 0) return st;
    }
  }
  if (g_output.cgi_lun >= 0) return lun$print_text(g_output.cgi_lun, text, mode);
  // A script run's own head goes out line by line, as the handler link's
  // does: each record printed into it is one header line, and a record
  // holding CR or LF before its own line end (a form field printed after
  // "Location: ") would add lines of its own. Such a head ends there with
  // "Status: 500" (the server answers 500), and the rest of the output is
  // dropped while the program runs on.
  const uint32_t before = g_output.script_head;
  if (!tviis_reply_head_step(&g_output.script_head, text, false)) {
    if (before & kReplyRefused) return 0;
    // A line begun is ended first (a CR it ended with becomes CR LF). A lone
    // CR at a line's start stays before the status line, which the server
    // then refuses with 502: either way no line of the record goes out.
    bool in_line = (before & kReplyInLine) != 0;
    return std_out(in_line ? "\nStatus: 500 Internal Server Error\n\n" : "Status: 500 Internal Server Error\n\n");
  }
  return std_out(text);
}

int console$new_line() {
  if (g_output.debugger_mirroring != 0 && g_debugger_output != nullptr) {
    g_debugger_output("", true);
    if (g_output.debugger_mirroring == 2) return 0;
  }
  if (g_output.output_file_mode) return append_output_file("\n");
  return lun$new_line(valid_lun(0));
}

void output$print_descriptor(std::string_view text) {
  int st = lun$print_text(current_output_lun(), text, 0);
  if (st != 0) signal_error(st);
}

void console$echo_and_print(bool echo, std::string_view text) {
  if (echo) {
    std::string_view part = text.substr(0, text.size() > 8191 ? 8191 : text.size());
    (void)std_out(part);
  }
  int st = lun$print_text(0, text, 0);
  if (st != 0) signal_error(st);
}

int screen$parse_attributes(int32_t* bits_out, std::string_view text) {
  struct Word {
    std::string_view name;
    int32_t bits;
  };
  static constexpr Word kWords[] = {
      {"blink", 4},         {"bold", 1},         {"reverse", 2},      {"underline", 8},   {"normal", 0},
      {"black", 0x800},     {"red", 0x2800},     {"green", 0x4800},   {"yellow", 0x6800}, {"blue", 0x8800},
      {"magenta", 0xA800},  {"cyan", 0xC800},    {"white", 0xE800},
  };
  int32_t bits = 0;
  size_t i = 0;
  while (i <= text.size()) {
    size_t comma = text.find(',', i);
    if (comma == std::string_view::npos) comma = text.size();
    std::string_view word = text.substr(i, comma - i);
    while (!word.empty() && word.front() == ' ') word.remove_prefix(1);
    while (!word.empty() && word.back() == ' ') word.remove_suffix(1);
    bool found = false;
    for (const Word& w : kWords) {
      if (text_equal_nocase(static_cast<int32_t>(word.size()), word.data(), static_cast<int32_t>(w.name.size()),
                            w.name.data())) {
        bits |= w.bits;
        found = true;
        break;
      }
    }
    if (!found) return tv::status::BADATTR;
    i = comma + 1;
  }
  *bits_out = bits;
  return 0;
}

}  // namespace tv::channels
