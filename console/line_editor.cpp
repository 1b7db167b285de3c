// The console line editor: key-to-action mapping, the editing actions, the
// word expansion of command-line mode, the beep and the terminal io.
//
// Screen model: the field is one screen line from the field start (after the
// prompt); the cursor is moved left with backspaces and right by echoing the
// characters passed over, so the editor needs nothing of the terminal but
// BS, CR and "ESC [ K" (erase to the end of the line).
#include "console/line_editor.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "builtins/program_state.h"
#include "channels/console_beep.h"
#include "channels/key_table.h"
#include "console/menu_run.h"
#include "console/validation_rules.h"
#include "console/word_expansion.h"
#include "platform/seqpacket.h"
#include "platform/std_stream.h"
#include "platform/terminal.h"
#include "runtime/clock_dates.h"
#include "runtime/signal_error.h"

namespace tv::console {

namespace {

// Action codes besides the characters themselves.
enum Action : int32_t {
  kIgnore = 0,
  kToggleInsert = 1,
  kStartOrEnd = 2,
  kInterrupt = 3,
  kLeft = 4,
  kToEnd = 5,
  kRight = 6,
  kBeep = 7,
  kTab = 9,
  kDeleteWord = 10,
  kKeyMenu = 12,
  kRedrawField = 18,
  kDeleteToStart = 21,
  kRedrawAll = 23,
  kDeleteBefore = 127,
  kBack = 129,
  kExitKey = 130,
  kHelpKey = 131,
  kTerminate = 137,
};

constexpr const char kExitHint[] = "Enter  EXIT  to exit from Tarvex";

bool is_extra_character(int32_t e) { return e == 181 || (e >= 186 && e <= 192) || (e >= 219 && e <= 245) || e == 249; }
bool is_printable(int32_t e) { return (e >= 32 && e <= 126) || is_extra_character(e); }
bool is_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool equals_nocase4(std::string_view a, const char* word) {
  if (a.size() != 4) return false;
  for (size_t i = 0; i < 4; ++i) {
    char c = a[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c != word[i]) return false;
  }
  return true;
}

// One edit: the editor's state and its primitives.
class Editor {
 public:
  Editor(LineEditIo& io, int32_t n, std::string& buffer, LineEditRequest& r)
      : io_(io), n_(n < 0 ? 0 : n), buf_(buffer), r_(r), command_line_((r.flags & kLineEditCommandLine) != 0) {}

  int run();

 private:
  // ---- screen primitives ----
  void put(std::string_view s) { io_.write(s); }
  void back(int32_t k) {
    if (k > 0) put(std::string(static_cast<size_t>(k), '\b'));
  }
  char fill_char() const { return r_.fill_character != 0 ? static_cast<char>(r_.fill_character) : ' '; }
  void fill(int32_t k) {
    if (k > 0) put(std::string(static_cast<size_t>(k), fill_char()));
  }
  std::string_view text(int32_t from, int32_t to) const {
    return std::string_view(buf_).substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
  }

  void show_field();
  void show_default();
  void erase_default();
  void default_edited();
  void put_text(std::string_view s);
  void delete_before(int32_t k);
  void move_right(int32_t k);
  void move_left(int32_t k);
  void redraw();
  void word_expansion();
  void ask_expansion();
  void apply_replacement(const WordReplacement& w);
  void pad_blanks();
  int32_t action_for(int32_t code);
  bool terminate();  // action 137; true when the edit ends
  void beep() { console$beep(io_); }
  void message(std::string_view text) {
    if (io_.show_message(text)) {
      const int32_t at = cursor_;
      cursor_ = end_;
      show_field();
      cursor_ = at;
      back(end_ - cursor_);
    }
  }

  LineEditIo& io_;
  int32_t n_;
  std::string& buf_;
  LineEditRequest& r_;
  bool command_line_;
  int32_t cursor_ = 0;
  int32_t end_ = 0;
  int32_t size_ = 0;
  bool insert_ = true;
  bool untouched_default_ = false;
  int32_t shown_ = 0;  // characters of the field shown on screen beyond the end (a default, old text)
};

void Editor::show_default() {
  const int32_t d = std::min<int32_t>(static_cast<int32_t>(r_.default_text.size()), size_);
  if (d <= 0) return;
  if (static_cast<int32_t>(buf_.size()) < d) buf_.resize(static_cast<size_t>(d));
  buf_.replace(0, static_cast<size_t>(d), r_.default_text, 0, static_cast<size_t>(d));
  put(std::string_view(r_.default_text).substr(0, static_cast<size_t>(d)));
  int32_t total = d;
  if (r_.fill_character != 0) {
    fill(size_ - d);
    total = size_;
  } else if (shown_ > d) {
    fill(shown_ - d);
    total = shown_;
  }
  back(total);
  shown_ = d;
  untouched_default_ = true;
}

void Editor::show_field() {
  put(r_.prompt);
  if (end_ > 0) {
    put(text(0, end_));
    if (r_.fill_character != 0) {
      fill(size_ - end_);
      back(size_ - end_);
    }
    back(end_ - cursor_);
  } else {
    show_default();
    if (r_.fill_character != 0 && r_.default_text.empty()) {
      fill(size_);
      back(size_);
    }
  }
}

void Editor::erase_default() {
  const int32_t d = std::min<int32_t>(static_cast<int32_t>(r_.default_text.size()), size_);
  fill(d);
  back(d);
  untouched_default_ = false;
  shown_ = 0;
}

// The default on screen becomes the text being edited (CTRL/A, RIGHT).
void Editor::default_edited() {
  if (!untouched_default_) return;
  untouched_default_ = false;
  if (end_ == 0) end_ = std::min<int32_t>(static_cast<int32_t>(r_.default_text.size()), size_);
}

void Editor::put_text(std::string_view s) {
  if (untouched_default_ && cursor_ == 0) erase_default();
  untouched_default_ = false;
  if (insert_) {
    const int32_t room = size_ - end_;
    if (static_cast<int32_t>(s.size()) > room) s = s.substr(0, static_cast<size_t>(std::max(room, 0)));
    const int32_t k = static_cast<int32_t>(s.size());
    if (k == 0) return;
    buf_.resize(static_cast<size_t>(end_));  // what lies past the end (a default's copy) goes
    buf_.insert(static_cast<size_t>(cursor_), s);
    end_ += k;
    put(s);
    cursor_ += k;
    put(text(cursor_, end_));
    back(end_ - cursor_);
  } else {
    const int32_t room = size_ - cursor_;
    if (static_cast<int32_t>(s.size()) > room) s = s.substr(0, static_cast<size_t>(std::max(room, 0)));
    const int32_t k = static_cast<int32_t>(s.size());
    if (static_cast<int32_t>(buf_.size()) < cursor_ + k) buf_.resize(static_cast<size_t>(cursor_ + k));
    buf_.replace(static_cast<size_t>(cursor_), static_cast<size_t>(k), s);
    put(s);
    cursor_ += k;
    end_ = std::max(end_, cursor_);
  }
}

void Editor::delete_before(int32_t k) {
  k = std::min(cursor_, k);
  if (k <= 0) return;
  const bool at_end = cursor_ == end_;
  back(k);
  buf_.resize(static_cast<size_t>(end_));
  buf_.erase(static_cast<size_t>(cursor_ - k), static_cast<size_t>(k));
  cursor_ -= k;
  end_ -= k;
  put(text(cursor_, end_));
  fill(k);
  back(end_ - cursor_ + k);
  if (end_ == 0 && at_end) {
    shown_ = 0;
    show_default();
  }
}

void Editor::move_right(int32_t k) {
  k = std::min(k, end_ - cursor_);
  if (k <= 0) return;
  put(text(cursor_, cursor_ + k));
  cursor_ += k;
}

void Editor::move_left(int32_t k) {
  k = std::min(k, cursor_);
  back(k);
  cursor_ -= k;
}

void Editor::redraw() {
  back(cursor_ + static_cast<int32_t>(r_.prompt.size()));
  put("\x1b[K");
  show_field();
}

void Editor::apply_replacement(const WordReplacement& w) {
  const int32_t k = w.replace_count;
  const int32_t m = static_cast<int32_t>(w.text.size());
  const bool saved_insert = insert_;
  if ((cursor_ == end_ && m >= k) || m == k) {
    move_left(k);
    insert_ = false;
    put_text(w.text);
  } else {
    delete_before(k);
    insert_ = true;
    put_text(w.text);
  }
  insert_ = saved_insert;
  if (w.add_blank) {
    if (cursor_ < end_ && buf_[static_cast<size_t>(cursor_)] == ' ') {
      int32_t j = cursor_;
      while (j < end_ && buf_[static_cast<size_t>(j)] == ' ') ++j;
      move_right(j - cursor_);
    } else {
      insert_ = true;
      put_text(" ");
      insert_ = saved_insert;
    }
  }
}

// TAB at a digit, a sign or the start of the line: blanks to the next stop.
// Columns are counted within the field (column 1 is the field's first), the
// columns immediate mode's indentation is computed in.
void Editor::pad_blanks() {
  if (cursor_ != end_) return;
  const int32_t column = cursor_ + 1;
  int32_t count;
  const int32_t indent = io_.indent_column();
  if (column == 1 && indent > 1) count = indent - 1;
  else if (column == 1) count = 8;
  else if (column >= 8 && column <= 13) count = 2;
  else count = 7;
  const bool saved_insert = insert_;
  insert_ = true;
  while (count > 0) {
    const int32_t run = std::min(count, 8);
    put_text(std::string(static_cast<size_t>(run), ' '));
    count -= run;
  }
  insert_ = saved_insert;
}

void Editor::ask_expansion() {
  WordReplacement w;
  const int st = tab$expand_word(text(0, cursor_), w, io_);
  if (w.screen_used) {
    // The "Choices" menu left the cursor at the start of the edited line.
    if (r_.start_column > 1) put("\x1b[" + std::to_string(r_.start_column - 1) + "C");
    const int32_t at = cursor_;
    cursor_ = end_;
    show_field();
    cursor_ = at;
    back(end_ - cursor_);
  }
  if (st != 0) {
    beep();
    return;
  }
  apply_replacement(w);
}

void Editor::word_expansion() {
  const auto at = [this](int32_t i) { return buf_[static_cast<size_t>(i)]; };
  // 1. Between a sign and blanks: skip the blanks.
  if (cursor_ >= 1 && cursor_ < end_ && !is_alnum(at(cursor_ - 1)) && at(cursor_) == ' ') {
    int32_t j = cursor_;
    while (j < end_ && at(j) == ' ') ++j;
    move_right(j - cursor_);
    return;
  }
  const bool after_word_and_blank = cursor_ >= 2 && at(cursor_ - 1) == ' ' && at(cursor_ - 2) != ' ' &&
                                    (cursor_ == end_ || at(cursor_) == ' ');
  if (after_word_and_blank) {
    // 3. After a word and one blank: what may follow it.
    ask_expansion();
    return;
  }
  // 2. To the end of the current word, then look at the character before the cursor.
  int32_t j = cursor_;
  while (j < end_ && at(j) != ' ') ++j;
  move_right(j - cursor_);
  const char c = cursor_ > 0 ? at(cursor_ - 1) : '\0';
  if (cursor_ > 0 && (is_letter(c) || std::strchr("$%._+-", c) != nullptr)) {
    ask_expansion();
    return;
  }
  pad_blanks();
}

int32_t Editor::action_for(int32_t code) {
  const channels::KeyEntry entry = channels::key$entry(code);
  channels::key$set_last_code(code);
  const int32_t e = entry.code;
  const uint16_t f = entry.flags;
  if (command_line_ && e == channels::kKeyEscape) {
    channels::key$set_terminator(channels::kKeyEscape);
    return kBack;
  }
  int32_t action = kBeep;  // codes 128..149 without a role: refused
  if (e == 9) channels::key$set_terminator(9);
  if (command_line_ && e == channels::kKeyDown) {
    channels::key$set_terminator(channels::kKeyDown);
    action = kBack;
  } else if (e < 128 || is_extra_character(e)) {
    action = e;
  }
  if (!command_line_ && (f & channels::kKeyBack)) action = kBack;
  else if (f & channels::kKeyExit) action = kExitKey;
  else if (f & channels::kKeyHelp) action = kHelpKey;
  else if (!command_line_ && (f & channels::kKeyInvalid)) action = kBeep;
  else if (!command_line_ && (f & channels::kKeyIgnore)) action = kIgnore;
  else if (command_line_ && e == 151) action = kHelpKey;      // PF2
  else if (command_line_ && e == 184) action = kDeleteWord;   // F13
  else if (f & channels::kKeyTerminator) action = kTerminate;
  else if (e == channels::kKeyUp) action = kBack;
  else if (e == channels::kKeyRight) action = kRight;
  else if (e == channels::kKeyLeft) action = kLeft;
  else if (command_line_ && e == 26) action = kExitKey;
  else if (command_line_ && (e == 2 || e == 22)) action = kTerminate;
  // The key-menu key runs the standing menu; without one it terminates.
  if (f & channels::kKeyBlue) action = menu$standing_text().empty() ? kTerminate : kKeyMenu;
  return action;
}

bool Editor::terminate() {
  if (end_ == 0 && !r_.default_text.empty()) {
    if (untouched_default_) {
      const int32_t d = std::min<int32_t>(static_cast<int32_t>(r_.default_text.size()), size_);
      buf_.assign(r_.default_text, 0, static_cast<size_t>(d));
      put(text(0, d));
      end_ = cursor_ = d;
      untouched_default_ = false;
    } else {
      put_text(r_.default_text);
    }
  }
  builtins::InputFlags& flags = builtins::input_flags();
  const std::string_view answer = text(0, end_);
  if (equals_nocase4(answer, "EXIT")) {
    flags.exit = 1;
    return true;
  }
  if (equals_nocase4(answer, "HELP")) {
    flags.help = 1;
    return true;
  }
  bool accepted = true;
  std::string refusal;
  if (const int st = check_answer_rules(answer, r_.rules, accepted, refusal); st != 0) runtime::signal_error(st);
  if (accepted) return true;
  message(refusal);
  return false;
}

int Editor::run() {
  builtins::InputFlags& flags = builtins::input_flags();
  flags.back = flags.exit = flags.help = 0;
  cursor_ = end_ = std::max<int32_t>(0, r_.initial_length);
  channels::key$set_terminator(channels::kKeyReturn);
  r_.initial_length = 0;
  const int32_t field_column = r_.start_column + static_cast<int32_t>(r_.prompt.size());
  size_ = std::max<int32_t>(0, std::min<int32_t>(io_.screen_width() - field_column, n_));
  end_ = std::min(end_, size_);
  cursor_ = std::min(cursor_, size_);
  buf_.resize(static_cast<size_t>(end_));
  show_field();
  int status = 0;
  bool done = false;
  while (!done) {
    int32_t code = 0;
    status = io_.read_key(code);
    if (status != 0) break;
    const int32_t action = action_for(code);
    switch (action) {
      case kIgnore: break;
      case kToggleInsert:
        insert_ = !insert_;
        default_edited();
        break;
      case kStartOrEnd:
        if (cursor_ == 0) move_right(end_);
        else move_left(cursor_);
        break;
      case kInterrupt:
        if (!io_.ctrl_c_enabled()) break;
        move_left(cursor_);
        if (!untouched_default_) {
          fill(std::max(end_, shown_));
          back(std::max(end_, shown_));
          shown_ = end_ = 0;
          show_default();
        }
        buf_ = r_.default_text;
        end_ = static_cast<int32_t>(r_.default_text.size());
        message({});
        status = kLineEditInterrupted;
        done = true;
        break;
      case kLeft: move_left(1); break;
      case kToEnd: move_right(end_ - cursor_); break;
      case kRight:
        default_edited();
        move_right(1);
        break;
      case kTab:
        if (!command_line_) done = terminate();
        else word_expansion();
        break;
      case kDeleteWord: {
        int32_t j = cursor_;
        while (j > 0 && buf_[static_cast<size_t>(j - 1)] == ' ') --j;
        if (j > 0 && is_alnum(buf_[static_cast<size_t>(j - 1)])) {
          while (j > 0 && is_alnum(buf_[static_cast<size_t>(j - 1)])) --j;
        } else if (j > 0) {
          --j;
        }
        delete_before(cursor_ - j);
        break;
      }
      case kKeyMenu: {
        // The standing menu again; its choice goes in after a blank.
        std::string choice;
        if (menu$standing_text().empty() || menu$reenter(choice, kKeyMenuRoom) != 0 || choice.empty()) {
          beep();
          break;
        }
        if (cursor_ > 0 && buf_[static_cast<size_t>(cursor_ - 1)] != ' ') choice.insert(choice.begin(), ' ');
        put_text(choice);  // as typed characters (an untouched default goes first)
        break;
      }
      case kRedrawField:
      case kRedrawAll: redraw(); break;
      case kDeleteToStart: delete_before(cursor_); break;
      case kDeleteBefore: delete_before(1); break;
      case kBack:
        move_left(cursor_);
        fill(std::max(end_, shown_));
        back(std::max(end_, shown_));
        buf_.assign(1, static_cast<char>(kBack));
        end_ = 1;
        flags.back = 1;
        done = true;
        break;
      case kExitKey:
        if (command_line_) {
          message(kExitHint);
          break;
        }
        move_left(cursor_);
        fill(std::max(end_, shown_));
        back(std::max(end_, shown_));
        end_ = 0;
        untouched_default_ = false;
        insert_ = true;
        put_text("EXIT");
        flags.exit = 1;
        done = true;
        break;
      case kHelpKey:
        flags.help = 1;
        done = true;
        break;
      case kTerminate: done = terminate(); break;
      default:
        if (is_printable(action)) {
          const bool full = insert_ ? end_ >= size_ : cursor_ >= size_;
          if (full) beep();
          else put_text(std::string(1, static_cast<char>(action)));
        } else {
          beep();
        }
    }
  }
  if (status == 0 && command_line_) {
    while (end_ > 0 && std::memchr("\0\t\n ", buf_[static_cast<size_t>(end_ - 1)], 4) != nullptr) --end_;
  }
  if (status == 0) message({});
  r_.result_length = status == 0 || status == kLineEditInterrupted ? end_ : 0;
  flags.terminator = channels::key$terminator();
  return status;
}

}  // namespace

int console$line_edit(LineEditIo& io, int32_t n, std::string& buffer, LineEditRequest& request) {
  Editor editor(io, n, buffer, request);
  const int st = editor.run();
  return st;
}

void console$beep(LineEditIo& io) {
  if (channels::console$beep_due()) io.sound_bell();
}

// ---- The terminal io ------------------------------------------------------------------

size_t TerminalIo::store_bytes(std::string_view bytes) {
  if (position_ > 0) {
    std::memmove(bytes_, bytes_ + position_, length_ - position_);
    length_ -= position_;
    position_ = 0;
  }
  const size_t room = kCapacity - length_;
  const size_t n = std::min(room, bytes.size());
  std::memcpy(bytes_ + length_, bytes.data(), n);
  length_ += n;
  if (n < bytes.size()) console$beep(*this);
  return n;
}

int TerminalIo::fill(int timeout_ms, bool* timed_out) {
  char chunk[512];
  size_t got = 0;
  bool ended = false;
  const int st = platform::terminal_read(chunk, sizeof chunk, timeout_ms, &got, &ended);
  if (st == EINTR) return 0;
  if (st != 0) return kLineEditNotOpen;
  if (ended) return 245;  // EOFINP: the terminal went away
  if (timed_out != nullptr) *timed_out = got == 0;
  (void)store_bytes(std::string_view(chunk, got));
  return 0;
}

int TerminalIo::read_key(int32_t& code) {
  for (;;) {
    if (buffered() > 0) {
      const std::string_view pending(bytes_ + position_, length_ - position_);
      const unsigned char first = static_cast<unsigned char>(pending[0]);
      if (held_cr_ && first == '\n') {  // CR LF: one line end
        held_cr_ = false;
        ++position_;
        continue;
      }
      held_cr_ = false;
      if (first >= 0x80) {  // a byte of a multi-byte character: not keyboard text here
        ++position_;
        console$beep(*this);
        continue;
      }
      channels::TerminalKey key = channels::decode_terminal_key(pending, true);
      if (key.length == 0) {
        // The start of a sequence: wait briefly for the rest; a lone ESC is the ESC key.
        const size_t before = buffered();
        const int st = fill(50);
        if (st != 0) return st;
        if (buffered() == before) key = channels::decode_terminal_key(pending, false);
        else continue;
      }
      position_ += key.length;
      if (position_ >= length_) position_ = length_ = 0;
      code = key.code;
      if (code == '\r') held_cr_ = true;
      if (code == '\n') code = channels::kKeyReturn;
      return 0;
    }
    if (woken_ && key_timeout_ms_ <= 0) {
      if (woken_()) return kLineEditWoken;
      const int fds[2] = {0, wake_fd_};
      uint32_t ready = 0;
      if (platform::wait_readable(fds, 2, 200, &ready) != 0 || (ready & 1u) == 0) continue;
    }
    bool timed_out = false;
    const int st = fill(key_timeout_ms_ > 0 ? key_timeout_ms_ : -1, &timed_out);
    if (st != 0) return st;
    if (key_timeout_ms_ > 0 && timed_out) return kLineEditTimedOut;
  }
}

void TerminalIo::write(std::string_view bytes) {
  (void)platform::std_write(platform::kStdOut, bytes.data(), bytes.size());
}

int32_t TerminalIo::screen_width() { return platform::terminal_width(); }

void TerminalIo::sound_bell() { write("\a"); }

bool TerminalIo::show_message(std::string_view text) {
  if (text.empty()) return false;
  // Headless the message line is standard error: the message goes on a line
  // of its own under the field, and the field is shown again below it.
  write("\r\n");
  std::string out(text);
  out += "\r\n";
  (void)platform::std_write(platform::kStdErr, out.data(), out.size());
  return true;
}

TerminalIo& console$terminal_io() {
  static TerminalIo io;  // keys typed ahead stay for the next edit
  return io;
}

int TerminalIo::edit(int32_t n, std::string& buffer, LineEditRequest& request) {
  platform::RawTerminal raw;
  if (raw.status() != 0) return kLineEditNotOpen;
  return console$line_edit(*this, n, buffer, request);
}

int console$edit_at_terminal(int32_t n, std::string& buffer, LineEditRequest& request) {
  return console$terminal_io().edit(n, buffer, request);
}

int console$read_edited_line(std::string_view prompt, std::string_view default_text, int32_t max_length,
                             std::string& answer, uint32_t flags, std::string_view rules, int32_t timeout_tenths) {
  LineEditRequest request;
  request.prompt.assign(prompt);
  request.default_text.assign(default_text);
  request.flags = flags;
  request.rules.assign(rules);
  std::string buffer;
  // The time-out holds for this edit only, a raised validation error included.
  struct KeyTimeout {
    explicit KeyTimeout(int32_t ms) { console$terminal_io().set_key_timeout(ms); }
    ~KeyTimeout() { console$terminal_io().set_key_timeout(0); }
  } timeout(timeout_tenths > 0 ? 100 * timeout_tenths : 0);
  const int st = console$edit_at_terminal(max_length, buffer, request);
  answer.assign(buffer, 0, static_cast<size_t>(request.result_length));
  if (st == 0 || st == kLineEditInterrupted || st == kLineEditTimedOut) console$terminal_io().write("\r\n");
  return st;
}

}  // namespace tv::console
