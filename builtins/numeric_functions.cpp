// Handlers of the numeric built-ins: the mathematical functions (SIN through
// a result cache), reciprocals, ANGLE, DEG, RAD, rounding and part-taking,
// ABS, SGN, CLAMP, MOD, REMAINDER, DIV0, the constants, RND, and the copying
// conversions INTEGER and REAL. All REAL arithmetic goes through numeric/.
#include <cstring>
#include <string_view>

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

// One-argument built-ins as values (value_functions below) and their handlers.
REAL int_value(const REAL& x) { return REAL{x.whole, 0}; }
REAL fp_value(const REAL& x) { return numeric::real_minus(x, REAL{x.whole, 0}); }
REAL ceil_value(const REAL& x) { return ceil_of(x); }
REAL floor_value(const REAL& x) { return floor_of(x); }
REAL abs_value(const REAL& x) {
  REAL r = x;
  if (r.whole == INT64_MIN) runtime::signal_error(status::FLOATOVF);
  if (r.whole < 0) r.whole = -r.whole;
  if (r.fraction < 0) r.fraction = -r.fraction;
  return r;
}

uint8_t* real1_handler(interp::RealFunction1 fn) {
  IntrinsicFrame f;
  store_real(f, fn(real_arg(f, 1)));
  return f.finish();
}

// The operation number of the list's first row with this handler, or -1.
constexpr int op_of(std::string_view handler) {
  struct Row {
    int op;
    std::string_view handler;
  };
  constexpr Row rows[] = {
#define TV_INTRINSIC(op, names, handler, state, result, args, min, max, flag) {op, #handler},
#include "compiler/intrinsic_list.inc"
#undef TV_INTRINSIC
  };
  for (const Row& r : rows)
    if (r.handler == handler) return r.op;
  return -1;
}
constexpr int kOpAbs = op_of("fn$abs");
constexpr int kOpCeil = op_of("fn$ceil");
constexpr int kOpFloor = op_of("fn$floor");
constexpr int kOpFp = op_of("fn$fp");
constexpr int kOpInt = op_of("fn$int");
constexpr int kOpIp = op_of("fn$ip");
constexpr int kOpDiv0 = op_of("fn$div0");
constexpr int kOpMod = op_of("fn$mod");
constexpr int kOpRemainder = op_of("fn$remainder");
static_assert(kOpAbs > 0 && kOpCeil > 0 && kOpFloor > 0 && kOpFp > 0 && kOpInt > 0 && kOpIp > 0 &&
              kOpDiv0 > 0 && kOpMod > 0 && kOpRemainder > 0);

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
uint8_t* fn$int() { return real1_handler(int_value); }
uint8_t* fn$ip() { return fn$int(); }

// FP(x): x - IP(x), with x's sign.
uint8_t* fn$fp() { return real1_handler(fp_value); }

uint8_t* fn$ceil() { return real1_handler(ceil_value); }

uint8_t* fn$floor() { return real1_handler(floor_value); }

// ABS(x): both parts made non-negative.
uint8_t* fn$abs() { return real1_handler(abs_value); }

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
  if (y.fraction == 0) {
    if (y.whole == -1) return REAL{0, x.fraction};
    // Whole parts that fit 32 bits take the 32-bit division, several times
    // faster than the 64-bit one on many processors; the result is the same.
    if (x.whole == static_cast<int32_t>(x.whole) && y.whole == static_cast<int32_t>(y.whole))
      return REAL{static_cast<int32_t>(x.whole) % static_cast<int32_t>(y.whole), x.fraction};
    return REAL{x.whole % y.whole, x.fraction};
  }
  const REAL q = divide(x, y);
  return numeric::real_minus(x, multiply(REAL{q.whole, 0}, y));
}

// MOD(x, y): the sign of y; x = floor(x / y) * y + result.
REAL mod_value(const REAL& x, const REAL& y) {
  if (is_zero(y)) runtime::signal_error(status::ZEROMOD);
  REAL r = remainder_of(x, y);
  if (!is_zero(r) && sign_of(r) != sign_of(y)) r = numeric::real_plus(r, y);
  return r;
}

// REMAINDER(x, y): the sign of x; x - trunc(x / y) * y.
REAL remainder_value(const REAL& x, const REAL& y) {
  if (is_zero(y)) runtime::signal_error(status::ZEROMOD);
  return remainder_of(x, y);
}

// DIV0(x, y): 0 for a zero divisor.
REAL div0_value(const REAL& x, const REAL& y) { return is_zero(y) ? REAL{0, 0} : divide(x, y); }

uint8_t* real2_handler(interp::RealFunction2 fn) {
  IntrinsicFrame f;
  store_real(f, fn(real_arg(f, 1), real_arg(f, 2)));
  return f.finish();
}

// The built-ins the evaluator may call as values (interp/intrinsic_call.h).
const interp::IntrinsicValueFunctions& value_functions() {
  static const interp::IntrinsicValueFunctions table = [] {
    interp::IntrinsicValueFunctions t;
    t.real1[kOpAbs] = abs_value;
    t.real1[kOpCeil] = ceil_value;
    t.real1[kOpFloor] = floor_value;
    t.real1[kOpFp] = fp_value;
    t.real1[kOpInt] = int_value;
    t.real1[kOpIp] = int_value;
    t.real2[kOpDiv0] = div0_value;
    t.real2[kOpMod] = mod_value;
    t.mod = mod_value;
    t.real2[kOpRemainder] = remainder_value;
    return t;
  }();
  return table;
}

}  // namespace

uint8_t* fn$mod() { return real2_handler(mod_value); }
uint8_t* fn$remainder() { return real2_handler(remainder_value); }
uint8_t* fn$div0() { return real2_handler(div0_value); }

void install_numeric_value_functions() { interp::set_intrinsic_value_functions(&value_functions()); }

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
