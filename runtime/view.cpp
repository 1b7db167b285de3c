// Views: finding the base, the window kind, the separator and delimiter searches
// with their continuation records, SIDs, and the view definition.
#include "runtime/view.h"

#include <algorithm>
#include <cstring>

#include "runtime/descriptor.h"
#include "runtime/sys_fail.h"
#include "runtime/system_results.h"

namespace tv::runtime {

namespace {

SymbolAccess g_access{};

// The element kinds' last answer.
struct LastResolution {
  int64_t sid = 0;
  int32_t element = 0;
  int64_t offset = 0;
  int64_t length = 0;
  int64_t integer = 0;
};

struct SeparatorContinuation {
  bool valid = false;
  int64_t base_sid = 0;
  int64_t separator_sid = 0;
  int64_t start = 0;
  int32_t count = 0;
  int64_t offset = 0;   // just past the separator that ended element `count`
};

struct DelimiterContinuation {
  bool valid = false;
  int64_t base_sid = 0;
  int64_t open_sid = 0;
  int64_t close_sid = 0;
  int64_t start = 0;
  int32_t count = 0;
  int64_t offset = 0;   // just past the closing delimiter of element `count`
  bool nested = false;
  bool open_empty = false;
};

thread_local LastResolution t_last;
thread_local SeparatorContinuation t_separator;
thread_local DelimiterContinuation t_delimiters[8];
thread_local int t_delimiter_next = 0;
thread_local DESC_S t_view_of_view{};
thread_local int64_t t_previous_define_start = 0;

// Text of a delimiter descriptor up to its first NUL (absent: empty).
void c_text(DESC_S* d, const char** text, int64_t* length) {
  *text = nullptr;
  *length = 0;
  if (!d) return;
  int32_t n = 0;
  char* t = nullptr;
  str$text(d, &n, &t);
  if (!t) return;
  *text = t;
  *length = int64_t(strnlen(t, size_t(n)));
}

int64_t serial_of(DESC_S* d) { return d ? descriptor_serial(d) : 0; }

// The first occurrence of needle lying completely inside [from, end), or -1.
int64_t find(const char* base, int64_t from, int64_t end, const char* needle, int64_t n) {
  if (from > end || n > end - from) return -1;
  const void* p = memmem(base + from, size_t(end - from), needle, size_t(n));
  return p ? static_cast<const char*>(p) - base : -1;
}

bool matches(const char* base, int64_t at, int64_t end, const char* needle, int64_t n) {
  return n > 0 && n <= end - at && std::memcmp(base + at, needle, size_t(n)) == 0;
}

int64_t scan_skip(const DESC_S* view) {
  int64_t start = view->view_start < 0 ? -view->view_start : view->view_start;
  return start >= 2 ? start - 1 : 0;
}

void not_found() {
  integer_word() = -1;
  t_last.offset = 0;
  t_last.length = 0;
}

void found(int64_t offset, int64_t length, int64_t integer) {
  t_last.offset = offset;
  t_last.length = length;
  integer_word() = integer;
}

bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

void set_symbol_access(const SymbolAccess& access) { g_access = access; }
const SymbolAccess& symbol_access() { return g_access; }

DESC_S* view_base(DESC_S* view) {
  if (!view->text || !g_access.value) return nullptr;
  const void* symbol = view->text;
  DESC_S* base = g_access.value(symbol);
  bool base_is_view = (g_access.is_view && g_access.is_view(symbol)) || base->class_ == kClassView;
  if (!base_is_view) return base;
  // A view of a view: resolve the base's piece and stand it in this thread's
  // view-of-view descriptor, under the base view's own SID (same text, same SID).
  char* text = nullptr;
  int32_t length = 0;
  str$resolve_view(base, &text, &length);
  DESC_S* vov = &t_view_of_view;
  if (vov->magic != kDescMagic) descriptor_init(vov);
  vov->text = text;
  vov->length = length;
  vov->class_ = kClassDynamic;
  vov->state = kStateUnset;
  vov->capacity = 0;
  vov->SID = length == 0 ? 0 : descriptor_serial(base);
  return vov;
}

int32_t view$trim(int32_t* length_inout, const char* text) {
  int32_t n = *length_inout;
  int32_t lead = 0;
  while (lead < n && is_white(text[lead])) lead++;
  int32_t end = n;
  while (end > lead && is_white(text[end - 1])) end--;
  *length_inout = end - lead;
  return lead;
}

int view$find_substring(DESC_S* base, DESC_S* view, DESC_S* separator) {
  not_found();
  int32_t n32 = 0;
  char* text = nullptr;
  if (base) str$text(base, &n32, &text);
  if (!text) {
    t_separator.valid = false;
    return 0;
  }
  const int64_t n = n32;
  const char* sep = nullptr;
  int64_t ls = 0;
  c_text(separator, &sep, &ls);
  const int32_t element = view->view_element;
  int64_t skip = scan_skip(view);
  if (skip >= n) return 0;
  if (ls == 0) {
    if (element != 1) return 0;
    found(skip, n - skip, n + 1);
    return 1;
  }
  int64_t base_sid = descriptor_serial(base);
  int64_t sep_sid = serial_of(separator);
  int64_t pos = skip;
  int32_t count = 0;
  const SeparatorContinuation& c = t_separator;
  if (c.valid && c.base_sid == base_sid && c.separator_sid == sep_sid && c.start == view->view_start &&
      c.count < element && c.offset < n) {
    pos = c.offset;
    count = c.count;
  }
  for (;;) {
    int64_t q = find(text, pos, n, sep, ls);
    count++;
    if (q < 0) {
      t_separator.valid = false;
      if (count != element) return 0;
      found(pos, n - pos, n + 1);  // the rest, possibly empty after a trailing separator
      return 1;
    }
    if (count == element) {
      found(pos, q - pos, q + ls + 1);
      t_separator = SeparatorContinuation{true, base_sid, sep_sid, view->view_start, element, q + ls};
      return 1;
    }
    pos = q + ls;
  }
}

int view$find_separated(DESC_S* base, DESC_S* view, DESC_S* opening, DESC_S* closing) {
  not_found();
  int32_t n32 = 0;
  char* text = nullptr;
  if (base) str$text(base, &n32, &text);
  if (!text) return 0;
  // The searches treat the base as a C string: they stop at its first NUL, and
  // never run past its length (a piece of a view is not NUL-terminated).
  const int64_t n = n32;
  const int64_t end = int64_t(strnlen(text, size_t(n)));
  const char* open = nullptr;
  const char* close = nullptr;
  int64_t lo = 0, lc = 0;
  c_text(opening, &open, &lo);
  c_text(closing, &close, &lc);
  const int32_t element = view->view_element;
  int64_t skip = scan_skip(view);
  if (skip >= n) return 0;

  if (lc == 0) {
    if (element != 1) return 0;
    int64_t from = skip;
    if (lo > 0) {
      int64_t q = find(text, skip, end, open, lo);
      if (q < 0) return 0;
      from = q + lo;
    }
    found(from, end - from, end + 1);
    return 1;
  }

  if (lo > 0 && lo == lc && std::memcmp(open, close, size_t(lo)) == 0) {
    int64_t pos = skip;
    for (int32_t count = 1;; count++) {
      int64_t q1 = find(text, pos, end, open, lo);
      if (q1 < 0) return 0;
      int64_t q2 = find(text, q1 + lo, end, open, lo);
      if (q2 < 0) return 0;
      if (count == element) {
        int64_t offset = q1 + lo, length = q2 - offset;
        found(offset, length, offset + 1 + length + lc);
        return 1;
      }
      pos = q2 + lo;
    }
  }

  if (view->view_nested) {
    int64_t depth = 0, element_start = 0;
    int32_t count = 0;
    for (int64_t i = skip; i < end;) {
      if (matches(text, i, end, open, lo)) {
        if (depth == 0) element_start = i + lo;
        depth++;
        i += lo;
        continue;
      }
      if (depth >= 1 && matches(text, i, end, close, lc)) {
        depth--;
        if (depth == 0 && ++count == element) {
          int64_t length = i - element_start;
          found(element_start, length, element_start + 1 + length + lc);
          return 1;
        }
        i += lc;
        continue;
      }
      i++;
    }
    return 0;
  }

  int64_t base_sid = descriptor_serial(base);
  int64_t open_sid = serial_of(opening);
  int64_t close_sid = serial_of(closing);
  bool open_empty = lo == 0;
  int64_t pos = skip;
  int32_t count = 0;
  for (const DelimiterContinuation& c : t_delimiters) {
    if (c.valid && c.base_sid == base_sid && c.open_sid == open_sid && c.close_sid == close_sid &&
        c.start == view->view_start && c.open_empty == open_empty && !c.nested && c.count < element &&
        c.offset < end && c.count > count) {
      pos = c.offset;
      count = c.count;
    }
  }
  for (;;) {
    int64_t element_start = pos;
    if (lo > 0) {
      int64_t q1 = find(text, pos, end, open, lo);
      if (q1 < 0) break;
      element_start = q1 + lo;
    }
    int64_t q2 = find(text, element_start, end, close, lc);
    if (q2 < 0) break;
    if (++count == element) {
      int64_t length = q2 - element_start;
      found(element_start, length, element_start + 1 + length + lc);
      t_delimiters[t_delimiter_next] =
          DelimiterContinuation{true, base_sid, open_sid, close_sid, view->view_start, element, q2 + lc, false, open_empty};
      t_delimiter_next = (t_delimiter_next + 1) % 8;
      return 1;
    }
    pos = q2 + lc;
  }
  t_delimiters[t_delimiter_next].valid = false;
  return 0;
}

void str$resolve_view(DESC_S* view, char** text_out, int32_t* length_out) {
  DESC_S* base = view_base(view);
  int32_t n32 = 0;
  char* text = nullptr;
  if (base) str$text(base, &n32, &text);
  const int64_t n = n32;

  if (!view->view_split && !view->view_between) {
    int64_t length = view->length, start = view->view_start;
    int64_t element = view->view_element < 1 ? 1 : view->view_element;
    if (start > n) {
      *text_out = text;
      *length_out = 0;
      integer_word() = -1;
      return;
    }
    if (start + length > n) length = n - start + 1;
    if (start < 0) {
      int64_t k = std::min(-start, n);
      start = n - k + 1;
      if (start - 1 + length > n) length = n - start + 1;
    }
    if (start < 1) start = 1;
    if (length < 0) length = 0;
    int64_t offset = (start - 1) + (element - 1) * length;
    if (offset >= n) {
      *text_out = text;
      *length_out = 0;
      integer_word() = -1;
      return;
    }
    int64_t got = std::min(length, n - offset);
    *text_out = text + offset;
    *length_out = int32_t(got);
    integer_word() = got;
    return;
  }

  int64_t current = base ? descriptor_serial(base) : 0;
  if (view->SID == t_last.sid && view->base_sid == current && view->view_element == t_last.element) {
    *text_out = text ? text + t_last.offset : nullptr;
    *length_out = int32_t(t_last.length);
    integer_word() = t_last.integer;
    return;
  }
  if (view->view_split) {
    view$find_substring(base, view, view->view_separator);
  } else {
    view$find_separated(base, view, view->view_separator, view->view_closer);
  }
  int64_t offset = t_last.offset;
  int32_t length = int32_t(t_last.length);
  if (view->view_trim && length != 0) {
    offset += view$trim(&length, text + offset);
  }
  view->SID = take_sid();
  view->base_sid = current;
  view->length = length;
  view->capacity = length;
  // The record keeps the trimmed piece, so a reuse answers exactly as the search did.
  t_last = LastResolution{view->SID, view->view_element, offset, length, integer_word()};
  *text_out = text ? text + offset : nullptr;
  *length_out = length;
}

void view$define(void* view_symbol, void* base_symbol, const ViewDefinition& def) {
  if (!g_access.value || !g_access.mark_view) fail_with_message("view$define: no symbol access installed\n");
  g_access.mark_view(view_symbol);
  DESC_S* d = g_access.value(view_symbol);
  bool was_view = d->class_ == kClassView && d->magic == kDescMagic;
  DESC_S before = *d;
  if (!was_view) {
    str$free(d);
    d->view_separator = nullptr;
    d->view_closer = nullptr;
  }
  int64_t start = def.start == 0 ? 1 : def.start;
  d->text = static_cast<char*>(base_symbol);
  d->class_ = kClassView;
  d->state = kStateView;
  d->view_start = start;
  d->length = def.length < 0 ? 0 : def.length;
  d->capacity = d->length;
  d->view_element = def.element < 1 ? 1 : def.element;
  d->is_view = 1;
  d->magic = kDescMagic;
  d->view_split = def.kind == kViewSplit;
  d->view_between = def.kind == kViewBetween;
  d->view_trim = def.trim;
  d->view_nested = def.nested;
  int64_t separator_sid = serial_of(d->view_separator);
  int64_t closer_sid = serial_of(d->view_closer);
  auto keep_copy = [](DESC_S** slot, DESC_S* given) {
    if (!given) {
      if (*slot) (void)str$copy_text(*slot, 0, nullptr);
      return;
    }
    if (!*slot) {
      *slot = desc$alloc_dup(given);
      return;
    }
    int32_t n = 0;
    char* t = nullptr;
    str$text(given, &n, &t);
    (void)str$copy_text(*slot, n, t);  // SID unchanged when the text is
  };
  if (def.kind == kViewSplit || def.kind == kViewBetween) {
    keep_copy(&d->view_separator, def.separator);
    if (def.kind == kViewBetween) keep_copy(&d->view_closer, def.closer);
  }
  DESC_S* base = view_base(d);
  d->base_sid = base ? descriptor_serial(base) : 0;
  // The view keeps its SID only when this definition changed nothing it shows
  // (a definition re-run in a loop); otherwise a copy keyed by the old SID
  // would keep a text the view no longer shows.
  bool unchanged = was_view && def.kind == kViewBetween && start == t_previous_define_start &&
                   before.text == d->text && before.view_start == d->view_start &&
                   before.view_element == d->view_element &&
                   before.view_between == d->view_between && before.view_split == d->view_split &&
                   before.view_trim == d->view_trim && before.view_nested == d->view_nested &&
                   separator_sid == serial_of(d->view_separator) && closer_sid == serial_of(d->view_closer) &&
                   before.base_sid == d->base_sid;
  if (!unchanged) d->SID = take_sid();
  t_previous_define_start = start;
}

void view$release(DESC_S* view) {
  if (view->view_separator) desc$free_block(&view->view_separator);
  if (view->view_closer) desc$free_block(&view->view_closer);
}

}  // namespace tv::runtime
