// INPUT at run time. One INPUT state serves the statement being run: the
// set-up fills it, the first item reads the answer, later items continue in
// it, the end checks that nothing is left.
//
// Invariants:
//  (1) a loaded answer always ends with a CR, so a scan stops at an end byte;
//      the scanner is also bounded by the answer's size.
//  (2) more_items is false once the answer is used up without a trailing
//      separator, or when the input ended; only a set-up sets it again.
//  (3) the end-of-input flag is set only by a statement that handles the end
//      (EOF given), or by LINE INPUT at the console, and cleared by a set-up.
#include "interp/input_handlers.h"

#include <cstring>

#include "compiler/compiler_host.h"
#include "compiler/input_operands.h"
#include "compiler/pcode.h"
#include "compiler/symbol_table.h"
#include "interp/assign.h"
#include "interp/dispatch.h"
#include "interp/evaluator.h"
#include "interp/print_handlers.h"
#include "interp/program_control.h"
#include "numeric/real.h"
#include "numeric/real_parse.h"
#include "platform/clock.h"
#include "runtime/descriptor.h"
#include "runtime/dynamic_value.h"
#include "runtime/safe_mode.h"
#include "runtime/signal_error.h"
#include "runtime/status_codes.h"

namespace tv::interp {

namespace {

InputHooks g_hooks;

// The words when no layer provides them (unit tests).
InputWords own_words() {
  static int32_t back = 0, exit = 0, help = 0, terminator = 0;
  static std::string reply;
  return InputWords{&back, &exit, &help, &terminator, &reply};
}

InputWords words() { return g_hooks.words ? g_hooks.words() : own_words(); }

void clear_flags() {
  const InputWords w = words();
  *w.back = *w.exit = *w.help = 0;
}

// ---- The item scanner ---------------------------------------------------------------

// Character classes. Table A: console and channel answers; table B: dialog
// and screen answers (no quotes, items separated by line feeds).
enum Class : uint8_t { kOther, kSign, kDigit, kApostrophe, kQuote, kSeparator, kEnd, kE, kBlank, kDot };

Class class_of(unsigned char c, bool table_b) {
  switch (c) {
    case '+': case '-': return kSign;
    case '\'': return table_b ? kOther : kApostrophe;
    case '"': return table_b ? kOther : kQuote;
    case ',': return table_b ? kOther : kSeparator;
    case '\n': return table_b ? kSeparator : kOther;
    case 13: case 26: return kEnd;
    case 'E': case 'e': return kE;
    case ' ': case '\t': return kBlank;
    case '.': return kDot;
    default: return (c >= '0' && c <= '9') ? kDigit : kOther;
  }
}

// Actions: skip, append, end the item, end it without trailing blanks, an
// unclosed quote (250), a character no number holds (251).
enum Action : uint8_t { S, A, D, T, E250, E251 };
struct Cell {
  Action action;
  uint8_t next;  // the next state / 10, or the item kind when the item ends
};

constexpr Cell kTable[13][10] = {
    /*  0 */ {{A, 1}, {A, 1}, {A, 1}, {S, 2}, {S, 4}, {D, 3}, {D, 3}, {A, 1}, {S, 0}, {A, 1}},
    /* 10 */ {{A, 1}, {A, 1}, {A, 1}, {A, 1}, {A, 1}, {T, 3}, {T, 3}, {A, 1}, {A, 1}, {A, 1}},
    /* 20 */ {{A, 2}, {A, 2}, {A, 2}, {S, 3}, {A, 2}, {A, 2}, {E250, 0}, {A, 2}, {A, 2}, {A, 2}},
    /* 30 */ {{D, 3}, {D, 3}, {D, 3}, {A, 2}, {D, 3}, {D, 3}, {D, 3}, {D, 3}, {S, 6}, {D, 3}},
    /* 40 */ {{A, 4}, {A, 4}, {A, 4}, {A, 4}, {S, 5}, {A, 4}, {E250, 0}, {A, 4}, {A, 4}, {A, 4}},
    /* 50 */ {{D, 3}, {D, 3}, {D, 3}, {D, 3}, {A, 4}, {D, 3}, {D, 3}, {D, 3}, {S, 6}, {D, 3}},
    /* 60 */ {{D, 3}, {D, 3}, {D, 3}, {D, 3}, {D, 3}, {D, 3}, {D, 3}, {D, 3}, {S, 6}, {D, 3}},
    /* 70 */ {{E251, 0}, {A, 8}, {A, 8}, {E251, 0}, {E251, 0}, {D, 1}, {D, 1}, {A, 10}, {S, 7}, {A, 9}},
    /* 80 */ {{E251, 0}, {E251, 0}, {A, 8}, {E251, 0}, {E251, 0}, {D, 1}, {D, 1}, {A, 10}, {S, 12}, {A, 9}},
    /* 90 */ {{E251, 0}, {E251, 0}, {A, 8}, {E251, 0}, {E251, 0}, {D, 2}, {D, 2}, {A, 10}, {S, 12}, {E251, 0}},
    /*100 */ {{E251, 0}, {A, 11}, {A, 11}, {E251, 0}, {E251, 0}, {D, 2}, {D, 2}, {E251, 0}, {S, 12}, {E251, 0}},
    /*110 */ {{E251, 0}, {E251, 0}, {A, 11}, {E251, 0}, {E251, 0}, {D, 2}, {D, 2}, {E251, 0}, {S, 12}, {E251, 0}},
    /*120 */ {{D, 2}, {D, 2}, {D, 2}, {D, 2}, {D, 2}, {D, 2}, {D, 2}, {D, 2}, {S, 12}, {D, 2}},
};

// ---- The INPUT state ----------------------------------------------------------------

struct InputState {
  int32_t channel = 0;       // 0: the console
  std::string prompt;        // empty: no prompt
  std::string default_text;
  std::string screen_text, menu_text, dialog_text;
  bool screen = false, menu = false, dialog = false;
  std::string rule_text;     // VALID rules, checked by the line editor
  std::string attributes;    // attribute words of the field
  int32_t timeout = -1;      // tenths of a second, -1 none
  int32_t length = 0;        // 0 none
  bool handles_end = false;  // EOF given
  uint64_t start_ns = 0;     // clock at the set-up, for ELAPSED
  bool coarse_clock = false; // start_ns is from the coarse clock (channel input)
  std::string answer;        // invariant (1)
  size_t pos = 0;
  std::string item;
  int kind = 0;              // of the last item; 0 for the empty item of an ended input
  bool more_items = true;    // invariant (2)
  bool line_loaded = false;
  bool end_of_input = false;  // invariant (3)
  bool table_b = false;
};
InputState g_state;

const compiler::InputItemOperands* item_operands() {
  return reinterpret_cast<const compiler::InputItemOperands*>(pcode$current->operands);
}

int32_t integer_at(int32_t ref) {
  int32_t v;
  std::memcpy(&v, symbol_value(ref), 4);
  return v;
}

std::string text_at(int32_t ref) { return ref < 0 ? std::string() : std::string(string$value(ref)); }

bool equal_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != b[i]) return false;
  }
  return true;
}

// The exit and help words of a console answer.
void check_words(std::string_view answer) {
  const InputWords w = words();
  if (equal_nocase(answer, "exit")) *w.exit = 1;
  if (equal_nocase(answer, "help") || answer == "?") *w.help = 1;
}

// The console answer through the channel layer's hook.
int console_answer(int32_t limit, std::string& out) {
  if (g_state.menu) {
    // The menu's window writes the chosen value; the back, exit and help
    // words and the terminator are the window's.
    if (!g_hooks.menu_answer) runtime::signal_error(status::NOTYETSUP);
    const int st = g_hooks.menu_answer(g_state.menu_text, g_state.default_text, out);
    if (st == 0) *words().reply = out;
    return st;
  }
  if (g_state.dialog || (g_state.screen && !g_state.screen_text.empty())) {
    // Dialog boxes, menus and screen forms need the window side, which this
    // build does not have.
    runtime::signal_error(status::NOTYETSUP);
  }
  if (!g_hooks.console_line) runtime::signal_error(status::NOTYETSUP);
  ConsoleLineRequest r;
  r.prompt = g_state.prompt;
  r.default_text = g_state.default_text;
  r.length = g_state.length;
  r.timeout = g_state.timeout;
  r.rules = g_state.rule_text;
  r.limit = g_state.length > 0 && g_state.length < limit ? g_state.length : limit;
  if (!g_state.attributes.empty()) {
    const PrintHooks& p = print_hooks();
    int32_t bits = 0;
    if (p.parse_attributes) {
      if (int st = p.parse_attributes(&bits, g_state.attributes); st != 0) return st;
    }
    r.attributes = bits;
  }
  int32_t terminator = 13;
  const int st = g_hooks.console_line(r, out, terminator);
  const InputWords w = words();
  *w.terminator = terminator;
  if (st == 0) *w.reply = out;
  return st;
}

// input$read_answer: one answer line into the state. `line_mode` is LINE
// INPUT: the console line is at most kStdinLineLimit bytes and its words are
// taken as they are. 0 or a status.
int read_answer(bool line_mode) {
  // The answer is read into the state's own buffer, which keeps its capacity
  // from one answer to the next.
  std::string& answer = g_state.answer;
  answer.clear();
  int st = 0;
  g_state.table_b = false;
  if (g_state.channel == 0) {
    if (runtime::safe_mode$on())
      runtime::signal_error_text(status::NOTALLOWED, "Input from the user not allowed in SAFE mode");
    clear_flags();
    st = console_answer(line_mode ? kStdinLineLimit : kAnswerLimit, answer);
    if (st == 0 && !line_mode) {
      check_words(answer);
      if (*words().back || *words().exit) answer.clear();
    }
  } else if (g_state.channel < 0 || g_state.channel > 239) {
    // Channel -1 too: it has no answer to give.
    answer.push_back('\r');
    return status::BADCHANNEL;
  } else {
    if (!g_hooks.read_channel_line) runtime::signal_error(status::NOTYETSUP);
    st = g_hooks.read_channel_line(g_state.channel, answer);
  }
  if (st != 0) answer.clear();
  answer.push_back('\r');
  g_state.pos = 0;
  g_state.line_loaded = true;
  g_state.prompt.clear();
  return st;
}

// input$after_item: skips the separator after an item.
void after_item() {
  const std::string& a = g_state.answer;
  bool separator = false;
  if (g_state.pos < a.size() && class_of(static_cast<unsigned char>(a[g_state.pos]), g_state.table_b) == kSeparator) {
    ++g_state.pos;
    separator = true;
    if (!g_state.table_b)
      while (g_state.pos < a.size() && (a[g_state.pos] == ' ' || a[g_state.pos] == '\t')) ++g_state.pos;
  }
  g_state.line_loaded =
      g_state.pos < a.size() && class_of(static_cast<unsigned char>(a[g_state.pos]), g_state.table_b) != kEnd;
  g_state.more_items = g_state.line_loaded || separator;
}

// The next item into g_state.item / kind; raises 243, 274, 250, 251 or the
// read's status.
void next_item(int start_state) {
  g_state.item.clear();
  g_state.kind = 0;
  if (!g_state.more_items) {
    // An input that ended, or was left with exit or back, gives empty items
    // to the rest of the statement's variables.
    if (g_state.end_of_input || *words().exit || *words().back) return;
    runtime::signal_error(g_state.channel == 0 ? status::TOOFEWINP : status::OUTOFDATA);
  }
  if (!g_state.line_loaded) {
    const int st = read_answer(false);
    if (st == status::EOFINP && g_state.handles_end) {
      g_state.end_of_input = true;
      g_state.more_items = g_state.line_loaded = false;
      return;
    }
    if (st != 0) runtime::signal_error(st);
  }
  const int kind = input$scan_item(g_state.answer, g_state.pos, start_state, g_state.table_b, g_state.item);
  if (kind > kInputText) runtime::signal_error(kind);
  g_state.kind = kind;
  after_item();
}

// The text goes to the variable through a descriptor that shows it in place;
// the assignment makes the variable's own copy.
void store_text_value(std::string_view text) {
  runtime::DESC_S d;
  runtime::descriptor_init(&d);
  runtime::str$set_text(&d, static_cast<int32_t>(text.size()), text.data());
  assign$value(item_operands()->target_code, &d);
}

int32_t item_integer() {
  int32_t v = 0;
  if (int st = input$item_to_integer(g_state.item, g_state.kind, v); st != 0) runtime::signal_error(st);
  return v;
}

// The empty item of an ended input is 0, as for an INTEGER variable.
numeric::REAL item_real() {
  numeric::REAL r{0, 0};
  if (g_state.kind == 0) return r;
  bool ok = false;
  try {
    ok = numeric::val_to_real(r, static_cast<int>(g_state.item.size()), g_state.item.data()) != 0;
  } catch (const runtime::RunError&) {
    ok = false;
  }
  if (!ok) runtime::signal_error(status::NUMINPOVF);
  return r;
}

void do_integer() {
  next_item(70);
  int32_t v = item_integer();
  assign$value(item_operands()->target_code, &v);
}

void do_real() {
  next_item(70);
  numeric::REAL r = item_real();
  assign$value(item_operands()->target_code, &r);
}

void do_text() {
  next_item(0);
  store_text_value(g_state.item);
}

void advance() { pcode$current = next_instruction(pcode$current); }

uint64_t now_ns(bool coarse) { return coarse ? platform::tick_ms_coarse() * 1'000'000ULL : platform::tick_ns(); }

uint64_t elapsed_ns() {
  const uint64_t now = now_ns(g_state.coarse_clock);
  return now > g_state.start_ns ? now - g_state.start_ns : 0;
}

}  // namespace

InputHooks& input_hooks() { return g_hooks; }

int input$scan_item(std::string_view answer, size_t& pos, int start_state, bool table_b, std::string& item) {
  item.clear();
  int state = start_state / 10;
  size_t p = pos;
  for (;;) {
    // Invariant (1): a missing end byte counts as one at the end.
    const unsigned char c = p < answer.size() ? static_cast<unsigned char>(answer[p]) : 13;
    const Cell cell = kTable[state][class_of(c, table_b)];
    switch (cell.action) {
      case A:
        item.push_back(static_cast<char>(c));
        ++p;
        state = cell.next;
        break;
      case S:
        ++p;
        state = cell.next;
        break;
      case T:
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.pop_back();
        [[fallthrough]];
      case D:
        pos = p;
        return cell.next;
      case E250:
        pos = p;
        return status::BADTTYINP;
      case E251:
        pos = p;
        return status::NONNUMINP;
    }
  }
}

int input$item_to_integer(const std::string& item, int kind, int32_t& out) {
  out = 0;
  if (kind == 0 || item.empty()) return 0;
  if (kind == kInputInteger) {
    bool negative = false;
    size_t from = 0, to = item.size();
    if (item.front() == '+' || item.front() == '-') {
      negative = item.front() == '-';
      from = 1;
    } else if (item.back() == '+' || item.back() == '-') {
      negative = item.back() == '-';
      --to;
    }
    int64_t magnitude = 0;
    bool digits = false;
    for (size_t i = from; i < to; ++i) {
      const char c = item[i];
      if (c == ' ' || c == '\t') continue;
      if (c < '0' || c > '9') return status::NUMINPOVF;
      digits = true;
      magnitude = magnitude * 10 + (c - '0');
      if (magnitude > (negative ? 2147483648LL : 2147483647LL)) return status::NUMINPOVF;
    }
    if (!digits) return status::NUMINPOVF;
    out = static_cast<int32_t>(negative ? -magnitude : magnitude);
    return 0;
  }
  numeric::REAL r{};
  bool ok = false;
  try {
    ok = numeric::val_to_real(r, static_cast<int>(item.size()), item.data()) != 0;
  } catch (const runtime::RunError&) {
    ok = false;
  }
  if (!ok) return status::NUMINPOVF;
  int64_t v = r.whole;
  // Half away from zero, by the value's sign.
  if (r.fraction >= numeric::kFractionUnit / 2) ++v;
  else if (r.fraction <= -numeric::kFractionUnit / 2) --v;
  if (v > 2147483647LL || v < -2147483648LL) return status::NUMINPOVF;
  out = static_cast<int32_t>(v);
  return 0;
}

void input$reset() { g_state = InputState{}; }

void input$setup() {
  compiler::InputSetupOperands ops;
  std::memcpy(&ops, pcode$current->operands, sizeof ops);
  g_state.end_of_input = false;
  g_state.more_items = true;
  g_state.line_loaded = false;
  g_state.handles_end = (ops.flags & compiler::kInputSetupHandlesEnd) != 0;
  g_state.channel = ops.channel < 0 ? 0 : integer_at(ops.channel);
  // A person's answer is timed to the clock's full resolution; a channel's
  // line by the cheaper coarse clock (a few milliseconds), which keeps a loop
  // over a file's lines fast.
  g_state.coarse_clock = g_state.channel != 0;
  g_state.start_ns = now_ns(g_state.coarse_clock);
  g_state.prompt.clear();
  g_state.default_text.clear();
  g_state.screen = g_state.menu = g_state.dialog = false;
  g_state.rule_text.clear();
  g_state.attributes.clear();
  g_state.timeout = -1;
  g_state.length = 0;
  if (g_state.channel != 0) {
    advance();
    return;
  }
  g_state.prompt = text_at(ops.prompt);
  if (ops.flags & compiler::kInputSetupAskPrompt) g_state.prompt += "? ";
  if (ops.timeout >= 0) {
    g_state.timeout = integer_at(ops.timeout);
    if (g_state.timeout < -1) runtime::signal_error(status::BADTMO);
  }
  g_state.default_text = text_at(ops.defaults);
  g_state.screen = ops.screen >= 0;
  g_state.screen_text = text_at(ops.screen);
  g_state.menu = ops.menu >= 0;
  g_state.menu_text = text_at(ops.menu);
  g_state.dialog = ops.dialogbox >= 0;
  g_state.dialog_text = text_at(ops.dialogbox);
  if (ops.length >= 0) g_state.length = integer_at(ops.length);
  g_state.rule_text = text_at(ops.valid);
  g_state.attributes = text_at(ops.attributes);
  if ((ops.flags & compiler::kInputSetupErase) && print_hooks().erase_to_margin) print_hooks().erase_to_margin();
  advance();
}

void input$item_integer() {
  do_integer();
  advance();
}

void input$item_real() {
  do_real();
  advance();
}

void input$item_text() {
  do_text();
  advance();
}

// A dynamic variable takes the item as the type it holds (none yet: STRING);
// a table field (132) as its field type.
void input$item_dynamic() {
  const compiler::InputItemOperands* ops = item_operands();
  if (pcode$current->opcode == 132) {
    switch (compiler::symbol$data_type(ops->field)) {
      case compiler::kInteger: do_integer(); break;
      case compiler::kReal: do_real(); break;
      default: do_text(); break;
    }
    advance();
    return;
  }
  compiler::SYMBOL_REC* sym = compiler::symbol$record(ops->target);
  auto* d = static_cast<runtime::DESC_S*>(sym->value);
  if (d->dynamic_type == 0) runtime::CVTDYN(d, compiler::kString);
  switch (d->dynamic_type) {
    case compiler::kInteger: {
      next_item(70);
      runtime::set_dynamic_integer(d, item_integer());
      break;
    }
    case compiler::kReal: {
      next_item(70);
      const numeric::REAL r = item_real();
      std::memcpy(static_cast<void*>(d), &r, sizeof r);
      break;
    }
    default: {
      next_item(0);
      if (int st = runtime::str$copy_text(d, static_cast<int32_t>(g_state.item.size()), g_state.item.data()); st != 0)
        runtime::signal_error(st);
      d->dynamic_type = compiler::kString;
      break;
    }
  }
  advance();
}

void input$end() {
  compiler::InputEndOperands ops;
  std::memcpy(&ops, pcode$current->operands, sizeof ops);
  if ((ops.flags & 1) && print_hooks().erase_to_margin) print_hooks().erase_to_margin();
  if (g_state.more_items) runtime::signal_error(status::TOOMANYINP);
  advance();
}

void input$elapsed_integer() {
  int32_t v = static_cast<int32_t>(elapsed_ns() / 1'000'000'000ULL);
  assign$value(pcode$current->operands, &v);
  advance();
}

void input$elapsed_real() {
  const uint64_t ns = elapsed_ns();
  numeric::REAL r{static_cast<int64_t>(ns / 1'000'000'000ULL), static_cast<int64_t>(ns % 1'000'000'000ULL) * 10'000'000};
  assign$value(pcode$current->operands, &r);
  advance();
}

void input$eof_integer() {
  int32_t v = g_state.end_of_input ? 1 : 0;
  assign$value(pcode$current->operands, &v);
  advance();
}

void input$eof_real() {
  numeric::REAL r{g_state.end_of_input ? 1 : 0, 0};
  assign$value(pcode$current->operands, &r);
  advance();
}

// LINE INPUT: the whole answer into the variable. At the console the end of
// input always gives an empty line and the end-of-input flag.
void input$line() {
  const int st = read_answer(true);
  g_state.more_items = g_state.line_loaded = false;
  if (st == status::EOFINP && (g_state.handles_end || g_state.channel == 0)) {
    g_state.end_of_input = true;
  } else if (st != 0) {
    runtime::signal_error(st);
  }
  store_text_value(std::string_view(g_state.answer.data(), g_state.answer.size() - 1));  // without the CR
  advance();
}

// KEY INPUT: one keystroke (at most 10 bytes of it) into the variable. At the
// console TIMEOUT limits the wait for it (300 "Timeout on input" when it runs
// out), as it limits each key wait of an INPUT answer.
void input$key() {
  clear_flags();
  g_state.more_items = g_state.line_loaded = false;
  std::string key;
  int st = 0;
  if (g_state.channel == 0) {
    if (runtime::safe_mode$on())
      runtime::signal_error_text(status::NOTALLOWED, "Input from the user not allowed in SAFE mode");
    if (!g_hooks.console_key) runtime::signal_error(status::NOTYETSUP);
    int32_t code = 0;
    st = g_hooks.console_key(g_state.prompt, g_state.timeout, key, code);
    if (st == 0) {
      *words().terminator = code;
      check_words(key);
    }
  } else if (g_state.channel < 0 || g_state.channel > 239) {
    runtime::signal_error(status::BADCHANNEL);
  } else {
    if (!g_hooks.read_channel_char) runtime::signal_error(status::NOTYETSUP);
    st = g_hooks.read_channel_char(g_state.channel, key);
  }
  g_state.prompt.clear();
  if (st == status::EOFINP && g_state.handles_end) {
    g_state.end_of_input = true;
    key.clear();
  } else if (st != 0) {
    runtime::signal_error(st);
  }
  if (key.size() > 10) key.resize(10);
  store_text_value(key);
  advance();
}

}  // namespace tv::interp
