// Handlers of the numeric built-ins: the mathematical functions (SIN through
// a result cache), reciprocals, ANGLE, DEG, RAD, rounding and part-taking,
// ABS, SGN, CLAMP, MOD, REMAINDER, DIV0, the constants, RND, and the copying
// conversions INTEGER and REAL. All REAL arithmetic goes through numeric/.
#include <cstring>

#include "builtins/intrinsic_frame.h"
#include "builtins/internal.h"
#include "numeric/numeric.h"
#include "runtime/status_codes.h"

namespace tv::builtins {
namespace {

using numeric::REAL;

REAL real_arg(const IntrinsicFrame& f, int i) {
  REAL r;
  std::memcpy(&r, f.value(i), sizeof r);
  return r;
}

void store_real(const IntrinsicFrame& f, const REAL& r) { std::memcpy(f.result(), &r, sizeof r); }

bool is_zero(const REAL& r) { return r.whole == 0 && r.fraction == 0; }

// A fraction takes the sign of a negative whole part.
REAL sign_fixed(REAL r) {
  if (r.whole < 0 && r.fraction > 0) r.fraction = -r.fraction;
  return r;
}

REAL divide(const REAL& a, const REAL& b) {
  REAL q;
  numeric::real_div(a, b, q);
  return sign_fixed(q);
}

REAL multiply(const REAL& a, const REAL& b) {
  REAL p;
  numeric::real_mul(a, b, p);
  return sign_fixed(p);
}

constexpr REAL kPi{3, 1415926535897932};
constexpr REAL kOne{1, 0};
constexpr REAL kOneEighty{180, 0};

// FLOOR and CEIL step the whole part one away from zero for a fraction; at
// the ends of the REAL range that step has no REAL to land on (205).
REAL floor_of(const REAL& x) {
  if (x.fraction == 0) return x;
  const bool negative = x.whole < 0 || (x.whole == 0 && x.fraction < 0);
  if (negative && x.whole == INT64_MIN) runtime::signal_error(status::FLOATOVF);
  return REAL{negative ? x.whole - 1 : x.whole, 0};
}

REAL ceil_of(const REAL& x) {
  if (x.fraction == 0) return x;
  const bool positive = x.whole > 0 || (x.whole == 0 && x.fraction > 0);
  if (positive && x.whole == INT64_MAX) runtime::signal_error(status::FLOATOVF);
  return REAL{positive ? x.whole + 1 : x.whole, 0};
}

int sign_of(const REAL& x) {
  const int64_t v = x.whole != 0 ? x.whole : x.fraction;
  return v < 0 ? -1 : v > 0 ? 1 : 0;
}

// The result cache of single-argument functions (SIN is the one user here).
enum CachedFunction : uint8_t { kCacheSin = 1 };
struct CacheEntry {
  uint8_t function = 0;  // 0: empty
  REAL argument{};
  REAL result{};
};
CacheEntry g_cache[8];
int g_cache_next = 0;

using MathRoutine = void (*)(const REAL&, REAL&);

uint8_t* one_real(MathRoutine routine) {
  IntrinsicFrame f;
  REAL r;
  routine(real_arg(f, 1), r);
  store_real(f, r);
  return f.finish();
}

uint8_t* reciprocal(MathRoutine routine) {
  IntrinsicFrame f;
  REAL inner;
  routine(real_arg(f, 1), inner);
  store_real(f, divide(kOne, inner));
  return f.finish();
}

}  // namespace

// SIN(x), served from the cache for a repeated argument.
uint8_t* fn$sin() {
  IntrinsicFrame f;
  const REAL x = real_arg(f, 1);
  for (const CacheEntry& e : g_cache) {
    if (e.function == kCacheSin && e.argument == x) {
      store_real(f, e.result);
      return f.finish();
    }
  }
  REAL r;
  numeric::real_sin(x, r);
  g_cache[g_cache_next] = CacheEntry{kCacheSin, x, r};
  g_cache_next = (g_cache_next + 1) % 8;
  store_real(f, r);
  return f.finish();
}

uint8_t* fn$cos() { return one_real(numeric::real_cos); }
uint8_t* fn$tan() { return one_real(numeric::real_tan); }
uint8_t* fn$asin() { return one_real(numeric::real_asin); }
uint8_t* fn$acos() { return one_real(numeric::real_acos); }
uint8_t* fn$atn() { return one_real(numeric::real_atn); }
uint8_t* fn$sinh() { return one_real(numeric::real_sinh); }
uint8_t* fn$cosh() { return one_real(numeric::real_cosh); }
uint8_t* fn$tanh() { return one_real(numeric::real_tanh); }
uint8_t* fn$sqr() { return one_real(numeric::real_sqr); }
uint8_t* fn$log() { return one_real(numeric::real_log); }
uint8_t* fn$log10() { return one_real(numeric::real_log10); }
uint8_t* fn$log2() { return one_real(numeric::real_log2); }
uint8_t* fn$exp() { return one_real(numeric::real_exp); }

// CSC, SEC, COT: 1 / SIN, COS, TAN (a zero inner value raises 220).
uint8_t* fn$csc() { return reciprocal(numeric::real_sin); }
uint8_t* fn$sec() { return reciprocal(numeric::real_cos); }
uint8_t* fn$cot() { return reciprocal(numeric::real_tan); }

// ANGLE(x, y) = ATN(y / x).
uint8_t* fn$angle() {
  IntrinsicFrame f;
  REAL r;
  numeric::real_atn(divide(real_arg(f, 2), real_arg(f, 1)), r);
  store_real(f, r);
  return f.finish();
}

// DEG(x) = x * 180 / pi; RAD(x) = x * pi / 180.
uint8_t* fn$deg() {
  IntrinsicFrame f;
  store_real(f, divide(multiply(real_arg(f, 1), kOneEighty), kPi));
  return f.finish();
}
uint8_t* fn$rad() {
  IntrinsicFrame f;
  store_real(f, divide(multiply(real_arg(f, 1), kPi), kOneEighty));
  return f.finish();
}

// ROUND(x [, places = 0]): half away from zero.
uint8_t* fn$round() {
  IntrinsicFrame f;
  REAL r;
  numeric::real_round_places(r, real_arg(f, 1), f.has(2) ? f.integer(2) : 0);
  store_real(f, r);
  return f.finish();
}

// TRUNCATE(x, n): x cut (toward zero) to n decimal places. Cut digit by
// digit, never scaled, so that no value in range overflows: n >= 16 keeps x,
// n below -18 gives 0.
uint8_t* fn$truncate() {
  IntrinsicFrame f;
  REAL x = real_arg(f, 1);
  const int32_t n = f.integer(2);
  if (n >= 0 && n < 16) {
    const int64_t unit = numeric::pow10_table[16 - n];
    x.fraction -= x.fraction % unit;
  } else if (n < 0) {
    x.fraction = 0;
    if (n < -18) x.whole = 0;
    else {
      int64_t p = 1;
      for (int32_t i = 0; i < -n; ++i) p *= 10;
      x.whole -= x.whole % p;
    }
  }
  store_real(f, x);
  return f.finish();
}

// INT(x) and IP(x): the whole part (toward zero).
uint8_t* fn$int() {
  IntrinsicFrame f;
  store_real(f, REAL{real_arg(f, 1).whole, 0});
  return f.finish();
}
uint8_t* fn$ip() { return fn$int(); }

// FP(x): x - IP(x), with x's sign.
uint8_t* fn$fp() {
  IntrinsicFrame f;
  const REAL x = real_arg(f, 1);
  store_real(f, numeric::real_minus(x, REAL{x.whole, 0}));
  return f.finish();
}

uint8_t* fn$ceil() {
  IntrinsicFrame f;
  store_real(f, ceil_of(real_arg(f, 1)));
  return f.finish();
}

uint8_t* fn$floor() {
  IntrinsicFrame f;
  store_real(f, floor_of(real_arg(f, 1)));
  return f.finish();
}

// ABS(x): both parts made non-negative.
uint8_t* fn$abs() {
  IntrinsicFrame f;
  REAL x = real_arg(f, 1);
  if (x.whole == INT64_MIN) runtime::signal_error(status::FLOATOVF);
  if (x.whole < 0) x.whole = -x.whole;
  if (x.fraction < 0) x.fraction = -x.fraction;
  store_real(f, x);
  return f.finish();
}

// SGN(x): -1, 0 or 1.
uint8_t* fn$sgn() {
  IntrinsicFrame f;
  f.store_integer(sign_of(real_arg(f, 1)));
  return f.finish();
}

// CLAMP(x, lo, hi): lo tested first.
uint8_t* fn$clamp() {
  IntrinsicFrame f;
  const REAL x = real_arg(f, 1), lo = real_arg(f, 2), hi = real_arg(f, 3);
  store_real(f, numeric::real_compare(x, lo) < 0 ? lo : numeric::real_compare(x, hi) > 0 ? hi : x);
  return f.finish();
}

namespace {

// x - trunc(x / y) * y, the sign of x. A whole y takes the whole parts'
// remainder and keeps x's fraction: no quotient is formed, so the ends of the
// range (the lowest REAL over -1) cannot overflow.
REAL remainder_of(const REAL& x, const REAL& y) {
  if (y.fraction == 0) return REAL{y.whole == -1 ? 0 : x.whole % y.whole, x.fraction};
  const REAL q = divide(x, y);
  return numeric::real_minus(x, multiply(REAL{q.whole, 0}, y));
}

}  // namespace

// MOD(x, y): the sign of y; x = floor(x / y) * y + result.
uint8_t* fn$mod() {
  IntrinsicFrame f;
  const REAL x = real_arg(f, 1), y = real_arg(f, 2);
  if (is_zero(y)) runtime::signal_error(status::ZEROMOD);
  REAL r = remainder_of(x, y);
  if (!is_zero(r) && sign_of(r) != sign_of(y)) r = numeric::real_plus(r, y);
  store_real(f, r);
  return f.finish();
}

// REMAINDER(x, y): the sign of x; x - trunc(x / y) * y.
uint8_t* fn$remainder() {
  IntrinsicFrame f;
  const REAL x = real_arg(f, 1), y = real_arg(f, 2);
  if (is_zero(y)) runtime::signal_error(status::ZEROMOD);
  store_real(f, remainder_of(x, y));
  return f.finish();
}

// DIV0(x, y): 0 for a zero divisor.
uint8_t* fn$div0() {
  IntrinsicFrame f;
  const REAL y = real_arg(f, 2);
  store_real(f, is_zero(y) ? REAL{0, 0} : divide(real_arg(f, 1), y));
  return f.finish();
}

uint8_t* fn$eps() {
  IntrinsicFrame f;
  store_real(f, REAL{0, 1});
  return f.finish();
}
uint8_t* fn$pi() {
  IntrinsicFrame f;
  store_real(f, kPi);
  return f.finish();
}
uint8_t* fn$maxnum() {
  IntrinsicFrame f;
  store_real(f, REAL{INT64_MAX, 0});
  return f.finish();
}
uint8_t* fn$true() {
  IntrinsicFrame f;
  f.store_integer(1);
  return f.finish();
}
uint8_t* fn$false() {
  IntrinsicFrame f;
  f.store_integer(0);
  return f.finish();
}

// RND([x]): a fraction in [0, 1) without x; with x, an integer 1..n for the
// low 32 bits n of its whole part, 0 for n = 0.
uint8_t* fn$rnd() {
  IntrinsicFrame f;
  REAL r{0, 0};
  if (!f.has(1)) {
    numeric::rnd_real(r, 0);
  } else {
    const int32_t n = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(real_arg(f, 1).whole)));
    if (n != 0) {
      numeric::rnd_real(r, n);
      r.fraction = 0;
    }
  }
  store_real(f, r);
  return f.finish();
}

// INTEGER(x), BOOLEAN(x): the argument, already made INTEGER by the compiler.
uint8_t* fn$boolean() {
  IntrinsicFrame f;
  f.store_integer(f.integer(1));
  return f.finish();
}

// REAL(x), DECIMAL(x): the argument, already made REAL by the compiler.
uint8_t* fn$decimal() {
  IntrinsicFrame f;
  store_real(f, real_arg(f, 1));
  return f.finish();
}

}  // namespace tv::builtins
