// str$position and the quote-respecting separator search, comma-list items,
// splitting into pieces with the split and resume caches, ITEM's abbreviation
// match and the blank-end trim.
#include "builtins/string_search.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "builtins/side_result.h"
#include "runtime/string_ops.h"

namespace tv::builtins {
namespace {

using runtime::str$text;

struct Text {
  int32_t n = 0;
  char* p = nullptr;
};

Text text_of(DESC_S* d) {
  Text t;
  str$text(d, &t.n, &t.p);
  if (t.p == nullptr) t.n = 0;
  return t;
}

bool is_quote(char c) { return c == '"' || c == '\''; }

// Modes of the caches.
constexpr int kPlain = 0;
constexpr int kElement = 1;

// One piece found from position c: its start (after skipped blanks in element
// mode), its length, and the position of the separator that ends it (0 when
// the text ended).
struct Piece {
  int32_t start;
  int32_t length;
  int32_t sep_pos;
};

Piece scan_piece(const Text& s, const Text& sep, int mode, int32_t c) {
  if (mode == kElement && sep.p[0] != ' ')
    while (c <= s.n && s.p[c - 1] == ' ') ++c;
  int32_t p = 0;
  if (mode == kElement && c <= s.n && is_quote(s.p[c - 1]))
    p = text_position_outside_quotes(s.n, s.p, sep.n, sep.p, c);
  else
    p = text_position(s.n, s.p, sep.n, sep.p, c);
  if (p == 0) return {c, std::max(s.n - c + 1, 0), 0};
  return {c, p - c, p};
}

// The ends str$trim_blank_ends removes.
bool lead_blank(char c) { return c == 0 || c == '\t' || c == ' '; }
bool trail_blank(char c) { return c == 0 || c == '\t' || c == ' ' || c == '\n'; }

void trim_range(const char* p, int32_t& start, int32_t& length) {
  int32_t b = 0, e = length;
  while (b < e && lead_blank(p[start - 1 + b])) ++b;
  while (e > b && trail_blank(p[start - 1 + e - 1])) --e;
  start += b;
  length = e - b;
}

// Stores length bytes at text into result; the bytes may lie in result's own
// text (x$ = PIECE$(x$, ...)), so they are copied out first then.
int store_text(DESC_S* result, const char* text, int32_t length, bool may_alias) {
  if (length <= 0) return runtime::str$copy_text(result, 0, "");
  if (!may_alias) return runtime::str$copy_text(result, length, text);
  const std::string copy(text, size_t(length));
  return runtime::str$copy_text(result, length, copy.data());
}

struct SplitCache {
  bool valid = false;
  int64_t s_sid = 0;
  int64_t sep_sid = 0;
  int mode = kPlain;
  int32_t count = 0;
  int32_t start[kSplitCachePieces] = {};
  int32_t length[kSplitCachePieces] = {};
};

struct ResumeEntry {
  int64_t s_sid = 0;
  int64_t sep_sid = 0;
  int mode = kPlain;
  int32_t last = 0;     // number of the last piece reached
  int32_t sep_pos = 0;  // separator ending that piece; 0: the text ended there
  uint32_t stamp = 0;   // 0: never used
};

SplitCache& split_cache() {
  static SplitCache cache;
  return cache;
}

ResumeEntry* resume_cache() {
  static ResumeEntry entries[kResumeCacheEntries];
  return entries;
}

uint32_t& stamp_counter() {
  static uint32_t counter = 0;
  return counter;
}

// The next age stamp. When the counter wraps, every stamp is renumbered in
// age order so that the oldest entry stays the one replaced first.
uint32_t next_stamp() {
  uint32_t& counter = stamp_counter();
  if (counter == UINT32_MAX) {
    ResumeEntry* e = resume_cache();
    int order[kResumeCacheEntries];
    for (int i = 0; i < kResumeCacheEntries; ++i) order[i] = i;
    std::stable_sort(order, order + kResumeCacheEntries, [e](int a, int b) { return e[a].stamp < e[b].stamp; });
    uint32_t next = 0;
    for (int i = 0; i < kResumeCacheEntries; ++i)
      if (e[order[i]].stamp != 0) e[order[i]].stamp = ++next;
    counter = next;
  }
  return ++counter;
}

bool split_cache_hit(int64_t s_sid, int64_t sep_sid, int mode) {
  const SplitCache& c = split_cache();
  return c.valid && c.s_sid == s_sid && c.sep_sid == sep_sid && c.mode == mode;
}

}  // namespace

// ---- searches ------------------------------------------------------------------

int32_t text_position(int32_t n, const char* s, int32_t m, const char* t, int32_t start) {
  if (n < m) return 0;
  if (m == 0) {
    const int64_t k = std::max<int64_t>(std::llabs(int64_t(start)), 1);
    return int32_t(std::min<int64_t>(n, k));
  }
  const std::string_view text(s, size_t(n)), sub(t, size_t(m));
  if (start >= 0) {
    if (start == 0) start = 1;
    if (start > n) return 0;
    const size_t at = text.find(sub, size_t(start - 1));
    return at == std::string_view::npos ? 0 : int32_t(at) + 1;
  }
  const int64_t k = -int64_t(start);
  if (k > n) return 0;
  // The occurrence must end at or before character n - k + 1.
  const int64_t last_start = int64_t(n) - k + 1 - m;  // 0-based
  if (last_start < 0) return 0;
  const size_t at = text.rfind(sub, size_t(last_start));
  return at == std::string_view::npos ? 0 : int32_t(at) + 1;
}

int32_t str$position(DESC_S* s, DESC_S* t, int32_t start) {
  const Text a = text_of(s), b = text_of(t);
  return text_position(a.n, a.p, b.n, b.p, start);
}

int32_t str$skip_quoted(int32_t length, const char* text, int32_t position, char quote) {
  if (position < 1) position = 1;
  if (position > length) return 0;
  const void* hit = std::memchr(text + position - 1, quote, size_t(length - position + 1));
  return hit == nullptr ? 0 : int32_t(static_cast<const char*>(hit) - text) + 1;
}

int32_t text_position_outside_quotes(int32_t n, const char* s, int32_t m, const char* sep, int32_t start) {
  if (m == 0) return 1;
  if (start < 2) start = 1;
  if (int64_t(n) < int64_t(m) + start - 1) return 0;
  int32_t i = start;
  while (i <= n - m + 1) {
    if (std::memcmp(s + i - 1, sep, size_t(m)) == 0) return i;
    const char c = s[i - 1];
    if (is_quote(c) && c != sep[0]) {
      const int32_t close = str$skip_quoted(n, s, i + 1, c);
      if (close == 0) return 0;  // an unclosed quote hides every later separator
      i = close + 1;
      continue;
    }
    ++i;
  }
  return 0;
}

int32_t str$position_outside_quotes(DESC_S* s, DESC_S* sep, int32_t start) {
  const Text a = text_of(s), b = text_of(sep);
  return text_position_outside_quotes(a.n, a.p, b.n, b.p, start);
}

// ---- comma lists -------------------------------------------------------------------

int32_t text_item_position(int32_t n, const char* list, int32_t m, const char* item, int exact) {
  int32_t number = 0;
  int32_t i = 0;  // 0-based scanning index
  while (true) {
    while (i < n && list[i] == ' ') ++i;
    if (i >= n) return 0;  // blanks after the last comma are no item
    const char* comma = static_cast<const char*>(std::memchr(list + i, ',', size_t(n - i)));
    const int32_t end = comma == nullptr ? n : int32_t(comma - list);
    ++number;
    const int32_t len = end - i;
    const bool equal = exact != 0 ? (len == m && (m == 0 || std::memcmp(list + i, item, size_t(m)) == 0))
                                  : runtime::text_equal_nocase(len, list + i, m, item) != 0;
    if (equal) return number;
    if (comma == nullptr) return 0;
    i = end + 1;
  }
}

int32_t list$item_position(DESC_S* list, DESC_S* item, int exact) {
  const Text a = text_of(list), b = text_of(item);
  return text_item_position(a.n, a.p, b.n, b.p, exact);
}

// ---- pieces ----------------------------------------------------------------------------

int32_t list$split(DESC_S* s, DESC_S* sep, int plain) {
  const int mode = plain != 0 ? kPlain : kElement;
  const int64_t s_sid = runtime::descriptor_serial(s), sep_sid = runtime::descriptor_serial(sep);
  if (split_cache_hit(s_sid, sep_sid, mode)) return split_cache().count;
  const Text a = text_of(s), b = text_of(sep);
  if (a.n == 0 || b.n == 0) return 0;
  // Pieces go to a scratch record first: a split of more than 1000 pieces
  // leaves the cache as it was.
  static SplitCache scratch;
  int32_t count = 0;
  int32_t c = 1;
  while (true) {
    const Piece piece = scan_piece(a, b, mode, c);
    if (count < kSplitCachePieces) {
      scratch.start[count] = piece.start;
      scratch.length[count] = piece.length;
    }
    ++count;
    if (piece.sep_pos == 0) break;
    c = piece.sep_pos + b.n;
  }
  if (count <= kSplitCachePieces) {
    SplitCache& cache = split_cache();
    std::copy(scratch.start, scratch.start + count, cache.start);
    std::copy(scratch.length, scratch.length + count, cache.length);
    cache.count = count;
    cache.s_sid = s_sid;
    cache.sep_sid = sep_sid;
    cache.mode = mode;
    cache.valid = true;
  }
  return count;
}

int list$piece(DESC_S* result, DESC_S* s, int32_t n, DESC_S* sep, int trimmed) {
  const int mode = trimmed != 0 ? kElement : kPlain;
  const bool may_alias = result == s || result == sep;
  const Text a = text_of(s);
  if (n <= 0 || a.n == 0) return runtime::str$copy_text(result, 0, "");
  const Text b = text_of(sep);
  // An empty separator makes no pieces (list$split counts 0); scanning with it
  // would never move on.
  if (b.n == 0) return runtime::str$copy_text(result, 0, "");
  const int64_t s_sid = runtime::descriptor_serial(s), sep_sid = runtime::descriptor_serial(sep);

  if (split_cache_hit(s_sid, sep_sid, mode)) {
    const SplitCache& cache = split_cache();
    if (n > cache.count) return runtime::str$copy_text(result, 0, "");
    int32_t start = cache.start[n - 1], length = cache.length[n - 1];
    side_result() = start;
    if (mode == kElement) trim_range(a.p, start, length);
    return store_text(result, a.p + start - 1, length, may_alias);
  }

  ResumeEntry* entries = resume_cache();
  ResumeEntry* chosen = nullptr;
  for (int i = 0; i < kResumeCacheEntries; ++i) {
    ResumeEntry& e = entries[i];
    if (e.stamp != 0 && e.s_sid == s_sid && e.sep_sid == sep_sid && e.mode == mode) {
      chosen = &e;
      break;
    }
  }
  int32_t number = 1;
  int32_t c = 1;
  if (chosen != nullptr && chosen->last < n) {
    if (chosen->sep_pos == 0) {
      chosen->stamp = next_stamp();
      return runtime::str$copy_text(result, 0, "");
    }
    number = chosen->last + 1;
    c = chosen->sep_pos + b.n;
  } else {
    if (chosen == nullptr) {
      chosen = &entries[0];
      for (int i = 1; i < kResumeCacheEntries; ++i)
        if (entries[i].stamp < chosen->stamp) chosen = &entries[i];
    }
    // Later requests for a string read this far are answered from the split cache.
    if (n >= 10) (void)list$split(s, sep, mode == kPlain);
  }

  while (true) {
    const Piece piece = scan_piece(a, b, mode, c);
    if (number == n) {
      side_result() = piece.start;
      *chosen = ResumeEntry{s_sid, sep_sid, mode, n, piece.sep_pos, next_stamp()};
      int32_t start = piece.start, length = piece.length;
      if (mode == kElement) trim_range(a.p, start, length);
      return store_text(result, a.p + start - 1, length, may_alias);
    }
    if (piece.sep_pos == 0) return runtime::str$copy_text(result, 0, "");
    c = piece.sep_pos + b.n;
    ++number;
  }
}

int32_t list$match_abbrev(DESC_S* list, DESC_S* text) {
  const Text a = text_of(list), t = text_of(text);
  if (a.n == 0) return 0;
  const Text comma{1, const_cast<char*>(",")};
  int32_t first = 0;
  int32_t number = 0;
  int32_t c = 1;
  while (true) {
    const Piece piece = scan_piece(a, comma, kElement, c);
    ++number;
    int32_t start = piece.start, length = piece.length;
    trim_range(a.p, start, length);
    if (length >= t.n && runtime::text_equal_nocase(t.n, a.p + start - 1, t.n, t.p) != 0) {
      if (first != 0) return -first;
      first = number;
    }
    if (piece.sep_pos == 0) return first;
    c = piece.sep_pos + 1;
  }
}

int str$trim_blank_ends(DESC_S* result, DESC_S* s) {
  const Text a = text_of(s);
  int32_t start = 1, length = a.n;
  if (a.n > 0) trim_range(a.p, start, length);
  if (length <= 0) return runtime::str$copy_text(result, 0, "");
  return runtime::str$seg(s, start, start + length - 1, result);
}

void list_caches_reset() {
  split_cache().valid = false;
  ResumeEntry* e = resume_cache();
  for (int i = 0; i < kResumeCacheEntries; ++i) e[i] = ResumeEntry{};
  stamp_counter() = 0;
}

}  // namespace tv::builtins
