// Mathematical functions: one pattern, x -> double -> library -> range check ->
// REAL with the rounding each function is specified with.
#include "numeric/real_math.h"

#include <cmath>

#include "runtime/signal_error.h"
#include "runtime/status_codes.h"

namespace tv::numeric {

namespace {

using Rounding = void (*)(double, REAL&);

inline void finish(double y, Rounding round, REAL& result) {
  if (!(y >= -1e18 && y <= 1e18)) runtime::signal_error(status::FLOATOVF);
  round(y, result);
}

// The range test is made on the exact REAL: -1.0000000000000001 is refused even
// though it becomes -1.0 as a double.
inline double checked_unit_argument(const REAL& x) {
  if (real_compare(x, REAL{-1, 0}) < 0 || real_compare(x, REAL{1, 0}) > 0) {
    runtime::signal_error(status::BADACOS);
  }
  return real_to_double(x);
}

}  // namespace

void real_sin(const REAL& x, REAL& r) { finish(std::sin(real_to_double(x)), double_to_real_9, r); }
void real_cos(const REAL& x, REAL& r) { finish(std::cos(real_to_double(x)), double_to_real_12, r); }
void real_tan(const REAL& x, REAL& r) { finish(std::tan(real_to_double(x)), double_to_real_12, r); }
void real_asin(const REAL& x, REAL& r) { finish(std::asin(checked_unit_argument(x)), double_to_real_12, r); }
void real_acos(const REAL& x, REAL& r) { finish(std::acos(checked_unit_argument(x)), double_to_real_12, r); }
void real_atn(const REAL& x, REAL& r) { finish(std::atan(real_to_double(x)), double_to_real_12, r); }
void real_sinh(const REAL& x, REAL& r) { finish(std::sinh(real_to_double(x)), double_to_real_12, r); }
void real_cosh(const REAL& x, REAL& r) { finish(std::cosh(real_to_double(x)), double_to_real_12, r); }
void real_tanh(const REAL& x, REAL& r) { finish(std::tanh(real_to_double(x)), double_to_real_12, r); }
void real_sqr(const REAL& x, REAL& r) { finish(std::sqrt(real_to_double(x)), double_to_real_12, r); }
void real_log(const REAL& x, REAL& r) { finish(std::log(real_to_double(x)), double_to_real_9, r); }
void real_log2(const REAL& x, REAL& r) {
  finish(std::log(real_to_double(x)) * 1.44269504088897, double_to_real_12, r);
}
void real_log10(const REAL& x, REAL& r) { finish(std::log10(real_to_double(x)), double_to_real_12, r); }
void real_exp(const REAL& x, REAL& r) { finish(std::exp(real_to_double(x)), double_to_real_12, r); }

int real_power(const REAL& base, const REAL& exponent, REAL& result) {
  if (real_is_negative(base) && exponent.fraction != 0) return status::EXPNEGNONINT;
  if (base.whole == 0 && base.fraction == 0 && real_is_negative(exponent)) return status::EXPZERONEG;
  finish(std::pow(real_to_double(base), real_to_double(exponent)), double_to_real_9, result);
  return 0;
}

}  // namespace tv::numeric
