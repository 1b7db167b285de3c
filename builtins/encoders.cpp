// Base64, URL, RTF and HTML encoders and decoders, XOR$; their handlers.
#include "builtins/encoders.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "builtins/intrinsic_frame.h"
#include "builtins/internal.h"
#include "runtime/status_codes.h"
#include "runtime/utf8.h"

namespace tv::builtins {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kHex[] = "0123456789ABCDEF";

// The 6-bit value of a base64 character (top bit ignored, "=" is 0), or -1.
int b64_value(unsigned char c) {
  c &= 0x7F;
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  if (c == '=') return 0;
  return -1;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The byte of a hex pair; a blank when either character is no hex digit.
char hex_pair(char high, char low) {
  const int h = hex_digit(high), l = hex_digit(low);
  return h < 0 || l < 0 ? ' ' : char(h * 16 + l);
}

void append_hex(std::string& out, unsigned char c) {
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

// Room reserved for an encoding: its estimate, but never more than a result
// may hold (a longer one is refused with 217 when it is stored).
size_t reserve_for(size_t estimate) { return std::min<size_t>(estimate, size_t(runtime::kMaxStringLength) + 1); }

bool alnum(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

std::string base64_encode(std::string_view text, int line_breaks) {
  std::string out;
  const size_t n = text.size();
  out.reserve(reserve_for(n + n / 3 + ((n + n / 3) * 2 + 6) / 76 + 4));
  size_t line = 0;
  for (size_t i = 0; i < n; i += 3) {
    if (line_breaks != 0 && line > 75) {
      out += "\r\n";
      line = 0;
    }
    const uint32_t b0 = static_cast<unsigned char>(text[i]);
    const uint32_t b1 = i + 1 < n ? static_cast<unsigned char>(text[i + 1]) : 0;
    const uint32_t b2 = i + 2 < n ? static_cast<unsigned char>(text[i + 2]) : 0;
    const uint32_t group = b0 << 16 | b1 << 8 | b2;
    for (int k = 3; k >= 0; --k) out += kAlphabet[(group >> (6 * k)) & 63];
    line += 4;
  }
  if (n % 3 == 1) out.replace(out.size() - 2, 2, "==");
  if (n % 3 == 2) out.back() = '=';
  return out;
}

std::string base64_decode(std::string_view text) {
  const size_t n = text.size();
  if (n <= 3) return {};
  size_t padding = 0;
  if (text[n - 1] == '=') padding = text[n - 2] == '=' ? 2 : 1;
  std::string out;
  out.reserve(n * 3 / 4 + 1);
  size_t p = 0;
  while (p < n - 3) {
    const int a = b64_value(text[p]), b = b64_value(text[p + 1]), c = b64_value(text[p + 2]),
              d = b64_value(text[p + 3]);
    if (a < 0 || b < 0 || c < 0 || d < 0) {
      ++p;
      continue;
    }
    const uint32_t group = uint32_t(a) << 18 | uint32_t(b) << 12 | uint32_t(c) << 6 | uint32_t(d);
    out += char(group >> 16);
    out += char(group >> 8 & 0xFF);
    out += char(group & 0xFF);
    p += 4;
  }
  out.resize(out.size() > padding ? out.size() - padding : 0);
  return out;
}

std::string url_encode(std::string_view text) {
  static constexpr std::string_view kKept = "!\"'()*-._~";
  std::string out;
  out.reserve(reserve_for(text.size() * 3));
  for (const char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (alnum(c) || kKept.find(ch) != std::string_view::npos) {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      append_hex(out, c);
    }
  }
  return out;
}

std::string url_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size()) {
      out += hex_pair(text[i + 1], text[i + 2]);
      i += 2;
    } else {
      out += c;  // also a "%" too near the end to carry a pair
    }
  }
  return out;
}

// A character above ASCII (a whole UTF-8 sequence, runtime/utf8.h) becomes
// RTF's Unicode control word "\uN?" (N the signed 16-bit code, a pair of them
// above U+FFFF, "?" the fallback a reader without Unicode shows), so an RTF
// reader shows the character; every other byte follows the code-page rule.
std::string rtf_encode(std::string_view text) {
  std::string out;
  out.reserve(reserve_for(text.size() * 4));
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t n = 1;
    const uint32_t u = c >= 0x80 ? runtime::utf8_decode(text, i, &n) : c;
    if (n > 1) {
      const auto unit = [&out](uint32_t v) { out += "\\u" + std::to_string(static_cast<int16_t>(v)) + "?"; };
      if (u > 0xFFFF) {
        unit(0xD800 + ((u - 0x10000) >> 10));
        unit(0xDC00 + ((u - 0x10000) & 0x3FF));
      } else {
        unit(u);
      }
      i += n - 1;
    } else if (c < 0x20 || c >= 0x80 || c == '\\' || c == '{' || c == '}') {
      out += "\\'";
      append_hex(out, c);
    } else {
      out += text[i];
    }
  }
  return out;
}

namespace {

// RTF's "\uN" with its one fallback character at text[at] (the backslash):
// the 16-bit code unit in *unit and the length; 0 when the text there is none.
size_t rtf_unicode_word(std::string_view text, size_t at, uint32_t* unit) {
  size_t k = at + 2;
  if (k >= text.size() || text[at + 1] != 'u') return 0;
  const bool negative = text[k] == '-';
  if (negative) ++k;
  const size_t digits_at = k;
  int32_t value = 0;
  while (k < text.size() && k - digits_at < 6 && text[k] >= '0' && text[k] <= '9')
    value = value * 10 + (text[k++] - '0');
  if (k == digits_at || k >= text.size()) return 0;  // no number, or no fallback character after it
  *unit = static_cast<uint16_t>(negative ? -value : value);
  return k + 1 - at;
}

}  // namespace

int rtf_decode(std::string_view text, std::string& out) {
  out.clear();
  const size_t n = text.size();
  uint32_t high = 0;  // a high surrogate waiting for its low half
  for (size_t i = 0; i < n; ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (i + 2 >= n) return status::BADFORMAT;
    uint32_t unit = 0;
    if (const size_t length = rtf_unicode_word(text, i, &unit); length != 0) {
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        high = unit;
      } else if (unit >= 0xDC00 && unit <= 0xDFFF && high != 0) {
        runtime::utf8_append(out, 0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00));
        high = 0;
      } else {
        runtime::utf8_append(out, unit);
      }
      i += length - 1;
      continue;
    }
    if (text[i + 1] == '\'' && i + 3 < n) {
      out += hex_pair(text[i + 2], text[i + 3]);
      i += 3;
    } else {
      out += text[i];  // "\'" and one last character: copied as they are
    }
  }
  return 0;
}

// A character above ASCII (a whole UTF-8 sequence, runtime/utf8.h) becomes one
// reference of its code point with at least four hex digits ("&#X00C9;"), so
// a page shows the character and HTMLDECODE$ tells it from the two-digit
// reference of a single byte; every other byte is a reference of its own.
std::string html_encode(std::string_view text) {
  static constexpr std::string_view kKept = " !()*-._~";
  std::string out;
  out.reserve(reserve_for(text.size() * 6));
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (alnum(c) || kKept.find(text[i]) != std::string_view::npos) {
      out += text[i];
      continue;
    }
    size_t n = 1;
    const uint32_t u = c >= 0x80 ? runtime::utf8_decode(text, i, &n) : c;
    out += "&#X";
    if (n > 1) {
      char digits[12];
      std::snprintf(digits, sizeof digits, "%04X", static_cast<unsigned>(u));
      out += digits;
      i += n - 1;
    } else {
      append_hex(out, c);
    }
    out += ';';
  }
  return out;
}

namespace {

// The length of a code-point reference at text[at] (the ampersand): "&#X" (or
// "&#x"), three to six hex digits, ";"; 0 when the text there is none.
size_t code_point_reference(std::string_view text, size_t at, uint32_t* u) {
  if (at + 2 >= text.size() || (text[at + 2] != 'X' && text[at + 2] != 'x')) return 0;
  size_t k = at + 3;
  uint32_t value = 0;
  while (k < text.size() && k - (at + 3) < 7 && hex_digit(text[k]) >= 0)
    value = value * 16 + static_cast<uint32_t>(hex_digit(text[k++]));
  const size_t digits = k - (at + 3);
  if (digits < 3 || digits > 6 || k >= text.size() || text[k] != ';') return 0;
  *u = value;
  return k + 1 - at;
}

}  // namespace

int html_decode(std::string_view text, std::string& out) {
  out.clear();
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    if (text[i] == '&' && i + 1 < n && text[i + 1] == '#') {
      if (n - i < 5) return status::BADFORMAT;
      uint32_t u = 0;
      if (const size_t length = code_point_reference(text, i, &u); length != 0) {
        runtime::utf8_append(out, u);  // a character: its UTF-8 sequence
        i += length - 1;
        continue;
      }
      out += hex_pair(text[i + 3], text[i + 4]);
      i += n - i >= 6 ? 5 : 4;  // a reference that reaches the end without its ";" ends there
      continue;
    }
    out += text[i];
  }
  return 0;
}

// ---- handlers --------------------------------------------------------------------

namespace {

std::string_view view(const ArgText& t) { return std::string_view(t.p, size_t(t.n)); }

uint8_t* finish_with(IntrinsicFrame& f, const std::string& text) {
  IntrinsicFrame::check(runtime::str$copy_text(f.result_string(), int32_t(text.size()), text.data()));
  return f.finish();
}

}  // namespace

uint8_t* fn$base64encode$() {
  IntrinsicFrame f;
  const ArgText s = arg_text(f.string(1));
  if (int64_t(s.n) + s.n / 3 + 80 > runtime::kMaxStringLength) runtime::signal_error(status::STROVF);
  return finish_with(f, base64_encode(view(s), f.has(2) ? f.integer(2) : 1));
}

uint8_t* fn$base64decode$() {
  IntrinsicFrame f;
  return finish_with(f, base64_decode(view(arg_text(f.string(1)))));
}

uint8_t* fn$urlencode$() {
  IntrinsicFrame f;
  const ArgText s = arg_text(f.string(1));
  if (int64_t(s.n) * 3 > runtime::kMaxStringLength) runtime::signal_error(status::STROVF);
  return finish_with(f, url_encode(view(s)));
}

uint8_t* fn$urldecode$() {
  IntrinsicFrame f;
  return finish_with(f, url_decode(view(arg_text(f.string(1)))));
}

uint8_t* fn$rtfencode$() {
  IntrinsicFrame f;
  const ArgText s = arg_text(f.string(1));
  if (int64_t(s.n) * 4 > runtime::kMaxStringLength) runtime::signal_error(status::STROVF);
  return finish_with(f, rtf_encode(view(s)));
}

uint8_t* fn$rtfdecode$() {
  IntrinsicFrame f;
  std::string out;
  IntrinsicFrame::check(rtf_decode(view(arg_text(f.string(1))), out));
  return finish_with(f, out);
}

uint8_t* fn$htmlencode$() {
  IntrinsicFrame f;
  const ArgText s = arg_text(f.string(1));
  if (int64_t(s.n) * 6 > runtime::kMaxStringLength) runtime::signal_error(status::STROVF);
  return finish_with(f, html_encode(view(s)));
}

uint8_t* fn$htmldecode$() {
  IntrinsicFrame f;
  std::string out;
  IntrinsicFrame::check(html_decode(view(arg_text(f.string(1))), out));
  return finish_with(f, out);
}

// XOR$(a, b): byte-wise exclusive or of two strings of one length (273 otherwise).
uint8_t* fn$xor$() {
  IntrinsicFrame f;
  const ArgText a = arg_text(f.string(1)), b = arg_text(f.string(2));
  if (a.n != b.n) runtime::signal_error(status::STRING_LENGTHS_MUST_MATCH);
  std::string out(view(a));
  for (int32_t i = 0; i < a.n; ++i) out[size_t(i)] = char(out[size_t(i)] ^ b.p[i]);
  return finish_with(f, out);
}

}  // namespace tv::builtins
