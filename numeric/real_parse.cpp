// Text to REAL. Exponent steps are exact REAL multiplications and divisions by
// ten; they stop early once the value is zero (it can only stay zero), so an
// exponent's size never sets the running time.
#include "numeric/real_parse.h"

#include <cstring>

#include "numeric/real_div.h"
#include "numeric/real_mul.h"
#include "runtime/signal_error.h"
#include "runtime/status_codes.h"

namespace tv::numeric {

namespace {

constexpr int64_t k1e17 = 100'000'000'000'000'000LL;

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A signed byte value at most 32: blanks, control characters, bytes 128..255.
inline bool is_skippable(char c) { return c != '\0' && static_cast<signed char>(c) <= 32; }

// Sign normalisation after an exponent step.
inline void normalise_sign(REAL& r) {
  if (r.whole < 0 && r.fraction > 0) r.fraction = -r.fraction;
}

// Applies |exponent| steps of x10 (positive) or /10 (negative).
void apply_exponent(REAL& r, int64_t exponent) {
  const bool up = exponent > 0;
  for (int64_t steps = up ? exponent : -exponent; steps > 0; --steps) {
    if (r.whole == 0 && r.fraction == 0) return;
    if (up) {
      real_mul(r, kRealTen, r);
    } else {
      real_div(r, kRealTen, r);
    }
    normalise_sign(r);
  }
}

// Exponents beyond this are held at it: a non-zero value overflows after at most
// 35 steps up and reaches zero after at most 36 steps down.
constexpr int64_t kExponentCap = 1000;

struct ScaledCacheEntry {
  REAL value;      // the converted value
  char text[31];   // the text's first length bytes
  int32_t length;  // 0..31
  int32_t scale;   // 0..16
};

ScaledCacheEntry g_scaled_cache[10];
int g_scaled_next = 0;
uint64_t g_scaled_hits = 0;

}  // namespace

int text_to_real(REAL& result, int length, const char* text) {
  result = REAL{0, 0};
  if (length <= 0) return 0;
  enum class State { kLeading, kWhole, kFraction, kExponent };
  State state = State::kLeading;
  bool negative = false;
  bool exponent_negative = false;
  int64_t whole = 0;
  int64_t exponent = 0;
  int64_t fraction = 0;
  int fraction_digits = 0;   // digits taken into fraction (at most 16)
  int fraction_length = 0;   // characters after the point
  char round_digit = '0';    // the seventeenth fraction digit
  for (int i = 0; i < length; ++i) {
    const char c = text[i];
    if (is_digit(c)) {
      if (state == State::kFraction) {
        ++fraction_length;
        if (fraction_digits < 16) {
          fraction = fraction * 10 + (c - '0');
          ++fraction_digits;
        } else if (fraction_length == 17) {
          round_digit = c;
        }
      } else {
        int64_t& value = state == State::kExponent ? exponent : whole;
        if (value >= k1e17) return status::ILLNUM;
        value = value * 10 + (c - '0');
      }
      continue;
    }
    switch (state) {
      case State::kLeading:
        if (c == ' ' || c == '+') continue;
        if (c == '-') {
          if (negative) return status::ILLNUM;
          negative = true;
          continue;
        }
        state = State::kWhole;
        [[fallthrough]];
      case State::kWhole:
        if (c == '.') {
          state = State::kFraction;
          continue;
        }
        [[fallthrough]];
      case State::kFraction:
        if (c == 'E' || c == 'e') {
          state = State::kExponent;
          if (i + 1 < length && text[i + 1] == '-') {
            exponent_negative = true;
            ++i;
          }
          continue;
        }
        return status::ILLNUM;
      case State::kExponent:
        return status::ILLNUM;
    }
  }
  if (exponent > 18) return status::ILLNUM;
  if (fraction_length > 16) fraction_length = 16;
  fraction *= pow10_table[16 - fraction_length];
  if (round_digit >= '5') {
    if (++fraction == kFractionUnit) {
      fraction = 0;
      ++whole;
    }
  }
  REAL r{whole, fraction};
  if (negative) r = real_negate(r);
  apply_exponent(r, exponent_negative ? -exponent : exponent);
  result = r;
  return 0;
}

namespace {

// The start shared by the value readers: blanks, an optional '-' then an
// optional '+', blanks again. Leaves i at the first byte after them; false when
// nothing follows (an empty or blank text, or a lone sign, reads as 0).
bool skip_sign_and_blanks(int length, const char* text, int& i, bool& negative) {
  while (i < length && is_skippable(text[i])) ++i;
  if (i < length && text[i] == '-') {
    negative = true;
    ++i;
  }
  if (i < length && text[i] == '+') ++i;
  while (i < length && is_skippable(text[i])) ++i;
  return i < length;
}

}  // namespace

int val_to_real(REAL& result, int length, const char* text) {
  int i = 0;
  bool negative = false;
  if (!skip_sign_and_blanks(length, text, i, negative)) {
    result = REAL{0, 0};
    return 1;
  }
  const char first = text[i];
  if (!is_digit(first) && first != '.' && first != 'e' && first != 'E') return 0;

  bool overflow = false;
  int64_t whole = 0;
  for (; i < length && is_digit(text[i]); ++i) {
    if (__builtin_mul_overflow(whole, 10, &whole) || __builtin_add_overflow(whole, text[i] - '0', &whole)) {
      overflow = true;
    }
  }
  // Reads unsigned exponent digits, held at kExponentCap.
  auto read_exponent = [&]() {
    int64_t e = 0;
    for (; i < length && is_digit(text[i]); ++i) {
      e = e * 10 + (text[i] - '0');
      if (e > kExponentCap) e = kExponentCap;
    }
    return e;
  };
  if (i < length && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    for (int64_t e = read_exponent(); e > 0 && whole != 0 && !overflow; --e) {
      if (__builtin_mul_overflow(whole, 10, &whole)) overflow = true;
    }
  }
  int64_t fraction = 0;
  if (i < length && text[i] == '.') {
    ++i;
    if (i < length && !is_digit(text[i])) return 0;
    int count = 0;
    for (; i < length && is_digit(text[i]) && count < 16; ++i, ++count) fraction = fraction * 10 + (text[i] - '0');
    fraction *= pow10_table[16 - count];
  }
  REAL r{whole, fraction};
  if (i < length && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    const int64_t e = read_exponent();
    if (!overflow) apply_exponent(r, e);
  }
  if (i < length && !is_digit(text[i])) return 0;
  if (overflow) runtime::signal_error(status::FLOATOVF);
  result = negative ? real_negate(r) : r;
  return 1;
}

int scaled_text_to_real(REAL& result, const char* text, int length, int scale) {
  if (scale < 0) scale = 0;
  if (scale > 16) scale = 16;
  for (const ScaledCacheEntry& e : g_scaled_cache) {
    if (e.length == length && e.scale == scale && (length <= 0 || std::memcmp(e.text, text, static_cast<size_t>(length)) == 0)) {
      ++g_scaled_hits;
      result = e.value;
      return 1;
    }
  }
  if (length >= 32) runtime::signal_error(status::FLOATOVF);
  int i = 0;
  bool negative = false;
  if (!skip_sign_and_blanks(length, text, i, negative)) {
    result = REAL{0, 0};
    return 1;
  }
  bool overflow = false;
  int64_t whole = 0;
  for (; i < length - scale && is_digit(text[i]); ++i) {
    if (__builtin_mul_overflow(whole, 10, &whole) || __builtin_add_overflow(whole, text[i] - '0', &whole)) {
      overflow = true;
    }
  }
  if (i < length && !is_digit(text[i])) return 0;
  int64_t digits = 0;
  for (int count = 0; i < length && is_digit(text[i]) && count < 16; ++i, ++count) digits = digits * 10 + (text[i] - '0');
  if (overflow) runtime::signal_error(status::FLOATOVF);
  REAL r{whole, digits * pow10_table[16 - scale]};
  if (negative) r = real_negate(r);
  ScaledCacheEntry& slot = g_scaled_cache[g_scaled_next];
  g_scaled_next = (g_scaled_next + 1) % 10;
  slot.value = r;
  std::memcpy(slot.text, text, static_cast<size_t>(length));
  slot.length = length;
  slot.scale = scale;
  result = r;
  return 1;
}

void scaled_text_cache_clear() {
  for (ScaledCacheEntry& e : g_scaled_cache) e = ScaledCacheEntry{};
  g_scaled_next = 0;
}

uint64_t scaled_text_cache_hits() { return g_scaled_hits; }

}  // namespace tv::numeric
