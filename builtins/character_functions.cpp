// Handlers of the built-ins that change, remove or reorder the characters of
// a string: LCASE$, UCASE$, TRIM$, LTRIM$, RTRIM$, CHANGE$, XLATE$, REDUCE$,
// UNIQUE$, CHARSET$ and SORT$. Results are built in a separate buffer, so the
// result operand may be the source itself.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "builtins/intrinsic_frame.h"
#include "builtins/internal.h"
#include "builtins/string_search.h"
#include "runtime/compare.h"
#include "runtime/status_codes.h"

namespace tv::builtins {
namespace {

using runtime::DESC_S;

void store(DESC_S* result, const std::string& text) {
  IntrinsicFrame::check(runtime::str$copy_text(result, int32_t(text.size()), text.data()));
}

std::string copy_of(const ArgText& s) { return std::string(s.p, size_t(s.n)); }

// The CHANGE$ table, reused while the SIDs of both sets stay the same.
struct ChangeTable {
  bool valid = false;
  int64_t to_sid = 0;
  int64_t from_sid = 0;
  std::array<unsigned char, 256> map{};
};

ChangeTable& change_table() {
  static ChangeTable table;
  return table;
}

// The language's string order (signed bytes, the shorter text padded with
// NUL bytes), the same rule every other string comparison follows.
int piece_order(const std::string_view a, const std::string_view b) {
  return runtime::compare$bytes(int32_t(a.size()), a.data(), int32_t(b.size()), b.data());
}

// Merge sort of pieces: halves of ceil(k/2) and floor(k/2); the merge takes
// the first half's piece only when it compares strictly lower.
void merge_sort(std::vector<std::string_view>& v, size_t from, size_t to, std::vector<std::string_view>& scratch) {
  const size_t k = to - from;
  if (k < 2) return;
  const size_t mid = from + (k + 1) / 2;
  merge_sort(v, from, mid, scratch);
  merge_sort(v, mid, to, scratch);
  scratch.clear();
  size_t i = from, j = mid;
  while (i < mid && j < to) scratch.push_back(piece_order(v[i], v[j]) < 0 ? v[i++] : v[j++]);
  while (i < mid) scratch.push_back(v[i++]);
  while (j < to) scratch.push_back(v[j++]);
  std::copy(scratch.begin(), scratch.end(), v.begin() + long(from));
}

}  // namespace

// LCASE$(s): A..Z made lower case.
uint8_t* fn$lcase$() {
  IntrinsicFrame f;
  std::string t = copy_of(arg_text(f.string(1)));
  for (char& c : t)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  store(f.result_string(), t);
  return f.finish();
}

// UCASE$(s): a..z made upper case.
uint8_t* fn$ucase$() {
  IntrinsicFrame f;
  std::string t = copy_of(arg_text(f.string(1)));
  for (char& c : t)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  store(f.result_string(), t);
  return f.finish();
}

// TRIM$(s): str$trim_blank_ends.
uint8_t* fn$trim$() {
  IntrinsicFrame f;
  DESC_S* s = f.string(1);
  DESC_S* result = f.result_string();
  if (result == s) {
    DESC_S copy;
    runtime::descriptor_init(&copy);
    const int st = str$trim_blank_ends(&copy, s);
    if (st == 0) store(result, copy_of(arg_text(&copy)));
    runtime::str$free(&copy);
    IntrinsicFrame::check(st);
  } else {
    IntrinsicFrame::check(str$trim_blank_ends(result, s));
  }
  return f.finish();
}

// LTRIM$(s): leading blanks and TABs removed.
uint8_t* fn$ltrim$() {
  IntrinsicFrame f;
  const ArgText s = arg_text(f.string(1));
  int32_t b = 0;
  while (b < s.n && (s.p[b] == ' ' || s.p[b] == '\t')) ++b;
  store(f.result_string(), std::string(s.p + b, size_t(s.n - b)));
  return f.finish();
}

// RTRIM$(s): trailing NUL, TAB and blank removed (LF kept).
uint8_t* fn$rtrim$() {
  IntrinsicFrame f;
  const ArgText s = arg_text(f.string(1));
  int32_t e = s.n;
  while (e > 0 && (s.p[e - 1] == ' ' || s.p[e - 1] == '\t' || s.p[e - 1] == 0)) --e;
  store(f.result_string(), std::string(s.p, size_t(e)));
  return f.finish();
}

// CHANGE$(s, from [, to]): characters of from changed to those of to (cycled;
// the later mapping of a repeated code wins), or deleted when to is empty.
uint8_t* fn$change$() {
  IntrinsicFrame f;
  const ArgText s = arg_text(f.string(1));
  DESC_S* from_d = f.string(2);
  const ArgText from = arg_text(from_d);
  ArgText to;
  DESC_S* to_d = f.has(3) ? f.string(3) : nullptr;
  if (to_d != nullptr) to = arg_text(to_d);
  std::string t;
  if (to.n == 0) {
    bool drop[256] = {};
    for (int32_t i = 0; i < from.n; ++i) drop[static_cast<unsigned char>(from.p[i])] = true;
    t.reserve(size_t(s.n));
    for (int32_t i = 0; i < s.n; ++i)
      if (!drop[static_cast<unsigned char>(s.p[i])]) t += s.p[i];
  } else {
    ChangeTable& table = change_table();
    const int64_t to_sid = runtime::descriptor_serial(to_d), from_sid = runtime::descriptor_serial(from_d);
    if (!table.valid || table.to_sid != to_sid || table.from_sid != from_sid) {
      for (int c = 0; c < 256; ++c) table.map[size_t(c)] = static_cast<unsigned char>(c);
      for (int32_t i = 0; i < from.n; ++i)
        table.map[static_cast<unsigned char>(from.p[i])] = static_cast<unsigned char>(to.p[i % to.n]);
      table = ChangeTable{true, to_sid, from_sid, table.map};
    }
    t = copy_of(s);
    for (char& c : t) c = static_cast<char>(table.map[static_cast<unsigned char>(c)]);
  }
  store(f.result_string(), t);
  return f.finish();
}

// XLATE$(s, table): each character replaced by the table's character at its
// code (a short table is extended with NUL bytes).
uint8_t* fn$xlate$() {
  IntrinsicFrame f;
  const ArgText s = arg_text(f.string(1)), table = arg_text(f.string(2));
  std::string t = copy_of(s);
  for (char& c : t) {
    const int code = static_cast<unsigned char>(c);
    c = code < table.n ? table.p[code] : '\0';
  }
  store(f.result_string(), t);
  return f.finish();
}

// REDUCE$(s [, ignored]): runs of equal characters reduced to one (the
// character before the first counts as NUL).
uint8_t* fn$reduce$() {
  IntrinsicFrame f;
  const ArgText s = arg_text(f.string(1));
  if (s.n > 1638400) runtime::signal_error(status::STROVF);
  std::string t;
  char before = 0;
  for (int32_t i = 0; i < s.n; ++i) {
    if (s.p[i] != before) t += s.p[i];
    before = s.p[i];
  }
  store(f.result_string(), t);
  return f.finish();
}

// UNIQUE$(s): each code once, in order of first appearance.
uint8_t* fn$unique$() {
  IntrinsicFrame f;
  const ArgText s = arg_text(f.string(1));
  bool seen[256] = {};
  std::string t;
  for (int32_t i = 0; i < s.n; ++i) {
    const unsigned char c = static_cast<unsigned char>(s.p[i]);
    if (!seen[c]) t += char(c);
    seen[c] = true;
  }
  store(f.result_string(), t);
  return f.finish();
}

// CHARSET$([name]): the characters of a named class, in code order.
uint8_t* fn$charset$() {
  IntrinsicFrame f;
  int first = 0, last = 255;
  bool with_del = false;
  if (f.has(1)) {
    static const char kNames[] = "ascii, control, lcase, ucase, printable, ascii7, byte,digits";
    runtime::DESC_S list{};
    runtime::desc$init_text(&list, kNames, int32_t(sizeof kNames - 1));
    switch (list$item_position(&list, f.string(1), 0)) {
      case 1: case 7: break;
      case 2: first = 0; last = 31; with_del = true; break;
      case 3: first = 'a'; last = 'z'; break;
      case 4: first = 'A'; last = 'Z'; break;
      case 5: first = 32; last = 126; break;
      case 6: first = 0; last = 127; break;
      case 8: first = '0'; last = '9'; break;
      default:
        runtime::signal_error_text(status::ILLARGCHARSET$, "Choices are: ascii7, byte, control, lcase, printable, ucase");
    }
  }
  std::string t;
  for (int c = first; c <= last; ++c) t += char(c);
  if (with_del) t += char(127);
  store(f.result_string(), t);
  return f.finish();
}

// SORT$(s [, separator = ","]): pieces (quoted sections kept whole) sorted by
// their bytes and joined again.
uint8_t* fn$sort$() {
  IntrinsicFrame f;
  const ArgText s = arg_text(f.string(1));
  const ArgText sep = f.has(2) ? arg_text(f.string(2)) : ArgText{1, ","};
  if (sep.n == 0) runtime::signal_error(status::ILLSORTSEP);
  const std::string text = copy_of(s);
  std::vector<std::string_view> pieces;
  int32_t c = 1;
  while (true) {
    const int32_t at = c <= s.n ? text_position_outside_quotes(s.n, text.data(), sep.n, sep.p, c) : 0;
    if (at == 0) {
      pieces.emplace_back(text.data() + c - 1, size_t(std::max(s.n - c + 1, 0)));
      break;
    }
    pieces.emplace_back(text.data() + c - 1, size_t(at - c));
    c = at + sep.n;
  }
  std::vector<std::string_view> scratch;
  merge_sort(pieces, 0, pieces.size(), scratch);
  std::string t;
  t.reserve(text.size());
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) t.append(sep.p, size_t(sep.n));
    t.append(pieces[i]);
  }
  store(f.result_string(), t);
  return f.finish();
}

}  // namespace tv::builtins
