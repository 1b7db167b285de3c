// Subsequence scan, set skipping, whole-word matching, containment and the
// end tests on bare texts.
#include "builtins/word_search.h"

#include <cstring>
#include <string>
#include <vector>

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

// ---- GETWORD$ -------------------------------------------------------------------

namespace {

constexpr int32_t kWordTableMax = 100000;
constexpr char kDefaultWordSet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

struct WordTable {
  int64_t set_sid = 0;          // 0: no set remembered (an empty or absent set never is)
  bool in_set[256] = {};
  int64_t text_sid = 0;
  bool text_valid = false;
  int32_t found = 0;            // words found so far
  std::vector<int32_t> start;   // words 1..recorded: 1-based start
  std::vector<int32_t> end;     // and last character
  int32_t scan_position = 1;    // where the scan after the last found word goes on
  int32_t last_number = 0;      // the last word handed out
  int32_t last_start = 0;
  int32_t last_end = 0;

  void clear() {
    found = 0;
    start.clear();
    end.clear();
    scan_position = 1;
    last_number = 0;
  }
};

WordTable& word_table() {
  static WordTable table;
  return table;
}

int store_word(runtime::DESC_S* result, const char* text, int32_t first, int32_t last, bool alias) {
  const int32_t length = last - first + 1;
  if (!alias) return runtime::str$copy_text(result, length, text + first - 1);
  const std::string copy(text + first - 1, size_t(length));
  return runtime::str$copy_text(result, length, copy.data());
}

}  // namespace

int str$get_word(runtime::DESC_S* result, runtime::DESC_S* s, int32_t n, runtime::DESC_S* set) {
  WordTable& t = word_table();
  int32_t set_length = 0;
  char* set_text = nullptr;
  if (set != nullptr) runtime::str$text(set, &set_length, &set_text);
  const int64_t set_sid = set_length > 0 ? runtime::descriptor_serial(set) : 0;
  if (set_sid == 0 || set_sid != t.set_sid) {
    std::memset(t.in_set, 0, sizeof t.in_set);
    if (set_length > 0) {
      for (int32_t i = 0; i < set_length; ++i) t.in_set[uint8_t(set_text[i])] = true;
    } else {
      for (const char* p = kDefaultWordSet; *p != 0; ++p) t.in_set[uint8_t(*p)] = true;
    }
    t.set_sid = set_sid;
    t.clear();  // the words were found with another set
  }
  const int64_t text_sid = runtime::descriptor_serial(s);
  if (!t.text_valid || text_sid != t.text_sid) {
    t.clear();
    t.text_sid = text_sid;
    t.text_valid = true;
  }
  side_result() = 0;
  if (n <= 0) return runtime::str$copy_text(result, 0, "");
  int32_t length = 0;
  char* text = nullptr;
  runtime::str$text(s, &length, &text);
  const bool alias = result == s || result == set;
  if (n <= int32_t(t.start.size())) {
    side_result() = t.start[n - 1];
    return store_word(result, text, t.start[n - 1], t.end[n - 1], alias);
  }
  if (n == t.last_number) {
    side_result() = t.last_start;
    return store_word(result, text, t.last_start, t.last_end, alias);
  }
  while (length > 0 && (text[length - 1] == 0 || text[length - 1] == '\t' || text[length - 1] == '\n' ||
                        text[length - 1] == ' '))
    --length;
  if (length == 0) return runtime::str$copy_text(result, 0, "");
  if (n != t.found + 1) t.clear();  // not the next word: rescan from the start
  int32_t i = t.scan_position;
  while (true) {
    while (i <= length && (text[i - 1] == ' ' || !t.in_set[uint8_t(text[i - 1])])) ++i;
    if (i > length) {
      t.scan_position = i;
      return runtime::str$copy_text(result, 0, "");
    }
    const int32_t first = i;
    while (i <= length && t.in_set[uint8_t(text[i - 1])]) ++i;
    const int32_t last = i - 1;
    ++t.found;
    if (t.found <= kWordTableMax && t.found > int32_t(t.start.size())) {
      t.start.push_back(first);
      t.end.push_back(last);
    }
    t.scan_position = i;
    if (t.found == n) {
      t.last_number = n;
      t.last_start = first;
      t.last_end = last;
      side_result() = first;
      return store_word(result, text, first, last, alias);
    }
  }
}

void word_table_reset() {
  word_table() = WordTable{};
}

}  // namespace tv::builtins
