// bench_sort: the array heapsorts beside std::sort and Python 3's sorted() on
// the same data in the same run, and SORT ARRAY through tv4gl -headless.
//
// Workloads (seeded, printed; give a seed as the first argument to replay):
//   int    1,000,000 random INTEGERs
//   real   1,000,000 random REALs (whole part and fraction)
//   string   200,000 random 12-letter texts (a..z, A..Z)
// Each is sorted 5 times by each sorter from the same unsorted copy; the
// median is reported. Python runs bench/bench_sort_peer.py over the same data
// written to a temporary file. The tv4gl part runs two generated programs,
// one that only fills the arrays and one that fills and sorts them, and
// reports the difference of their medians.
//
// Usage: bench_sort [seed] [path-to-tv4gl] [path-to-bench_sort_peer.py]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "builtins/array_sort.h"
#include "runtime/descriptor.h"
#include "runtime/fda.h"
#include "runtime/string_ops.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRuns = 5;
constexpr size_t kInts = 1'000'000, kReals = 1'000'000, kStrings = 200'000;

struct Real {
  int64_t whole;
  int64_t fraction;
};

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <class F>
double timed(F&& f) {
  std::vector<double> t;
  for (int i = 0; i < kRuns; ++i) t.push_back(f());
  return median(t);
}

// The peer's figure: python3 bench_sort_peer.py KIND FILE prints a median in ms.
double python_ms(const std::string& script, const char* kind, const std::string& file) {
  const std::string cmd = "python3 '" + script + "' " + kind + " '" + file + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  double ms = -1;
  if (std::fscanf(p, "%lf", &ms) != 1) ms = -1;
  pclose(p);
  return ms;
}

// Wall time of one tv4gl -headless run of `program`, in ms.
double tv4gl_ms(const std::string& tv4gl, const std::string& program) {
  const std::string cmd = "'" + tv4gl + "' -headless '" + program + "' > /dev/null 2>&1";
  const auto t0 = Clock::now();
  if (std::system(cmd.c_str()) != 0) return -1;
  return ms_since(t0);
}

void row(const char* name, double ours, double std_ms, double py) {
  std::printf("%-8s heapsort %9.1f ms   std::sort %9.1f ms (x%.2f)   python sorted() %9.1f ms (x%.2f)\n", name,
              ours, std_ms, ours / std_ms, py, py > 0 ? py / ours : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  const uint32_t seed = argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : std::random_device{}();
  const std::string tv4gl = argc > 2 ? argv[2] : "";
  const std::string script = argc > 3 ? argv[3] : "bench/bench_sort_peer.py";
  std::printf("seed %u\n", seed);
  std::mt19937_64 rng(seed);
  tv::runtime::fda$init();

  // INTEGER
  std::vector<int32_t> ints(kInts);
  for (auto& v : ints) v = static_cast<int32_t>(rng());
  const std::string int_file = "/tmp/bench_sort_int.txt";
  {
    std::ofstream out(int_file);
    for (int32_t v : ints) out << v << '\n';
  }
  const double int_ours = timed([&] {
    std::vector<int32_t> w = ints;
    const auto t0 = Clock::now();
    tv::builtins::heapsort_int(w.data(), int64_t(w.size()));
    return ms_since(t0);
  });
  const double int_std = timed([&] {
    std::vector<int32_t> w = ints;
    const auto t0 = Clock::now();
    std::sort(w.begin(), w.end());
    return ms_since(t0);
  });
  row("int", int_ours, int_std, python_ms(script, "int", int_file));

  // REAL: the same order as whole part, then fraction.
  std::vector<Real> reals(kReals);
  for (auto& r : reals) {
    r.whole = static_cast<int64_t>(rng() % 2000001) - 1000000;
    r.fraction = static_cast<int64_t>(rng() % 10'000'000'000'000'000ULL);
    if (r.whole < 0) r.fraction = -r.fraction;
  }
  const std::string real_file = "/tmp/bench_sort_real.txt";
  {
    std::ofstream out(real_file);
    for (const Real& r : reals) out << r.whole << ' ' << r.fraction << '\n';
  }
  const double real_ours = timed([&] {
    std::vector<Real> w = reals;
    const auto t0 = Clock::now();
    tv::builtins::heapsort_real(w.data(), int64_t(w.size()));
    return ms_since(t0);
  });
  const double real_std = timed([&] {
    std::vector<Real> w = reals;
    const auto t0 = Clock::now();
    std::sort(w.begin(), w.end(), [](const Real& a, const Real& b) {
      return a.whole < b.whole || (a.whole == b.whole && a.fraction < b.fraction);
    });
    return ms_since(t0);
  });
  row("real", real_ours, real_std, python_ms(script, "real", real_file));

  // STRING: descriptors sorted in place; the peer sorts std::strings.
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::vector<std::string> texts(kStrings);
  for (auto& t : texts) {
    t.resize(12);
    for (char& c : t) c = kLetters[rng() % 52];
  }
  const std::string str_file = "/tmp/bench_sort_str.txt";
  {
    std::ofstream out(str_file);
    for (const auto& t : texts) out << t << '\n';
  }
  const double str_ours = timed([&] {
    std::vector<tv::runtime::DESC_S> w(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
      tv::runtime::descriptor_init(&w[i]);
      (void)tv::runtime::str$copy_text(&w[i], 12, texts[i].data());
    }
    const auto t0 = Clock::now();
    tv::builtins::heapsort_str(w.data(), int64_t(w.size()));
    const double ms = ms_since(t0);
    for (auto& d : w) tv::runtime::str$free(&d);
    return ms;
  });
  const double str_std = timed([&] {
    std::vector<std::string> w = texts;
    const auto t0 = Clock::now();
    std::sort(w.begin(), w.end());
    return ms_since(t0);
  });
  row("string", str_ours, str_std, python_ms(script, "str", str_file));

  // SORT ARRAY through tv4gl: the same sizes, filled by the program itself.
  if (!tv4gl.empty()) {
    const std::string base =
        "DIM I%(1000000), R(1000000)\n"
        "FOR K% = 1% TO 1000000%\n  R(K%) = RND * 1000000\n  I%(K%) = R(K%)\nNEXT K%\n";
    const std::string fill_only = "/tmp/bench_sort_fill.tvsrc", fill_sort = "/tmp/bench_sort_sort.tvsrc";
    std::ofstream(fill_only) << base << "PRINT I%(1)\n";
    std::ofstream(fill_sort) << base << "SORT ARRAY I%(1000000)\nSORT ARRAY R(1000000)\nPRINT I%(1)\n";
    const double f = timed([&] { return tv4gl_ms(tv4gl, fill_only); });
    const double s = timed([&] { return tv4gl_ms(tv4gl, fill_sort); });
    std::printf("tv4gl SORT ARRAY of 1,000,000 INTEGERs and 1,000,000 REALs: %.1f ms (run %.1f - fill %.1f)\n", s - f,
                s, f);
  }
  return 0;
}
