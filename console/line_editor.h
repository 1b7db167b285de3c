// The console line editor: reads one answer or one command line key by key at
// the console's cursor, with a prompt, a default answer, a field of fixed
// width, insert and overstrike, cursor keys, word deletion, and ends on a
// terminator key. Serves INPUT at a terminal (input mode) and the ">>> "
// prompt (command-line mode, where TAB expands the word before the cursor).
// The keys and the screen are behind LineEditIo, so the editor runs the same
// over a raw-mode terminal (TerminalIo) and over a scripted key list in tests.
// Interpreter thread only; one edit at a time (the editor is not re-entrant).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tv::console {

// Request flag bits.
inline constexpr uint32_t kLineEditCommandLine = 0x1;  // command-line mode (the prompt); else input mode

inline constexpr int32_t kLineEditInterrupted = 192;  // INTERRUPT: CTRL/C or CTRL/Y ended the edit
inline constexpr int32_t kLineEditNotOpen = 308;      // FILENOTOPEN: no keyboard to read
inline constexpr int32_t kLineEditTimedOut = 300;     // INPTMO: a key wait ran out
inline constexpr int32_t kLineEditWoken = -1;         // the terminal's waker ended the edit

// The keyboard and the screen of one edit.
class LineEditIo {
 public:
  virtual ~LineEditIo() = default;
  // The next key code (0..511, already decoded from the terminal's bytes).
  // Returns 0, or the status that ends the edit (308 when there is no keyboard,
  // 245 EOFINP when input ended).
  virtual int read_key(int32_t& code) = 0;
  // Text and control bytes (backspace, CR, ANSI sequences) at the cursor.
  virtual void write(std::string_view bytes) = 0;
  // Columns of the screen.
  virtual int32_t screen_width() = 0;
  // Sounds the console bell (the editor already applied the once-a-second rule).
  virtual void sound_bell() = 0;
  // The message line: a refusing rule's message, the EXIT hint; empty clears
  // it. True when showing it moved the cursor off the field's line, so the
  // editor shows the prompt and the field again on a fresh line.
  virtual bool show_message(std::string_view /*text*/) { return false; }
  // The indentation column TAB pads to at the start of a command line (0: none).
  virtual int32_t indent_column() { return 0; }
  // False when the program switched CTRL/C handling off.
  virtual bool ctrl_c_enabled() { return true; }
};

// One edit's parameters; the editor writes result_length and initial_length.
struct LineEditRequest {
  std::string prompt;          // shown before the field
  std::string default_text;    // the answer when nothing is typed
  int32_t initial_length = 0;  // characters already in the buffer; the editor sets it back to 0
  int32_t result_length = 0;   // written: the answer is buffer[0, result_length)
  std::string rules;           // validation rules checked before a terminator is accepted
  uint8_t fill_character = 0;  // 0: blank; otherwise the whole field is shown filled
  uint32_t flags = 0;          // kLineEdit* bits
  int32_t start_column = 1;    // screen column (1-based) where the prompt starts
};

// console$line_edit: edits `buffer` (limit n characters; the field is at most
// the screen's width less the prompt) and ends on a terminator key. Returns 0
// with the answer in buffer[0, request.result_length); 192 after CTRL/C or
// CTRL/Y (the answer is then the default); or the status of a failed key read.
// Writes the back, exit and help flags and the terminator key code
// (builtins::input_flags(), key$terminator()). In command-line mode trailing
// blanks, tabs, line feeds and NULs are removed from the answer. The editor
// does not end the screen line; the caller does.
// Errors raised: 290 from a validation rule text that does not parse.
int console$line_edit(LineEditIo& io, int32_t n, std::string& buffer, LineEditRequest& request);

// console$beep: requests the console beep and sounds it through io when its
// once-a-second rule (channels::console$beep_due) lets it.
void console$beep(LineEditIo& io);

// The keyboard and screen of the ">>> " prompt: a line editor's io that also
// keeps the indentation column TAB pads to, can be woken between keys by the
// debugger link, and runs one edit in its own way (a terminal in raw mode).
class PromptIo : public LineEditIo {
 public:
  virtual void set_indent_column(int32_t column) = 0;
  // While a waker is set, each wait for a key also watches `fd` (none when
  // negative) and looks again at least every 200 ms: when `woken` answers
  // true the edit ends with kLineEditWoken. Keys typed meanwhile stay
  // buffered. An empty function clears the waker.
  virtual void set_waker(int fd, std::function<bool()> woken) = 0;
  // Before the prompt: a console line that output left open is ended.
  virtual void start_line() {}
  // One edit of at most n characters (console$line_edit over this io).
  virtual int edit(int32_t n, std::string& buffer, LineEditRequest& request) {
    return console$line_edit(*this, n, buffer, request);
  }
};

// The keyboard and screen of a terminal in raw mode: key bytes from standard
// input decoded with decode_terminal_key (a lone ESC is taken after 50 ms of
// silence; LF and CR LF are RETURN, so typed and pasted line ends are one line
// end), output to standard output. Keys typed ahead wait in a 1,536-byte
// buffer; bytes beyond it are dropped with the beep, never stored past it.
class TerminalIo : public PromptIo {
 public:
  int read_key(int32_t& code) override;
  void write(std::string_view bytes) override;
  int32_t screen_width() override;
  void sound_bell() override;
  bool show_message(std::string_view text) override;
  int32_t indent_column() override { return indent_column_; }
  void set_indent_column(int32_t column) override { indent_column_ = column; }
  // Each wait for a key is limited to this many milliseconds (0 or less:
  // none); a wait that runs out ends the read with 300 INPTMO.
  void set_key_timeout(int32_t milliseconds) { key_timeout_ms_ = milliseconds; }
  // The waker (PromptIo) is looked at only while no key time-out is set.
  void set_waker(int fd, std::function<bool()> woken) override {
    wake_fd_ = fd;
    woken_ = std::move(woken);
  }

  // Stores raw terminal bytes in the key buffer (the reader's end check):
  // returns the number stored; the rest is dropped and the beep requested.
  size_t store_bytes(std::string_view bytes);
  // Bytes waiting in the key buffer.
  size_t buffered() const { return length_ - position_; }
  static constexpr size_t kCapacity = 1536;
  // The edit in raw mode, restored before it returns (console$edit_at_terminal).
  int edit(int32_t n, std::string& buffer, LineEditRequest& request) override;

 private:
  int fill(int timeout_ms, bool* timed_out = nullptr);
  char bytes_[kCapacity] = {};
  size_t position_ = 0;
  size_t length_ = 0;
  bool held_cr_ = false;  // a CR was returned; an LF right after it is the same line end
  int32_t indent_column_ = 0;
  int32_t key_timeout_ms_ = 0;
  int wake_fd_ = -1;
  std::function<bool()> woken_;
};

// The terminal's io (one per process, so keys typed ahead of one edit reach the next).
TerminalIo& console$terminal_io();
// console$edit_at_terminal: console$line_edit over the terminal io in raw mode,
// restored before it returns (a raised validation error included).
int console$edit_at_terminal(int32_t n, std::string& buffer, LineEditRequest& request);

// console$read_edited_line: the line editor at the terminal in raw mode
// (restored before it returns, CTRL/C included): one answer with a prompt, a
// default, a maximum length and the request flags; each key is waited for at
// most timeout_tenths x 100 ms (0 or less: no limit; 300 INPTMO when a wait
// runs out). Returns as console$line_edit; `answer` gets the edited text. The screen line is ended (the cursor goes to
// the next line) unless the edit failed. REQUIRES: platform::terminal_is_interactive().
int console$read_edited_line(std::string_view prompt, std::string_view default_text, int32_t max_length,
                             std::string& answer, uint32_t flags = 0, std::string_view rules = {},
                             int32_t timeout_tenths = 0);

}  // namespace tv::console
