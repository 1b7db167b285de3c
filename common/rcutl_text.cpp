// Text, number and date routines (see rcutl_text.h for the byte rules).
#include "common/rcutl_text.h"

#include <cstring>

namespace tv::common {

namespace {

const char* const kDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonthNames[13] = {"???", "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A byte counts as at or below the blank when its signed value is at most 32.
inline bool low(char c) { return static_cast<signed char>(c) <= 32; }
inline char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
inline int sgn(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

char* put2(char* p, unsigned v) {
  p[0] = static_cast<char>('0' + v / 10 % 10);
  p[1] = static_cast<char>('0' + v % 10);
  return p + 2;
}

char* put_text(char* p, const char* s) {
  while (*s) *p++ = *s++;
  return p;
}

int compare_impl(const char* a, const char* b, bool nocase) {
  for (;; ++a, ++b) {
    char ca = nocase ? fold(*a) : *a;
    char cb = nocase ? fold(*b) : *b;
    if (ca == 0 || cb == 0) {
      if (ca == cb) return 0;
      return ca == 0 ? -1 : 1;  // a proper prefix sorts first
    }
    if (ca != cb) return sgn(static_cast<signed char>(ca) - static_cast<signed char>(cb));
  }
}

int compare_fixed_impl(const char* a, const char* b, size_t n, bool nocase) {
  for (size_t i = 0; i < n; ++i) {
    char ca = nocase ? fold(a[i]) : a[i];
    char cb = nocase ? fold(b[i]) : b[i];
    if (ca != cb) return sgn(static_cast<signed char>(ca) - static_cast<signed char>(cb));
  }
  return 0;
}

const char* find_impl(const char* buf, size_t len, const char* pat, size_t plen, bool nocase) {
  if (plen == 0) return buf;
  if (plen > len) return nullptr;
  for (size_t i = 0; i + plen <= len; ++i) {
    if (compare_fixed_impl(buf + i, pat, plen, nocase) == 0) return buf + i;
  }
  return nullptr;
}

int list_position_impl(const char* list, const char* word, const char* sep, bool nocase) {
  const size_t wlen = std::strlen(word);
  int offset = 0, length = 0;
  for (int n = 0; rcutl_piece(list, sep, n, &offset, &length) == kst::SUCCESS; ++n) {
    if (static_cast<size_t>(length) == wlen &&
        compare_fixed_impl(list + offset, word, wlen, nocase) == 0) {
      return n + 1;
    }
  }
  return 0;
}

}  // namespace

// ---- dates and times ---------------------------------------------------------

int rcutl_format_date(const OsDateTime& t, char* out) {
  char* p = out;
  p = put_text(p, kDayNames[t.day_of_week % 7]);
  p = put_text(p, ", ");
  p = put2(p, t.day);
  *p++ = ' ';
  p = put_text(p, kMonthNames[(t.month >= 1 && t.month <= 12) ? t.month : 0]);
  *p++ = ' ';
  p = put2(p, t.year / 100);
  p = put2(p, t.year % 100);
  *p++ = ' ';
  p = put2(p, t.hour);
  *p++ = ':';
  p = put2(p, t.minute);
  *p++ = ':';
  p = put2(p, t.second);
  *p = 0;
  return static_cast<int>(p - out);
}

int format_http_date_gmt(const OsDateTime& t, char* out) {
  int n = rcutl_format_date(t, out);
  std::memcpy(out + n, " GMT", 5);
  return n + 4;
}

int format_http_date_now(char* out) {
  OsDateTime t{};
  (void)rcutl_get_system_time(&t);
  return format_http_date_gmt(t, out);
}

int format_local_http_date(char* out) {
  OsDateTime t{};
  (void)rcutl_get_local_time(&t);
  return rcutl_format_date(t, out);
}

int rcutl_elapsed_text(uint64_t ms, char* out) {
  const uint64_t secs = ms / 1000;
  int n = rcutl_utoa(secs / 86400, out);
  char* p = out + n;
  *p++ = ' ';
  p = put2(p, static_cast<unsigned>(secs / 3600 % 24));
  *p++ = ':';
  p = put2(p, static_cast<unsigned>(secs / 60 % 60));
  *p++ = ':';
  p = put2(p, static_cast<unsigned>(secs % 60));
  *p++ = '.';
  const unsigned milli = static_cast<unsigned>(ms % 1000);
  *p++ = static_cast<char>('0' + milli / 100);
  p = put2(p, milli % 100);
  *p = 0;
  return static_cast<int>(p - out);
}

// ---- numbers -----------------------------------------------------------------

int rcutl_utoa(uint64_t value, char* out) {
  char tmp[24];
  int n = 0;
  do {
    tmp[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (int i = 0; i < n; ++i) out[i] = tmp[n - 1 - i];
  out[n] = 0;
  return n;
}

int rcutl_fixed_decimal(int64_t value, char* out, int width) {
  if (width <= 0) {
    out[0] = 0;
    return 0;
  }
  if (width > 32) width = 32;
  char digits[24];
  int n = value < 0 ? width + 1 : rcutl_utoa(static_cast<uint64_t>(value), digits);
  if (n > width) {
    // A negative value has no form here either: it shows as overflow.
    std::memset(out, '*', static_cast<size_t>(width));
  } else {
    std::memset(out, '0', static_cast<size_t>(width - n));
    std::memcpy(out + width - n, digits, static_cast<size_t>(n));
  }
  out[width] = 0;
  return width;
}

int rcutl_hex(uint64_t value, char* out) {
  static const char kHex[] = "0123456789ABCDEF";
  char tmp[20];
  int n = 0;
  do {
    tmp[n++] = kHex[value & 15];
    value >>= 4;
  } while (value != 0);
  for (int i = 0; i < n; ++i) out[i] = tmp[n - 1 - i];
  out[n] = 0;
  return n;
}

int rcutl_hex8(uint64_t value, char* out) {
  if (value > 0xFFFFFFFFull) {
    std::memcpy(out, "********", 9);
    return 8;
  }
  static const char kHex[] = "0123456789ABCDEF";
  for (int i = 7; i >= 0; --i) {
    out[i] = kHex[value & 15];
    value >>= 4;
  }
  out[8] = 0;
  return 8;
}

void rcutl_append_decimal(char* text, uint64_t value) { rcutl_utoa(value, text + std::strlen(text)); }
void rcutl_append_hex8(char* text, uint64_t value) { rcutl_hex8(value, text + std::strlen(text)); }

int rcutl_text_to_int(const char* text) {
  bool neg = false;
  if (*text == '+' || *text == '-') neg = *text++ == '-';
  uint32_t v = 0;  // unsigned arithmetic: an overlong number wraps, never overflows
  for (; *text; ++text) {
    if (*text < '0' || *text > '9') return 0;
    v = v * 10u + static_cast<uint32_t>(*text - '0');
  }
  return static_cast<int>(neg ? 0u - v : v);
}

int rcutl_is_integer(const char* text) {
  if (*text == '+' || *text == '-') ++text;
  for (; *text; ++text) {
    if (*text < '0' || *text > '9') return 0;
  }
  return 1;
}

// ---- comparing and searching -------------------------------------------------

int rcutl_compare(const char* a, const char* b) { return compare_impl(a, b, false); }
int rcutl_compare_nocase(const char* a, const char* b) { return compare_impl(a, b, true); }
int rcutl_compare_fixed(const char* a, const char* b, size_t n) { return compare_fixed_impl(a, b, n, false); }
int rcutl_compare_fixed_nocase(const char* a, const char* b, size_t n) { return compare_fixed_impl(a, b, n, true); }

const char* rcutl_find_bytes(const char* buf, size_t len, const char* pat, size_t plen) {
  return find_impl(buf, len, pat, plen, false);
}
const char* rcutl_find_nocase(const char* buf, size_t len, const char* pat, size_t plen) {
  return find_impl(buf, len, pat, plen, true);
}
const char* rcutl_strstr(const char* text, const char* pat) {
  return find_impl(text, std::strlen(text), pat, std::strlen(pat), false);
}
const char* rcutl_strstr_nocase(const char* text, const char* pat) {
  return find_impl(text, std::strlen(text), pat, std::strlen(pat), true);
}

Status rcutl_find_string(const char* text, const char* const* array, int count, int* index) {
  for (int i = 0; i < count; ++i) {
    if (compare_impl(text, array[i], false) == 0) return *index = i, kst::SUCCESS;
  }
  *index = count;
  return kst::NOTFOUND;
}

Status rcutl_find_string_nocase(const char* text, const char* const* array, int count, int* index) {
  for (int i = 0; i < count; ++i) {
    if (compare_impl(text, array[i], true) == 0) return *index = i, kst::SUCCESS;
  }
  *index = count;
  return kst::NOTFOUND;
}

Status rcutl_find_key(const char* key, size_t length, const char* const* array, int count, int* index) {
  for (int i = 0; i < count; ++i) {
    if (std::strncmp(key, array[i], length) == 0) return *index = i, kst::SUCCESS;
  }
  *index = count;
  return kst::NOTFOUND;
}

Status rcutl_find_key_nocase(const char* key, size_t length, const char* const* array, int count, int* index) {
  for (int i = 0; i < count; ++i) {
    // Stop at the element's terminator: a shorter element never matches a longer key.
    size_t j = 0;
    while (j < length && array[i][j] != 0 && fold(array[i][j]) == fold(key[j])) ++j;
    if (j == length) return *index = i, kst::SUCCESS;
  }
  *index = count;
  return kst::NOTFOUND;
}

Status rcutl_find_int(int value, const int* array, int count, int* index) {
  for (int i = 0; i < count; ++i) {
    if (array[i] == value) return *index = i, kst::SUCCESS;
  }
  *index = count;
  return kst::NOTFOUND;
}

// ---- texts, words and lists --------------------------------------------------

size_t rcutl_strlen(const char* s) { return std::strlen(s); }
char* rcutl_strcpy(char* t, const char* s) { return std::strcpy(t, s); }
char* rcutl_strcat(char* t, const char* s) { return std::strcat(t, s); }
char* rcutl_strncat(char* t, const char* s, size_t n) { return std::strncat(t, s, n); }

char* rcutl_copy_terminate(char* target, const char* source, size_t length) {
  std::memmove(target, source, length);
  target[length] = 0;
  return target;
}

int rcutl_upcase(char* text) {
  int n = 0;
  for (; text[n]; ++n) text[n] = fold(text[n]);
  return n;
}

int rcutl_word_length(const char* text) {
  int n = 0;
  while (!low(text[n])) ++n;
  return n;
}

void rcutl_split_word(char* text, char* word) {
  const int n = rcutl_word_length(text);
  std::memcpy(word, text, static_cast<size_t>(n));
  word[n] = 0;
  const char* rest = text + n;
  if (*rest) ++rest;  // the one separating byte
  std::memmove(text, rest, std::strlen(rest) + 1);
}

void rcutl_trim_leading(char* text) {
  const char* p = text;
  while (*p && low(*p)) ++p;
  if (p != text) std::memmove(text, p, std::strlen(p) + 1);
}

int rcutl_trim_trailing_text(char* text) {
  return rcutl_trim_trailing(text, static_cast<int>(std::strlen(text)));
}

int rcutl_trim_trailing(char* buffer, int length) {
  while (length > 0 && low(buffer[length - 1])) --length;
  buffer[length] = 0;
  return length;
}

int rcutl_chomp(char* text) {
  size_t n = std::strlen(text);
  while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n')) --n;
  text[n] = 0;
  return static_cast<int>(n);
}

void rcutl_collapse_blanks(char* text) {
  char* out = text;
  for (const char* p = text; *p;) {
    if (low(*p)) {
      *out++ = ' ';
      while (*p && low(*p)) ++p;
    } else {
      *out++ = *p++;
    }
  }
  *out = 0;
}

int rcutl_cut_comment(char* text) {
  for (char* p = text; *p; ++p) {
    if (*p == '!' || (p[0] == '/' && p[1] == '/')) {
      *p = 0;
      return static_cast<int>(p - text);
    }
  }
  return static_cast<int>(std::strlen(text));
}

int rcutl_clean_command(char* text) {
  rcutl_trim_leading(text);
  rcutl_cut_comment(text);
  rcutl_trim_trailing_text(text);
  rcutl_collapse_blanks(text);
  return static_cast<int>(std::strlen(text));
}

Status rcutl_comma_piece(const char* list, char* piece, int n) {
  int offset = 0, length = 0;
  const Status st = rcutl_piece(list, ",", n, &offset, &length);
  if (st != kst::SUCCESS) {
    piece[0] = 0;
    return st;
  }
  rcutl_copy_terminate(piece, list + offset, static_cast<size_t>(length));
  return kst::SUCCESS;
}

Status rcutl_piece(const char* list, const char* separator, int n, int* offset, int* length) {
  const size_t total = std::strlen(list);
  const size_t slen = std::strlen(separator);
  size_t start = 0;
  for (int i = 0;; ++i) {
    const char* hit = slen == 0 ? nullptr : find_impl(list + start, total - start, separator, slen, false);
    const size_t end = hit ? static_cast<size_t>(hit - list) : total;
    if (i == n) {
      *offset = static_cast<int>(start);
      *length = static_cast<int>(end - start);
      return kst::SUCCESS;
    }
    if (!hit || n < 0) break;
    start = end + slen;
  }
  *offset = 0;
  *length = 0;
  return kst::NOTFOUND;
}

int rcutl_list_position(const char* list, const char* word, const char* separator) {
  return list_position_impl(list, word, separator, false);
}
int rcutl_list_position_nocase(const char* list, const char* word, const char* separator) {
  return list_position_impl(list, word, separator, true);
}

Status rcutl_nth_string(const char** result, const char* strings, int n) {
  const char* p = strings;
  for (int i = 0; *p; ++i) {
    if (i == n) {
      *result = p;
      return kst::SUCCESS;
    }
    p += std::strlen(p) + 1;
  }
  *result = nullptr;
  return kst::NOTFOUND;
}

int rcutl_line_end(const char* buffer, int length, int* line_length, int* term_length) {
  const void* lf = length > 0 ? std::memchr(buffer, '\n', static_cast<size_t>(length)) : nullptr;
  if (lf == nullptr) {
    *line_length = length;
    *term_length = 0;
    return 0;
  }
  int pos = static_cast<int>(static_cast<const char*>(lf) - buffer);
  if (pos > 0 && buffer[pos - 1] == '\r') {
    *line_length = pos - 1;
    *term_length = 2;
  } else {
    *line_length = pos;
    *term_length = 1;
  }
  return 1;
}

void rcutl_split_line(char* text, char* line) {
  const char* lf = std::strchr(text, '\n');
  const size_t n = lf ? static_cast<size_t>(lf - text) + 1 : std::strlen(text);
  std::memcpy(line, text, n);
  line[n] = 0;
  std::memmove(text, text + n, std::strlen(text + n) + 1);
}

bool equal_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace tv::common
