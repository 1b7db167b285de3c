// UTF-8 characters, display cells and line-end conventions of the editor.
#include "ide/editor/text_units.h"

#include <cstring>

namespace tv::ide {

namespace {

inline bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

size_t utf8_sequence_length(std::string_view text, size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  const unsigned char c = p[at];
  if (c < 0x80) return 1;
  size_t len;
  uint32_t min;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4, min = 0x10000;
  } else {
    return 1;  // a continuation byte, C0/C1 (always overlong) or F5..FF
  }
  if (at + len > n) return 1;
  uint32_t cp = c & (0x7F >> len);
  for (size_t i = 1; i < len; ++i) {
    if (!continuation(p[at + i])) return 1;
    cp = (cp << 6) | (p[at + i] & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 1;
  return len;
}

size_t utf8_char_start(std::string_view text, size_t at) {
  if (at >= text.size()) return at;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  if (!continuation(p[at])) return at;
  // A lead byte at most three bytes back whose valid sequence covers `at`.
  for (size_t back = 1; back <= 3 && back <= at; ++back) {
    const size_t s = at - back;
    if (!continuation(p[s])) return utf8_sequence_length(text, s) > back ? s : at;
  }
  return at;
}

size_t utf8_prev_char(std::string_view text, size_t at) {
  if (at == 0) return 0;
  if (at > text.size()) return text.size();
  return utf8_char_start(text, at - 1);
}

int64_t display_width(std::string_view text, size_t end, int32_t tab_size, int64_t start) {
  if (end > text.size()) end = text.size();
  int64_t col = start;
  size_t i = 0;
  while (i < end) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\t' && tab_size > 1) {
      col += tab_size - (col % tab_size);
      ++i;
    } else {
      ++col;
      i += c < 0x80 ? 1 : utf8_sequence_length(text, i);
    }
  }
  return col - start;
}

size_t display_to_byte(std::string_view text, int64_t display, int32_t tab_size, int64_t* tab_start) {
  if (tab_start) *tab_start = -1;
  int64_t col = 0;
  size_t i = 0;
  while (i < text.size() && col < display) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\t' && tab_size > 1) {
      const int64_t next = col + tab_size - (col % tab_size);
      if (display < next) {  // inside the tab's span
        if (tab_start) *tab_start = col;
        return i;
      }
      col = next;
      ++i;
    } else {
      ++col;
      i += c < 0x80 ? 1 : utf8_sequence_length(text, i);
    }
  }
  return i;
}

LineEnds detect_line_ends(std::string_view text) {
  const void* lf = std::memchr(text.data(), '\n', text.size());
  if (lf) {
    const size_t at = static_cast<size_t>(static_cast<const char*>(lf) - text.data());
    return at > 0 && text[at - 1] == '\r' ? LineEnds::kCrLf : LineEnds::kLf;
  }
  return std::memchr(text.data(), '\r', text.size()) ? LineEnds::kCr : LineEnds::kNone;
}

size_t repair_non_utf8(char* text, size_t size) {
  const std::string_view view(text, size);
  size_t replaced = 0;
  for (size_t i = 0; i < size;) {
    // ASCII eight bytes at a time: most sources hold nothing else.
    while (i + 8 <= size) {
      uint64_t word;
      std::memcpy(&word, text + i, 8);
      if (word & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= size) break;
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    const size_t len = utf8_sequence_length(view, i);
    if (len > 1) {
      i += len;
      continue;
    }
    text[i] = c == 146 ? '\'' : (c == 147 || c == 148) ? '"' : '`';
    ++replaced;
    ++i;
  }
  return replaced;
}

std::string with_line_breaks(std::string_view text, std::string_view brk) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += brk;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

size_t change_letter_case(std::string* text, size_t at, LetterCase how) {
  std::string& s = *text;
  const unsigned char c = static_cast<unsigned char>(s[at]);
  if (c < 0x80) {
    const bool lower = c >= 'a' && c <= 'z';
    const bool upper = c >= 'A' && c <= 'Z';
    if (lower && how != LetterCase::kLower) s[at] = static_cast<char>(c - 32);
    if (upper && how != LetterCase::kUpper) s[at] = static_cast<char>(c + 32);
    return 1;
  }
  const size_t n = utf8_sequence_length(s, at);
  if (n == 2 && c == 0xC3) {
    const unsigned char d = static_cast<unsigned char>(s[at + 1]);
    const bool lower = d >= 0xA0 && d <= 0xBE && d != 0xB7;
    const bool upper = d >= 0x80 && d <= 0x9E && d != 0x97;
    if (lower && how != LetterCase::kLower) s[at + 1] = static_cast<char>(d - 0x20);
    if (upper && how != LetterCase::kUpper) s[at + 1] = static_cast<char>(d + 0x20);
  }
  return n;
}

}  // namespace tv::ide
