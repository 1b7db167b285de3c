// Equality with its cache, concatenation, substrings, replacement, justification,
// integer text, fixed-field values and value views.
#include "runtime/string_ops.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/compare.h"
#include "runtime/fda.h"
#include "runtime/services.h"
#include "runtime/status_codes.h"
#include "runtime/sys_fail.h"
#include "runtime/view.h"

namespace tv::runtime {

namespace {

// The equality cache: 64 entries numbered 1..64, the last written remembered.
struct EqualityEntry {
  int64_t first = 0;
  int64_t second = 0;
  int32_t answer = 0;
};
struct EqualityCache {
  EqualityEntry entries[65];  // [0] unused
  int32_t last = 0;
};
thread_local EqualityCache t_equal;
thread_local char t_format[512];
thread_local char t_name[257];

// Equal texts: the descriptor with the larger SID takes the smaller one. The
// shared empty descriptor is never written.
void lower_sid(DESC_S* a, int64_t sa, DESC_S* b, int64_t sb) {
  if (sa < sb) {
    if (b != desc$no_text) b->SID = sa;
  } else if (sb < sa) {
    if (a != desc$no_text) a->SID = sb;
  }
}

bool has_own_buffer(const DESC_S* d) {
  if (!d->text) return false;
  if (d->class_ == kClassDynamic && d->state == kStateAllocated) return true;
  return d->state == kStateInline && d->text == d->inline_text;
}

// Hands the text built in tmp over to target (whose own text is released):
// an inline text is copied into target's inline bytes, a heap block is taken
// over. target keeps its dynamic and view fields.
void adopt(DESC_S* tmp, DESC_S* target, int64_t n) {
  str$free(target);
  if (tmp->state == kStateInline) {
    std::memcpy(target->inline_text, tmp->text, size_t(n));
    target->inline_text[n] = '\0';
    target->text = target->inline_text;
    target->state = kStateInline;
    target->class_ = kClassFixed;
    target->capacity = kInlineSize;
  } else {
    target->text = tmp->text;
    target->state = kStateAllocated;
    target->class_ = kClassDynamic;
    target->capacity = tmp->capacity;
    tmp->text = nullptr;
    tmp->state = kStateUnset;
  }
  target->length = n;
  target->dtype = kDtypeText;
  target->magic = kDescMagic;
  target->SID = n == 0 ? 0 : take_sid();
}

int32_t format_int(int32_t value, char* out) {
  char digits[12];
  int n = 0;
  int64_t v = value;
  bool negative = v < 0;
  if (negative) v = -v;
  do {
    digits[n++] = char('0' + v % 10);
    v /= 10;
  } while (v != 0);
  int32_t len = 0;
  if (negative) out[len++] = '-';
  while (n > 0) out[len++] = digits[--n];
  return len;
}

}  // namespace

// ---- Equality ---------------------------------------------------------------------

int str$equal(DESC_S* a, DESC_S* b) {
  int64_t sa = descriptor_serial(a);
  int64_t sb = descriptor_serial(b);
  if (sa == sb) {
    string_count(StringCounter::kCompareSidsEqual);
    return 1;
  }
  int32_t la = 0, lb = 0;
  char* pa = nullptr;
  char* pb = nullptr;
  str$text(a, &la, &pa);
  str$text(b, &lb, &pb);
  if (la > 32 && lb > 32) {
    EqualityCache& cache = t_equal;
    for (int i = 1; i <= 64; i++) {
      EqualityEntry& e = cache.entries[i];
      if (e.first == sa && e.second == sb && (sa != 0 || sb != 0)) {
        if (e.answer == 1) lower_sid(a, sa, b, sb);
        string_count(StringCounter::kCompareSidsHintFound);
        return e.answer;
      }
    }
    int32_t slot = cache.last % 64 + 1;
    cache.last = slot;
    EqualityEntry& e = cache.entries[slot];
    e.first = sa;
    e.second = sb;
    int answer = la == lb && std::memcmp(pa, pb, size_t(la)) == 0 ? 1 : 0;
    if (answer == 1) {
      lower_sid(a, sa, b, sb);
      e.second = sa;
    }
    e.answer = answer;
    string_count(StringCounter::kCompareSidsHintFailed);
    return answer;
  }
  int answer = la == lb && (la == 0 || std::memcmp(pa, pb, size_t(la)) == 0) ? 1 : 0;
  if (answer == 1) lower_sid(a, sa, b, sb);
  return answer;
}

int text_equal_nocase(int32_t la, const char* pa, int32_t lb, const char* pb) {
  if (la != lb) return 0;
  for (int32_t i = 0; i < la; i++) {
    unsigned char x = uint8_t(pa[i]), y = uint8_t(pb[i]);
    if (x >= 'a' && x <= 'z') x = uint8_t(x - 32);
    if (y >= 'a' && y <= 'z') y = uint8_t(y - 32);
    if (x != y) return 0;
  }
  return 1;
}

bool text_ends_with_nocase(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() &&
         text_equal_nocase(int32_t(tail.size()), text.data() + text.size() - tail.size(), int32_t(tail.size()),
                           tail.data()) == 1;
}

bool text_starts_with_nocase(std::string_view text, std::string_view head) {
  return text.size() >= head.size() &&
         text_equal_nocase(int32_t(head.size()), text.data(), int32_t(head.size()), head.data()) == 1;
}

bool text_equal_nocase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && text_starts_with_nocase(a, b);
}

int str$equal_nocase(DESC_S* a, DESC_S* b) {
  int32_t la = 0, lb = 0;
  char* pa = nullptr;
  char* pb = nullptr;
  str$text(a, &la, &pa);
  str$text(b, &lb, &pb);
  return text_equal_nocase(la, pa, lb, pb);
}

int mem_equal(int32_t n, const void* p1, const void* p2) {
  return n == 0 || std::memcmp(p1, p2, size_t(n)) == 0 ? 1 : 0;
}

int compare_by_dtype(DESC_S* a, DESC_S* b, int mode) {
  switch (mode) {
    case 0: return compare$strings_nocase(a, b);
    case 1: return compare$strings(a, b);
    case 2: return compare$prefix_nocase(a, b);
    case 3: return compare$prefix(a, b);
    default: {
      char message[64];
      std::snprintf(message, sizeof message, "compare_by_dtype: bad mode %d\n", mode);
      fail_with_message(message);
    }
  }
}

// ---- Concatenation, substrings, replacement -------------------------------------------

int detail::concat_general(DESC_S* left, DESC_S* right, DESC_S* result) {
  int64_t sl = descriptor_serial(left);
  int64_t sr = descriptor_serial(right);
  int64_t sres = descriptor_serial(result);
  desc$unshare(result);
  desc$unshare(left);
  desc$unshare(right);
  int32_t ll = 0, lr = 0;
  char* pl = nullptr;
  char* pr = nullptr;
  str$text(left, &ll, &pl);
  str$text(right, &lr, &pr);
  int64_t n = int64_t(ll) + lr;
  if (n > kMaxStringLength) return status::STROVF;
  if (result->class_ != kClassView && has_own_buffer(result) && result->capacity >= n + 1) {
    char* buffer = result->text;
    if (sres == sl) {
      // In-place append: the result already holds left's text.
      if (lr == 1) {
        buffer[ll] = pr[0];
      } else {
        copy(lr, pr, buffer + ll);
      }
      buffer[n] = '\0';
      str$set_text(result, int32_t(n), buffer);
      result->dtype = kDtypeText;
      string_count(StringCounter::kQuickAppend);
      return 0;
    }
    if (sres == sr) {
      copy(lr, pr, buffer + ll);  // overlapping: copy() moves
      copy(ll, pl, buffer);
    } else {
      copy(ll, pl, buffer);
      copy(lr, pr, buffer + ll);
    }
    buffer[n] = '\0';
    str$set_text(result, int32_t(n), buffer);
    result->dtype = kDtypeText;
    return 0;
  }
  DESC_S tmp;
  descriptor_init(&tmp);
  char* buffer = nullptr;
  int64_t size = std::max<int64_t>(n, result->class_ == kClassView ? 0 : result->capacity) + 1;
  if (size > kMaxStringLength) size = n;  // the slack must not refuse a legal text
  int st = str$get_buffer(&tmp, &buffer, int32_t(size));
  if (st != 0) return st;
  copy(ll, pl, buffer);
  copy(lr, pr, buffer + ll);
  buffer[n] = '\0';
  adopt(&tmp, result, n);
  return 0;
}

int str$seg(DESC_S* source, int32_t start, int32_t end, DESC_S* target) {
  int32_t n = 0;
  char* text = nullptr;
  str$text(source, &n, &text);
  int64_t from = int64_t(std::max(start, 1)) - 1;
  int64_t to = std::min<int64_t>(end, n);
  int64_t count = to - from;
  if (count <= 0) return str$copy_text(target, 0, text);
  return str$copy_text(target, int32_t(count), text + from);
}

int str$replace_seg(DESC_S* replacement, int32_t start, int32_t end, DESC_S* target) {
  int32_t lr = 0, lt = 0;
  char* pr = nullptr;
  char* pt = nullptr;
  str$text(replacement, &lr, &pr);
  str$text(target, &lt, &pt);
  int64_t s = std::clamp<int64_t>(start, 1, int64_t(lt) + 1);
  int64_t e = std::min<int64_t>(end, lt);
  e = std::max<int64_t>(e, s - 1);
  int64_t n = int64_t(lt) - (e - s + 1) + lr;
  if (n > kMaxStringLength) return status::STROVF;
  DESC_S tmp;
  descriptor_init(&tmp);
  char* buffer = nullptr;
  int st = str$get_buffer(&tmp, &buffer, int32_t(n));
  if (st != 0) return st;
  copy(s - 1, pt, buffer);
  copy(lr, pr, buffer + (s - 1));
  copy(lt - e, pt ? pt + e : nullptr, buffer + (s - 1) + lr);
  buffer[n] = '\0';
  adopt(&tmp, target, n);
  return 0;
}

// ---- Fields ------------------------------------------------------------------------------

void str$justify(DESC_S* source, int32_t width, char* field, DESC_S* fill, int kind) {
  int32_t la = 0, lf = 0;
  char* ps = nullptr;
  char* pf = nullptr;
  str$text(source, &la, &ps);
  str$text(fill, &lf, &pf);
  // The source or the fill may be the very text the field lies in (LSET A$ = A$,
  // RSET A$(2:3) = A$): filling the field first would overwrite what is still
  // to be copied, so an overlapping one is read from a copy.
  auto overlaps = [field, width](const char* p, int32_t n) {
    return p != nullptr && n > 0 && width > 0 && p < field + width && field < p + n;
  };
  std::string source_copy, fill_copy;
  if (overlaps(ps, la)) {
    source_copy.assign(ps, size_t(la));
    ps = source_copy.data();
  }
  if (overlaps(pf, lf)) {
    fill_copy.assign(pf, size_t(lf));
    pf = fill_copy.data();
  }
  int32_t used = std::min(la, width);
  int32_t lead = 0, offset = 0;
  switch (kind) {
    case 0: break;
    case 1: lead = (width - used + 1) / 2; offset = (la - used) / 2; break;
    case 2: lead = width - used; offset = la - used; break;
    default: {
      char message[64];
      std::snprintf(message, sizeof message, "str$justify: bad kind %d\n", kind);
      fail_with_message(message);
    }
  }
  if (width > 0 && lf == 1) {
    std::memset(field, pf[0], size_t(width));
  } else if (width > 0 && lf > 1) {
    for (int32_t i = 0; i < lead; i++) field[i] = pf[i % lf];
    for (int32_t i = lead + std::max(used, 0), j = 0; i < width; i++, j++) field[i] = pf[j % lf];
  }
  copy(used, ps ? ps + offset : nullptr, field + lead);
}

int32_t str$copy_out(char* buffer, DESC_S* source) {
  int32_t n = 0;
  char* text = nullptr;
  str$text(source, &n, &text);
  copy(n, text, buffer);
  return n;
}

int32_t trimmed_length(int32_t n, const char* p) {
  while (n > 0 && (p[n - 1] == '\0' || p[n - 1] == '\t' || p[n - 1] == '\n' || p[n - 1] == ' ')) n--;
  return n;
}

int32_t first_nonblank_pos(int32_t n, const char* p) {
  for (int32_t i = 0; i < n; i++) {
    char c = p[i];
    if (c != '\0' && c != '\t' && c != ' ') return i + 1;  // LF is such a byte: it ends the scan
  }
  return n + 1;
}

// ---- Integers ------------------------------------------------------------------------------

int parse_int32(int32_t* value_out, int32_t n, const char* p) {
  *value_out = 0;
  if (n <= 0) return 1;
  bool negative = false;
  int32_t begin = 0, end = n;
  if (p[0] == '+' || p[0] == '-') {
    negative = p[0] == '-';
    begin = 1;
  } else if (p[n - 1] == '+' || p[n - 1] == '-') {
    negative = p[n - 1] == '-';
    end = n - 1;
  }
  int64_t magnitude = 0;
  for (int32_t i = begin; i < end; i++) {
    char c = p[i];
    if (c == ' ') continue;
    if (c < '0' || c > '9') return 0;
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > 2147483647) return 0;
  }
  *value_out = int32_t(negative ? -magnitude : magnitude);
  return 1;
}

int int_to_text_flags(int32_t value, int32_t* size_inout, char* buffer, int flags) {
  const int32_t room = *size_inout;
  char prefix[2];
  int32_t np = 0;
  if (value < 0) {
    if (flags & kIntBlankBeforeNegative) prefix[np++] = ' ';
    if (flags & kIntMinus) prefix[np++] = '-';
  } else {
    if (flags & kIntBlankBeforePositive) prefix[np++] = ' ';
    if (flags & kIntPlus) prefix[np++] = '+';
  }
  // The negated magnitude formats INT32_MIN too.
  char digits[12];
  int32_t nd = 0;
  int64_t v = value < 0 ? int64_t(value) : -int64_t(value);
  do {
    digits[nd++] = char('0' - v % 10);
    v /= 10;
  } while (v != 0);
  int32_t after = (flags & kIntBlankAfter) ? 1 : 0;
  int32_t pad = 0;
  if (flags & kIntRightAlign) pad = std::max(0, room - nd - np - after);
  int32_t total = np + pad + nd + after;
  if (total > room) return 0;
  int32_t k = 0;
  for (int32_t i = 0; i < np; i++) buffer[k++] = prefix[i];
  for (int32_t i = 0; i < pad; i++) buffer[k++] = (flags & kIntZeroPad) ? '0' : ' ';
  while (nd > 0) buffer[k++] = digits[--nd];
  if (after) buffer[k++] = ' ';
  *size_inout = k;
  return 1;
}

// ---- Values as text ----------------------------------------------------------------------------

void str$store_value_fixed(DESC_S* d, int dtype, const void* value) {
  int32_t w = 0;
  char* field = nullptr;
  str$text(d, &w, &field);
  int32_t length = 0;
  switch (dtype) {
    case kDtypeInteger: {
      if (w > 0) {
        char text[12];
        int32_t n = format_int(*static_cast<const int32_t*>(value), text);
        length = std::min(n, w);
        std::memcpy(field, text, size_t(length));
      }
      break;
    }
    case kDtypeReal: {
      int32_t width = w;
      length = real_to_text_hook(&width, field, value, 16, 0) ? width : w;
      break;
    }
    case kDtypeString: {
      int32_t ls = 0;
      char* ps = nullptr;
      str$text(const_cast<DESC_S*>(static_cast<const DESC_S*>(value)), &ls, &ps);
      length = std::min(w, ls);
      copy(length, ps, field);
      break;
    }
    default:
      return;
  }
  if (d->class_ == kClassView) {
    desc$new_sid(d);  // the base's bytes changed under the view
    return;
  }
  str$set_text(d, length, field);
}

void str$value_view(DESC_S* d, int dtype, const void* value) {
  switch (dtype) {
    case kDtypeInteger: {
      char text[12];
      int32_t n = format_int(*static_cast<const int32_t*>(value), text);
      (void)str$store(d, nullptr, n, text, n);
      return;
    }
    case kDtypeReal: {
      char text[50];
      int32_t width = 50;
      if (!real_to_text_hook(&width, text, value, 16, 0)) width = 0;
      (void)str$store(d, nullptr, width, text, width);
      if (width == 0) d->SID = 0;
      return;
    }
    case kDtypeString: {
      auto* source = const_cast<DESC_S*>(static_cast<const DESC_S*>(value));
      if (source == d) return;
      int32_t n = 0;
      char* text = nullptr;
      str$text(source, &n, &text);
      if (d->state == kStateAllocated || d->share_link) str$free(d);
      str$set_text(d, n, text);
      d->dtype = kDtypeText;
      return;
    }
    default:
      return;
  }
}

const char* format_static(const char* c_format, ...) {
  va_list args;
  va_start(args, c_format);
  std::vsnprintf(t_format, sizeof t_format, c_format, args);
  va_end(args);
  return t_format;
}

const char* symbol$name_text(const void* symbol) {
  const SymbolAccess& acc = symbol_access();
  t_name[0] = '\0';
  if (!symbol || !acc.counted_name) return t_name;
  const uint8_t* counted = acc.counted_name(symbol);
  std::memcpy(t_name, counted + 1, counted[0]);
  t_name[counted[0]] = '\0';
  return t_name;
}

}  // namespace tv::runtime
