// The editing of an input screen and of the input area, apart from any
// window: the screen's fields cut into stubs (runs of input positions) and
// literal pieces, the keys of each stub (character classes of the template,
// case conversion, overflow into the next stub, automatic advance), moving
// between stubs and fields, the "req" and VALID checks, and the values that
// go back into the field records; the input area's working text, caret and
// lines. The windows (gui/input_screen, gui/input_area) draw these models
// and hand them their keys. Window thread only; the interpreter thread
// waits while a model works on its records.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/screen_forms.h"

namespace tv::console {

// The words an input leaves behind (_BACK, _EXIT, _HELP, _TERMINATOR).
struct EditWords {
  int32_t back = 0, exit = 0, help = 0, terminator = 13;
};

// The text a paste puts into a stub: the clipboard's first line, a tab as
// a blank, other control characters dropped.
std::string paste_stub_text(std::string_view clipboard);

// check_stub_char: whether a character passes the class of its template
// position; the message of the class when it does not ("" when it passes).
// Every class lets the control set (1 4 5 6 8 9 13 21 23 92 95) through.
std::string_view stub_char_refusal(int32_t cls, unsigned char c);

// CheckStubText: every character of text against its template item (the
// stub's items from `items`), converting case where the item says. False at
// the first refused character, whose position is left in `refused` and the
// class message in `message`.
bool check_stub_text(std::string& text, const SformItem* items, size_t item_count, size_t& refused,
                     std::string& message);

class ScreenEditor {
 public:
  // A run of input positions of one field.
  struct Stub {
    size_t field = 0;          // index into fields()
    int32_t first = 0;         // first input position (within the field)
    int32_t last = 0;          // last + 1
    size_t item = 0;           // index of its first template item in the record's items
    bool last_stub = false;    // the field's last stub
    bool replace = false;      // the next typed character replaces the whole text
    std::string text;
    int32_t caret = 0;
    int32_t width() const { return last - first; }
  };
  // One piece of a field, in screen order: a stub or a literal.
  struct Piece {
    int stub = -1;             // index into stubs(), or -1 for a literal
    std::string literal;
    bool literal_flag = true;  // false for a decimal point's piece
    int32_t row = 1, col = 1;  // console cell (1-based) where it starts
    int32_t cells = 0;         // its width in cells
  };
  struct Field {
    SformField* record = nullptr;
    std::vector<Piece> pieces;
    std::vector<int> stubs;    // indices into stubs(), in order
    std::string default_copy;  // replaced when the user comes back to the field
  };

  // Lays out the records of `chain` (record 0 is the text before the first
  // field) from the console cursor (row, col, 1-based); fills every stub
  // from its default. fields()[i] shows chain[i]; record 0 has no stubs.
  ScreenEditor(SformChain& chain, int32_t cursor_row, int32_t cursor_col, EditWords& words);

  const std::vector<Field>& fields() const { return fields_; }
  const std::vector<Stub>& stubs() const { return stubs_; }
  int focus() const { return focus_; }  // the stub that has the focus (-1 none)

  // Keys the window takes before a stub sees them: Tab, End, Home, Left,
  // Up, Right, Down as console codes 9, 5, 8, 170, 168, 171, 169
  // (HandleKey); each ends up at the focused stub or moves the focus.
  void handle_key(int32_t code);
  // A character (or a function key's code 172 to 183) typed into the
  // focused stub (ProcessKey).
  void process_char(int32_t code);
  // Ctrl+V: the clipboard's text (paste_stub_text) into the focused stub,
  // over its whole text when it was reached by Tab, else at the caret. What
  // does not fit goes on into the field's next stubs (a decimal field's
  // digits after the point into its fraction); what fits nowhere in the
  // field is dropped with a beep. Characters the template refuses are taken
  // out and the first refusal's message is shown; otherwise a full stub
  // moves on as a typed character does.
  void paste(std::string_view clipboard);
  // Enter (the screen's accelerator): the next field, OK at the last.
  void enter() { next_field(); }
  // Esc and Shift+Tab: back one field without setting _BACK.
  void escape() { back_field(); }
  // Ctrl+B and a closed window: the screen ends cancelled.
  void cancel();
  // A click into a stub: the focus moves there without a check of the stub
  // that is left; the caret goes to `caret`.
  void click(int stub, int32_t caret);
  // The type-ahead keys of a new screen (HandleKey for each, stopping when
  // the screen ended).
  void replay(std::string_view keys);

  enum class End { kNone, kOk, kCancel };
  End end() const { return end_; }
  // A status the VALID check could not give a verdict with (an unusable
  // rule): the screen ends cancelled and the interpreter raises it.
  int failed_status() const { return failed_status_; }
  // What the window shows after a key: a message-line text (error) and
  // whether to beep. Read and cleared by the window.
  std::string take_message();
  int take_beeps();
  // The text of a stub as the screen shows it ("*" per character when the
  // field is "noecho").
  std::string shown_text(int stub) const;
  // The field's value as OK stores it: the stubs' texts in order, a decimal
  // field's integer part right-aligned with blanks and its fraction filled
  // with zeros, "." after the first stub (empty when every stub is empty).
  std::string field_value(size_t field) const;
  // The echo of a field on the console after OK: the pieces' texts ("*" for
  // "noecho" stubs) from the field's first cell.
  std::string echo_text(size_t field) const;

 private:
  void layout(int32_t cursor_row, int32_t cursor_col);
  void fill_from_default(Field& f);
  size_t fill_stub(Stub& s, const Field& f, const std::string& def, size_t pos);
  void move_focus(int stub);
  void arrive();
  void next_stub_or_field(int w);
  void next_field();
  void next_field_no_ok();
  void back_field();
  void move_to_next_stub(int stub);
  void move_to_previous_stub(int stub);
  void backspace_into_previous(int stub);
  void restore_default_if_empty(int stub);
  bool validate_stub(int stub, int destination, size_t& refused);
  bool check_field(int stub, int destination);
  void pad_decimal(Stub& s) const;
  std::string padded(const Stub& s) const;
  void ok();
  int next_stub_in_field(int stub) const;
  int prev_stub_in_field(int stub) const;
  void message(std::string_view text) { message_ = std::string(text); }
  void beep() { ++beeps_; }

  SformChain& chain_;
  EditWords& words_;
  std::vector<Field> fields_;
  std::vector<Stub> stubs_;
  int focus_ = -1;
  int next_focus_ = -1;
  bool went_back_ = false;
  bool replaying_ = false;
  End requested_ = End::kNone;
  End end_ = End::kNone;
  int32_t saved_terminator_ = 13;
  int failed_status_ = 0;
  std::string message_;
  int beeps_ = 0;
};

// The input area's text: lines typed into a rectangle of the console.
class AreaEditor {
 public:
  // rows: the area's row count; the default text may hold line feeds.
  AreaEditor(std::string_view default_text, int32_t rows, EditWords& words);
  // The working text (lines separated by "\n") and the caret (byte offset).
  const std::string& text() const { return text_; }
  int32_t caret() const { return caret_; }
  bool selected_all() const { return select_all_; }
  // A typed character or a console key code (the key table decides first).
  void key(int32_t code);
  // Ctrl+V: the clipboard's text at the caret, over the selected default
  // like a typed character. CR LF and CR become line ends, a tab a blank,
  // other control characters are dropped; lines beyond the area's last row
  // are dropped with a beep. The caret ends behind the pasted text.
  void paste(std::string_view clipboard);
  // Enter: a new line below, or the end on the last row.
  void enter();
  void left(), right(), up(), down(), delete_at_caret();
  // The buttons and Esc: Done (OK), Back, Exit, Help; Esc is Back.
  void done();
  void back(), exit(), help();
  enum class End { kNone, kOk, kCancel };
  End end() const { return end_; }
  int take_beeps();
  // The answer on OK: the lines, a line feed after each that ended with
  // Enter (or with a line feed in the default).
  std::string result() const;
  // The lines as shown.
  std::vector<std::string> lines() const;
  int32_t caret_line() const;
  int32_t caret_column() const;

 private:
  int32_t line_start(int32_t line) const;
  std::string text_;
  int32_t caret_ = 0;
  int32_t rows_ = 1;
  bool replace_ = true;
  bool select_all_ = true;
  std::vector<uint8_t> ended_;  // per row: the line ended with a line feed
  EditWords& words_;
  End end_ = End::kNone;
  int beeps_ = 0;
};

// Message 7034: the input screen's request. The interpreter fills the
// chain, the cursor and the words and waits; the window thread writes the
// values into the chain, the words, the echo lines and `ok` before it
// releases the interpreter.
struct ScreenRequest {
  SformChain* chain = nullptr;
  int32_t cursor_row = 1, cursor_col = 1;  // the console cursor (1-based)
  EditWords words;
  bool ok = false;         // ended with OK (else cancelled or not shown)
  int status = 0;          // an unusable VALID rule's status, raised by the interpreter
  struct Echo {
    int32_t row = 1, col = 1;
    std::string text;
    int32_t rendition = 0;  // the field's input rendition; 0 for literal text
  };
  std::vector<Echo> echo;  // what the console shows of the answers, piece by piece
};

// Message 7083: the input area's request (InputAreaRequest).
struct InputAreaRequest {
  std::string default_text;
  int32_t flags = 0;  // bit 0 bold; bit 1 or 3 reversed colours
  int32_t first_row = 1, last_row = 1, first_col = 1, last_col = 1;  // console cells, 1-based
  EditWords words;
  bool ok = false;
  std::string result;  // the typed lines on OK
};

}  // namespace tv::console
