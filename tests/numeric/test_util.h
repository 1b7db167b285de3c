// Helpers of the numeric tests: REAL values written as decimal text (parsed here
// by a deliberately simple routine, independent of numeric/'s parsers), their
// display, and checks on raised run-time errors.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "numeric/real.h"
#include "runtime/signal_error.h"

namespace tv::numeric::testing {

// "-12.5" -> (-12, -5000000000000000). At most 16 decimals; no exponent.
inline REAL R(const std::string& s) {
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && s[i] == '-') {
    neg = true;
    ++i;
  }
  uint64_t w = 0;
  for (; i < s.size() && s[i] != '.'; ++i) w = w * 10 + static_cast<uint64_t>(s[i] - '0');
  int64_t f = 0;
  int n = 0;
  if (i < s.size()) {
    for (++i; i < s.size(); ++i, ++n) f = f * 10 + (s[i] - '0');
  }
  for (; n < 16; ++n) f *= 10;
  const int64_t ws = static_cast<int64_t>(neg ? 0 - w : w);
  return REAL{ws, neg ? -f : f};
}

inline std::string show(const REAL& r) {
  return "(" + std::to_string(r.whole) + ", " + std::to_string(r.fraction) + ")";
}

// The status a call raised through signal_error, or 0 when it returned.
inline int raised(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const runtime::RunError& e) {
    return e.status();
  }
  return 0;
}

// Lines of a generated table under TV_TEST_DATA (comments skipped).
inline std::vector<std::string> table_lines(const std::string& name) {
  const char* dir = std::getenv("TV_TEST_DATA");
  std::string here = __FILE__;
  std::string fallback = here.substr(0, here.find_last_of('/')) + "/data";
  std::string path = std::string(dir ? dir : fallback.c_str()) + "/" + name;
  std::ifstream in(path);
  EXPECT_TRUE(in.good()) << "missing table " << path;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  }
  return lines;
}

}  // namespace tv::numeric::testing
