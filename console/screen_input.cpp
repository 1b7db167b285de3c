// The console answers that the window asks for on the interpreter's behalf:
// the screen form of INPUT SCREEN (message 7034) and the input area of INPUT
// AREA (message 7083). The interpreter thread fills a request, the window
// thread edits it while this thread waits, and the answer is taken here.
#include "console/screen_input.h"

#include <algorithm>
#include <array>
#include <memory>

#include "builtins/program_state.h"
#include "channels/channel_ops.h"
#include "channels/console_channel.h"
#include "channels/print_path.h"
#include "console/screen_editing.h"
#include "console/screen_forms.h"
#include "interp/window_bridge.h"
#include "runtime/channel_block.h"
#include "runtime/status_codes.h"

namespace tv::console {

namespace {

// The parsed screens of the last ten screen texts; a new one takes the slot
// after the one that matched last.
struct ScreenCache {
  struct Slot {
    std::string text;
    std::unique_ptr<SformChain> chain;
  };
  std::array<Slot, 10> slots;
  size_t last = 0;

  SformChain* find(std::string_view text) {
    if (slots[last].chain && slots[last].text == text) return slots[last].chain.get();
    for (size_t i = 0; i < slots.size(); ++i)
      if (slots[i].chain && slots[i].text == text) {
        last = i;
        return slots[i].chain.get();
      }
    return nullptr;
  }
  SformChain* add(std::string_view text, std::unique_ptr<SformChain> chain) {
    last = (last + 1) % slots.size();
    slots[last].text = std::string(text);
    slots[last].chain = std::move(chain);
    return slots[last].chain.get();
  }
};

ScreenCache& screen_cache() {
  static ScreenCache cache;
  return cache;
}

void flush_console() {
  runtime::ChannelBlock* b = channels::console$current();
  if (b != nullptr && b->write_fill > 0) (void)channels::lun$put(b);
}

void take_words(const EditWords& w) {
  builtins::InputFlags& f = builtins::input_flags();
  f.back = w.back;
  f.exit = w.exit;
  f.help = w.help;
  f.terminator = w.terminator;
}

// The answers stay on the console where the screen showed them.
void echo(const ScreenRequest& r) {
  runtime::ChannelBlock* b = channels::console$current();
  if (b == nullptr || r.echo.empty()) return;
  const int32_t attributes = b->attributes;
  for (const ScreenRequest::Echo& e : r.echo) {
    channels::screen$set_cursor(e.row, e.col);
    b->attributes = e.rendition;
    (void)channels::channel$print_text(0, e.text, 0);
  }
  b->attributes = attributes;
  (void)channels::console$new_line();
  flush_console();
}

}  // namespace

int input$screen_answer(std::string_view prompt, std::string_view screen_text, std::string_view default_text,
                        std::string& out) {
  out.clear();
  if (!prompt.empty()) (void)channels::channel$print_text(0, prompt, 0);
  ScreenCache& cache = screen_cache();
  SformChain* chain = cache.find(screen_text);
  if (chain == nullptr) {
    auto parsed = std::make_unique<SformChain>();
    if (const int st = sform$parse(*parsed, screen_text); st != 0) return st;
    chain = cache.add(screen_text, std::move(parsed));
  }
  sform$apply_defaults(*chain, default_text);
  runtime::ChannelBlock* b = channels::console$current();
  sform$apply_attributes(*chain, b != nullptr ? b->attributes : 0);
  interp::WindowBridge* bridge = interp::window_bridge();
  if (!channels::console$has_window() || bridge == nullptr) {
    // Without a window there is no screen to fill in.
    return status::NOTYETSUP;
  }
  flush_console();
  ScreenRequest r;
  r.chain = chain;
  r.cursor_row = b != nullptr ? b->cursor_row : 1;
  r.cursor_col = b != nullptr ? b->col : 1;
  r.words.terminator = 13;
  builtins::input_flags().terminator = 13;
  (void)bridge->send_to_window_thread(7034, 0, reinterpret_cast<uint64_t>(&r));
  take_words(r.words);
  if (r.status != 0) return r.status;
  if (!r.ok) return 0;
  echo(r);
  out = sform$answer(*chain);
  return 0;
}

int input$area_answer(const interp::ConsoleLineRequest& q, std::string& out, int32_t& terminator) {
  out.clear();
  interp::WindowBridge* bridge = interp::window_bridge();
  if (!channels::console$has_window() || bridge == nullptr) return status::NOTYETSUP;
  if (!q.prompt.empty()) (void)channels::channel$print_text(0, q.prompt, 0);
  InputAreaRequest r;
  r.default_text = std::string(q.default_text);
  r.flags = q.attributes;
  r.first_row = std::max(1, std::min(q.area[0], q.area[2]));
  r.last_row = std::max(1, std::max(q.area[0], q.area[2]));
  r.first_col = std::max(1, std::min(q.area[1], q.area[3]));
  r.last_col = std::max(1, std::max(q.area[1], q.area[3]));
  flush_console();
  (void)bridge->send_to_window_thread(7083, 0, reinterpret_cast<uint64_t>(&r));
  take_words(r.words);
  terminator = r.words.terminator;
  if (!r.ok) return 0;
  out = r.result;
  // Trailing blanks, tabs, line feeds and NULs are not part of the answer.
  while (!out.empty() && (out.back() == ' ' || out.back() == '\t' || out.back() == '\n' || out.back() == '\0'))
    out.pop_back();
  if (q.limit > 0 && int32_t(out.size()) > q.limit) out.resize(size_t(q.limit));
  if (runtime::ChannelBlock* b = channels::console$current()) {
    // The typed lines stay on the console where the area showed them.
    const int32_t attributes = b->attributes;
    b->attributes = r.flags & 1;
    size_t at = 0;
    for (int32_t row = r.first_row; row <= r.last_row && at <= r.result.size(); ++row) {
      const size_t nl = r.result.find('\n', at);
      const std::string_view line = std::string_view(r.result).substr(at, nl == std::string::npos ? std::string::npos : nl - at);
      channels::screen$set_cursor(row, r.first_col);
      (void)channels::channel$print_text(0, line.substr(0, size_t(r.last_col - r.first_col + 1)), 0);
      if (nl == std::string::npos) break;
      at = nl + 1;
    }
    b->attributes = attributes;
    // The console goes on below the area.
    b->cursor_row = std::min(r.last_row + 1, b->screen_rows > 0 ? b->screen_rows : r.last_row + 1);
    b->col = 1;
    channels::screen$set_cursor(b->cursor_row, 1);
  }
  return 0;
}

}  // namespace tv::console
