// The console's side of INPUT: user-channel lines and characters, and
// console answers from standard input.
#include "console/input_services.h"

#include <vector>

#include "builtins/program_state.h"
#include "channels/channel_ops.h"
#include "channels/channel_table.h"
#include "channels/console_beep.h"
#include "channels/console_channel.h"
#include "channels/key_table.h"
#include "channels/print_path.h"
#include "console/console_window_io.h"
#include "console/line_editor.h"
#include "console/markup_dialog.h"
#include "console/menu_run.h"
#include "console/screen_input.h"
#include "console/validation_rules.h"
#include "platform/std_stream.h"
#include "platform/terminal.h"
#include "runtime/channel_open.h"
#include "runtime/descriptor.h"
#include "runtime/status_codes.h"

namespace tv::console {

namespace {

// The read buffer of channel lines: the longest answer and its CR.
std::vector<char>& line_buffer() {
  static std::vector<char> buffer(static_cast<size_t>(interp::kAnswerLimit) + 1);
  return buffer;
}

void flush_console() {
  runtime::ChannelBlock* b = channels::console$current();
  if (b != nullptr && b->write_fill > 0 && !channels::console$has_window()) (void)channels::lun$put(b);
}

void show_prompt(std::string_view prompt) {
  if (prompt.empty()) return;
  (void)channels::channel$print_text(0, prompt, 0);
  flush_console();
}

// After an answer the console continues on a new line: printed after a
// prompt on piped input (nothing was echoed); a terminal's own echo of the
// line end has moved the cursor already.
void end_answer_line(bool prompted) {
  if (!platform::std_is_terminal(0)) {
    if (prompted) (void)channels::channel$print_text(0, std::string_view(), 2);
    return;
  }
  if (runtime::ChannelBlock* b = channels::console$current()) {
    b->col = 1;
    if (b->cursor_row < b->screen_rows) ++b->cursor_row;
  }
}

// CTRL/L, and a key the key table gives the key-menu role while a standing
// menu is defined.
bool is_key_menu(int c) {
  if (c == 12) return true;
  return (channels::key$entry(c).flags & channels::kKeyBlue) != 0 && !menu$standing_text().empty();
}

int channel_char(int32_t n, std::string& out) {
  int lun = -1;
  if (int st = channels::user_channel_lun(n, &lun); st != 0) return st;
  runtime::DESC_S d;
  runtime::descriptor_init(&d);
  const int st = channels::lun$get_char(lun, &d);
  if (st == 0 || st == 1) out.assign(d.text != nullptr ? d.text : "", static_cast<size_t>(d.length));
  runtime::str$free(&d);
  return st == 1 ? 0 : st;
}

int console_key(std::string_view prompt, int32_t timeout_tenths, std::string& out, int32_t& key_code) {
  show_prompt(prompt);
  flush_console();
  const int c = channels::console_next_char_within(timeout_tenths);
  if (c == channels::kConsoleTimedOut) return tv::status::INPTMO;
  if (c < 0) return tv::status::EOFINP;
  out.assign(1, static_cast<char>(c));
  key_code = c;
  return 0;
}

// A dialog box: the console's pending output goes to the window first.
int dialog_answer(std::string_view markup, std::string_view defaults, std::string& out, int32_t& terminator) {
  flush_console();
  return run_markup_dialog(out, static_cast<size_t>(interp::kAnswerLimit), markup, defaults, terminator);
}

}  // namespace

int input$channel_line(int32_t n, std::string& out) {
  int lun = -1;
  if (int st = channels::user_channel_lun(n, &lun); st != 0) return st;
  std::vector<char>& buffer = line_buffer();
  runtime::DESC_S d;
  runtime::descriptor_init(&d);
  runtime::str$set_text(&d, interp::kAnswerLimit, buffer.data());
  int32_t length = 0;
  const int st = runtime::lun$read(&length, lun, &d);
  if (st != 0) return st;
  if (length < 0) length = 0;
  out.assign(buffer.data(), static_cast<size_t>(length));
  return 0;
}

int input$stdin_line(int32_t limit, std::string& out, int32_t timeout_tenths) {
  out.clear();
  bool any = false, too_long = false;
  for (;;) {
    const int c = channels::console_next_char_within(timeout_tenths);
    if (c == channels::kConsoleTimedOut) return tv::status::INPTMO;
    if (c < 0) {
      if (!any) return tv::status::EOFINP;
      break;
    }
    any = true;
    // The type-ahead buffer keeps every line end as one CR.
    if (c == '\r') break;
    if (channels::console$has_window() && is_key_menu(c)) {
      // The key menu: the standing menu runs again and its choice is
      // inserted after a blank; nothing chosen or no menu: the beep.
      std::string choice;
      if (menu$standing_text().empty() || menu$reenter(choice, kKeyMenuRoom) != 0 ||
          choice.empty()) {
        channels::console$beep_terminal();
        continue;
      }
      if (!out.empty() && out.back() != ' ') choice.insert(choice.begin(), ' ');
      for (char ch : choice)
        if (static_cast<int32_t>(out.size()) < limit) out.push_back(ch);
      continue;
    }
    if (static_cast<int32_t>(out.size()) < limit) out.push_back(static_cast<char>(c));
    else too_long = true;
  }
  return too_long ? tv::status::STROVFINP : 0;
}

int input$console_line(const interp::ConsoleLineRequest& r, std::string& out, int32_t& terminator) {
  if (r.area[0] >= 0 && channels::console$has_window()) return input$area_answer(r, out, terminator);
  if (!channels::console$has_window() && platform::terminal_is_interactive()) {
    // At a terminal the line editor draws the prompt and the answer, checks
    // the VALID rules and sets the back, exit and help words and the
    // terminator key; it ends the screen line itself.
    flush_console();
    const int st = console$read_edited_line(r.prompt, r.default_text, r.limit, out, 0, r.rules, r.timeout);
    terminator = builtins::input_flags().terminator;
    if (runtime::ChannelBlock* b = channels::console$current()) {
      b->col = 1;
      if (b->cursor_row < b->screen_rows) ++b->cursor_row;
    }
    return st;
  }
  if (channels::console$has_window()) {
    // The window's console: the same line editor over the window's keys and
    // its screen array, so the answer shows as it is typed.
    ConsoleWindowIo& io = console$window_io();
    LineEditRequest request;
    request.prompt = r.prompt;
    request.default_text = r.default_text;
    request.rules = r.rules;
    if (runtime::ChannelBlock* b = channels::console$current()) request.start_column = b->col;
    struct KeyTimeout {
      ConsoleWindowIo& io;
      KeyTimeout(ConsoleWindowIo& w, int32_t tenths) : io(w) { io.set_key_timeout(tenths); }
      ~KeyTimeout() { io.set_key_timeout(0); }  // a raised validation error included
    } timeout(io, r.timeout);
    std::string buffer;
    const int st = console$line_edit(io, r.limit, buffer, request);
    out.assign(buffer, 0, static_cast<size_t>(request.result_length));
    if (r.length > 0 && static_cast<int32_t>(out.size()) > r.length) out.resize(static_cast<size_t>(r.length));
    terminator = builtins::input_flags().terminator;
    if (st == 0 || st == kLineEditInterrupted || st == kLineEditTimedOut) io.write("\r\n");
    return st;
  }
  // Piped answers: a refused one is followed by the next line, as a refused
  // answer at the terminal is typed again.
  for (;;) {
    show_prompt(r.prompt);
    flush_console();
    const int st = input$stdin_line(r.limit, out, r.timeout);
    terminator = st == tv::status::EOFINP ? 26 : 13;
    end_answer_line(!r.prompt.empty());
    if (st != 0) return st;
    if (out.empty() && !r.default_text.empty()) out.assign(r.default_text);
    if (r.length > 0 && static_cast<int32_t>(out.size()) > r.length) out.resize(static_cast<size_t>(r.length));
    bool accepted = true;
    std::string refusal;
    if (const int vst = check_answer_rules(out, r.rules, accepted, refusal); vst != 0) return vst;
    if (accepted) return 0;
    // Without a window the message line is standard error.
    refusal += '\n';
    (void)platform::std_write(platform::kStdErr, refusal.data(), refusal.size());
  }
}

void install_input_services() {
  interp::InputHooks& h = interp::input_hooks();
  h.words = [] {
    builtins::InputFlags& f = builtins::input_flags();
    return interp::InputWords{&f.back, &f.exit, &f.help, &f.terminator, &f.reply};
  };
  h.read_channel_line = input$channel_line;
  h.read_channel_char = channel_char;
  h.console_line = input$console_line;
  h.console_key = console_key;
  h.dialog_answer = dialog_answer;
  h.screen_answer = input$screen_answer;
}

}  // namespace tv::console
