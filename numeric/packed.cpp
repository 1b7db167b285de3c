// Packed decimal conversions.
#include "numeric/packed.h"

#include <cstring>

#include "numeric/real_format.h"
#include "numeric/real_parse.h"
#include "runtime/signal_error.h"
#include "runtime/status_codes.h"

namespace tv::numeric {

int text_to_packed(uint8_t* out, const char* text, int length) {
  char digits[33];
  int count = 0;
  bool negative = false;
  digits[count++] = '0';  // a spare leading zero, used when the count is even
  for (int i = 0; i < length; ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      if (count <= 32) digits[count++] = c;
    } else if (c == '-') {
      negative = true;
    } else if (c == '+') {
      negative = false;
    }
  }
  const int collected = count - 1;
  const char* d = (collected % 2 == 0) ? digits : digits + 1;
  const int n = (collected % 2 == 0) ? collected + 1 : collected;
  const int bytes = (n + 1) / 2;
  for (int b = 0; b < bytes; ++b) {
    const int hi = d[2 * b] - '0';
    const int lo = (2 * b + 1 < n) ? d[2 * b + 1] - '0' : (negative ? 0xD : 0xC);
    out[b] = static_cast<uint8_t>((hi << 4) | lo);
  }
  return bytes;
}

void packed_to_digits(char* out, const uint8_t* packed, int packed_length) {
  int len = 1;  // out[0] reserved for '-'
  bool negative = false;
  bool leading = true;
  const int nibbles = packed_length * 2 < 32 ? packed_length * 2 : 32;
  for (int k = 0; k < nibbles; ++k) {
    const int nib = (k % 2 == 0) ? packed[k / 2] >> 4 : packed[k / 2] & 0xF;
    if (nib > 9) {
      negative = (nib == 0xB || nib == 0xD);
      break;
    }
    if (leading && nib == 0) continue;
    leading = false;
    out[len++] = static_cast<char>('0' + nib);
  }
  if (len == 1) out[len++] = '0';
  out[len] = '\0';
  if (negative) {
    out[0] = '-';
  } else {
    std::memmove(out, out + 1, static_cast<size_t>(len));
  }
}

int packed_to_real(REAL& result, const uint8_t* packed, int digit_count, int scale) {
  result = REAL{0, 0};
  if (digit_count < 0) return 0;
  char digits[34];
  packed_to_digits(digits, packed, digit_count / 2 + 1);
  // Insert the point scale digits from the right, padding with zeros.
  const bool negative = digits[0] == '-';
  const char* body = digits + (negative ? 1 : 0);
  const int n = static_cast<int>(std::strlen(body));
  if (scale < 0) scale = 0;
  if (scale > 31) scale = 31;
  char text[72];
  int len = 0;
  if (negative) text[len++] = '-';
  if (scale == 0) {
    std::memcpy(text + len, body, static_cast<size_t>(n));
    len += n;
  } else {
    const int whole = n > scale ? n - scale : 0;
    std::memcpy(text + len, body, static_cast<size_t>(whole));
    len += whole;
    text[len++] = '.';
    for (int k = n; k < scale; ++k) text[len++] = '0';
    std::memcpy(text + len, body + whole, static_cast<size_t>(n - whole));
    len += n - whole;
  }
  REAL r;
  if (text_to_real(r, len, text) != 0) return 0;
  result = r;
  return 1;
}

void real_to_packed(uint8_t* field, int digit_count, int scale, const REAL& value) {
  if (scale < 0) scale = 0;
  if (digit_count < 0) digit_count = 0;
  char text[33];
  real_digits_info info;
  real_to_digits(value, 33, text, scale, info, 0);
  uint8_t packed[kPackedMaxBytes + 1];
  const int b = text_to_packed(packed, text, 33);
  const int size = digit_count / 2 + 1;
  // A value with more digits than the field (or than the 33-character text)
  // would not fit: refuse it rather than write outside the field.
  if (info.length > 33 || b > size) runtime::signal_error(status::CVTERROR);
  std::memset(field, 0, static_cast<size_t>(size - b));
  std::memcpy(field + size - b, packed, static_cast<size_t>(b));
}

}  // namespace tv::numeric
