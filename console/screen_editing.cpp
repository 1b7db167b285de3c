// The editing models of the input screen and the input area.
#include "console/screen_editing.h"

#include <algorithm>

#include "channels/key_table.h"
#include "console/validation_rules.h"

namespace tv::console {

namespace {

bool in_control_set(unsigned char c) {
  switch (c) {
    case 1: case 4: case 5: case 6: case 8: case 9: case 13: case 21: case 23: case 92: case 95: return true;
    default: return false;
  }
}
bool is_alpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_input_item(const SformItem& it) { return !(it.bits & SformItem::kLiteral) && it.cls != kSformDecimal; }

}  // namespace

std::string_view stub_char_refusal(int32_t cls, unsigned char c) {
  if (in_control_set(c)) return {};
  switch (cls) {
    case kSformLetters: return is_alpha(c) ? std::string_view() : "Letters only, please!";
    case kSformDigits: return is_digit(c) ? std::string_view() : "Digits only, please!";
    case kSformNumeric:
      return is_digit(c) || c == ' ' || c == '-' || c == '.' ? std::string_view()
                                                               : "Digits, blank, dash, or period only, please!";
    case kSformAny: return c >= 32 && c != 127 ? std::string_view() : "Illegal Character!";
    default: return {};
  }
}

std::string paste_stub_text(std::string_view clipboard) {
  std::string out;
  for (const char ch : clipboard) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\r' || c == '\n') break;
    if (c == '\t') out += ' ';
    else if (c >= 32 && c != 127) out += ch;
  }
  return out;
}

bool check_stub_text(std::string& text, const SformItem* items, size_t item_count, size_t& refused,
                     std::string& message) {
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const SformItem* it = i < item_count ? &items[i] : nullptr;
    if (it == nullptr) break;
    if (const std::string_view m = stub_char_refusal(it->cls, c); !m.empty()) {
      refused = i;
      message = std::string(m);
      return false;
    }
    if ((it->bits & SformItem::kUpper) && c >= 'a' && c <= 'z') text[i] = char(c - 32);
    if ((it->bits & SformItem::kLower) && c >= 'A' && c <= 'Z') text[i] = char(c + 32);
  }
  return true;
}

// ---- The input screen ------------------------------------------------------------------

ScreenEditor::ScreenEditor(SformChain& chain, int32_t cursor_row, int32_t cursor_col, EditWords& words)
    : chain_(chain), words_(words) {
  saved_terminator_ = words_.terminator;
  layout(cursor_row, cursor_col);
  for (Field& f : fields_) fill_from_default(f);
  for (const Field& f : fields_)
    if (!f.stubs.empty()) {
      focus_ = f.stubs.front();
      stubs_[size_t(focus_)].replace = true;
      break;
    }
}

void ScreenEditor::layout(int32_t cursor_row, int32_t cursor_col) {
  int32_t row = std::max(cursor_row, 1), col = std::max(cursor_col, 1);
  fields_.resize(chain_.size());
  for (size_t r = 0; r < chain_.size(); ++r) {
    SformField& rec = chain_[r];
    Field& f = fields_[r];
    f.record = &rec;
    f.default_copy = rec.default_text;
    if (rec.row != 0 || rec.column != 0) {
      row = std::max(rec.row, 1);
      col = std::max(rec.column, 1);
    }
    Piece pending;
    bool have_pending = false;
    int open = -1;
    int32_t position = 0;
    auto close_pending = [&] {
      if (!have_pending) return;
      pending.cells = int32_t(pending.literal.size());
      f.pieces.push_back(pending);
      pending = Piece{};
      have_pending = false;
    };
    auto close_stub = [&] {
      if (open < 0) return;
      Stub& s = stubs_[size_t(open)];
      s.last = position;
      Piece p;
      p.stub = open;
      p.cells = s.width();
      f.pieces.push_back(p);
      open = -1;
    };
    for (size_t i = 0; i < rec.items.size() && !(rec.items[i].bits & SformItem::kEnd); ++i) {
      const SformItem& it = rec.items[i];
      if (is_input_item(it)) {
        close_pending();
        if (open < 0) {
          Stub s;
          s.field = r;
          s.first = position;
          s.item = i;
          stubs_.push_back(s);
          open = int(stubs_.size() - 1);
          f.stubs.push_back(open);
        }
        ++position;
        continue;
      }
      const bool literal_flag = (it.bits & SformItem::kLiteral) != 0;
      if (open >= 0) close_stub();
      else if (have_pending && pending.literal_flag != literal_flag) close_pending();
      if (!have_pending) {
        pending.literal_flag = literal_flag;
        have_pending = true;
      }
      pending.literal += literal_flag ? char(it.ch) : char(rec.decimal_character);
    }
    if (open >= 0) close_stub();
    else close_pending();
    if (!f.stubs.empty()) stubs_[size_t(f.stubs.back())].last_stub = true;
    for (Piece& p : f.pieces) {
      p.row = row;
      p.col = col;
      col += p.cells;
    }
  }
}

size_t ScreenEditor::fill_stub(Stub& s, const Field& f, const std::string& def, size_t pos) {
  const SformField& rec = *f.record;
  std::string text;
  const size_t n = pos < def.size() ? std::min(def.size() - pos, size_t(s.width())) : 0;
  size_t copied = 0;
  bool dot = false;
  for (; copied < n; ++copied) {
    const unsigned char c = static_cast<unsigned char>(def[pos + copied]);
    if (rec.decimal_position >= 0 && int32_t(c) == rec.decimal_character) {
      dot = true;
      break;
    }
    if (!stub_char_refusal(rec.items[s.item + copied].cls, c).empty()) break;
    text += char(c);
  }
  // The integer part of a decimal field stands right-aligned.
  if (dot) text.insert(0, size_t(s.width()) - text.size(), ' ');
  s.text = text;
  s.caret = 0;
  return pos + copied;
}

void ScreenEditor::fill_from_default(Field& f) {
  size_t pos = 0;
  const std::string& def = f.default_copy;
  for (const Piece& p : f.pieces) {
    if (p.stub >= 0) {
      pos = fill_stub(stubs_[size_t(p.stub)], f, def, pos);
      continue;
    }
    for (size_t k = 0; k < p.literal.size() && pos < def.size() && def[pos] == p.literal[k]; ++k) ++pos;
  }
}

int ScreenEditor::next_stub_in_field(int stub) const {
  const Field& f = fields_[stubs_[size_t(stub)].field];
  auto it = std::find(f.stubs.begin(), f.stubs.end(), stub);
  return it != f.stubs.end() && it + 1 != f.stubs.end() ? *(it + 1) : -1;
}

int ScreenEditor::prev_stub_in_field(int stub) const {
  const Field& f = fields_[stubs_[size_t(stub)].field];
  auto it = std::find(f.stubs.begin(), f.stubs.end(), stub);
  return it != f.stubs.end() && it != f.stubs.begin() ? *(it - 1) : -1;
}

std::string ScreenEditor::take_message() {
  std::string m;
  m.swap(message_);
  return m;
}

int ScreenEditor::take_beeps() {
  const int n = beeps_;
  beeps_ = 0;
  return n;
}

std::string ScreenEditor::padded(const Stub& s) const {
  const Field& f = fields_[s.field];
  std::string t = s.text;
  if (f.record->decimal_position < 0 || t.empty() || int32_t(t.size()) >= s.width()) return t;
  if (!f.stubs.empty() && f.stubs.front() == int(&s - stubs_.data()))
    t.insert(0, size_t(s.width()) - t.size(), ' ');
  else
    t.append(size_t(s.width()) - t.size(), '0');
  return t;
}

void ScreenEditor::pad_decimal(Stub& s) const {
  if (!s.text.empty()) s.text = padded(s);
}

std::string ScreenEditor::field_value(size_t field) const {
  const Field& f = fields_[field];
  const bool decimal = f.record->decimal_position >= 0;
  std::string v;
  // A decimal field left empty has an empty value, not a lone point.
  bool empty = true;
  for (int k : f.stubs) empty = empty && stubs_[size_t(k)].text.empty();
  if (empty) return v;
  for (size_t i = 0; i < f.stubs.size(); ++i) {
    v += padded(stubs_[size_t(f.stubs[i])]);
    if (decimal && i == 0) v += char(f.record->decimal_character);
  }
  return v;
}

std::string ScreenEditor::shown_text(int stub) const {
  const Stub& s = stubs_[size_t(stub)];
  if (fields_[s.field].record->option_bits & SformField::kNoEcho) return std::string(s.text.size(), '*');
  return s.text;
}

std::string ScreenEditor::echo_text(size_t field) const {
  std::string out;
  for (const Piece& p : fields_[field].pieces) {
    std::string t = p.stub >= 0 ? shown_text(p.stub) : p.literal;
    t.resize(size_t(p.cells), ' ');
    out += t;
  }
  return out;
}

void ScreenEditor::arrive() {
  focus_ = next_focus_;
  next_focus_ = -1;
  Stub& s = stubs_[size_t(focus_)];
  s.caret = 0;
  s.replace = true;
  if (went_back_) {
    went_back_ = false;
    words_.back = 0;
    words_.terminator = saved_terminator_;
    Field& f = fields_[s.field];
    f.default_copy = field_value(s.field);
  }
}

void ScreenEditor::move_focus(int stub) {
  if (stub < 0 || end_ != End::kNone) return;
  next_focus_ = stub;
  if (focus_ >= 0 && focus_ != stub) {
    size_t refused = 0;
    if (!validate_stub(focus_, stub, refused)) {
      // The focus stays on the stub that was left; a refused character is
      // taken out again.
      next_focus_ = -1;
      if (went_back_) {
        went_back_ = false;
        words_.back = 0;
        words_.terminator = saved_terminator_;
      }
      return;
    }
  }
  arrive();
}

bool ScreenEditor::validate_stub(int stub, int destination, size_t& refused) {
  Stub& s = stubs_[size_t(stub)];
  const SformField& rec = *fields_[s.field].record;
  std::string text = s.text, why;
  if (!check_stub_text(text, rec.items.data() + s.item, size_t(s.width()), refused, why)) {
    message(why);
    s.text.erase(refused, 1);
    s.caret = int32_t(refused);
    return false;
  }
  s.text = text;
  return check_field(stub, destination);
}

bool ScreenEditor::check_field(int stub, int destination) {
  Stub& s = stubs_[size_t(stub)];
  const size_t field = s.field;
  const Field& f = fields_[field];
  const SformField& rec = *f.record;
  const bool leaves = destination < 0 || stubs_[size_t(destination)].field != field;
  if (leaves && (rec.option_bits & SformField::kReq)) {
    bool empty = true;
    for (int k : f.stubs) empty = empty && stubs_[size_t(k)].text.empty();
    if (empty) {
      message("You must type something in this field!");
      return false;
    }
  }
  if (leaves && (rec.option_bits & SformField::kValid)) {
    bool accepted = true;
    std::string why;
    if (const int st = check_answer_rules(field_value(field), rec.valid_rule, accepted, why); st != 0) {
      failed_status_ = st;
      cancel();
      return false;
    }
    if (!accepted) {
      message(why);
      return false;
    }
  }
  if (rec.decimal_position >= 0) pad_decimal(s);
  return true;
}

void ScreenEditor::next_stub_or_field(int w) {
  if (focus_ < 0) return;
  if (const int n = next_stub_in_field(focus_); n >= 0) return move_focus(n);
  for (size_t k = stubs_[size_t(focus_)].field + 1; k < fields_.size(); ++k)
    if (!fields_[k].stubs.empty()) return move_focus(fields_[k].stubs.front());
  if (w == 1) beep();
  else ok();
}

void ScreenEditor::next_field() {
  if (focus_ < 0) return ok();
  for (size_t k = stubs_[size_t(focus_)].field + 1; k < fields_.size(); ++k)
    if (!fields_[k].stubs.empty()) return move_focus(fields_[k].stubs.front());
  ok();
}

void ScreenEditor::back_field() {
  if (focus_ < 0) return cancel();
  const size_t field = stubs_[size_t(focus_)].field;
  if (fields_[field].record->option_bits & SformField::kNoBack) {
    beep();
    words_.back = 0;
    words_.terminator = saved_terminator_;
    return;
  }
  went_back_ = true;
  for (size_t k = field; k-- > 0;)
    if (!fields_[k].stubs.empty()) return move_focus(fields_[k].stubs.front());
  cancel();
}

void ScreenEditor::move_to_next_stub(int stub) {
  const int n = next_stub_in_field(stub);
  if (n < 0) return;
  move_focus(n);
  if (focus_ == n) stubs_[size_t(n)].caret = 0;
}

void ScreenEditor::move_to_previous_stub(int stub) {
  const int p = prev_stub_in_field(stub);
  if (p < 0) return;
  move_focus(p);
  if (focus_ == p) stubs_[size_t(p)].caret = int32_t(stubs_[size_t(p)].text.size());
}

void ScreenEditor::backspace_into_previous(int stub) {
  const int p = prev_stub_in_field(stub);
  if (p < 0) return;
  move_to_previous_stub(stub);
  if (focus_ != p) return;
  Stub& s = stubs_[size_t(p)];
  s.replace = false;
  if (!s.text.empty()) s.text.pop_back();
  s.caret = int32_t(s.text.size());
}

void ScreenEditor::restore_default_if_empty(int stub) {
  Field& f = fields_[stubs_[size_t(stub)].field];
  for (int k : f.stubs)
    if (!stubs_[size_t(k)].text.empty()) return;
  fill_from_default(f);
}

void ScreenEditor::click(int stub, int32_t caret) {
  if (stub < 0 || size_t(stub) >= stubs_.size() || end_ != End::kNone) return;
  next_focus_ = -1;
  focus_ = stub;
  Stub& s = stubs_[size_t(stub)];
  s.caret = std::clamp<int32_t>(caret, 0, int32_t(s.text.size()));
}

void ScreenEditor::cancel() {
  if (replaying_) requested_ = End::kCancel;
  else end_ = End::kCancel;
}

void ScreenEditor::ok() {
  next_focus_ = -1;
  if (focus_ >= 0) {
    size_t refused = 0;
    if (!validate_stub(focus_, -1, refused)) return;
  }
  for (size_t k = 0; k < fields_.size(); ++k) {
    if (fields_[k].stubs.empty()) continue;
    size_t refused = 0;
    if (!validate_stub(fields_[k].stubs.front(), -1, refused)) {
      if (end_ == End::kNone) focus_ = fields_[k].stubs.front();
      return;
    }
  }
  if (end_ != End::kNone) return;
  for (size_t k = 0; k < fields_.size(); ++k) {
    if (fields_[k].stubs.empty()) continue;
    SformField& rec = *fields_[k].record;
    // The answers as they are stored are what the console keeps showing.
    if (rec.decimal_position >= 0)
      for (int st : fields_[k].stubs) pad_decimal(stubs_[size_t(st)]);
    std::string v = field_value(k);
    if (int32_t(v.size()) > rec.input_positions) v.resize(size_t(rec.input_positions));
    rec.value = v;
  }
  if (replaying_) requested_ = End::kOk;
  else end_ = End::kOk;
}

void ScreenEditor::handle_key(int32_t code) {
  if (end_ != End::kNone) return;
  const channels::KeyEntry e = channels::key$entry(code);
  const int32_t mapped = e.code;
  saved_terminator_ = words_.terminator;
  if (e.flags & channels::kKeyTerminator) words_.terminator = mapped;
  if (e.flags & channels::kKeyBack) words_.back = 1, words_.terminator = mapped;
  if (e.flags & channels::kKeyExit) words_.exit = 1, words_.terminator = mapped;
  if (e.flags & channels::kKeyHelp) words_.help = 1, words_.terminator = mapped;
  if (mapped == 13) return next_field();
  if (e.flags & channels::kKeyBack) return back_field();
  if (focus_ < 0) return;
  Stub& s = stubs_[size_t(focus_)];
  switch (mapped) {
    case 5:  // End
      s.replace = false;
      s.caret = int32_t(s.text.size());
      return;
    case 8:  // Home
      s.replace = false;
      s.caret = 0;
      return;
    case channels::kKeyUp: case channels::kKeyDown:
      s.replace = false;
      return;
    case channels::kKeyLeft:
      s.replace = false;
      if (s.caret > 0) --s.caret;
      else move_to_previous_stub(focus_);
      return;
    case channels::kKeyRight:
      s.replace = false;
      if (s.caret < int32_t(s.text.size())) ++s.caret;
      else move_to_next_stub(focus_);
      return;
    default:
      process_char(mapped);
  }
}

void ScreenEditor::process_char(int32_t code) {
  if (end_ != End::kNone || focus_ < 0) return;
  const channels::KeyEntry e = channels::key$entry(code);
  saved_terminator_ = words_.terminator;
  if (e.flags & channels::kKeyTerminator) words_.terminator = e.code;
  if (e.flags & (channels::kKeyBack | channels::kKeyExit | channels::kKeyHelp)) {
    if (e.flags & channels::kKeyBack) words_.back = 1;
    if (e.flags & channels::kKeyExit) words_.exit = 1;
    if (e.flags & channels::kKeyHelp) words_.help = 1;
    words_.terminator = e.code;
  }
  if (e.flags & (channels::kKeyExit | channels::kKeyHelp)) return cancel();
  if (e.flags & channels::kKeyBack) return back_field();
  code = (e.flags & channels::kKeyTerminator) ? 13 : e.code;
  const int here = focus_;
  Stub& s = stubs_[size_t(here)];
  const Field& f = fields_[s.field];
  const SformField& rec = *f.record;
  const bool was_replace = s.replace;
  switch (code) {
    case 8: case 127:
      s.replace = false;
      if (s.caret == 0) return backspace_into_previous(here);
      s.text.erase(size_t(s.caret - 1), 1);
      --s.caret;
      if (s.text.empty()) restore_default_if_empty(here);
      return;
    case 9: return next_stub_or_field(0);
    case 13: return next_field();
    case 21:
      s.text.clear();
      s.caret = 0;
      break;
    case 18: case 22: case 23: return;  // Ctrl+V is the window's paste(); the rest are ignored
    case channels::kKeyLeft:
      s.replace = false;
      if (s.caret > 0) --s.caret;
      else move_to_previous_stub(here);
      return;
    case channels::kKeyRight:
      s.replace = false;
      if (s.caret < int32_t(s.text.size())) ++s.caret;
      else move_to_next_stub(here);
      return;
    default:
      if (code < 1 || code > 255) return;  // function keys without a role
      if (s.replace) {
        s.text.clear();
        s.caret = 0;
      }
      if (s.replace || int32_t(s.text.size()) < s.width()) {
        s.text.insert(size_t(s.caret), 1, char(code));
        ++s.caret;
      }
  }
  // A first character typed over the stub clears the field's later stubs.
  if (s.text.size() == 1 && was_replace)
    for (int k = next_stub_in_field(here); k >= 0; k = next_stub_in_field(k)) {
      stubs_[size_t(k)].text.clear();
      stubs_[size_t(k)].caret = 0;
    }
  s.replace = false;
  // A decimal point typed into the integer part moves on to the fraction.
  if (rec.decimal_position >= 0) {
    const size_t dot = s.text.find(char(rec.decimal_character));
    if (dot != std::string::npos) {
      s.text.erase(dot, 1);
      s.caret = std::min<int32_t>(s.caret, int32_t(s.text.size()));
      return next_stub_or_field(1);
    }
  }
  int overflow = -1;
  if (int32_t(s.text.size()) > s.width()) {
    if (s.last_stub) {
      beep();
      s.text.pop_back();
      s.caret = int32_t(s.text.size());
      return;
    }
    overflow = static_cast<unsigned char>(s.text.back());
    s.text.pop_back();
    s.caret = std::min<int32_t>(s.caret, int32_t(s.text.size()));
  }
  size_t refused = 0;
  std::string text = s.text, why;
  if (!check_stub_text(text, rec.items.data() + s.item, size_t(s.width()), refused, why)) {
    message(why);
    s.text.erase(refused, 1);
    s.caret = int32_t(refused);
    return;
  }
  s.text = text;
  if (overflow >= 0) {
    if (const int n = next_stub_in_field(here); n >= 0) {
      focus_ = n;
      process_char(overflow);
      focus_ = here;
    }
  }
  if (int32_t(s.text.size()) >= s.width()) {
    if (s.last_stub) {
      if (fields_[s.field].record->jump_bits & SformField::kAutoJump) next_stub_or_field(0);
    } else {
      move_to_next_stub(here);
    }
  }
}

void ScreenEditor::paste(std::string_view clipboard) {
  if (end_ != End::kNone || focus_ < 0) return;
  const std::string pasted = paste_stub_text(clipboard);
  if (pasted.empty()) return;
  const int here = focus_;
  Stub& s = stubs_[size_t(here)];
  const SformField& rec = *fields_[s.field].record;
  const bool decimal = rec.decimal_position >= 0;
  // Pasting over a stub reached by Tab starts the field anew, as typing
  // over it does.
  if (s.replace) {
    s.text.clear();
    s.caret = 0;
    for (int k = next_stub_in_field(here); k >= 0; k = next_stub_in_field(k)) {
      stubs_[size_t(k)].text.clear();
      stubs_[size_t(k)].caret = 0;
    }
  }
  s.replace = false;
  std::string text = s.text;
  text.insert(size_t(s.caret), pasted);
  int32_t caret = s.caret + int32_t(pasted.size());
  // What goes on into the field's next stubs: a decimal field's digits
  // after its point, or in any other field what does not fit the stub.
  // What fits nowhere in the field is dropped with a beep.
  std::string carry;
  bool cut = false;
  if (decimal) {
    const size_t dot = text.find(char(rec.decimal_character));
    if (dot != std::string::npos) {
      carry = text.substr(dot + 1);
      text.resize(dot);
    }
  }
  auto fit = [&](std::string& t, int32_t width) {
    if (int32_t(t.size()) <= width) return;
    if (decimal) cut = true;
    else carry = t.substr(size_t(width));
    t.resize(size_t(width));
  };
  // Every character refused by its template class is taken out (the
  // message line shows the first refusal), then the stub takes what fits.
  std::string refusal;
  auto store = [&](Stub& st, std::string t) {
    size_t refused = 0;
    std::string why;
    while (!check_stub_text(t, rec.items.data() + st.item, size_t(st.width()), refused, why)) {
      if (refusal.empty()) refusal = why;
      t.erase(refused, 1);
      if (int32_t(refused) < caret) --caret;
    }
    fit(t, st.width());
    st.text = t;
    st.replace = false;
  };
  store(s, text);
  s.caret = std::clamp<int32_t>(caret, 0, int32_t(s.text.size()));
  int at = here;
  while (!carry.empty()) {
    const int n = next_stub_in_field(at);
    if (n < 0) {
      cut = true;
      break;
    }
    Stub& next = stubs_[size_t(n)];
    std::string t = std::move(carry);
    carry.clear();
    caret = int32_t(t.size());
    store(next, t);
    next.caret = int32_t(next.text.size());
    at = n;
  }
  if (cut) beep();
  if (!refusal.empty()) {
    message(refusal);
    focus_ = at;
    return;
  }
  // The stubs written have been checked: the focus goes to the last of
  // them, and a full stub moves on as a typed one does.
  focus_ = at;
  const Stub& last = stubs_[size_t(at)];
  if (int32_t(last.text.size()) >= last.width()) {
    if (last.last_stub) {
      if (rec.jump_bits & SformField::kAutoJump) next_stub_or_field(0);
    } else {
      move_to_next_stub(at);
    }
  }
}

void ScreenEditor::replay(std::string_view keys) {
  replaying_ = true;
  for (const char c : keys) {
    if (requested_ != End::kNone || end_ != End::kNone) break;
    handle_key(static_cast<unsigned char>(c));
  }
  replaying_ = false;
  if (requested_ == End::kOk) ok();
  else if (requested_ == End::kCancel) end_ = End::kCancel;
  requested_ = End::kNone;
}

// ---- The input area --------------------------------------------------------------------

AreaEditor::AreaEditor(std::string_view default_text, int32_t rows, EditWords& words)
    : text_(default_text), rows_(std::max(rows, 1)), words_(words) {
  // Carriage returns of the default are line ends of their own.
  std::string t;
  for (size_t i = 0; i < text_.size(); ++i)
    if (!(text_[i] == '\r' && i + 1 < text_.size() && text_[i + 1] == '\n')) t += text_[i];
  text_ = t;
  caret_ = int32_t(text_.size());
  words_.back = words_.exit = words_.help = 0;
  words_.terminator = 13;
}

int AreaEditor::take_beeps() {
  const int n = beeps_;
  beeps_ = 0;
  return n;
}

int32_t AreaEditor::line_start(int32_t line) const {
  int32_t at = 0;
  for (int32_t k = 0; k < line; ++k) {
    const size_t nl = text_.find('\n', size_t(at));
    if (nl == std::string::npos) return int32_t(text_.size());
    at = int32_t(nl + 1);
  }
  return at;
}

int32_t AreaEditor::caret_line() const {
  return int32_t(std::count(text_.begin(), text_.begin() + caret_, '\n'));
}

int32_t AreaEditor::caret_column() const { return caret_ - line_start(caret_line()); }

std::vector<std::string> AreaEditor::lines() const {
  std::vector<std::string> out;
  size_t at = 0;
  for (;;) {
    const size_t nl = text_.find('\n', at);
    out.push_back(text_.substr(at, nl == std::string::npos ? std::string::npos : nl - at));
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  return out;
}

std::string AreaEditor::result() const {
  std::string out;
  const std::vector<std::string> l = lines();
  for (size_t i = 0; i < l.size() && int32_t(i) < rows_; ++i) {
    out += l[i];
    if (i + 1 < l.size()) out += '\n';
  }
  return out;
}

void AreaEditor::key(int32_t code) {
  if (end_ != End::kNone) return;
  const channels::KeyEntry e = channels::key$entry(code);
  // An exit or help key leaves even when it is also a terminator (F1 and
  // F10 of the default table), as it does in the input screen.
  if (e.flags & (channels::kKeyExit | channels::kKeyHelp)) {
    if (e.flags & channels::kKeyExit) words_.exit = 1;
    if (e.flags & channels::kKeyHelp) words_.help = 1;
    words_.terminator = e.code;
    end_ = End::kCancel;
    return;
  }
  if (e.flags & channels::kKeyTerminator) {
    words_.terminator = e.code;
    end_ = End::kOk;
    return;
  }
  if (e.flags & channels::kKeyBack) {
    words_.back = 1;
    words_.terminator = e.code;
    if (select_all_ || caret_ == 0) {
      end_ = End::kCancel;
      return;
    }
    words_.back = 0;
    ++beeps_;
    return;
  }
  switch (e.code) {
    case 1: replace_ = !replace_; return;
    case 8: case 127:
      if (select_all_) {
        select_all_ = false;
        caret_ = 0;
        return;
      }
      if (caret_ > 0) {
        text_.erase(size_t(caret_ - 1), 1);
        --caret_;
      }
      return;
    case 18: case 22: case 23: return;
    default:
      if (e.code < 32 || e.code > 255 || e.code == 127) return;
      if (select_all_) {
        text_.clear();
        caret_ = 0;
        select_all_ = false;
      }
      text_.insert(size_t(caret_), 1, char(e.code));
      ++caret_;
  }
}

void AreaEditor::paste(std::string_view clipboard) {
  if (end_ != End::kNone) return;
  std::string t;
  for (size_t i = 0; i < clipboard.size(); ++i) {
    const auto c = static_cast<unsigned char>(clipboard[i]);
    if (c == '\r') {
      t += '\n';
      if (i + 1 < clipboard.size() && clipboard[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      t += '\n';
    } else if (c == '\t') {
      t += ' ';
    } else if (c >= 32 && c != 127) {
      t += char(c);
    }
  }
  if (t.empty()) return;
  if (select_all_) {
    text_.clear();
    caret_ = 0;
    select_all_ = false;
  }
  // The area holds no more lines than it has rows.
  int32_t room = rows_ - 1 - int32_t(std::count(text_.begin(), text_.end(), '\n'));
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] != '\n') continue;
    if (room <= 0) {
      t.resize(i);
      ++beeps_;
      break;
    }
    --room;
  }
  text_.insert(size_t(caret_), t);
  caret_ += int32_t(t.size());
}

void AreaEditor::enter() {
  if (end_ != End::kNone) return;
  select_all_ = false;
  if (caret_line() < rows_ - 1 && !text_.empty()) {
    text_ += '\n';
    caret_ = int32_t(text_.size());
    return;
  }
  end_ = End::kOk;
}

void AreaEditor::left() {
  select_all_ = false;
  if (caret_ > 0) --caret_;
}

void AreaEditor::right() {
  select_all_ = false;
  if (caret_ < int32_t(text_.size())) ++caret_;
}

void AreaEditor::up() {
  select_all_ = false;
  const int32_t line = caret_line();
  if (line == 0) return;
  const int32_t col = caret_column();
  const int32_t start = line_start(line - 1), end = line_start(line) - 1;
  caret_ = std::min(start + col, end);
}

void AreaEditor::down() {
  select_all_ = false;
  const int32_t line = caret_line();
  if (line >= int32_t(std::count(text_.begin(), text_.end(), '\n'))) return;
  const int32_t col = caret_column();
  const int32_t next = line_start(line + 1);
  const size_t nl = text_.find('\n', size_t(next));
  const int32_t end = nl == std::string::npos ? int32_t(text_.size()) : int32_t(nl);
  caret_ = std::min(next + col, end);
}

void AreaEditor::delete_at_caret() {
  select_all_ = false;
  if (caret_ < int32_t(text_.size())) text_.erase(size_t(caret_), 1);
}

void AreaEditor::done() {
  words_.terminator = 13;
  end_ = End::kOk;
}

void AreaEditor::back() {
  words_.back = 1;
  end_ = End::kCancel;
}

void AreaEditor::exit() {
  words_.exit = 1;
  end_ = End::kCancel;
}

void AreaEditor::help() {
  words_.help = 1;
  end_ = End::kCancel;
}

}  // namespace tv::console
