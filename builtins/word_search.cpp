// Subsequence scan, set skipping, whole-word matching, containment and the
// end tests on bare texts.
#include "builtins/word_search.h"

#include <cstring>

#include "builtins/side_result.h"

namespace tv::builtins {
namespace {

bool is_word_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

char fold(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

bool equal_nocase(const char* a, const char* b, int32_t m) {
  for (int32_t i = 0; i < m; ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

bool equal_bytes(const char* a, const char* b, int32_t m) { return m == 0 || std::memcmp(a, b, size_t(m)) == 0; }

bool lead_blank(char c) { return c == 0 || c == '\t' || c == ' '; }
bool trail_blank(char c) { return c == 0 || c == '\t' || c == ' ' || c == '\n'; }

}  // namespace

int32_t str$scan(int32_t n, const char* s, int32_t m, const char* chars, int32_t start) {
  if (m == 0) return 1;
  if (start < 2) start = 1;
  if (int64_t(n) - start + 1 < m) return 0;
  int32_t first = 0;
  int32_t at = start;  // 1-based position to search from
  for (int32_t k = 0; k < m; ++k) {
    if (at > n) return 0;
    const void* hit = std::memchr(s + at - 1, chars[k], size_t(n - at + 1));
    if (hit == nullptr) return 0;
    const int32_t pos = int32_t(static_cast<const char*>(hit) - s) + 1;
    if (k == 0) first = pos;
    at = pos + 1;
  }
  return first;
}

int32_t str$skip_chars(int32_t n, const char* s, int32_t m, const char* chars, int32_t start) {
  if (n == 0) return 0;
  if (start < 2) start = 1;
  if (start > n || (chars != nullptr && m == 0)) return start;
  bool in_set[256] = {};
  if (chars == nullptr) {
    in_set[0] = in_set[uint8_t('\t')] = in_set[uint8_t(' ')] = true;
  } else {
    for (int32_t i = 0; i < m; ++i) in_set[uint8_t(chars[i])] = true;
  }
  for (int32_t i = start; i <= n; ++i)
    if (!in_set[uint8_t(s[i - 1])]) return i;
  return 0;
}

int32_t str$match_word(int32_t n, const char* s, int32_t m, const char* word, int32_t start) {
  if (n == 0 || m == 0) return 0;
  if (start < 1) start = 1;
  int32_t number = 0;
  int32_t i = start;  // 1-based scan position
  while (true) {
    while (i <= n && !is_word_char(s[i - 1])) ++i;
    if (i > n) return 0;
    const int32_t p = i;
    int32_t end = p;  // last character of the word
    while (end < n && is_word_char(s[end])) ++end;
    ++number;
    const int32_t length = end - p + 1;
    int32_t stretch_end = end;
    if (length < m) {
      // A shorter word may begin a sought text of several words: compare up to
      // the end of the word run reached after m characters.
      stretch_end = p + m - 1;
      if (stretch_end > n) return 0;
      while (stretch_end < n && is_word_char(s[stretch_end - 1]) && is_word_char(s[stretch_end])) ++stretch_end;
    }
    if (stretch_end - p + 1 == m && equal_nocase(s + p - 1, word, m)) {
      side_result() = number;
      return p;
    }
    i = end + 2;  // after the word and one following character
  }
}

int text_contains(int32_t n, const char* s, int32_t m, const char* t, int exact) {
  if (m == 0) return 1;
  if (m > n) return 0;
  for (int32_t i = 0; i + m <= n; ++i)
    if (exact != 0 ? equal_bytes(s + i, t, m) : equal_nocase(s + i, t, m)) return 1;
  return 0;
}

int text_starts_with(int32_t n, const char* s, int32_t m, const char* t, int exact) {
  if (m > n) return 0;
  if (m == 0) return 1;
  return (exact != 0 ? equal_bytes(s, t, m) : equal_nocase(s, t, m)) ? 1 : 0;
}

int text_ends_with(int32_t n, const char* s, int32_t m, const char* t, int exact) {
  if (m > n) return 0;
  if (m == 0) return 1;
  return (exact != 0 ? equal_bytes(s + n - m, t, m) : equal_nocase(s + n - m, t, m)) ? 1 : 0;
}

int text_same(int32_t na, const char* a, int32_t nb, const char* b, int untrimmed) {
  if (untrimmed == 0) {
    while (na > 0 && lead_blank(*a)) ++a, --na;
    while (na > 0 && trail_blank(a[na - 1])) --na;
    while (nb > 0 && lead_blank(*b)) ++b, --nb;
    while (nb > 0 && trail_blank(b[nb - 1])) --nb;
  }
  if (na != nb) return 0;
  return equal_nocase(a, b, na) ? 1 : 0;
}

}  // namespace tv::builtins
