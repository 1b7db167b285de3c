// REAL arithmetic and text conversions beside two peers, in one run:
//   Real      numeric/ (the interpreter's hot path)
//   Dec128    GCC's _Decimal128 (BID, libgcc's decimal support)
//   Int128    __int128 scaled by 10^16, with a 256-bit-free multiply and divide
// Operands are mid-size: about 12 whole digits and 16 fraction digits (the
// multiplier and divisor have 7 whole digits so that every result fits a REAL).
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <cstring>

#include "numeric/numeric.h"

namespace {

using tv::numeric::REAL;
typedef float dec128 __attribute__((mode(TD)));  // _Decimal128 in C++
using i128 = __int128;

constexpr int64_t kUnit = 10'000'000'000'000'000LL;
const REAL kA{123'456'789'012, 3'456'789'012'345'678};
const REAL kB{9'876'543, 2'109'876'543'210'987};
const char kText[] = "123456789012.3456789012345678";

dec128 to_dec(const REAL& r) {
  return static_cast<dec128>(r.whole) + static_cast<dec128>(r.fraction) / static_cast<dec128>(kUnit);
}
i128 to_i128(const REAL& r) { return static_cast<i128>(r.whole) * kUnit + r.fraction; }

// ---- REAL -----------------------------------------------------------------

void BM_Real_Add(benchmark::State& s) {
  REAL a = kA, b = kB;
  for (auto _ : s) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    REAL r = tv::numeric::real_plus(a, b);
    benchmark::DoNotOptimize(r);
  }
}
void BM_Real_Sub(benchmark::State& s) {
  REAL a = kA, b = kB;
  for (auto _ : s) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    REAL r = tv::numeric::real_minus(a, b);
    benchmark::DoNotOptimize(r);
  }
}
void BM_Real_Mul(benchmark::State& s) {
  REAL a = kA, b = kB, r;
  for (auto _ : s) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    tv::numeric::real_mul(a, b, r);
    benchmark::DoNotOptimize(r);
  }
}
void BM_Real_Div(benchmark::State& s) {
  REAL a = kA, b = kB, r;
  for (auto _ : s) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    tv::numeric::real_div(a, b, r);
    benchmark::DoNotOptimize(r);
  }
}
void BM_Real_ToText(benchmark::State& s) {
  REAL a = kA;
  char out[128];
  for (auto _ : s) {
    benchmark::DoNotOptimize(a);
    int width = 100;
    tv::numeric::real_to_text(width, out, a, 16, 0);
    benchmark::DoNotOptimize(out);
  }
}
void BM_Real_FromText(benchmark::State& s) {
  const char* text = kText;
  REAL r;
  for (auto _ : s) {
    benchmark::DoNotOptimize(text);
    int st = tv::numeric::text_to_real(r, sizeof kText - 1, text);
    benchmark::DoNotOptimize(st);
    benchmark::DoNotOptimize(r);
  }
}

// ---- _Decimal128 ------------------------------------------------------------

void BM_Dec128_Add(benchmark::State& s) {
  dec128 a = to_dec(kA), b = to_dec(kB);
  for (auto _ : s) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    dec128 r = a + b;
    benchmark::DoNotOptimize(r);
  }
}
void BM_Dec128_Sub(benchmark::State& s) {
  dec128 a = to_dec(kA), b = to_dec(kB);
  for (auto _ : s) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    dec128 r = a - b;
    benchmark::DoNotOptimize(r);
  }
}
void BM_Dec128_Mul(benchmark::State& s) {
  dec128 a = to_dec(kA), b = to_dec(kB);
  for (auto _ : s) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    dec128 r = a * b;
    benchmark::DoNotOptimize(r);
  }
}
void BM_Dec128_Div(benchmark::State& s) {
  dec128 a = to_dec(kA), b = to_dec(kB);
  for (auto _ : s) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    dec128 r = a / b;
    benchmark::DoNotOptimize(r);
  }
}
// Text through the type's own arithmetic: whole part and 16 fraction digits.
void BM_Dec128_ToText(benchmark::State& s) {
  dec128 a = to_dec(kA);
  char out[64];
  for (auto _ : s) {
    benchmark::DoNotOptimize(a);
    const long long w = static_cast<long long>(a);
    const long long f = static_cast<long long>((a - static_cast<dec128>(w)) * static_cast<dec128>(kUnit));
    char* p = std::to_chars(out, out + 30, w).ptr;
    *p++ = '.';
    char frac[17];
    std::to_chars(frac, frac + 17, f + kUnit);  // leading 1 keeps the zeros
    std::memcpy(p, frac + 1, 16);
    p[16] = '\0';
    benchmark::DoNotOptimize(out);
  }
}
void BM_Dec128_FromText(benchmark::State& s) {
  const char* text = kText;
  for (auto _ : s) {
    benchmark::DoNotOptimize(text);
    const char* dot = static_cast<const char*>(std::memchr(text, '.', sizeof kText - 1));
    long long w = 0, f = 0;
    std::from_chars(text, dot, w);
    std::from_chars(dot + 1, text + sizeof kText - 1, f);
    dec128 r = static_cast<dec128>(w) + static_cast<dec128>(f) / static_cast<dec128>(kUnit);
    benchmark::DoNotOptimize(r);
  }
}

// ---- __int128 scaled by 10^16 ----------------------------------------------

// a * b / 10^16 without a 256-bit product: split each factor at 10^16.
i128 i128_mul(i128 a, i128 b) {
  const bool neg = (a < 0) != (b < 0);
  const unsigned __int128 x = a < 0 ? -a : a, y = b < 0 ? -b : b;
  const unsigned __int128 xw = x / kUnit, xf = x % kUnit, yw = y / kUnit, yf = y % kUnit;
  const unsigned __int128 r = xw * yw * kUnit + xw * yf + yw * xf + xf * yf / kUnit;
  return neg ? -static_cast<i128>(r) : static_cast<i128>(r);
}
// a * 10^16 / b by long division in four steps of 10^4.
i128 i128_div(i128 a, i128 b) {
  const bool neg = (a < 0) != (b < 0);
  const unsigned __int128 x = a < 0 ? -a : a, y = b < 0 ? -b : b;
  unsigned __int128 q = x / y, r = x % y;
  for (int i = 0; i < 4; ++i) {
    r *= 10'000;
    q = q * 10'000 + r / y;
    r %= y;
  }
  return neg ? -static_cast<i128>(q) : static_cast<i128>(q);
}

void BM_Int128_Add(benchmark::State& s) {
  i128 a = to_i128(kA), b = to_i128(kB);
  for (auto _ : s) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    i128 r = a + b;
    benchmark::DoNotOptimize(r);
  }
}
void BM_Int128_Sub(benchmark::State& s) {
  i128 a = to_i128(kA), b = to_i128(kB);
  for (auto _ : s) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    i128 r = a - b;
    benchmark::DoNotOptimize(r);
  }
}
void BM_Int128_Mul(benchmark::State& s) {
  i128 a = to_i128(kA), b = to_i128(kB);
  for (auto _ : s) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    i128 r = i128_mul(a, b);
    benchmark::DoNotOptimize(r);
  }
}
void BM_Int128_Div(benchmark::State& s) {
  i128 a = to_i128(kA), b = to_i128(kB);
  for (auto _ : s) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    i128 r = i128_div(a, b);
    benchmark::DoNotOptimize(r);
  }
}
void BM_Int128_ToText(benchmark::State& s) {
  i128 a = to_i128(kA);
  char out[64];
  for (auto _ : s) {
    benchmark::DoNotOptimize(a);
    const unsigned __int128 x = a < 0 ? -a : a;
    char* p = out;
    if (a < 0) *p++ = '-';
    p = std::to_chars(p, out + 30, static_cast<uint64_t>(x / kUnit)).ptr;
    *p++ = '.';
    char frac[17];
    std::to_chars(frac, frac + 17, static_cast<uint64_t>(x % kUnit) + kUnit);
    std::memcpy(p, frac + 1, 16);
    p[16] = '\0';
    benchmark::DoNotOptimize(out);
  }
}
void BM_Int128_FromText(benchmark::State& s) {
  const char* text = kText;
  for (auto _ : s) {
    benchmark::DoNotOptimize(text);
    const char* dot = static_cast<const char*>(std::memchr(text, '.', sizeof kText - 1));
    uint64_t w = 0, f = 0;
    std::from_chars(text, dot, w);
    std::from_chars(dot + 1, text + sizeof kText - 1, f);
    i128 r = static_cast<i128>(w) * kUnit + f;
    benchmark::DoNotOptimize(r);
  }
}

BENCHMARK(BM_Real_Add);
BENCHMARK(BM_Dec128_Add);
BENCHMARK(BM_Int128_Add);
BENCHMARK(BM_Real_Sub);
BENCHMARK(BM_Dec128_Sub);
BENCHMARK(BM_Int128_Sub);
BENCHMARK(BM_Real_Mul);
BENCHMARK(BM_Dec128_Mul);
BENCHMARK(BM_Int128_Mul);
BENCHMARK(BM_Real_Div);
BENCHMARK(BM_Dec128_Div);
BENCHMARK(BM_Int128_Div);
BENCHMARK(BM_Real_ToText);
BENCHMARK(BM_Dec128_ToText);
BENCHMARK(BM_Int128_ToText);
BENCHMARK(BM_Real_FromText);
BENCHMARK(BM_Dec128_FromText);
BENCHMARK(BM_Int128_FromText);

}  // namespace

BENCHMARK_MAIN();
