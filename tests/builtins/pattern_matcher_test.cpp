// The pattern matcher: the notation's edge cases, illegal patterns, the
// lazy/greedy repetitions, replacement and rule lists, and texts large
// enough that a recursive walk would exhaust the stack.
#include "builtins/pattern_matcher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "builtins/side_result.h"

namespace tv::builtins {
namespace {

struct Found {
  int32_t at;
  int32_t end;
};

Found search(const std::string& pattern, const std::string& text, int32_t start = 1) {
  auto p = pattern$compile(pattern.data(), int32_t(pattern.size()));
  EXPECT_NE(p, nullptr) << pattern;
  if (p == nullptr) return {-1, -1};
  PatternSubject s{text.data(), int32_t(text.size()), nullptr, 0};
  int32_t end = 0;
  const int32_t at = pattern$search(*p, s, start, true, &end);
  return {at, at ? end : 0};
}

TEST(PatternMatcher, Matches) {
  struct Case {
    const char* pattern;
    std::string text;
    int start;
    int at;
    int end;
  };
  const Case cases[] = {
      {"w?r", "hello world", 1, 7, 9},
      {"c", "abcabc", 4, 6, 6},
      {"zz", "abcabc", 1, 0, 0},
      {"x?*y", "xaybyy", 1, 1, 3},
      {"x?*", "xaybyy", 1, 1, 6},
      {"x?*y", "xy", 1, 0, 0},
      {"x?**y", "xy", 1, 1, 2},
      {"x?**y", "xyy", 1, 1, 3},
      {"a|ab", "ab", 1, 1, 2},
      {"{[{0-9}{0-9}*]} EUR", "Price: 42 EUR", 1, 8, 9},
      {"{|NOCASE|}abc", "xABC", 1, 2, 4},
      {"abc{|NOCASE|}d", "ABCd", 1, 0, 0},
      {"abc{|NOCASE|}d", "abcD", 1, 1, 4},
      {"{(cat)}", "a cat.", 1, 3, 5},
      {"{(cat)}", "concat", 1, 0, 0},
      {"{|BOL|}b", "a\r\nb", 1, 4, 4},
      {"{|BOL|}b", "ab", 1, 0, 0},
      {"a{|EOL|}", std::string("xa\0\0\nb", 6), 1, 2, 2},
      {"{[ab]}{[1]}", "xabab", 1, 2, 3},  // the marked part is group 1
      {"{|65,66|}", "xAB", 1, 2, 3},
      {"{(}*", "}}x", 1, 1, 2},
      {"{a-c}*d", "xxbcad", 1, 3, 6},
      {"{^a-c}", "abcx", 1, 4, 4},
      {"{|NOCASE|}{a-c}*", "xBCa", 1, 2, 4},
      {"~*~?", "a*?", 1, 2, 3},
      {"{<ab>}*c", "xababc", 1, 2, 6},
      {"{<ab|cd>}**e", "cdabe", 1, 1, 5},
      {"a?", "ab", 3, 0, 0},
      {"b**", "ab", 3, 3, 2},  // an empty match at the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " on " + c.text);
    const Found f = search(c.pattern, c.text, c.start);
    EXPECT_EQ(f.at, c.at);
    if (c.at != 0) {
      EXPECT_EQ(f.end, c.end);
    }
  }
}

TEST(PatternMatcher, IllegalPatterns) {
  for (const char* p : {"{a-}", "{-a}", "{abc", "{<ab", "{|FOO|}", "{[1]}", "{(*", "{(**", "{[a]}*", "{|BOL|}*",
                        "*a", "a|*", "a***", "{|300|}", "{|65,|}", "ab>}c", "{<>}*"}) {
    SCOPED_TRACE(p);
    EXPECT_EQ(pattern$compile(p, int32_t(std::strlen(p))), nullptr);
  }
  for (const char* p : {"{(}*", "ab>}", "{[ab", "a]}", "", "~"}) {
    SCOPED_TRACE(p);
    EXPECT_NE(pattern$compile(p, int32_t(std::strlen(p))), nullptr);
  }
}

TEST(PatternMatcher, EmptyPatternNeverMatches) { EXPECT_EQ(search("", "abc").at, 0); }

std::string replace(const std::string& s, const std::string& rules, const char* delimiter = ",",
                    const char* separator = "=") {
  auto list = replace$compile_rules(rules, delimiter, separator);
  EXPECT_NE(list, nullptr) << rules;
  return list ? replace$apply_rules(s, *list) : "";
}

TEST(PatternMatcher, Replacement) {
  EXPECT_EQ(replace("a-b-c", "-=+"), "a+b+c");
  EXPECT_EQ(replace("aaa", "a=b,b=c"), "ccc");
  EXPECT_EQ(replace("ab", "{[a]}b=[{[1]}]"), "[a]");
  EXPECT_EQ(replace("abc", "?*=X"), "X");
  EXPECT_EQ(replace("abc", "x**=Y"), "abc");  // only empty matches: nothing replaced
  EXPECT_EQ(replace("a.b", "~.=;"), "a;b");
  EXPECT_EQ(replace$compile_rules("~.=~,", ",", "="), nullptr);  // escapes do not hide the delimiter
  EXPECT_EQ(replace("x1y22", "{[{0-9}*]}=<{[1]}>"), "x<1>y<22>");
  EXPECT_EQ(replace("aa", "a=aa"), "aaaa");  // the search resumes after the insertion
  EXPECT_EQ(replace("a b", "{({a-z}=W"), "W W");
  EXPECT_EQ(replace("p;q", "p:x;q:y", ";", ":"), "x;y");
  EXPECT_EQ(replace("ab", "a=x", ",", "="), "xb");
  // A word start after an inserted text looks at the inserted text.
  EXPECT_EQ(replace("ab", "a=x,{(}b=Y"), "xb");
}

TEST(PatternMatcher, BadRuleLists) {
  for (const char* rules : {"", "a=b,", "ab", "{a-=x"}) {
    SCOPED_TRACE(rules);
    EXPECT_EQ(replace$compile_rules(rules, ",", "="), nullptr);
  }
  EXPECT_EQ(replace$compile_rules("a=b", "", "="), nullptr);
  EXPECT_EQ(replace$compile_rules("a=b", ",", ""), nullptr);
  std::string many;
  for (int i = 0; i < 70; ++i) many += "a=b,";
  many += "{bad";
  auto list = replace$compile_rules(many, ",", "=");  // rules past the 64th are not read
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->patterns.size(), 64u);
}

// A megabyte of text: the walk keeps its choice points off the C stack.
TEST(PatternMatcher, LargeTextsDoNotExhaustTheStack) {
  std::string text(1 << 20, 'a');
  text.back() = 'x';
  Found f = search("?*x", text);
  EXPECT_EQ(f.at, 1);
  EXPECT_EQ(f.end, int32_t(text.size()));
  f = search("a?*", text);  // greedy to the end: a million choice points
  EXPECT_EQ(f.end, int32_t(text.size()));
  f = search("{<a>}**x", text);
  EXPECT_EQ(f.at, 1);
  text.back() = 'a';  // no "x" at all: found missing at once, not after a million starts
  EXPECT_EQ(search("?*x", text).at, 0);
  EXPECT_EQ(replace(text, "a=b").substr(0, 3), "bbb");
}

// A repeated group that can match empty text is not repeated without moving.
TEST(PatternMatcher, EmptyPassesAreNotRepeated) {
  EXPECT_EQ(search("{[b**]}{<{[1]}>}*c", "c").at, 1);
  EXPECT_EQ(search("{<a**>}*b", std::string(12, 'a')).at, 0);
}

}  // namespace
}  // namespace tv::builtins
