// REAL arithmetic, rounding, text forms and the multi-word kernels against the
// tables that tests/numeric/gen_oracle.py computed with Python's decimal module.
#include <gtest/gtest.h>

#include <sstream>

#include "numeric/numeric.h"
#include "test_util.h"

namespace tv::numeric {
namespace {

using testing::raised;
using testing::show;
using testing::table_lines;

// Runs "aw af bw bf rw rf|E<status>" rows of one binary operation.
void run_binary_table(const char* file, void (*op)(const REAL&, const REAL&, REAL&)) {
  const auto lines = table_lines(file);
  ASSERT_GT(lines.size(), 1000u);
  int failures = 0;
  for (const std::string& line : lines) {
    std::istringstream in(line);
    REAL a, b;
    std::string first, second;
    in >> a.whole >> a.fraction >> b.whole >> b.fraction >> first >> second;
    const std::string expect = second.empty() ? first : first + " " + second;
    REAL r{-1, -1};
    const int status = raised([&] { op(a, b, r); });
    const std::string got = status != 0 ? "E" + std::to_string(status)
                                        : std::to_string(r.whole) + " " + std::to_string(r.fraction);
    if (got != expect && ++failures <= 20) {
      ADD_FAILURE() << file << ": " << line << "\n  got " << got;
    }
  }
  EXPECT_EQ(failures, 0) << file;
}

TEST(RealOracle, Multiply) { run_binary_table("mul.txt", real_mul); }
TEST(RealOracle, Divide) { run_binary_table("div.txt", real_div); }

TEST(RealOracle, Add) {
  run_binary_table("add.txt", [](const REAL& a, const REAL& b, REAL& r) {
    r = a;
    real_add(r, b);
  });
}

TEST(RealOracle, Subtract) {
  run_binary_table("sub.txt", [](const REAL& a, const REAL& b, REAL& r) { real_sub_copy(a, b, r); });
}

TEST(RealOracle, RoundPlaces) {
  const auto lines = table_lines("round.txt");
  ASSERT_GT(lines.size(), 1000u);
  int failures = 0;
  for (const std::string& line : lines) {
    std::istringstream in(line);
    REAL v;
    int places;
    std::string w, f;
    in >> v.whole >> v.fraction >> places >> w >> f;
    REAL r{};
    const int status = raised([&] { real_round_places(r, v, places); });
    const std::string got = status ? "E" + std::to_string(status) : std::to_string(r.whole) + " " + std::to_string(r.fraction);
    const std::string expect = f.empty() ? w : w + " " + f;
    if (got != expect && ++failures <= 20) ADD_FAILURE() << line << "\n  got " << got;
  }
  EXPECT_EQ(failures, 0);
}

TEST(RealOracle, TextForms) {
  const auto lines = table_lines("text.txt");
  ASSERT_GT(lines.size(), 1000u);
  int failures = 0;
  for (const std::string& line : lines) {
    std::istringstream in(line);
    std::string kind;
    REAL v;
    in >> kind >> v.whole >> v.fraction;
    char out[128];
    std::string got, expect;
    if (kind == "T") {
      in >> expect;
      int width = 100;
      if (real_to_text(width, out, v, 16, 0)) got.assign(out, static_cast<size_t>(width));
    } else {
      int decimals, flags, width;
      in >> decimals >> flags >> width;
      const size_t open = line.find('|');
      expect = line.substr(open + 1, line.rfind('|') - open - 1);
      if (real_format_width(width, out, v, decimals, flags)) got.assign(out, static_cast<size_t>(width));
    }
    if (got != expect && ++failures <= 20) ADD_FAILURE() << line << "\n  got |" << got << "|";
  }
  EXPECT_EQ(failures, 0);
}

TEST(RealOracle, StrictParse) {
  const auto lines = table_lines("parse.txt");
  ASSERT_GT(lines.size(), 1000u);
  int failures = 0;
  for (const std::string& line : lines) {
    const size_t bar = line.find('|');
    const std::string text = line.substr(0, bar);
    const std::string expect = line.substr(bar + 1);
    REAL r{-1, -1};
    int st = 0;
    const int sig = raised([&] { st = text_to_real(r, static_cast<int>(text.size()), text.data()); });
    std::string got;
    if (sig) {
      got = "E" + std::to_string(sig);
    } else if (st) {
      got = "E" + std::to_string(st);
      EXPECT_EQ(r, (REAL{0, 0})) << text;
    } else {
      got = std::to_string(r.whole) + " " + std::to_string(r.fraction);
    }
    if (got != expect && ++failures <= 20) ADD_FAILURE() << "'" << text << "' expect " << expect << " got " << got;
  }
  EXPECT_EQ(failures, 0);
}

TEST(RealOracle, MultiWordKernels) {
  using Div = int (*)(const uint32_t*, const uint32_t*, uint32_t*, uint32_t*);
  using Mul = void (*)(const uint32_t*, const uint32_t*, uint32_t*);
  const Div divs[7] = {nullptr, nullptr, udiv_2words, udiv_3words, udiv_4words, udiv_5words, udiv_6words};
  const Mul muls[7] = {nullptr, nullptr, umul_2words, umul_3words, umul_4words, nullptr, umul_6words};
  const auto lines = table_lines("kernels.txt");
  ASSERT_GT(lines.size(), 1000u);
  int failures = 0;
  for (const std::string& line : lines) {
    std::istringstream in(line);
    std::string kind;
    int n;
    in >> kind >> n;
    uint32_t a[6], b[6], x[6], y[6];
    for (int i = 0; i < n; ++i) in >> a[i];
    for (int i = 0; i < n; ++i) in >> b[i];
    bool ok = true;
    if (kind == "D") {
      int expect_ok;
      in >> expect_ok;
      uint32_t q[6] = {7, 7, 7, 7, 7, 7}, r[6] = {7, 7, 7, 7, 7, 7};
      ok = divs[n](a, b, q, r) == expect_ok;
      for (int i = 0; i < n; ++i) in >> x[i];
      for (int i = 0; i < n; ++i) in >> y[i];
      for (int i = 0; i < n; ++i) ok = ok && q[i] == x[i] && r[i] == y[i];
    } else {
      std::string first;
      in >> first;
      uint32_t p[6] = {};
      const int st = raised([&] { muls[n](a, b, p); });
      if (first == "E205") {
        ok = st == 205;
      } else {
        x[0] = static_cast<uint32_t>(std::stoul(first));
        for (int i = 1; i < n; ++i) in >> x[i];
        ok = st == 0;
        for (int i = 0; i < n; ++i) ok = ok && p[i] == x[i];
      }
    }
    if (!ok && ++failures <= 20) ADD_FAILURE() << line;
  }
  EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace tv::numeric
