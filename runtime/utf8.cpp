// The UTF-8 rule: sequence lengths, decoding and encoding of code points.
#include "runtime/utf8.h"

namespace tv::runtime {

size_t utf8_sequence_length(std::string_view text, size_t at) {
  const auto c = static_cast<unsigned char>(text[at]);
  if (c < 0x80) return 1;
  const size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
  if (n == 0 || at + n > text.size()) return 0;
  for (size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80) return 0;
  const auto c1 = static_cast<unsigned char>(text[at + 1]);
  // Overlong three- and four-byte forms, surrogates, and beyond U+10FFFF.
  if (c == 0xE0 && c1 < 0xA0) return 0;
  if (c == 0xED && c1 >= 0xA0) return 0;
  if (c == 0xF0 && c1 < 0x90) return 0;
  if (c == 0xF4 && c1 >= 0x90) return 0;
  return n;
}

uint32_t utf8_decode(std::string_view text, size_t at, size_t* length) {
  const size_t n = utf8_sequence_length(text, at);
  const auto c = static_cast<unsigned char>(text[at]);
  if (n <= 1) {
    *length = 1;
    return c;
  }
  *length = n;
  uint32_t u = c & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) u = (u << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3F);
  return u;
}

void utf8_append(std::string& out, uint32_t u) {
  if ((u >= 0xD800 && u <= 0xDFFF) || u > 0x10FFFF) u = 0xFFFD;
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (u >> 18));
    out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

}  // namespace tv::runtime
