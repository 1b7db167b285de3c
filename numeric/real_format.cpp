// REAL to text. Digits come four at a time from the constant digit tables; the
// text is built from its end backwards (least significant character first) in a
// work buffer long enough for any text, so no digit is ever lost on the way.
#include "numeric/real_format.h"

#include <cstring>

#include "numeric/internal.h"
#include "numeric/multiword.h"
#include "runtime/signal_error.h"
#include "runtime/status_codes.h"

namespace tv::numeric {

namespace {

struct DigitTables {
  char forward[10000][4];
  char reversed[10000][4];
};

constexpr DigitTables make_digit_tables() {
  DigitTables t{};
  for (int i = 0; i < 10000; ++i) {
    const char d[4] = {static_cast<char>('0' + i / 1000), static_cast<char>('0' + i / 100 % 10),
                       static_cast<char>('0' + i / 10 % 10), static_cast<char>('0' + i % 10)};
    for (int k = 0; k < 4; ++k) {
      t.forward[i][k] = d[k];
      t.reversed[i][k] = d[3 - k];
    }
  }
  return t;
}

constexpr DigitTables kDigitTables = make_digit_tables();

// The formatters lay out texts of at most this many characters.
constexpr int kLayoutLimit = 40;

// Builds the digit text right-aligned in work[0 .. kRealDigitsMax); returns its
// first position.
int build_digits(const REAL& value, char* work, int n, real_digits_info& info, int flags) {
  info = real_digits_info{0, 0, 0, 0};
  internal::Magnitude m;
  internal::split(value, m);
  const bool negative = real_is_negative(value);
  if (n < 0) n = 0;
  if (n > 90) n = 90;
  int p = kRealDigitsMax;
  if (n > 0 && m.fraction == 0) {
    // A whole number: the n fraction digits are all zeros, none significant.
    p -= n;
    std::memset(work + p, '0', static_cast<size_t>(n));
    if (!(flags & kRealImpliedPoint)) work[--p] = '.';
  } else if (n > 0 || m.fraction != 0) {
    const int end = p;
    for (int k = 16; k < n; ++k) work[--p] = '0';
    const int shown = n < 16 ? n : 16;
    uint64_t f = m.fraction;
    for (int g = 0; g < 4; ++g) {
      const char* r = kDigitTables.reversed[f % 10000];
      f /= 10000;
      for (int k = 0; k < 4; ++k) {
        if (16 - (4 * g + k) <= shown) work[--p] = r[k];
      }
    }
    const int count = end - p;
    int zeros = 0;
    while (zeros < count && work[end - 1 - zeros] == '0') ++zeros;
    info.significant = count - zeros;
    if (!(flags & kRealImpliedPoint)) work[--p] = '.';
  }
  if (m.whole != 0) {
    const int before = p;
    uint64_t w = m.whole;
    while (w >= 10000) {
      const char* r = kDigitTables.reversed[w % 10000];
      w /= 10000;
      for (int k = 0; k < 4; ++k) work[--p] = r[k];
    }
    do {
      work[--p] = static_cast<char>('0' + w % 10);
      w /= 10;
    } while (w != 0);
    info.whole = before - p;
  }
  if (negative && p != kRealDigitsMax) work[--p] = '-';
  info.length = kRealDigitsMax - p;
  info.negative = negative ? 1 : 0;
  return p;
}

// Copies a laid-out text into out when it is at most limit characters.
int emit(const char* text, int length, int limit, int& width, char* out) {
  if (length > limit) return 0;
  std::memcpy(out, text, static_cast<size_t>(length));
  out[length] = '\0';
  width = length;
  return 1;
}

// The sign position that leads a laid-out number: '-' when negative, else a
// blank when the layout asks for one, else nothing. Returns the bytes written.
int put_sign(const real_layout_state& s, char* buf) {
  if (s.negative) {
    buf[0] = '-';
    return 1;
  }
  if (s.sign_blank) {
    buf[0] = ' ';
    return 1;
  }
  return 0;
}

}  // namespace

const char (&digit_table_forward)[10000][4] = kDigitTables.forward;
const char (&digit_table_reversed)[10000][4] = kDigitTables.reversed;

void init_digit_tables() {}

int int64_to_digits(int64_t value, int end, char* buffer, int* start_out, int keep_zeros) {
  uint64_t m = internal::magnitude_of(value);
  int last = end - 2;
  do {
    std::memcpy(buffer + last - 3, kDigitTables.forward[m % 10000], 4);
    m /= 10000;
    last -= 4;
  } while (m != 0);
  int start = last + 1;
  if (!keep_zeros) {
    while (start < end - 2 && buffer[start] == '0') ++start;
  }
  if (value < 0) buffer[--start] = '-';
  *start_out = start;
  return end - start - 1;
}

void real_to_digits(const REAL& value, int width, char* destination, int n, real_digits_info& info, int flags) {
  char work[kRealDigitsMax];
  const int p = build_digits(value, work, n, info, flags);
  if (width <= 0) return;
  if (info.length < width) {
    const int pad = width - info.length;
    std::memset(destination, ' ', static_cast<size_t>(pad));
    std::memcpy(destination + pad, work + p, static_cast<size_t>(info.length));
  } else {
    std::memcpy(destination, work + p, static_cast<size_t>(width));
  }
}

void real_round_places(REAL& result, const REAL& value, int places) {
  internal::Magnitude m;
  const bool negative = internal::split(value, m);
  const bool half = m.fraction >= 5'000'000'000'000'000ULL;
  if (places < -16) places = -16;
  if (places > 16) places = 16;
  if (places == 16) {
    result = value;
    return;
  }
  u128 whole = m.whole;
  uint64_t fraction = 0;
  if (places <= 0) {
    whole += half ? 1 : 0;
    if (places < 0) {
      const uint64_t p = static_cast<uint64_t>(pow10_table[-places]);
      const u128 rem = whole % p;
      whole -= rem;
      if (rem >= p / 2) whole += p;
    }
  } else {
    const uint64_t unit = kFractionUnitU / static_cast<uint64_t>(pow10_table[places]);
    fraction = m.fraction / unit + (m.fraction % unit >= unit / 2 ? 1 : 0);
    fraction *= unit;
    if (fraction >= kFractionUnitU) {
      fraction -= kFractionUnitU;
      whole += 1;
    }
  }
  // The rounded magnitude must stay a 64-bit whole part: 2^63 - 1, or 2^63 when negative.
  const u128 limit = (static_cast<u128>(1) << 63) - (negative ? 0 : 1);
  if (whole > limit) runtime::signal_error(status::FLOATOVF);
  const uint64_t w = static_cast<uint64_t>(whole);
  const int64_t f = static_cast<int64_t>(fraction);
  result.whole = static_cast<int64_t>(negative ? 0 - w : w);
  result.fraction = negative ? -f : f;
}

int real_layout_point(const real_layout_state& s, int& width, char* out) {
  char buf[kRealDigitsMax + 4];
  int len = put_sign(s, buf);
  std::memcpy(buf + len, s.text, static_cast<size_t>(s.whole));
  len += s.whole;
  if (s.fraction > 0) {
    buf[len++] = '.';
    std::memcpy(buf + len, s.text + s.whole + 1, static_cast<size_t>(s.fraction));
    len += s.fraction;
  } else if (s.whole == 0) {
    buf[len++] = '0';
  }
  if (s.sign_blank) buf[len++] = ' ';
  return emit(buf, len, width, width, out);
}

int real_layout_implied(const real_layout_state& s, int& width, char* out) {
  char buf[kRealDigitsMax + 4];
  int len = put_sign(s, buf);
  const int digits = s.whole + s.fraction;
  std::memcpy(buf + len, s.text, static_cast<size_t>(digits));
  len += digits;
  if (digits == 0) buf[len++] = '0';
  if (s.sign_blank) buf[len++] = ' ';
  // The field keeps one position spare beyond the text.
  return emit(buf, len, width - 1, width, out);
}

int real_format_width(int& width, char* out, const REAL& value, int decimals, int flags) {
  out[0] = '\0';
  if (width <= 1) return 0;
  if (decimals < 0) decimals = 0;
  if (decimals > 90) decimals = 90;
  char work[kRealDigitsMax];
  real_digits_info info;
  const int p = build_digits(value, work, decimals, info, flags);
  if (width < info.length) return 0;
  real_layout_state state{work + p + info.negative, info.whole, decimals, info.negative, flags & kRealSignBlank};
  if (info.length == 0) state.text = work + p;
  // A text over the layout limit is shown as a full '*' field rather than with
  // its left digits cut away.
  int laid = width;
  int ok = 0;
  if (info.length <= kLayoutLimit) {
    ok = (flags & kRealImpliedPoint) ? real_layout_implied(state, laid, out) : real_layout_point(state, laid, out);
  }
  if (!ok) {
    std::memset(out, '*', static_cast<size_t>(width));
    out[width] = '\0';
    return 1;
  }
  width = laid;
  return 1;
}

int real_to_text(int& width, char* out, const REAL& value, int digits, int flags) {
  char work[kRealDigitsMax];
  real_digits_info info;
  const int p = build_digits(value, work, digits, info, 0);
  if (width < info.length) return 0;
  real_layout_state state{work + p + info.negative, info.whole, info.significant, info.negative,
                          flags & kRealSignBlank};
  if (info.length == 0) state.text = work + p;
  return real_layout_point(state, width, out);
}

int real_to_fixed_field(REAL& value, int field_length, char* field) {
  real_round_places(value, value, 0);
  char text[kRealDigitsMax + 4];
  int width = field_length < kRealDigitsMax ? field_length : kRealDigitsMax;
  if (!real_format_width(width, text, value, 0, 0)) return status::CVTERROR;
  std::memset(field, ' ', static_cast<size_t>(field_length));
  std::memcpy(field + field_length - width, text, static_cast<size_t>(width));
  return 1;
}

}  // namespace tv::numeric
