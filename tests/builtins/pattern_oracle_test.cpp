// The pattern matcher beside perl's regular expressions where the two
// notations mean the same: the start and end of the first match of each
// pattern over generated texts must agree. Skipped when perl is absent.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "builtins/pattern_matcher.h"

namespace tv::builtins {
namespace {

struct Pair {
  const char* ours;
  const char* perl;
};
// Lazy repetitions before consuming items, greedy ones at the end. ("**"
// tries one repetition before none, so "x?**y" has no regular twin; a group
// that must repeat from its start does.)
const Pair kPairs[] = {
    {"ab", "ab"},
    {"a?c", "a.c"},
    {"a?*c", "a.+?c"},
    {"{<a?>}**c", "(?:a.)*?c"},
    {"{a-c}{a-c}*", "[a-c][a-c]+"},
    {"{^abc}*x", "[^abc]+?x"},
    {"b*", "b+"},
    {"cb**a", "cb*?a"},
    {"{|NOCASE|}ab", "(?i:ab)"},
    {"{<ab>}*c", "(?:ab)+?c"},
    {"x{0-9}*", "x[0-9]+"},
    {"{[a?]}{[1]}", "(a.)\\1"},
};

std::string perl_positions(const std::string& regex, const std::vector<std::string>& texts) {
  // One line per text: start and end (1-based) or "0 0".
  char path[] = "/tmp/tv_oracle_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return "";
  std::string input;
  for (const std::string& t : texts) input += t + "\n";
  if (write(fd, input.data(), input.size()) != ssize_t(input.size())) return "";
  close(fd);
  const std::string cmd = std::string("perl -ne 'chomp; if (/") + regex +
                          "/s) { print $-[0]+1, \" \", $+[0], \"\\n\" } else { print \"0 0\\n\" }' " + path;
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[256];
  while (p != nullptr && std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
  if (p != nullptr) pclose(p);
  std::remove(path);
  return out;
}

TEST(PatternOracle, AgreesWithPerl) {
  if (std::system("perl -e 1 >/dev/null 2>&1") != 0) GTEST_SKIP() << "no perl";
  std::mt19937 rng(20261217);
  std::printf("seed 20261217\n");
  std::vector<std::string> texts;
  for (int i = 0; i < 200; ++i) {
    std::string t;
    const int n = int(rng() % 12);
    for (int k = 0; k < n; ++k) t += "abcxAB0 1"[rng() % 9];
    texts.push_back(t);
  }
  for (const Pair& pair : kPairs) {
    SCOPED_TRACE(pair.ours);
    auto p = pattern$compile(pair.ours, int32_t(std::strlen(pair.ours)));
    ASSERT_NE(p, nullptr);
    std::string ours;
    for (const std::string& t : texts) {
      PatternSubject s{t.data(), int32_t(t.size()), nullptr, 0};
      int32_t end = 0;
      const int32_t at = pattern$search(*p, s, 1, false, &end);
      ours += at ? std::to_string(at) + " " + std::to_string(end) + "\n" : "0 0\n";
    }
    EXPECT_EQ(ours, perl_positions(pair.perl, texts));
  }
}

}  // namespace
}  // namespace tv::builtins
