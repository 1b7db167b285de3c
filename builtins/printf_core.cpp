// The printf core, thousands separators and number words.
#include "builtins/printf_core.h"

#include <cfloat>
#include <cstring>
#include <string_view>

namespace tv::builtins {
namespace {

constexpr size_t kBuf = 64;             // digits of one number
constexpr unsigned kMaxField = 4194304;  // widest field or precision

enum : unsigned {
  kZeroPad = 1u << 0,
  kLeft = 1u << 1,
  kPlus = 1u << 2,
  kSpace = 1u << 3,
  kHash = 1u << 4,
  kUpper = 1u << 5,
  kChar = 1u << 6,
  kShort = 1u << 7,
  kLong = 1u << 8,
  kLongLong = 1u << 9,
  kPrecision = 1u << 10,
  kAdaptExp = 1u << 11,
};

struct Writer {
  PfOut out;
  void* dest;
  size_t size;
  size_t idx = 0;
  void put(char c) {
    out(c, dest, idx, size);
    ++idx;
  }
};

// Writes the reversed buffer with blank padding; with commas the text gets
// its thousands separators after the padding was reckoned.
void out_rev(Writer& w, const char* buf, size_t len, unsigned width, unsigned flags, bool commas) {
  const size_t start = w.idx;
  if (!(flags & kLeft) && !(flags & kZeroPad))
    for (size_t i = len; i < width; ++i) w.put(' ');
  if (commas) {
    char text[kBuf + kBuf / 3 + 2];
    for (size_t i = 0; i < len; ++i) text[i] = buf[len - 1 - i];
    const int n = digits$insert_commas(int(len), text);
    for (int i = 0; i < n; ++i) w.put(text[i]);
  } else {
    while (len) w.put(buf[--len]);
  }
  if (flags & kLeft)
    while (w.idx - start < width) w.put(' ');
}

void ntoa(Writer& w, uint64_t value, bool negative, unsigned base, unsigned prec, unsigned width, unsigned flags) {
  char buf[kBuf];
  size_t len = 0;
  if (value == 0) flags &= ~kHash;  // no prefix for a zero value
  if (!(flags & kPrecision) || value) {
    do {
      const char digit = char(value % base);
      buf[len++] = digit < 10 ? char('0' + digit) : char((flags & kUpper ? 'A' : 'a') + digit - 10);
      value /= base;
    } while (value && len < kBuf);
  }
  if (!(flags & kLeft)) {
    if (width && (flags & kZeroPad) && (negative || (flags & (kPlus | kSpace)))) --width;
    while (len < prec && len < kBuf) buf[len++] = '0';
    while ((flags & kZeroPad) && len < width && len < kBuf) buf[len++] = '0';
  } else {
    while (len < prec && len < kBuf) buf[len++] = '0';
  }
  if (flags & kHash) {
    if (!(flags & kPrecision) && len && (len == prec || len == width)) {
      --len;
      if (len && base == 16) --len;
    }
    if (base == 16 && len < kBuf) buf[len++] = flags & kUpper ? 'X' : 'x';
    else if (base == 2 && len < kBuf) buf[len++] = 'b';
    if (len < kBuf) buf[len++] = '0';
  }
  if (len < kBuf) {
    if (negative) buf[len++] = '-';
    else if (flags & kPlus) buf[len++] = '+';
    else if (flags & kSpace) buf[len++] = ' ';
  }
  out_rev(w, buf, len, width, flags, false);
}

void etoa(Writer& w, double value, unsigned prec, unsigned width, unsigned flags, bool commas);

// Fixed notation; exact ties raise the last kept digit when it is 0 or odd.
void ftoa(Writer& w, double value, unsigned prec, unsigned width, unsigned flags, bool commas) {
  static const double kPow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};
  char buf[kBuf];
  size_t len = 0;
  if (value > DBL_MAX || value < -DBL_MAX || value != value) {
    const bool plus_inf = value > DBL_MAX;
    if (plus_inf && (flags & kPlus)) return out_rev(w, "fni+", 4, width, flags & ~kZeroPad, false);
    if (plus_inf) return out_rev(w, "fni", 3, width, flags & ~kZeroPad, false);
    return out_rev(w, "fni-", 4, width, flags & ~kZeroPad, false);
  }
  if (value > 1e16 || value < -1e16) return etoa(w, value, prec, width, flags, commas);
  const bool negative = value < 0;
  if (negative) value = -value;
  if (!(flags & kPrecision)) prec = 6;
  if (prec > 40) prec = 40;  // the digit buffer also holds the whole part and the sign
  while (prec > 9 && len < kBuf) {
    buf[len++] = '0';
    --prec;
  }
  if (prec > 9) prec = 9;  // a precision wider than the digit buffer: the zeros that fit
  uint64_t whole = uint64_t(value);
  if (prec == 0) {
    const double d = value - double(whole);
    if (d > 0.5 || (d == 0.5 && (whole & 1))) ++whole;
  } else {
    const double tmp = (value - double(whole)) * kPow10[prec];
    uint64_t frac = uint64_t(tmp);
    const double diff = tmp - double(frac);
    if (diff > 0.5 || (diff == 0.5 && (frac == 0 || (frac & 1)))) {
      ++frac;
      if (double(frac) >= kPow10[prec]) {
        frac = 0;
        ++whole;
      }
    }
    unsigned count = prec;
    while (len < kBuf) {
      --count;
      buf[len++] = char('0' + frac % 10);
      if (!(frac /= 10)) break;
    }
    while (len < kBuf && count-- > 0) buf[len++] = '0';
    if (len < kBuf) buf[len++] = '.';
  }
  while (len < kBuf) {
    buf[len++] = char('0' + whole % 10);
    if (!(whole /= 10)) break;
  }
  if (!(flags & kLeft) && (flags & kZeroPad)) {
    if (width && (negative || (flags & (kPlus | kSpace)))) --width;
    while (len < width && len < kBuf) buf[len++] = '0';
  }
  if (len < kBuf) {
    if (negative) buf[len++] = '-';
    else if (flags & kPlus) buf[len++] = '+';
    else if (flags & kSpace) buf[len++] = ' ';
  }
  out_rev(w, buf, len, width, flags, commas);
}

// Exponent notation with the decimal exponent estimated from the binary one.
void etoa(Writer& w, double value, unsigned prec, unsigned width, unsigned flags, bool commas) {
  if (value != value || value > DBL_MAX || value < -DBL_MAX) return ftoa(w, value, prec, width, flags, commas);
  const bool negative = value < 0;
  if (negative) value = -value;
  if (!(flags & kPrecision)) prec = 6;
  int expval = 0;
  double scale = 1;
  if (value != 0) {  // zero has exponent 0, not the estimate's -307
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    int exp2 = int((bits >> 52) & 0x7FF) - 1023;
    bits = (bits & ((uint64_t(1) << 52) - 1)) | (uint64_t(1023) << 52);
    double mant;
    std::memcpy(&mant, &bits, sizeof mant);
    expval = int(0.1760912590558 + exp2 * 0.301029995663981 + (mant - 1.5) * 0.289529654602168);
    exp2 = int(expval * 3.321928094887362 + 0.5);
    const double z = expval * 2.302585092994046 - exp2 * 0.6931471805599453;
    const double z2 = z * z;
    bits = uint64_t(exp2 + 1023) << 52;
    std::memcpy(&scale, &bits, sizeof scale);
    scale *= 1 + 2 * z / (2 - z + (z2 / (6 + (z2 / (10 + z2 / 14)))));
    if (value < scale) {
      --expval;
      scale /= 10;
    }
  }
  unsigned minwidth = (expval < 100 && expval > -100) ? 4u : 5u;
  if (flags & kAdaptExp) {
    if (value >= 1e-4 && value < 1e6) {
      prec = int(prec) > expval ? unsigned(int(prec) - expval - 1) : 0u;
      flags |= kPrecision;
      minwidth = 0;
      expval = 0;
    } else if (prec > 0 && (flags & kPrecision)) {
      --prec;
    }
  }
  unsigned fwidth = width > minwidth ? width - minwidth : 0u;
  if ((flags & kLeft) && minwidth) fwidth = 0;
  if (expval) value /= scale;
  // A mantissa that rounds up to 10 moves to the next exponent.
  if (minwidth && value != 0) {
    const unsigned p = prec > 9 ? 9 : prec;
    static const double kHalf[] = {0.5, 0.05, 0.005, 5e-4, 5e-5, 5e-6, 5e-7, 5e-8, 5e-9, 5e-10};
    if (value + kHalf[p] >= 10) {
      value /= 10;
      ++expval;
      if (expval >= 100 || expval <= -100) minwidth = 5;
    }
  }
  const size_t start = w.idx;
  ftoa(w, negative ? -value : value, prec, fwidth, flags & ~kAdaptExp, commas);
  if (minwidth) {
    w.put(flags & kUpper ? 'E' : 'e');
    ntoa(w, uint64_t(expval < 0 ? -expval : expval), expval < 0, 10, 0, minwidth - 1, kZeroPad | kPlus);
    if (flags & kLeft)
      while (w.idx - start < width) w.put(' ');
  }
}

int64_t arg_int(const PfArg* a) {
  if (a == nullptr) return 0;
  if (a->kind == PfArg::kInt) return a->i;
  if (a->kind == PfArg::kDouble) {
    const double d = a->d;
    if (d != d) return 0;
    if (d >= 9.2233720368547758e18) return INT64_MAX;
    if (d <= -9.2233720368547758e18) return INT64_MIN;
    return int64_t(d);
  }
  return 0;
}
double arg_double(const PfArg* a) {
  if (a == nullptr) return 0;
  if (a->kind == PfArg::kDouble) return a->d;
  if (a->kind == PfArg::kInt) return double(a->i);
  return 0;
}

}  // namespace

size_t pf_format(PfOut out, void* destination, size_t size, const char* f, size_t n, const PfArg* args,
                 size_t arg_count) {
  Writer w{out, destination, size};
  size_t next_arg = 0;
  auto take = [&]() -> const PfArg* { return next_arg < arg_count ? &args[next_arg++] : nullptr; };
  size_t i = 0;
  while (i < n) {
    if (f[i] != '%') {
      w.put(f[i++]);
      continue;
    }
    ++i;
    unsigned flags = 0;
    for (bool more = true; more && i < n;) {
      switch (f[i]) {
        case '0': flags |= kZeroPad; ++i; break;
        case '-': flags |= kLeft; ++i; break;
        case '+': flags |= kPlus; ++i; break;
        case ' ': flags |= kSpace; ++i; break;
        case '#': flags |= kHash; ++i; break;
        default: more = false; break;
      }
    }
    unsigned width = 0;
    if (i < n && f[i] >= '0' && f[i] <= '9') {
      while (i < n && f[i] >= '0' && f[i] <= '9') width = width * 10 + unsigned(f[i++] - '0');
    } else if (i < n && f[i] == '*') {
      const int64_t v = arg_int(take());
      if (v < 0) {
        flags |= kLeft;
        width = unsigned(-v);
      } else {
        width = unsigned(v);
      }
      ++i;
    }
    unsigned prec = 0;
    if (i < n && f[i] == '.') {
      flags |= kPrecision;
      ++i;
      if (i < n && f[i] >= '0' && f[i] <= '9') {
        while (i < n && f[i] >= '0' && f[i] <= '9') prec = prec * 10 + unsigned(f[i++] - '0');
      } else if (i < n && f[i] == '*') {
        const int64_t v = arg_int(take());
        prec = v > 0 ? unsigned(v) : 0u;
        ++i;
      }
    }
    if (i < n) {
      switch (f[i]) {
        case 'l':
          flags |= kLong;
          ++i;
          if (i < n && f[i] == 'l') flags |= kLongLong, ++i;
          break;
        case 'h':
          flags |= kShort;
          ++i;
          if (i < n && f[i] == 'h') flags |= kChar, ++i;
          break;
        case 't': case 'j': case 'z':
          flags |= kLongLong;
          ++i;
          break;
        default:
          break;
      }
    }
    // Fields wider than any caller's output are cut to that size, so a width
    // like %999999999d cannot make the count loop run for seconds.
    if (width > kMaxField) width = kMaxField;
    if (prec > kMaxField) prec = kMaxField;
    if (i >= n) break;
    const char c = f[i++];
    switch (c) {
      case 'd': case 'i': case 'u': case 'x': case 'X': case 'o': case 'b': {
        unsigned base = 10;
        if (c == 'x' || c == 'X') base = 16;
        else if (c == 'o') base = 8;
        else if (c == 'b') base = 2;
        if (c == 'X') flags |= kUpper;
        if (base == 10) flags &= ~kHash;
        if (c != 'd' && c != 'i') flags &= ~(kPlus | kSpace);
        if (flags & kPrecision) flags &= ~kZeroPad;
        const int64_t v = arg_int(take());
        if (c == 'd' || c == 'i') {
          int64_t s = v;
          if (flags & kLongLong) s = v;
          else if (flags & kChar) s = int8_t(v);
          else if (flags & kShort) s = int16_t(v);
          else s = int32_t(v);
          const uint64_t mag = s < 0 ? uint64_t(0) - uint64_t(s) : uint64_t(s);
          ntoa(w, mag, s < 0, base, prec, width, flags);
        } else {
          uint64_t u = uint64_t(v);
          if (flags & kLongLong) u = uint64_t(v);
          else if (flags & kChar) u = uint8_t(v);
          else if (flags & kShort) u = uint16_t(v);
          else u = uint32_t(v);
          ntoa(w, u, false, base, prec, width, flags);
        }
        break;
      }
      case 'f': case 'F': case 'r': case 'R': case 'm':
        if (c == 'F' || c == 'R') flags |= kUpper;
        ftoa(w, arg_double(take()), prec, width, flags, c == 'm');
        break;
      case 'e': case 'E': case 'g': case 'G':
        if (c == 'g' || c == 'G') flags |= kAdaptExp;
        if (c == 'E' || c == 'G') flags |= kUpper;
        etoa(w, arg_double(take()), prec, width, flags, false);
        break;
      case 'c': {
        const PfArg* a = take();
        char ch = 0;
        if (a != nullptr) ch = a->kind == PfArg::kText ? (a->length ? a->text[0] : '\0') : char(arg_int(a));
        unsigned l = 1;
        if (!(flags & kLeft))
          while (l++ < width) w.put(' ');
        w.put(ch);
        if (flags & kLeft)
          while (l++ < width) w.put(' ');
        break;
      }
      case 's': {
        const PfArg* a = take();
        const char* p = (a != nullptr && a->kind == PfArg::kText) ? a->text : "";
        size_t len = (a != nullptr && a->kind == PfArg::kText) ? a->length : 0;
        const void* nul = len ? std::memchr(p, 0, len) : nullptr;
        if (nul != nullptr) len = size_t(static_cast<const char*>(nul) - p);
        if ((flags & kPrecision) && prec < len) len = prec;
        unsigned l = unsigned(len);
        if (!(flags & kLeft))
          while (l++ < width) w.put(' ');
        for (size_t k = 0; k < len; ++k) w.put(p[k]);
        if (flags & kLeft)
          while (l++ < width) w.put(' ');
        break;
      }
      case 'p': {
        const uint64_t v = uint64_t(arg_int(take()));
        ntoa(w, v, false, 16, 16, 0, kUpper | kPrecision);
        break;
      }
      case '%':
        w.put('%');
        break;
      default:
        w.put(c);
        break;
    }
  }
  return w.idx;
}

namespace {
void out_buffer(char c, void* dest, size_t idx, size_t size) {
  if (idx < size) static_cast<char*>(dest)[idx] = c;
}
void out_string(char c, void* dest, size_t, size_t) { static_cast<std::string*>(dest)->push_back(c); }
}  // namespace

size_t pf_snprintf(char* buffer, size_t size, const char* format, const PfArg* args, size_t arg_count) {
  const size_t n = pf_format(out_buffer, buffer, size, format, std::strlen(format), args, arg_count);
  if (size > 0) buffer[n < size - 1 ? n : size - 1] = '\0';
  return n;
}

std::string pf_string(std::string_view format, const PfArg* args, size_t arg_count) {
  std::string s;
  (void)pf_format(out_string, &s, SIZE_MAX, format.data(), format.size(), args, arg_count);
  return s;
}

int digits$insert_commas(int length, char* text) {
  int end = 0;
  while (end < length && text[end] != '.') ++end;
  const int first = (length > 0 && text[0] == '-') ? 1 : 0;
  int digits = end - first;
  if (digits < 4) return length;
  const int extra = (digits - 1) / 3;
  // Move from the right end leftwards, a "," before every group of three
  // that has more digits before it.
  std::memmove(text + end + extra, text + end, size_t(length - end));
  int src = end - 1, dst = end + extra - 1, run = 0;
  while (src >= first) {
    text[dst--] = text[src--];
    if (++run == 3 && src >= first) {
      text[dst--] = ',';
      run = 0;
    }
  }
  return length + extra;
}

int number$to_words(std::string& out, const numeric::REAL& amount) {
  static const char* const kUnits[] = {"",        "one",     "two",       "three",    "four",
                                       "five",    "six",     "seven",     "eight",    "nine",
                                       "ten",     "eleven",  "twelve",    "thirteen", "fourteen",
                                       "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
  static const char* const kTens[] = {"", "", "twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety"};
  static const char* const kScale[] = {"", "thousand", "million", "billion", "trillion", "quadrillion", "quintillion"};
  const bool negative = amount.whole < 0 || amount.fraction < 0;
  uint64_t whole = amount.whole < 0 ? uint64_t(0) - uint64_t(amount.whole) : uint64_t(amount.whole);
  const int64_t frac = amount.fraction < 0 ? -amount.fraction : amount.fraction;
  int cents = int(frac / 100000000000000LL);
  if (cents > 99) cents = 99;
  int groups[7] = {};
  for (int g = 0; g < 7; ++g) {
    groups[g] = int(whole % 1000);
    whole /= 1000;
  }
  std::string s;
  auto word = [&s](const char* w) {
    if (!s.empty()) s += ' ';
    s += w;
  };
  if (negative && (amount.whole != 0 || cents != 0)) word("Negative");
  bool any = false;
  for (int g = 6; g >= 0; --g) {
    int v = groups[g];
    if (v == 0) continue;
    any = true;
    if (v >= 100) {
      word(kUnits[v / 100]);
      word("hundred");
      v %= 100;
    }
    if (v >= 20) {
      word(kTens[v / 10]);
      if (v % 10) word(kUnits[v % 10]);
    } else if (v > 0) {
      word(kUnits[v]);
    }
    if (g > 0) word(kScale[g]);
  }
  if (!any) word("zero");
  s += " and ";
  s += char('0' + cents / 10);
  s += char('0' + cents % 10);
  s += "/100";
  if (s[0] >= 'a' && s[0] <= 'z') s[0] = char(s[0] - 32);
  if (s.size() >= 512) return -1;
  out = s;
  return int(s.size());
}

}  // namespace tv::builtins
