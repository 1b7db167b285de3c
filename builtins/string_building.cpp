// Handlers of the substring, measuring and string-building built-ins: LEFT$,
// RIGHT$, MID$, SEG$, BETWEEN$, LEN, MAXLEN, ASCII, CHR$, SPACE$, REPEAT$,
// CPAD$ (and CRC), LPAD$ and RPAD$. Results are built from a copy of the
// source when the result operand is the source itself.
#include <algorithm>
#include <cstring>
#include <string>

#include "builtins/intrinsic_frame.h"
#include "builtins/internal.h"
#include "builtins/string_search.h"
#include "interp/print_handlers.h"
#include "runtime/string_ops.h"
#include "runtime/status_codes.h"

namespace tv::builtins {
namespace {

using runtime::DESC_S;

// Stores n bytes at p (n <= 0: the empty string) into result; the bytes may
// lie in result's own text.
void store(DESC_S* result, const char* p, int64_t n) {
  if (n <= 0) {
    IntrinsicFrame::check(runtime::str$copy_text(result, 0, ""));
    return;
  }
  const std::string copy(p, size_t(n));
  IntrinsicFrame::check(runtime::str$copy_text(result, int32_t(n), copy.data()));
}

// Readies result for a text of n bytes and returns where to write them.
// A length above the maximum raises 217 before anything is written.
char* result_buffer(DESC_S* result, int64_t n) {
  if (n > runtime::kMaxStringLength) runtime::signal_error(status::STROVF);
  char* buffer = nullptr;
  IntrinsicFrame::check(runtime::str$get_buffer(result, &buffer, int32_t(n)));
  return buffer;
}

// str$mid: start below 2 counts as 1; a length absent (< 0 here), 0 or
// negative takes the rest; a start beyond the end gives nothing.
void mid_range(int32_t length, int32_t start, int32_t count, int32_t& from, int32_t& n) {
  if (start < 2) start = 1;
  from = start;
  if (start > length) {
    n = 0;
    return;
  }
  const int32_t rest = length - start + 1;
  n = count <= 0 ? rest : std::min(count, rest);
}

// Fills n bytes at p with the pattern repeated from its first byte: one
// copy, then copies of what is already written, doubling each time.
void fill_pattern(char* p, int64_t n, const char* pattern, int64_t length) {
  if (n <= 0) return;
  const int64_t first = std::min(n, length);
  std::memcpy(p, pattern, size_t(first));
  for (int64_t done = first; done < n;) {
    const int64_t step = std::min(done - done % length, n - done);
    std::memcpy(p + done, p, size_t(step));
    done += step;
  }
}

// Writes width - L fill characters around s: `before` of them first. Each
// filled stretch repeats the fill from its first character; an empty fill
// gives blanks. The width is checked against the string limit before
// anything is built, and the result is written in place.
void pad(const IntrinsicFrame& f, int kind) {
  const ArgText s = arg_text(f.string(1));
  // CRC may come without its width: s is then copied unchanged.
  const int32_t width = f.has(2) ? f.integer(2) : 0;
  ArgText fill;
  if (f.has(3)) fill = arg_text(f.string(3));
  if (fill.n == 0) fill = ArgText{1, " "};
  DESC_S* result = f.result_string();
  if (s.n >= width) {
    store(result, s.p, s.n);
    return;
  }
  if (width > runtime::kMaxStringLength) runtime::signal_error(status::STROVF);
  const int64_t spare = int64_t(width) - s.n;
  const int64_t before = kind == 0 ? 0 : kind == 2 ? spare : (spare + 1) / 2;
  // s and the fill may lie in the result's own text.
  const std::string text(s.p, size_t(s.n));
  const std::string pattern(fill.p, size_t(fill.n));
  char* p = result_buffer(result, width);
  fill_pattern(p, before, pattern.data(), int64_t(pattern.size()));
  std::memcpy(p + before, text.data(), text.size());
  fill_pattern(p + before + int64_t(text.size()), spare - before, pattern.data(), int64_t(pattern.size()));
}

struct BetweenMemory {
  bool valid = false;
  int64_t s_sid = 0;
  int64_t open_sid = 0;
  int32_t n = 0;  // occurrences of the opening text counted
  int32_t w = 0;  // position just after the n-th one
};

BetweenMemory& between_memory() {
  static BetweenMemory memory;
  return memory;
}

}  // namespace

// LEFT$(s, n): n < 0 keeps all but the last -n characters.
uint8_t* fn$left() {
  IntrinsicFrame f;
  const ArgText s = arg_text(f.string(1));
  const int32_t n = f.integer(2);
  const int64_t keep = n >= 0 ? std::min<int64_t>(n, s.n) : int64_t(s.n) + n;
  store(f.result_string(), s.p, keep);
  return f.finish();
}

// TAB(n): the empty string; moves the output column of the PRINT being
// evaluated (its channels) to n.
uint8_t* fn$tab() {
  IntrinsicFrame f;
  const int32_t n = f.integer(1);
  interp::print$tab(n);
  store(f.result_string(), "", 0);
  return f.finish();
}

// RIGHT$(s, n)
uint8_t* fn$right() {
  IntrinsicFrame f;
  const ArgText s = arg_text(f.string(1));
  const int32_t n = f.integer(2);
  const int32_t keep = n < 1 ? 0 : std::min(n, s.n);
  store(f.result_string(), s.p + s.n - keep, keep);
  return f.finish();
}

// MID$(s, start [, length: the rest])
uint8_t* fn$mid() {
  IntrinsicFrame f;
  const ArgText s = arg_text(f.string(1));
  int32_t from = 0, n = 0;
  mid_range(s.n, f.integer(2), f.has(3) ? f.integer(3) : 0, from, n);
  store(f.result_string(), s.p + from - 1, n);
  return f.finish();
}

// SEG$(s, start, end)
uint8_t* fn$seg$() {
  IntrinsicFrame f;
  const ArgText s = arg_text(f.string(1));
  const int32_t start = std::max(f.integer(2), 1);
  const int32_t end = std::min(f.integer(3), s.n);
  store(f.result_string(), s.p + start - 1, end >= start ? int64_t(end) - start + 1 : 0);
  return f.finish();
}

// BETWEEN$(s, open, close [, n = 1]): the text between the n-th opening text
// and the next closing text (an empty closing text: the end of s).
uint8_t* fn$between$() {
  IntrinsicFrame f;
  DESC_S* sd = f.string(1);
  DESC_S* open_d = f.string(2);
  const ArgText s = arg_text(sd), open = arg_text(open_d), close = arg_text(f.string(3));
  const int32_t n = f.has(4) ? f.integer(4) : 1;
  DESC_S* result = f.result_string();
  if (n <= 0) {
    store(result, s.p, 0);
    return f.finish();
  }
  int32_t w = 1;
  if (open.n > 0) {
    // Occurrences are counted on from the last call's when it reached fewer.
    const int64_t s_sid = runtime::descriptor_serial(sd), open_sid = runtime::descriptor_serial(open_d);
    BetweenMemory& memory = between_memory();
    int32_t count = 0;
    if (memory.valid && memory.s_sid == s_sid && memory.open_sid == open_sid && memory.n < n) {
      count = memory.n;
      w = memory.w;
    }
    while (count < n) {
      const int32_t at = text_position(s.n, s.p, open.n, open.p, w);
      if (at == 0) {
        store(result, s.p, 0);
        return f.finish();
      }
      ++count;
      w = at + open.n;
    }
    memory = BetweenMemory{true, s_sid, open_sid, n, w};
  }
  // An empty opening text stands for the start of s, whatever n is.
  int32_t stop = s.n + 1;
  if (close.n > 0) {
    stop = w <= s.n ? text_position(s.n, s.p, close.n, close.p, w) : 0;
    if (stop == 0 || stop == w) {
      store(result, s.p, 0);
      return f.finish();
    }
  }
  store(result, s.p + w - 1, w <= s.n ? int64_t(stop) - w : 0);
  return f.finish();
}

// LEN(s): a REAL.
uint8_t* fn$len() {
  IntrinsicFrame f;
  f.store_real(arg_text(f.string(1)).n, 0);
  return f.finish();
}

// MAXLEN(s): the longest text a string may hold.
uint8_t* fn$maxlen() {
  IntrinsicFrame f;
  f.store_integer(int32_t(runtime::kMaxStringLength));
  return f.finish();
}

// ASCII(s [, index = 1])
uint8_t* fn$ascii() {
  IntrinsicFrame f;
  const ArgText s = arg_text(f.string(1));
  const int32_t index = f.has(2) ? f.integer(2) : 1;
  f.store_integer(index >= 1 && index <= s.n ? int32_t(static_cast<unsigned char>(s.p[index - 1])) : 0);
  return f.finish();
}

// CHR$(code [, count = 1]); a code outside 0..255 raises 229.
uint8_t* fn$char$() {
  IntrinsicFrame f;
  const int32_t code = f.integer(1);
  const int32_t count = f.has(2) ? f.integer(2) : 1;
  if (code < 0 || code > 255) runtime::signal_error(status::ILLARGCHR);
  DESC_S* result = f.result_string();
  if (count <= 0) {
    store(result, "", 0);
  } else {
    char* p = result_buffer(result, count);
    std::fill(p, p + count, static_cast<char>(code));
  }
  return f.finish();
}

// SPACE$(n)
uint8_t* fn$space$() {
  IntrinsicFrame f;
  const int32_t n = f.integer(1);
  DESC_S* result = f.result_string();
  if (n <= 0) {
    store(result, "", 0);
  } else {
    char* p = result_buffer(result, n);
    std::fill(p, p + n, ' ');
  }
  return f.finish();
}

// REPEAT$(s, n): the length is checked before any copying (217).
uint8_t* fn$repeat$() {
  IntrinsicFrame f;
  const ArgText s = arg_text(f.string(1));
  const int32_t n = f.integer(2);
  DESC_S* result = f.result_string();
  if (n <= 0 || s.n == 0) {
    store(result, "", 0);
    return f.finish();
  }
  const std::string source(s.p, size_t(s.n));  // the result may be s itself
  char* p = result_buffer(result, int64_t(n) * s.n);
  fill_pattern(p, int64_t(n) * s.n, source.data(), int64_t(source.size()));
  return f.finish();
}

// CPAD$(s, width [, fill = " "]): centred, the larger half of the fill on
// the left. CRC shares this handler.
uint8_t* fn$cpad$() {
  IntrinsicFrame f;
  pad(f, 1);
  return f.finish();
}

// LPAD$(s, width [, fill = " "]): fill first, s at the end.
uint8_t* fn$lpad$() {
  IntrinsicFrame f;
  pad(f, 2);
  return f.finish();
}

// OVERLAY(target, s [, position = 1]): s written over target from position
// on (target keeps its length, gets a new SID); the result is position +
// length of s. A target too short raises 217.
uint8_t* fn$overlay() {
  IntrinsicFrame f;
  DESC_S* target = f.string(1);
  const ArgText t = arg_text(target), s = arg_text(f.string(2));
  const int32_t position = f.has(3) ? std::max(f.integer(3), 1) : 1;
  if (int64_t(t.n) < int64_t(position) + s.n - 1)
    runtime::signal_error_text(status::STROVF, "Target string is too small for the substring");
  std::string text(t.p, size_t(t.n));
  text.replace(size_t(position - 1), size_t(s.n), s.p, size_t(s.n));
  // Stored through the descriptor routines rather than written in place, so
  // a constant or shared text is never changed behind its other users.
  IntrinsicFrame::check(runtime::str$copy_text(target, int32_t(text.size()), text.data()));
  f.store_integer(position + s.n);
  return f.finish();
}

// JOIN(target, s2 [, ... s16]): the texts appended to target in order (an
// argument that is the target contributes its text from before the call);
// the result is the new length.
namespace {

// Frees a scratch descriptor's heap block however the call ends.
struct ScratchText {
  DESC_S d;
  ScratchText() { runtime::descriptor_init(&d); }
  ~ScratchText() { runtime::str$free(&d); }
  ScratchText(const ScratchText&) = delete;
  ScratchText& operator=(const ScratchText&) = delete;
};

// JOIN's common case: no view and no shared buffer among target and texts, so
// each text is appended to the target's own buffer, which grows geometrically
// (n JOINs onto one target copy O(n) bytes in all). The length is checked first,
// so a refused JOIN leaves the target as it was. False when the general path
// must run.
bool join_in_place(IntrinsicFrame& f, DESC_S* target, const ArgText& t) {
  if (target->class_ == runtime::kClassView || target->share_link != nullptr) return false;
  int64_t total = t.n;
  bool target_again = false;
  for (int i = 2; i <= f.count(); ++i) {
    DESC_S* d = f.string(i);
    if (d == target) {
      target_again = true;
      total += t.n;
      continue;
    }
    if (d->class_ == runtime::kClassView || d->share_link != nullptr) return false;
    total += arg_text(d).n;
  }
  if (total > runtime::kMaxStringLength) runtime::signal_error(status::STROVF);
  ScratchText before;
  if (target_again) IntrinsicFrame::check(runtime::str$copy_text(&before.d, t.n, t.p));
  for (int i = 2; i <= f.count(); ++i) {
    DESC_S* d = f.string(i);
    DESC_S* text = d == target ? &before.d : d;
    if (arg_text(text).n == 0) continue;  // nothing to add: the target keeps its SID
    IntrinsicFrame::check(runtime::str$concat(target, text, target));
  }
  f.store_integer(int32_t(total));
  return true;
}

}  // namespace

uint8_t* fn$join() {
  IntrinsicFrame f;
  DESC_S* target = f.string(1);
  const ArgText t = arg_text(target);
  if (join_in_place(f, target, t)) return f.finish();
  std::string text(t.p, size_t(t.n));
  const std::string before = text;
  for (int i = 2; i <= f.count(); ++i) {
    DESC_S* d = f.string(i);
    if (d == target) {
      text += before;
    } else {
      const ArgText a = arg_text(d);
      text.append(a.p, size_t(a.n));
    }
    if (int64_t(text.size()) > runtime::kMaxStringLength) runtime::signal_error(status::STROVF);
  }
  IntrinsicFrame::check(runtime::str$copy_text(target, int32_t(text.size()), text.data()));
  f.store_integer(int32_t(text.size()));
  return f.finish();
}

// RPAD$(s, width [, fill = " "]): s first, fill after it.
uint8_t* fn$rpad$() {
  IntrinsicFrame f;
  pad(f, 0);
  return f.finish();
}

}  // namespace tv::builtins
