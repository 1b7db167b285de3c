// Statistics over cluster columns: MAX and MIN (also of two plain values),
// SUM and the STATS$ family. A column argument is the column variable
// itself (its descriptor position takes any type, so an INTEGER column
// arrives in place, not as a converted copy); its cells are read through
// the cluster layer's column view.
//
// Sums are exact REAL sums; everything else is computed in doubles and
// rounded to twelve decimal places on the way back (double_to_real_12, which
// raises 205 above 10^18). A statistic whose conditions do not hold (too few
// rows, a zero spread, a parameter out of range) gives 0, never an error.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "builtins/cluster_columns.h"
#include "builtins/internal.h"
#include "builtins/intrinsic_frame.h"
#include "compiler/cluster_parser.h"
#include "compiler/symbol_table.h"
#include "numeric/real.h"
#include "numeric/real_add.h"
#include "numeric/real_mul.h"
#include "runtime/status_codes.h"

namespace tv::builtins {

namespace {

using numeric::REAL;

ClusterColumnHooks g_hooks;

constexpr const char* kMustBeColumn = "Must be a cluster->var";
constexpr const char* kFirstColumn = "First argument must be a cluster->var";
constexpr const char* kSecondColumn = "Second argument must be a cluster->var";
constexpr const char* kArgumentColumn = "Argument must be a cluster->var";

__attribute__((target_clones("avx2", "default"))) void real_doubles(const unsigned char* cells, int32_t n, double* out);

// One column's values, read in row order.
class Column {
 public:
  explicit Column(const ColumnCells& c) : cells_(c) {}
  int32_t rows() const { return cells_.rows; }
  uint8_t dtype() const { return cells_.dtype; }
  const int32_t* ints() const { return cells_.ints; }
  const void* reals() const { return cells_.reals; }
  REAL real(int32_t row) const {
    if (cells_.dtype == compiler::kInteger) return numeric::real_from_integer(cells_.ints[row]);
    if (cells_.dtype != compiler::kReal) return REAL{0, 0};
    return real_cell(row);
  }
  // REQUIRES: a REAL column.
  REAL real_cell(int32_t row) const {
    REAL v;
    std::memcpy(&v, static_cast<const unsigned char*>(cells_.reals) + 16 * static_cast<size_t>(row), 16);
    return v;
  }
  double value(int32_t row) const {
    if (cells_.dtype == compiler::kInteger) return static_cast<double>(cells_.ints[row]);
    return numeric::real_to_double(real(row));
  }
  // The values in row order, or sorted ascending.
  std::vector<double> values() const {
    std::vector<double> v(static_cast<size_t>(rows()));
    if (cells_.dtype == compiler::kReal) {
      real_doubles(static_cast<const unsigned char*>(cells_.reals) + 16, rows(), v.data());  // from row 1
    } else {
      for (int32_t r = 1; r <= rows(); ++r) v[static_cast<size_t>(r - 1)] = value(r);
    }
    return v;
  }
  std::vector<double> sorted() const {
    std::vector<double> v = values();
    std::sort(v.begin(), v.end());
    return v;
  }

 private:
  ColumnCells cells_;
};

// The column of operand i; 152 with `text` when the operand is no column.
Column column_arg(const IntrinsicFrame& f, int i, const char* text) {
  int cluster = 0, column = 0;
  if (!compiler::cluster$column_of(f.reference(i), cluster, column) || cluster < 1 || column < 1)
    runtime::signal_error_text(status::NEEDSTRUCT, text);
  if (g_hooks.cells == nullptr) runtime::signal_error(status::NOTYETSUP);
  ColumnCells cells;
  if (!g_hooks.cells(cluster, column, cells)) runtime::signal_error_text(status::NEEDSTRUCT, text);
  if (cells.dtype != compiler::kInteger && cells.dtype != compiler::kReal)
    runtime::signal_error_text(status::DTPMISMATCH, "Statistics need an INTEGER or REAL column");
  return Column(cells);
}

REAL real_arg(const IntrinsicFrame& f, int i) {
  REAL v;
  std::memcpy(&v, f.value(i), 16);
  return v;
}
// Operand i of MAX's and MIN's two-value form, which reaches the function as
// it is (the first position also takes a column): an INTEGER or a REAL.
REAL number_arg(const IntrinsicFrame& f, int i) {
  switch (compiler::symbol_record_fast(f.reference(i))->dtype) {
    case compiler::kInteger: return numeric::real_from_integer(f.integer(i));
    case compiler::kReal: return real_arg(f, i);
    default: runtime::signal_error_text(status::DTPMISMATCH, "MAX and MIN compare numbers");
  }
}
double double_arg(const IntrinsicFrame& f, int i) { return numeric::real_to_double(real_arg(f, i)); }
int32_t integer_arg(const IntrinsicFrame& f, int i, int32_t absent) { return f.count() >= i ? f.integer(i) : absent; }

REAL rounded(double x) {
  REAL r;
  numeric::double_to_real_12(x, r);
  return r;
}
double rounded_double(double x) { return numeric::real_to_double(rounded(x)); }

uint8_t* finish_real(const IntrinsicFrame& f, const REAL& v) {
  f.store_real(v.whole, v.fraction);
  return f.finish();
}
uint8_t* finish_double(const IntrinsicFrame& f, double x) { return finish_real(f, rounded(x)); }

// ---- The back ends ----------------------------------------------------------------

// The exact sums of the two 8-byte words of rows 0 .. n-1 of a REAL column
// (whole parts and fractions), each a signed 64-bit value. No 128-bit add
// and no carry per row, so the loop runs four rows a step in vector
// registers, every lane doing the same work (a whole part or a fraction):
// each word x is summed twice, as itself modulo 2^64 (`wrapped`) and as the
// high half of x + 2^63 (`high`: below 2^32 a row, so below 2^63 over fewer
// than 2^31 rows). x + 2^63 lies in 0 .. 2^64 - 1 and its low half is x's;
// the sum of the low halves (below 2^63) is `wrapped` + n 2^63 - 2^32 `high`
// modulo 2^64, and the exact total is that + 2^32 `high` - n 2^63. The sums
// are exact whatever the order, so the result is the same bit for bit as a
// row-by-row sum in 128 bits.
struct WordTotals {
  __int128 whole = 0, fraction = 0;
};

__int128 word_total(uint64_t wrapped, uint64_t high, uint64_t n) {
  const uint64_t low = wrapped + (n << 63) - (high << 32);
  return static_cast<__int128>(low) + (static_cast<__int128>(high) << 32) - (static_cast<__int128>(n) << 63);
}

using Words = uint64_t __attribute__((vector_size(32)));  // two rows: whole, fraction, whole, fraction

// How far ahead of a pass over a large column its cache lines are asked for
// (16 KiB): the processor's own prefetching runs too short a way ahead to
// keep one core's reads from the shared cache or memory streaming, and a
// pass over a million REALs took twice the time without it.
constexpr int32_t kAheadRows = 1024;

// Built twice on x86-64, the wider registers chosen at load time where the
// processor has them.
#if defined(__x86_64__)
__attribute__((target_clones("avx2", "default")))
#endif
WordTotals real_word_totals(const unsigned char* cells, int32_t n) {
  constexpr uint64_t kOffset = uint64_t{1} << 63;
  const Words offset = {kOffset, kOffset, kOffset, kOffset};
  Words wrapped_a = {0, 0, 0, 0}, high_a = wrapped_a, wrapped_b = wrapped_a, high_b = wrapped_a;
  int32_t r = 0;
  const auto step = [&] {
    Words a, b;
    std::memcpy(&a, cells + 16 * static_cast<size_t>(r), 32);
    std::memcpy(&b, cells + 16 * static_cast<size_t>(r) + 32, 32);
    wrapped_a += a;
    high_a += (a ^ offset) >> 32;
    wrapped_b += b;
    high_b += (b ^ offset) >> 32;
  };
  for (; r + 4 + kAheadRows <= n; r += 4) {
    __builtin_prefetch(cells + 16 * static_cast<size_t>(r + kAheadRows));
    step();
  }
  for (; r + 4 <= n; r += 4) step();
  wrapped_a += wrapped_b;
  high_a += high_b;
  uint64_t wrapped[2] = {wrapped_a[0] + wrapped_a[2], wrapped_a[1] + wrapped_a[3]};
  uint64_t high[2] = {high_a[0] + high_a[2], high_a[1] + high_a[3]};
  for (; r < n; ++r)
    for (int k = 0; k < 2; ++k) {
      uint64_t x;
      std::memcpy(&x, cells + 16 * static_cast<size_t>(r) + 8 * static_cast<size_t>(k), 8);
      wrapped[k] += x;
      high[k] += (x ^ kOffset) >> 32;
    }
  const uint64_t rows = static_cast<uint64_t>(n);
  return WordTotals{word_total(wrapped[0], high[0], rows), word_total(wrapped[1], high[1], rows)};
}

// The exact sum, 205 when its whole part leaves 64 bits.
REAL exact_sum(const Column& c) {
  __int128 whole = 0, fraction = 0;
  const int32_t n = c.rows();
  if (c.dtype() == compiler::kInteger) {
    const int32_t* cells = c.ints();
    int64_t s = 0;  // at most 2^31 values of at most 2^31
    for (int32_t r = 1; r <= n; ++r) s += cells[r];
    whole = s;
  } else if (c.dtype() == compiler::kReal && n > 0) {
    const WordTotals t = real_word_totals(static_cast<const unsigned char*>(c.reals()) + 16, n);  // from row 1
    whole = t.whole;
    fraction = t.fraction;
  }
  whole += fraction / numeric::kFractionUnit;
  fraction %= numeric::kFractionUnit;
  if (whole > 0 && fraction < 0) whole -= 1, fraction += numeric::kFractionUnit;
  if (whole < 0 && fraction > 0) whole += 1, fraction -= numeric::kFractionUnit;
  if (whole > INT64_MAX || whole < INT64_MIN) runtime::signal_error(status::FLOATOVF);
  return REAL{static_cast<int64_t>(whole), static_cast<int64_t>(fraction)};
}

// S / n unrounded (the centre of the spread sums), and M: the same rounded.
double raw_mean(const Column& c) {
  return c.rows() < 1 ? 0.0 : numeric::real_to_double(exact_sum(c)) / static_cast<double>(c.rows());
}
double mean(const Column& c) { return c.rows() < 1 ? 0.0 : rounded_double(raw_mean(c)); }

// sum (value(r) - m)^2 over rows 1 .. n, in four running sums taken in turn
// (the adds overlap instead of each waiting for the last), added pairwise.
template <class Value>
double square_sum(int32_t n, double m, Value value) {
  double q[4] = {0, 0, 0, 0};
  int32_t r = 1;
  for (; r + 3 <= n; r += 4)
    for (int k = 0; k < 4; ++k) {
      const double d = value(r + k) - m;
      q[k] += d * d;
    }
  for (; r <= n; ++r) {
    const double d = value(r) - m;
    q[0] += d * d;
  }
  return (q[0] + q[1]) + (q[2] + q[3]);
}

using Doubles = double __attribute__((vector_size(32)));

// Four REAL cells (two 32-byte loads of whole, fraction, whole, fraction) as
// real_to_double's four doubles, bit for bit: each word converted to double
// rounded once, as a scalar conversion rounds it (the signed high half,
// offset to unsigned, and the low half each placed in the mantissa of 2^52
// and the 2^52 taken off; the high half's double times 2^32 is exact, so
// adding the low half's rounds only once), then fraction * 10^-16 + whole,
// nothing fused into a multiply-add. Inlined into each build of its callers;
// by reference, as a 32-byte vector passed by value would differ between the
// two builds' calling conventions.
[[gnu::always_inline]] inline void cells_to_doubles(const unsigned char* cells, Doubles& out) {
  constexpr uint64_t kExponent52 = 0x4330000000000000U;  // the bits of 2^52, a low word or'ed in
  constexpr double kTwo52 = 4503599627370496.0;
  const Words exponent = {kExponent52, kExponent52, kExponent52, kExponent52};
  const Words low_half = {0xffff'ffffU, 0xffff'ffffU, 0xffff'ffffU, 0xffff'ffffU};
  const Words high_offset = {0x8000'0000U, 0x8000'0000U, 0x8000'0000U, 0x8000'0000U};
  const Doubles two52 = {kTwo52, kTwo52, kTwo52, kTwo52};
  const Doubles two52_offset = two52 + 2147483648.0;
  const Doubles two32 = {4294967296.0, 4294967296.0, 4294967296.0, 4294967296.0};
  const Doubles unit = {1e-16, 1e-16, 1e-16, 1e-16};
  Words a, b;
  std::memcpy(&a, cells, 32);
  std::memcpy(&b, cells + 32, 32);
  const Words words[2] = {__builtin_shufflevector(a, b, 1, 3, 5, 7), __builtin_shufflevector(a, b, 0, 2, 4, 6)};
  Doubles d[2];  // fractions, wholes
  for (int k = 0; k < 2; ++k) {
    const Words high = ((words[k] >> 32) ^ high_offset) | exponent, low = (words[k] & low_half) | exponent;
    Doubles h, l;
    std::memcpy(&h, &high, 32);
    std::memcpy(&l, &low, 32);
    d[k] = (h - two52_offset) * two32 + (l - two52);
  }
  out = d[0] * unit + d[1];
}

// Rows 0 .. n-1 of a REAL column as doubles (real_to_double's), into out.
#if defined(__x86_64__)
__attribute__((target_clones("avx2", "default")))
#endif
void real_doubles(const unsigned char* cells, int32_t n, double* out) {
  int32_t r = 0;
  for (; r + 4 + kAheadRows <= n; r += 4) {
    __builtin_prefetch(cells + 16 * static_cast<size_t>(r + kAheadRows));
    Doubles v;
    cells_to_doubles(cells + 16 * static_cast<size_t>(r), v);
    std::memcpy(out + r, &v, 32);
  }
  for (; r + 4 <= n; r += 4) {
    Doubles v;
    cells_to_doubles(cells + 16 * static_cast<size_t>(r), v);
    std::memcpy(out + r, &v, 32);
  }
  for (; r < n; ++r) {
    REAL v;
    std::memcpy(&v, cells + 16 * static_cast<size_t>(r), 16);
    out[r] = numeric::real_to_double(v);
  }
}

// square_sum of rows 0 .. n-1 of a REAL column, the same sums bit for bit:
// lane k of the vector sums is running sum k, each value real_to_double's.
#if defined(__x86_64__)
__attribute__((target_clones("avx2", "default")))
#endif
double real_square_sum(const unsigned char* cells, int32_t n, double m) {
  const Doubles centre = {m, m, m, m};
  Doubles q = {0, 0, 0, 0};
  int32_t r = 0;
  const auto step = [&] {
    Doubles v;
    cells_to_doubles(cells + 16 * static_cast<size_t>(r), v);
    const Doubles d = v - centre;
    q += d * d;
  };
  for (; r + 4 + kAheadRows <= n; r += 4) {
    __builtin_prefetch(cells + 16 * static_cast<size_t>(r + kAheadRows));
    step();
  }
  for (; r + 4 <= n; r += 4) step();
  double sums[4] = {q[0], q[1], q[2], q[3]};
  for (; r < n; ++r) {
    REAL v;
    std::memcpy(&v, cells + 16 * static_cast<size_t>(r), 16);
    const double d = numeric::real_to_double(v) - m;
    sums[0] += d * d;
  }
  return (sums[0] + sums[1]) + (sums[2] + sums[3]);
}

REAL stddev(const Column& c, bool population) {
  const int32_t n = c.rows();
  if (n < 2) return REAL{0, 0};
  const double m = raw_mean(c);
  const double sum = c.dtype() == compiler::kReal
                        ? real_square_sum(static_cast<const unsigned char*>(c.reals()) + 16, n, m)  // from row 1
                        : square_sum(n, m, [&c](int32_t r) { return static_cast<double>(c.ints()[r]); });
  return rounded(std::sqrt(sum / static_cast<double>(population ? n : n - 1)));
}

REAL variance(const Column& c, bool population) {
  const REAL s = stddev(c, population);
  REAL v;
  numeric::real_mul(s, s, v);
  return v;
}

REAL covariance(const Column& x, const Column& y, bool population) {
  const int32_t k = std::min(x.rows(), y.rows());
  if (k < 2) return REAL{0, 0};
  double sx = 0, sy = 0, sxy = 0;
  for (int32_t r = 1; r <= k; ++r) {
    const double a = x.value(r), b = y.value(r);
    sx += a;
    sy += b;
    sxy += a * b;
  }
  const double kd = static_cast<double>(k);
  return rounded((sxy - sx * sy / kd) / (population ? kd : kd - 1));
}

// Linear interpolation between the sorted values (p from 0 to 100): only the
// one or two order statistics the result needs are selected (linear time,
// not a sort).
double percentile_select(std::vector<double> v, double p) {
  const size_t n = v.size();
  if (n == 1) return v[0];
  const double h = p * 0.01 * static_cast<double>(n - 1);
  const size_t j = std::min(static_cast<size_t>(h), n - 1);
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(j), v.end());
  const double low = v[j];
  if (j + 1 >= n) return low;
  const double high = *std::min_element(v.begin() + static_cast<std::ptrdiff_t>(j + 1), v.end());
  return low + (high - low) * (h - static_cast<double>(j));
}

REAL percentile(const Column& c, int32_t p) {
  if (p < 0 || p > 100 || c.rows() < 1) return REAL{0, 0};
  return rounded(percentile_select(c.values(), p));
}

double median_of(const std::vector<double>& v) {
  const size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The median of unsorted values, by selection.
double median_select(std::vector<double> v) {
  const size_t n = v.size();
  const auto mid = v.begin() + static_cast<std::ptrdiff_t>(n / 2);
  std::nth_element(v.begin(), mid, v.end());
  if (n % 2 == 1) return *mid;
  return (*std::max_element(v.begin(), mid) + *mid) / 2;
}

// Average 1-based ranks of the values (equal values share their positions' mean).
std::vector<double> ranks(const std::vector<double>& values) {
  const size_t n = values.size();
  std::vector<size_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return values[a] < values[b]; });
  std::vector<double> rank(n);
  for (size_t i = 0; i < n;) {
    size_t j = i;
    while (j + 1 < n && values[order[j + 1]] == values[order[i]]) ++j;
    const double average = (static_cast<double>(i + 1) + static_cast<double>(j + 1)) / 2;
    for (size_t k = i; k <= j; ++k) rank[order[k]] = average;
    i = j + 1;
  }
  return rank;
}

// sum (x - centre)^power over the column.
double power_sum(const Column& c, double centre, int power) {
  double s = 0;
  for (int32_t r = 1; r <= c.rows(); ++r) {
    const double d = c.value(r) - centre;
    double t = 1;
    for (int k = 0; k < power; ++k) t *= d;
    s += t;
  }
  return s;
}

// d^q by repeated squaring.
double int_power(double d, int32_t q) {
  double result = 1;
  while (q > 0) {
    if (q & 1) result *= d;
    d *= d;
    q >>= 1;
  }
  return result;
}

// The chi-square distribution function: the regularised lower incomplete
// gamma function P(k/2, x/2), by its series below s + 1 and by the continued
// fraction of the upper function Q = 1 - P above (the series converges
// slowly there, and the first term of Q's expansion alone is far off).
double chi2_cdf(double x, double k) {
  if (!(x > 0) || !(k > 0)) return 0;
  const double s = k / 2, y = x / 2;
  const double log_front = s * std::log(y) - y - std::lgamma(s);
  if (y < s + 1) {
    double term = 1 / s, sum = term;
    for (int j = 1; j <= 1000 && std::fabs(term) > std::fabs(sum) * 1e-16; ++j) {
      term = term * y / (s + j);
      sum += term;
    }
    return std::clamp(std::exp(log_front) * sum, 0.0, 1.0);
  }
  // Lentz's method for Q's continued fraction.
  constexpr double kTiny = 1e-300;
  double b = y + 1 - s, c = 1 / kTiny, d = 1 / b, h = d;
  for (int i = 1; i <= 1000; ++i) {
    const double an = -i * (i - s);
    b += 2;
    d = an * d + b;
    if (std::fabs(d) < kTiny) d = kTiny;
    c = b + an / c;
    if (std::fabs(c) < kTiny) c = kTiny;
    d = 1 / d;
    const double delta = d * c;
    h *= delta;
    if (std::fabs(delta - 1) < 1e-16) break;
  }
  return std::clamp(1 - std::exp(log_front) * h, 0.0, 1.0);
}

// The continued fraction of the regularised incomplete beta function
// (Lentz's method).
double beta_fraction(double a, double b, double z) {
  constexpr double kTiny = 1e-300;
  const double qab = a + b, qap = a + 1, qam = a - 1;
  double c = 1, d = 1 - qab * z / qap;
  if (std::fabs(d) < kTiny) d = kTiny;
  d = 1 / d;
  double h = d;
  for (int m = 1; m <= 1000; ++m) {
    const int m2 = 2 * m;
    double an = m * (b - m) * z / ((qam + m2) * (a + m2));
    d = 1 + an * d;
    if (std::fabs(d) < kTiny) d = kTiny;
    c = 1 + an / c;
    if (std::fabs(c) < kTiny) c = kTiny;
    d = 1 / d;
    h *= d * c;
    an = -(a + m) * (qab + m) * z / ((a + m2) * (qap + m2));
    d = 1 + an * d;
    if (std::fabs(d) < kTiny) d = kTiny;
    c = 1 + an / c;
    if (std::fabs(c) < kTiny) c = kTiny;
    d = 1 / d;
    const double delta = d * c;
    h *= delta;
    if (std::fabs(delta - 1) < 1e-16) break;
  }
  return h;
}

// The F distribution function: I_z(d1/2, d2/2) with z = d1 x / (d1 x + d2),
// the fraction taken on the side where it converges fast.
double f_cdf(double x, double d1, double d2) {
  if (!(x > 0) || !(d1 > 0) || !(d2 > 0)) return 0;
  const double a = d1 / 2, b = d2 / 2, z = d1 * x / (d1 * x + d2);
  const double ln_beta = std::lgamma(a) + std::lgamma(b) - std::lgamma(a + b);
  const double front = std::exp(a * std::log(z) + b * std::log1p(-z) - ln_beta);
  const double p = z < (a + 1) / (a + b + 2) ? front * beta_fraction(a, b, z) / a
                                             : 1 - front * beta_fraction(b, a, 1 - z) / b;
  return std::clamp(p, 0.0, 1.0);
}

// ---- Handler shapes -----------------------------------------------------------------

// A statistic of one column (operand 1, checked with `text`).
template <class Compute>
uint8_t* one_column(const char* text, Compute compute) {
  IntrinsicFrame f;
  const Column c = column_arg(f, 1, text);
  return finish_real(f, compute(f, c));
}

// A statistic of two columns (operands 1 and 2).
template <class Compute>
uint8_t* two_columns(Compute compute) {
  IntrinsicFrame f;
  const Column x = column_arg(f, 1, kFirstColumn);
  const Column y = column_arg(f, 2, kSecondColumn);
  return finish_real(f, compute(f, x, y));
}

constexpr REAL kZero{0, 0};

// MAX and MIN: of two values, or of a column (the first extreme row wins; an
// empty column gives 0).
uint8_t* extreme(bool largest) {
  IntrinsicFrame f;
  if (f.count() == 2) {
    const REAL a = number_arg(f, 1), b = number_arg(f, 2);
    const bool a_smaller = numeric::real_compare(a, b) < 0;
    return finish_real(f, largest ? (a_smaller ? b : a) : (a_smaller ? a : b));
  }
  const Column c = column_arg(f, 1, kMustBeColumn);
  if (c.rows() < 1) return finish_real(f, kZero);
  REAL best = c.real(1);
  for (int32_t r = 2; r <= c.rows(); ++r) {
    const REAL v = c.real(r);
    const int cmp = numeric::real_compare(v, best);
    if (largest ? cmp > 0 : cmp < 0) best = v;
  }
  return finish_real(f, best);
}

}  // namespace

ClusterColumnHooks& cluster_column_hooks() { return g_hooks; }

uint8_t* fn$max() { return extreme(true); }
uint8_t* fn$min() { return extreme(false); }

uint8_t* fn$stats$sum() {
  return one_column(kMustBeColumn, [](const IntrinsicFrame&, const Column& c) { return exact_sum(c); });
}

uint8_t* fn$stats$mean() {
  return one_column(kMustBeColumn, [](const IntrinsicFrame&, const Column& c) {
    return c.rows() < 1 ? kZero : rounded(raw_mean(c));
  });
}

uint8_t* fn$stats$stddev() {
  return one_column(kMustBeColumn,
                    [](const IntrinsicFrame& f, const Column& c) { return stddev(c, integer_arg(f, 2, 0) != 0); });
}

uint8_t* fn$stats$var() {
  return one_column(kMustBeColumn,
                    [](const IntrinsicFrame& f, const Column& c) { return variance(c, integer_arg(f, 2, 0) != 0); });
}

uint8_t* fn$stats$cov() {
  return two_columns([](const IntrinsicFrame& f, const Column& x, const Column& y) {
    return covariance(x, y, integer_arg(f, 3, 0) != 0);
  });
}

uint8_t* fn$stats$pcorr() {
  return two_columns([](const IntrinsicFrame& f, const Column& x, const Column& y) {
    const bool population = integer_arg(f, 3, 0) != 0;
    const double sx = numeric::real_to_double(stddev(x, population));
    const double sy = numeric::real_to_double(stddev(y, population));
    if (sx == 0 || sy == 0) return kZero;
    return rounded(numeric::real_to_double(covariance(x, y, population)) / (sx * sy));
  });
}

uint8_t* fn$stats$drawdown() {
  return one_column(kMustBeColumn, [](const IntrinsicFrame&, const Column& c) {
    if (c.rows() < 2) return kZero;
    double peak = -999999999.0, worst = 0;
    for (int32_t r = 1; r <= c.rows(); ++r) {
      const double x = c.value(r);
      if (x > peak) peak = x;
      else if (peak != 0) worst = std::max(worst, (peak - x) / peak);  // a zero peak has no relative drop
    }
    return rounded(worst);
  });
}

uint8_t* fn$stats$skew() {
  return one_column(kMustBeColumn, [](const IntrinsicFrame&, const Column& c) {
    const int32_t n = c.rows();
    if (n < 3) return kZero;
    const double m = raw_mean(c);
    const double q = std::sqrt(power_sum(c, m, 2) / (n - 1));
    if (q == 0) return kZero;
    return rounded((power_sum(c, m, 3) / n) / (q * q * q));
  });
}

uint8_t* fn$stats$kurtosis() {
  return one_column(kMustBeColumn, [](const IntrinsicFrame&, const Column& c) {
    const int32_t n = c.rows();
    if (n < 4) return kZero;
    const double m = raw_mean(c);
    const double q = power_sum(c, m, 2) / (n - 1);
    if (q == 0) return kZero;
    return rounded((power_sum(c, m, 4) / n) / (q * q) - 3);
  });
}

uint8_t* fn$stats$percentile() {
  return one_column(kMustBeColumn,
                    [](const IntrinsicFrame& f, const Column& c) { return percentile(c, f.integer(2)); });
}

uint8_t* fn$stats$median() {
  return one_column(kMustBeColumn, [](const IntrinsicFrame&, const Column& c) {
    return c.rows() < 1 ? kZero : rounded(median_select(c.values()));
  });
}

uint8_t* fn$stats$ttest() {
  return two_columns([](const IntrinsicFrame&, const Column& x, const Column& y) {
    if (x.rows() < 2 || y.rows() < 2) return kZero;
    const double sx = numeric::real_to_double(stddev(x, false));
    const double sy = numeric::real_to_double(stddev(y, false));
    if (sx == 0 || sy == 0) return kZero;
    return rounded((mean(x) - mean(y)) / std::sqrt(sy * sy / y.rows() + sx * sx / x.rows()));
  });
}

// A confidence strictly between 0 and 1.
bool open_unit(const REAL& c) {
  return numeric::real_compare(c, REAL{0, 0}) > 0 && numeric::real_compare(c, REAL{1, 0}) < 0;
}

// trunc((1 - confidence) n), in exact REAL arithmetic: 20% of 240 values is
// 48, not the 47 a double product of 0.2 and 240 can give.
size_t tail_count(const REAL& confidence, size_t n) {
  REAL t;
  numeric::real_mul(numeric::real_minus(REAL{1, 0}, confidence), REAL{static_cast<int64_t>(n), 0}, t);
  return static_cast<size_t>(t.whole);
}

// The value at risk: the value below which (1 - confidence) of the values lie.
uint8_t* fn$stats$vrisk() {
  return one_column(kMustBeColumn, [](const IntrinsicFrame& f, const Column& c) {
    const REAL confidence = real_arg(f, 2);
    if (!open_unit(confidence) || c.rows() < 2) return kZero;
    const std::vector<double> v = c.sorted();
    const size_t t = std::min(tail_count(confidence, v.size()), v.size() - 1);
    return rounded(v[t]);
  });
}

// The conditional value at risk: the mean of the values below the value at risk.
uint8_t* fn$stats$cvrisk() {
  return one_column(kMustBeColumn, [](const IntrinsicFrame& f, const Column& c) {
    const REAL confidence = real_arg(f, 2);
    if (!open_unit(confidence) || c.rows() < 2) return kZero;
    const std::vector<double> v = c.sorted();
    const size_t t = std::min(tail_count(confidence, v.size()), v.size());
    if (t < 1) return kZero;
    double s = 0;
    for (size_t i = 0; i < t; ++i) s += v[i];
    return rounded(s / static_cast<double>(t));
  });
}

uint8_t* fn$stats$zscore() {
  return one_column(kMustBeColumn, [](const IntrinsicFrame& f, const Column& c) {
    const int32_t row = integer_arg(f, 2, 0);
    if (c.rows() < 2 || row < 1 || row > c.rows()) return kZero;
    const double s = numeric::real_to_double(stddev(c, false));
    if (s == 0) return kZero;
    return rounded((c.value(row) - mean(c)) / s);
  });
}

uint8_t* fn$stats$gmean() {
  return one_column(kMustBeColumn, [](const IntrinsicFrame&, const Column& c) {
    double logs = 0;
    int64_t j = 0;
    for (int32_t r = 1; r <= c.rows(); ++r) {
      const double x = c.value(r);
      if (x > 0) logs += std::log(x), ++j;
    }
    return j == 0 ? kZero : rounded(std::exp(logs / static_cast<double>(j)));
  });
}

uint8_t* fn$stats$hmean() {
  return one_column(kMustBeColumn, [](const IntrinsicFrame&, const Column& c) {
    double inverses = 0;
    int64_t j = 0;
    for (int32_t r = 1; r <= c.rows(); ++r) {
      const double x = c.value(r);
      if (x > 0) inverses += 1 / x, ++j;
    }
    return j == 0 || inverses == 0 ? kZero : rounded(static_cast<double>(j) / inverses);
  });
}

uint8_t* fn$stats$chi2() {
  return two_columns([](const IntrinsicFrame&, const Column& observed, const Column& expected) {
    if (observed.rows() != expected.rows() || observed.rows() < 1) return kZero;
    double s = 0;
    for (int32_t r = 1; r <= observed.rows(); ++r) {
      const double o = observed.value(r), e = expected.value(r);
      if (!(e > 0)) return kZero;
      s += (o - e) * (o - e) / e;
    }
    return rounded(s);
  });
}

uint8_t* fn$stats$mode() {
  return one_column(kMustBeColumn, [](const IntrinsicFrame&, const Column& c) {
    if (c.rows() < 1) return kZero;
    const std::vector<double> v = c.sorted();
    double best = v[0];
    size_t best_run = 0;
    for (size_t i = 0; i < v.size();) {
      size_t j = i;
      while (j < v.size() && v[j] == v[i]) ++j;
      if (j - i > best_run) best_run = j - i, best = v[i];
      i = j;
    }
    return rounded(best);
  });
}

uint8_t* fn$stats$linreg() {
  return two_columns([](const IntrinsicFrame&, const Column& x, const Column& y) {
    const int32_t n = std::min(x.rows(), y.rows());
    if (n < 2) return kZero;
    const double mx = mean(x), my = mean(y);
    double sxy = 0, sxx = 0;
    for (int32_t r = 1; r <= n; ++r) {
      const double dx = x.value(r) - mx;
      sxy += (y.value(r) - my) * dx;
      sxx += dx * dx;
    }
    return sxx == 0 ? kZero : rounded(sxy / sxx);
  });
}

uint8_t* fn$stats$spearman() {
  return two_columns([](const IntrinsicFrame&, const Column& x, const Column& y) {
    const int32_t n = std::min(x.rows(), y.rows());
    if (n < 2) return kZero;
    std::vector<double> a(static_cast<size_t>(n)), b(static_cast<size_t>(n));
    for (int32_t r = 1; r <= n; ++r) {
      a[static_cast<size_t>(r - 1)] = x.value(r);
      b[static_cast<size_t>(r - 1)] = y.value(r);
    }
    const std::vector<double> ra = ranks(a), rb = ranks(b);
    double d = 0;
    for (size_t i = 0; i < ra.size(); ++i) d += (ra[i] - rb[i]) * (ra[i] - rb[i]);
    const double nd = n;
    return rounded(1 - 6 * d / (nd * (nd * nd - 1)));
  });
}

uint8_t* fn$stats$ftest() {
  return two_columns([](const IntrinsicFrame&, const Column& x, const Column& y) {
    if (x.rows() < 2 || y.rows() < 2) return kZero;
    const double vy = numeric::real_to_double(variance(y, false));
    if (vy == 0) return kZero;
    return rounded(numeric::real_to_double(variance(x, false)) / vy);
  });
}

uint8_t* fn$stats$sharpe() {
  return one_column(kMustBeColumn, [](const IntrinsicFrame& f, const Column& c) {
    if (c.rows() < 2) return kZero;
    const double s = numeric::real_to_double(stddev(c, false));
    if (s == 0) return kZero;
    return rounded((mean(c) - double_arg(f, 2)) / s);
  });
}

uint8_t* fn$stats$cagr() {
  IntrinsicFrame f;
  const int32_t years = f.integer(2);
  if (years < 1) runtime::signal_error_text(status::NEED_POSITIVE_YEAR, "Number of years must be positive");
  const Column c = column_arg(f, 1, kMustBeColumn);
  if (c.rows() < 2) return finish_real(f, kZero);
  const double first = c.value(1), last = c.value(c.rows());
  if (!(first > 0 && last > 0)) return finish_real(f, kZero);
  return finish_double(f, std::pow(last / first, 1.0 / years) - 1);
}

// The chi-square and F distribution functions at a statistic given after the
// column (0 without one).
uint8_t* fn$stats$cdf() {
  return one_column(kFirstColumn, [](const IntrinsicFrame& f, const Column&) {
    if (f.count() < 3) return kZero;
    return rounded(chi2_cdf(double_arg(f, 2), double_arg(f, 3)));
  });
}

uint8_t* fn$stats$fcdf() {
  return one_column(kFirstColumn, [](const IntrinsicFrame& f, const Column&) {
    if (f.count() < 4) return kZero;
    return rounded(f_cdf(double_arg(f, 2), double_arg(f, 3), double_arg(f, 4)));
  });
}

uint8_t* fn$stats$range() {
  return one_column(kArgumentColumn, [](const IntrinsicFrame&, const Column& c) {
    if (c.rows() < 1) return kZero;
    const std::vector<double> v = c.values();
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    return rounded(*hi - *lo);
  });
}

uint8_t* fn$stats$iqr() {
  return one_column(kArgumentColumn, [](const IntrinsicFrame&, const Column& c) {
    if (c.rows() < 2) return kZero;
    REAL d;
    numeric::real_sub_copy(percentile(c, 75), percentile(c, 25), d);
    return numeric::real_is_negative(d) ? kZero : d;
  });
}

uint8_t* fn$stats$cv() {
  return one_column(kArgumentColumn, [](const IntrinsicFrame&, const Column& c) {
    if (c.rows() < 2) return kZero;
    const double m = mean(c);
    if (m == 0) return kZero;
    return rounded(numeric::real_to_double(stddev(c, false)) / std::fabs(m));
  });
}

uint8_t* fn$stats$midrange() {
  return one_column(kArgumentColumn, [](const IntrinsicFrame&, const Column& c) {
    if (c.rows() < 1) return kZero;
    const std::vector<double> v = c.values();
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    return rounded((*hi + *lo) / 2);
  });
}

// The mean of the values left after cutting `percent` of them at each end.
uint8_t* fn$stats$trimmed_mean() {
  return one_column(kArgumentColumn, [](const IntrinsicFrame& f, const Column& c) {
    const int32_t percent = integer_arg(f, 2, 0);
    const int32_t n = c.rows();
    if (percent < 0 || percent > 49 || n < 3) return kZero;
    const int32_t cut = static_cast<int32_t>(int64_t{percent} * n / 100);  // exact: trunc(percent x n / 100)
    if (n - 2 * cut < 1) return kZero;
    const std::vector<double> v = c.sorted();
    double s = 0;
    for (int32_t i = cut; i < n - cut; ++i) s += v[static_cast<size_t>(i)];
    return rounded(s / (n - 2 * cut));
  });
}

uint8_t* fn$stats$rms() {
  return one_column(kArgumentColumn, [](const IntrinsicFrame&, const Column& c) {
    if (c.rows() < 1) return kZero;
    return rounded(std::sqrt(power_sum(c, 0, 2) / c.rows()));
  });
}

// The central moment of the order given after the column (1 without one).
uint8_t* fn$stats$moment() {
  return one_column(kArgumentColumn, [](const IntrinsicFrame& f, const Column& c) {
    const int32_t order = integer_arg(f, 2, 1);
    if (order < 1 || c.rows() < 2) return kZero;
    const double m = mean(c);
    double s = 0;
    for (int32_t r = 1; r <= c.rows(); ++r) s += int_power(c.value(r) - m, order);
    return rounded(s / c.rows());
  });
}

uint8_t* fn$stats$fpskew_sample() {
  return one_column(kArgumentColumn, [](const IntrinsicFrame&, const Column& c) {
    const double n = c.rows();
    if (n < 3) return kZero;
    const double m = mean(c);
    const double g = std::sqrt(power_sum(c, m, 2) / (n - 1));
    if (g == 0) return kZero;
    return rounded(n / ((n - 2) * (n - 1)) * power_sum(c, m, 3) / (g * g * g));
  });
}

uint8_t* fn$stats$kurtosis_sample() {
  return one_column(kArgumentColumn, [](const IntrinsicFrame&, const Column& c) {
    const double n = c.rows();
    if (n < 4) return kZero;
    const double m = mean(c);
    const double q = power_sum(c, m, 2) / n;
    if (q == 0) return kZero;
    return rounded((power_sum(c, m, 4) / n) / (q * q) - 3);
  });
}

// The median absolute deviation from the median (no scale factor).
uint8_t* fn$stats$mad() {
  return one_column(kArgumentColumn, [](const IntrinsicFrame&, const Column& c) {
    if (c.rows() < 1) return kZero;
    std::vector<double> v = c.sorted();
    const double centre = median_of(v);
    for (double& x : v) x = std::fabs(x - centre);
    std::sort(v.begin(), v.end());
    return rounded(median_of(v));
  });
}

uint8_t* fn$stats$weighted_mean() {
  return two_columns([](const IntrinsicFrame&, const Column& x, const Column& w) {
    const int32_t n = std::min(x.rows(), w.rows());
    double sxw = 0, sw = 0;
    for (int32_t r = 1; r <= n; ++r) {
      const double weight = w.value(r);
      if (weight < 0) continue;
      sxw += x.value(r) * weight;
      sw += weight;
    }
    return sw == 0 ? kZero : rounded(sxw / sw);
  });
}

// The exponential moving average with the smoothing factor given after the
// column (0 without one, which gives 0).
uint8_t* fn$stats$ema() {
  return one_column(kArgumentColumn, [](const IntrinsicFrame& f, const Column& c) {
    const double a = f.count() >= 2 ? double_arg(f, 2) : 0;
    if (!(a > 0 && a < 1) || c.rows() < 1) return kZero;
    double e = c.value(1);
    for (int32_t r = 2; r <= c.rows(); ++r) e = (1 - a) * e + a * c.value(r);
    return rounded(e);
  });
}

// The correlation of the column with itself moved by the lag given after the
// column (1 without one).
uint8_t* fn$stats$autocorr() {
  return one_column(kArgumentColumn, [](const IntrinsicFrame& f, const Column& c) {
    const int32_t lag = integer_arg(f, 2, 1);
    if (lag < 1 || lag >= c.rows()) return kZero;
    const int32_t m = c.rows() - lag;
    double sa = 0, sb = 0, sab = 0, saa = 0, sbb = 0;
    for (int32_t t = 1; t <= m; ++t) {
      const double a = c.value(t), b = c.value(t + lag);
      sa += a, sb += b, sab += a * b, saa += a * a, sbb += b * b;
    }
    const double denominator = (sbb - sb * sb / m) * (saa - sa * sa / m);
    if (!(denominator > 0)) return kZero;
    return rounded((sab - sa * sb / m) / std::sqrt(denominator));
  });
}

// The average rank of the row given after the column (0 without one, which
// gives 0).
uint8_t* fn$stats$rank() {
  return one_column(kArgumentColumn, [](const IntrinsicFrame& f, const Column& c) {
    const int32_t row = integer_arg(f, 2, 0);
    if (row < 1 || row > c.rows()) return kZero;
    const double value = c.value(row);
    const std::vector<double> v = c.sorted();
    const auto first = std::lower_bound(v.begin(), v.end(), value);
    const auto last = std::upper_bound(v.begin(), v.end(), value);
    const double p = static_cast<double>(first - v.begin()) + 1;
    const double q = static_cast<double>(last - v.begin());
    return rounded((p + q) / 2);
  });
}

// The Kolmogorov-Smirnov distance to the uniform distribution on 1..100.
uint8_t* fn$stats$ks_test() {
  return one_column(kArgumentColumn, [](const IntrinsicFrame&, const Column& c) {
    if (c.rows() < 2) return kZero;
    const std::vector<double> v = c.sorted();
    const double n = static_cast<double>(v.size());
    double d = 0;
    for (size_t j = 0; j < v.size(); ++j) {
      const double F = (v[j] - 1) / 99;
      d = std::max({d, std::fabs(static_cast<double>(j) / n - F), std::fabs(static_cast<double>(j + 1) / n - F)});
    }
    return rounded(d);
  });
}

}  // namespace tv::builtins
