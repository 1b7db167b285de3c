// DATA and READ at run time: the item scanner, the read state, the read
// handlers and RESTORE.
//
// Invariants:
//  (1) every DATA text ends with a carriage return, so a scan always stops at
//      an end byte; the scanner is also given the text's end and never reads
//      past it.
//  (2) the program's DATA position (compiler::data_position) changes only in
//      endread and RESTORE: a READ that fails leaves it where the statement
//      began.
#include "interp/data_read.h"

#include <cstring>

#include "compiler/array_operands.h"
#include "compiler/block_link.h"
#include "compiler/pcode_operands.h"
#include "compiler/post_compile.h"
#include "compiler/symbol_table.h"
#include "interp/assign.h"
#include "interp/dispatch.h"
#include "interp/evaluator.h"
#include "numeric/real.h"
#include "numeric/real_parse.h"
#include "runtime/descriptor.h"
#include "runtime/dynamic_value.h"
#include "runtime/signal_error.h"
#include "runtime/status_codes.h"
#include "runtime/string_ops.h"

namespace tv::interp {

namespace {

// Character classes of the item scanner.
enum Class : uint8_t { kOther, kSign, kDigit, kApostrophe, kQuote, kComma, kEnd, kE, kBlank, kDot };

constexpr Class class_of(unsigned char c) {
  if (c == '+' || c == '-') return kSign;
  if (c >= '0' && c <= '9') return kDigit;
  if (c == '\'') return kApostrophe;
  if (c == '"') return kQuote;
  if (c == ',') return kComma;
  if (c == 13 || c == 26) return kEnd;
  if (c == 'E' || c == 'e') return kE;
  if (c == ' ' || c == '\t') return kBlank;
  if (c == '.') return kDot;
  return kOther;
}

// Actions: keep the byte, skip it, the item is done (trimmed), or an error.
enum Action : uint8_t { K, S, D, T, E278, E275 };
struct Cell {
  Action action;
  uint8_t next;
};

// Rows by state (0, 10, 20 ... 130 -> row state / 10), columns by class.
// State 130 is ours: the integer form may end in a sign (DATA 5- reads -5),
// which the integer conversion takes from the item's last byte.
constexpr Cell kTable[14][10] = {
    /* 0 */ {{K, 10}, {K, 10}, {K, 10}, {S, 20}, {S, 40}, {D, 3}, {D, 3}, {K, 10}, {S, 0}, {K, 10}},
    /*10 */ {{K, 10}, {K, 10}, {K, 10}, {K, 10}, {K, 10}, {T, 3}, {T, 3}, {K, 10}, {K, 10}, {K, 10}},
    /*20 */ {{K, 20}, {K, 20}, {K, 20}, {S, 30}, {K, 20}, {K, 20}, {E278, 0}, {K, 20}, {K, 20}, {K, 20}},
    /*30 */ {{D, 3}, {D, 3}, {D, 3}, {K, 20}, {D, 3}, {D, 3}, {D, 3}, {D, 3}, {S, 60}, {D, 3}},
    /*40 */ {{K, 40}, {K, 40}, {K, 40}, {K, 40}, {S, 50}, {K, 40}, {E278, 0}, {K, 40}, {K, 40}, {K, 40}},
    /*50 */ {{D, 3}, {D, 3}, {D, 3}, {D, 3}, {K, 40}, {D, 3}, {D, 3}, {D, 3}, {S, 60}, {D, 3}},
    /*60 */ {{D, 3}, {D, 3}, {D, 3}, {D, 3}, {D, 3}, {D, 3}, {D, 3}, {D, 3}, {S, 60}, {D, 3}},
    /*70 */ {{E275, 0}, {K, 80}, {K, 80}, {E275, 0}, {E275, 0}, {D, 1}, {D, 1}, {K, 100}, {S, 70}, {K, 90}},
    /*80 */ {{E275, 0}, {K, 130}, {K, 80}, {E275, 0}, {E275, 0}, {D, 1}, {D, 1}, {K, 100}, {S, 120}, {K, 90}},
    /*90 */ {{E275, 0}, {E275, 0}, {K, 80}, {E275, 0}, {E275, 0}, {D, 2}, {D, 2}, {K, 100}, {S, 120}, {E275, 0}},
    /*100*/ {{E275, 0}, {K, 110}, {K, 110}, {E275, 0}, {E275, 0}, {D, 2}, {D, 2}, {E275, 0}, {S, 120}, {E275, 0}},
    /*110*/ {{E275, 0}, {E275, 0}, {K, 110}, {E275, 0}, {E275, 0}, {D, 2}, {D, 2}, {E275, 0}, {S, 120}, {E275, 0}},
    /*120*/ {{D, 2}, {D, 2}, {D, 2}, {D, 2}, {D, 2}, {D, 2}, {D, 2}, {D, 2}, {S, 120}, {D, 2}},
    // After a trailing sign ("5-"): only blanks, then a separator.
    /*130*/ {{E275, 0}, {E275, 0}, {E275, 0}, {E275, 0}, {E275, 0}, {D, 1}, {D, 1}, {E275, 0}, {S, 130}, {E275, 0}},
};

// The read state: loaded by startread, stored back by endread.
struct ReadState {
  compiler::PCODE_INSTR* current = nullptr;  // DATA instruction being read
  const char* pos = nullptr;                 // item pointer into its text
  bool available = false;
  std::string item;
  int end_state = 0;
};
ReadState g_read;

const char* data_text(compiler::PCODE_INSTR* d) {
  return reinterpret_cast<const compiler::DataOperands*>(d->operands)->text;
}

// The end of a DATA instruction's text: its carriage return (invariant (1)).
const char* data_end(compiler::PCODE_INSTR* d) {
  const char* p = data_text(d);
  while (*p != 13 && *p != 26) ++p;
  return p + 1;
}

compiler::PCODE_INSTR* next_data(compiler::PCODE_INSTR* d) {
  return reinterpret_cast<compiler::PCODE_INSTR*>(
      static_cast<intptr_t>(reinterpret_cast<const compiler::DataOperands*>(d->operands)->next));
}

const char* skip_blanks(const char* p, const char* end) {
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  return p;
}

// data$next_item: one item of the read state into g_read.item; raises 274,
// 275 or 278.
int next_item(int start_state) {
  if (!g_read.available || g_read.current == nullptr) runtime::signal_error(status::OUTOFDATA);
  const char* end = data_end(g_read.current);
  const int st = data$scan_item(data_text(g_read.current), end, g_read.pos, start_state, g_read.item);
  if (st > kItemText) runtime::signal_error(st);
  switch (data$skip_separator(end, g_read.pos)) {
    case DataSeparator::kComma:
      break;
    case DataSeparator::kEnd:
      g_read.current = next_data(g_read.current);
      if (g_read.current == nullptr) {
        g_read.available = false;
      } else {
        g_read.pos = skip_blanks(data_text(g_read.current), data_end(g_read.current));
      }
      break;
    case DataSeparator::kBad:
      runtime::signal_error(status::READSYNERR);
  }
  return st;
}

const uint8_t* target_code() {
  return reinterpret_cast<const compiler::ReadOperands*>(pcode$current->operands)->target_code;
}

int32_t target_symbol() { return reinterpret_cast<const compiler::ReadOperands*>(pcode$current->operands)->target; }

void store_integer(int32_t v) { assign$value(target_code(), &v); }
void store_real(numeric::REAL r) { assign$value(target_code(), &r); }

void store_text() {
  runtime::DESC_S d;
  runtime::descriptor_init(&d);
  struct Release {
    runtime::DESC_S* d;
    ~Release() { runtime::str$free(d); }
  } release{&d};
  if (int st = runtime::str$copy_text(&d, static_cast<int32_t>(g_read.item.size()), g_read.item.data()); st != 0)
    runtime::signal_error(st);
  try {
    assign$value(target_code(), &d);
  } catch (const runtime::RunError& e) {
    if (e.status() == status::STROVF) runtime::signal_error(status::READSTROVF);
    throw;
  }
}

// val_to_real that reports a bad number or an overflow as 276.
bool item_to_real(const std::string& item, numeric::REAL& r) {
  try {
    return numeric::val_to_real(r, static_cast<int>(item.size()), item.data()) != 0;
  } catch (const runtime::RunError&) {
    return false;
  }
}

numeric::REAL item_real() {
  numeric::REAL r{};
  if (!item_to_real(g_read.item, r)) runtime::signal_error(status::READNUMOVF);
  return r;
}

void read_integer() {
  const int st = next_item(70);
  int32_t v = 0;
  if (int rc = data$item_integer(g_read.item, st, v); rc != 0) runtime::signal_error(rc);
  store_integer(v);
}

void read_real() {
  next_item(70);
  store_real(item_real());
}

void read_string() {
  next_item(0);
  store_text();
}

// readu: a dynamic variable keeps the type it holds (none yet: STRING) and
// takes the item as that type, stored straight into its descriptor.
void read_dynamic() {
  compiler::SYMBOL_REC* sym = compiler::symbol$record(target_symbol());
  auto* d = static_cast<runtime::DESC_S*>(sym->value);
  if (d->dynamic_type == 0) runtime::CVTDYN(d, compiler::kString);
  switch (d->dynamic_type) {
    case compiler::kInteger: {
      const int st = next_item(70);
      int32_t v = 0;
      if (int rc = data$item_integer(g_read.item, st, v); rc != 0) runtime::signal_error(rc);
      runtime::set_dynamic_integer(d, v);
      return;
    }
    case compiler::kReal: {
      next_item(70);
      const numeric::REAL r = item_real();
      std::memcpy(static_cast<void*>(d), &r, sizeof r);
      return;
    }
    default: {
      next_item(0);
      if (int st = runtime::str$copy_text(d, static_cast<int32_t>(g_read.item.size()), g_read.item.data()); st != 0)
        runtime::signal_error(st == status::STROVF ? status::READSTROVF : st);
      d->dynamic_type = compiler::kString;
      return;
    }
  }
}

// readstr: a table field, whose type the table layer knows.
void read_field() {
  switch (compiler::symbol$data_type(target_symbol())) {
    case compiler::kInteger: return read_integer();
    case compiler::kReal: return read_real();
    default: return read_string();
  }
}

}  // namespace

int data$scan_item(const char* text, const char* end, const char*& pos, int start_state, std::string& item) {
  (void)text;
  item.clear();
  int state = start_state;
  const char* p = pos;
  for (;;) {
    // Invariant (1): an end byte always comes before `end`; a text without
    // one counts as ended there.
    const unsigned char c = p < end ? static_cast<unsigned char>(*p) : 13;
    const Cell cell = kTable[state / 10][class_of(c)];
    switch (cell.action) {
      case K:
        item.push_back(static_cast<char>(c));
        ++p;
        break;
      case S:
        ++p;
        break;
      case T:
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.pop_back();
        [[fallthrough]];
      case D:
        pos = p;
        return cell.next;
      case E278:
        pos = p;
        return status::READSYNERR;
      case E275:
        pos = p;
        return status::READNOTNUMBER;
    }
    state = cell.next;
  }
}

DataSeparator data$skip_separator(const char* end, const char*& pos) {
  const unsigned char c = pos < end ? static_cast<unsigned char>(*pos) : 13;
  switch (class_of(c)) {
    case kComma:
      pos = skip_blanks(pos + 1, end);
      return DataSeparator::kComma;
    case kEnd:
      return DataSeparator::kEnd;
    default:
      return DataSeparator::kBad;
  }
}

int data$item_integer(const std::string& item, int end_state, int32_t& out) {
  if (end_state == kItemInteger) {
    if (item.empty()) {
      out = 0;
      return 0;
    }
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
    for (size_t i = from; i < to; ++i) {
      const char c = item[i];
      if (c == ' ' || c == '\t') continue;
      if (c < '0' || c > '9') return status::READNUMOVF;
      magnitude = magnitude * 10 + (c - '0');
      if (magnitude > 2147483647) return status::READNUMOVF;
    }
    out = static_cast<int32_t>(negative ? -magnitude : magnitude);
    return 0;
  }
  numeric::REAL r{};
  if (!item_to_real(item, r)) return status::READNUMOVF;
  if (r.whole > 2147483647 || r.whole < -2147483648LL) return status::READNUMOVF;
  int64_t v = r.whole;
  // Half away from zero: a fraction of at least one half moves one step out.
  if (r.fraction >= numeric::kFractionUnit / 2) ++v;
  else if (r.fraction <= -numeric::kFractionUnit / 2) --v;
  if (v > 2147483647 || v < -2147483648LL) return status::READNUMOVF;
  out = static_cast<int32_t>(v);
  return 0;
}

void data$start_read() {
  const compiler::DataPosition& d = compiler::data_position();
  g_read.current = d.current;
  g_read.pos = d.text;
  g_read.available = d.has_data && d.current != nullptr;
  pcode$current = next_instruction(pcode$current);
}

void data$end_read() {
  compiler::DataPosition& d = compiler::data_position();
  d.current = g_read.current;
  d.text = g_read.pos;
  d.has_data = g_read.available;
  pcode$current = next_instruction(pcode$current);
}

namespace {
void set_position(compiler::PCODE_INSTR* target) {
  compiler::DataPosition& d = compiler::data_position();
  d.current = target;
  d.has_data = target != nullptr;
  d.text = target ? skip_blanks(data_text(target), data_end(target)) : nullptr;
}
}  // namespace

void data$rewind() { set_position(compiler::link_chains().data_head); }

void pcode$restore() {
  const auto* g = reinterpret_cast<const compiler::GotoOperands*>(pcode$current->operands);
  set_position(g->label == -1 ? compiler::link_chains().data_head
                              : reinterpret_cast<compiler::PCODE_INSTR*>(static_cast<intptr_t>(g->target)));
  pcode$current = next_instruction(pcode$current);
}

void readi() {
  read_integer();
  pcode$current = next_instruction(pcode$current);
}
void readf() {
  read_real();
  pcode$current = next_instruction(pcode$current);
}
void reads() {
  read_string();
  pcode$current = next_instruction(pcode$current);
}
void readu() {
  read_dynamic();
  pcode$current = next_instruction(pcode$current);
}
void readstr() {
  read_field();
  pcode$current = next_instruction(pcode$current);
}

}  // namespace tv::interp
