// The pattern notation and the formatters beside their peers, in one run:
//   Pattern   builtins/ pattern matcher (PATTERN, REPLACE$)
//   Pcre2     PCRE2 without JIT, the same search in regular-expression form
//   StdRegex  std::regex (ECMAScript)
//   Sprintf   builtins/ SPRINTF engine and printf core; FORMAT$ masks
//   Snprintf  the C library's snprintf
// Text: one megabyte of words, numbers and "EUR" amounts over lines.
// Workloads: find every amount ("{0-9}{0-9}* EUR"), find a word start
// followed by "x" and a later "z" on one line, replace every number by "#".
#define PCRE2_CODE_UNIT_WIDTH 8
#include <benchmark/benchmark.h>
#include <pcre2.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <regex>
#include <string>

#include "builtins/format_mask.h"
#include "builtins/pattern_matcher.h"
#include "builtins/printf_core.h"
#include "builtins/sprintf_engine.h"

namespace {

using namespace tv::builtins;

const std::string& text() {
  static const std::string t = [] {
    std::mt19937 rng(12345);
    const char* words[] = {"alpha", "beta", "gamma", "delta", "price", "total", "xenon", "zulu", "order", "item"};
    std::string s;
    int col = 0;
    while (s.size() < (1u << 20)) {
      const unsigned r = rng() % 16;
      std::string w = r < 10 ? words[r] : r < 14 ? std::to_string(rng() % 100000) : std::to_string(rng() % 1000) + " EUR";
      s += w;
      col += int(w.size()) + 1;
      if (col > 70) s += '\n', col = 0;
      else s += ' ';
    }
    s.resize(1u << 20);
    return s;
  }();
  return t;
}

struct Work {
  const char* ours;
  const char* regex;
};
const Work kAmounts{"{0-9}{0-9}* EUR", "[0-9][0-9]+? EUR"};
const Work kWordXZ{"{(x{^{|10|}}*z", "\\bx[^\\n]+?z"};

int count_ours(const char* pattern) {
  auto p = pattern$compile(pattern, int32_t(std::strlen(pattern)));
  const std::string& t = text();
  PatternSubject s{t.data(), int32_t(t.size()), nullptr, 0};
  int n = 0;
  int32_t at = 1, end = 0;
  while ((at = pattern$search(*p, s, at, false, &end)) != 0) {
    ++n;
    at = end >= at ? end + 1 : at + 1;
  }
  return n;
}

int count_pcre2(const char* pattern) {
  int err = 0;
  PCRE2_SIZE off = 0;
  pcre2_code* re = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, 0, &err, &off, nullptr);
  pcre2_match_data* md = pcre2_match_data_create_from_pattern(re, nullptr);
  const std::string& t = text();
  int n = 0;
  PCRE2_SIZE at = 0;
  while (pcre2_match(re, reinterpret_cast<PCRE2_SPTR>(t.data()), t.size(), at, 0, md, nullptr) >= 0) {
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
    ++n;
    at = ov[1] > ov[0] ? ov[1] : ov[0] + 1;
  }
  pcre2_match_data_free(md);
  pcre2_code_free(re);
  return n;
}

int count_std(const char* pattern) {
  const std::regex re(pattern);
  const std::string& t = text();
  return int(std::distance(std::sregex_iterator(t.begin(), t.end(), re), std::sregex_iterator()));
}

void BM_Pattern_FindAmounts(benchmark::State& s) {
  int n = 0;
  for (auto _ : s) benchmark::DoNotOptimize(n = count_ours(kAmounts.ours));
  s.counters["matches"] = n;
  s.SetBytesProcessed(int64_t(s.iterations()) * int64_t(text().size()));
}
void BM_Pcre2_FindAmounts(benchmark::State& s) {
  int n = 0;
  for (auto _ : s) benchmark::DoNotOptimize(n = count_pcre2(kAmounts.regex));
  s.counters["matches"] = n;
  s.SetBytesProcessed(int64_t(s.iterations()) * int64_t(text().size()));
}
void BM_StdRegex_FindAmounts(benchmark::State& s) {
  int n = 0;
  for (auto _ : s) benchmark::DoNotOptimize(n = count_std(kAmounts.regex));
  s.counters["matches"] = n;
  s.SetBytesProcessed(int64_t(s.iterations()) * int64_t(text().size()));
}
void BM_Pattern_WordXZ(benchmark::State& s) {
  int n = 0;
  for (auto _ : s) benchmark::DoNotOptimize(n = count_ours(kWordXZ.ours));
  s.counters["matches"] = n;
  s.SetBytesProcessed(int64_t(s.iterations()) * int64_t(text().size()));
}
void BM_Pcre2_WordXZ(benchmark::State& s) {
  int n = 0;
  for (auto _ : s) benchmark::DoNotOptimize(n = count_pcre2(kWordXZ.regex));
  s.counters["matches"] = n;
  s.SetBytesProcessed(int64_t(s.iterations()) * int64_t(text().size()));
}
void BM_StdRegex_WordXZ(benchmark::State& s) {
  int n = 0;
  for (auto _ : s) benchmark::DoNotOptimize(n = count_std(kWordXZ.regex));
  s.counters["matches"] = n;
  s.SetBytesProcessed(int64_t(s.iterations()) * int64_t(text().size()));
}

void BM_Pattern_ReplaceNumbers(benchmark::State& s) {
  auto rules = replace$compile_rules("{0-9}*=#", ",", "=");
  for (auto _ : s) benchmark::DoNotOptimize(replace$apply_rules(text(), *rules));
  s.SetBytesProcessed(int64_t(s.iterations()) * int64_t(text().size()));
}
void BM_Pcre2_ReplaceNumbers(benchmark::State& s) {
  int err = 0;
  PCRE2_SIZE off = 0;
  pcre2_code* re = pcre2_compile(reinterpret_cast<PCRE2_SPTR>("[0-9]+"), PCRE2_ZERO_TERMINATED, 0, &err, &off, nullptr);
  const std::string& t = text();
  std::string out(t.size() + 16, '\0');
  for (auto _ : s) {
    PCRE2_SIZE n = out.size();
    pcre2_substitute(re, reinterpret_cast<PCRE2_SPTR>(t.data()), t.size(), 0, PCRE2_SUBSTITUTE_GLOBAL, nullptr,
                     nullptr, reinterpret_cast<PCRE2_SPTR>("#"), 1, reinterpret_cast<PCRE2_UCHAR*>(out.data()), &n);
    benchmark::DoNotOptimize(n);
  }
  pcre2_code_free(re);
  s.SetBytesProcessed(int64_t(s.iterations()) * int64_t(t.size()));
}
void BM_StdRegex_ReplaceNumbers(benchmark::State& s) {
  const std::regex re("[0-9]+");
  for (auto _ : s) benchmark::DoNotOptimize(std::regex_replace(text(), re, "#"));
  s.SetBytesProcessed(int64_t(s.iterations()) * int64_t(text().size()));
}

// SPRINTF of a line with an integer, a REAL and a text beside snprintf.
void BM_Sprintf_Line(benchmark::State& s) {
  std::vector<SprintfValue> v(3);
  v[0].type = 1, v[0].integer = 42;
  v[1].type = 2, v[1].real = tv::numeric::REAL{1234, 5600000000000000};
  v[2].type = 3, v[2].text = "widgets";
  std::string out;
  for (auto _ : s) {
    sprintf_run("%5d items at %10.2f of %s", v, out);
    benchmark::DoNotOptimize(out.data());
  }
}
void BM_Snprintf_Line(benchmark::State& s) {
  char buf[128];
  for (auto _ : s) {
    std::snprintf(buf, sizeof buf, "%5d items at %10.2f of %s", 42, 1234.56, "widgets");
    benchmark::DoNotOptimize(buf);
  }
}
// FORMAT$ of a REAL through a money mask beside snprintf's nearest layout.
void BM_FormatMask_Money(benchmark::State& s) {
  auto m = fmask$compile("$#,###,###.##");
  std::string out;
  for (auto _ : s) {
    (void)fmask$format_real(*m, tv::numeric::REAL{1234567, 8900000000000000}, out);
    benchmark::DoNotOptimize(out.data());
  }
}
void BM_Snprintf_Money(benchmark::State& s) {
  char buf[64];
  for (auto _ : s) {
    std::snprintf(buf, sizeof buf, "$%12.2f", 1234567.89);
    benchmark::DoNotOptimize(buf);
  }
}

BENCHMARK(BM_Pattern_FindAmounts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pcre2_FindAmounts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdRegex_FindAmounts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pattern_WordXZ)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pcre2_WordXZ)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdRegex_WordXZ)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pattern_ReplaceNumbers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pcre2_ReplaceNumbers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdRegex_ReplaceNumbers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sprintf_Line);
BENCHMARK(BM_Snprintf_Line);
BENCHMARK(BM_FormatMask_Money);
BENCHMARK(BM_Snprintf_Money);

}  // namespace

BENCHMARK_MAIN();
