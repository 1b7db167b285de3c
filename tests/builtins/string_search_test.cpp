// String search, quoted separators, comma-list items, pieces with their
// caches, ITEM's abbreviation match and the list built-ins.
#include "builtins/string_search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builtins/side_result.h"
#include "call_support.h"
#include "runtime/descriptor.h"
#include "runtime/signal_error.h"
#include "runtime/string_ops.h"

namespace tv::builtins {
namespace {

// A descriptor owning a copy of a text, released at scope end.
struct Str {
  runtime::DESC_S d{};
  explicit Str(std::string_view text = {}) {
    runtime::descriptor_init(&d);
    set(text);
  }
  ~Str() { runtime::str$free(&d); }
  void set(std::string_view text) { EXPECT_EQ(runtime::str$copy_text(&d, int32_t(text.size()), text.data()), 0); }
  std::string text() {
    int32_t n = 0;
    char* p = nullptr;
    runtime::str$text(&d, &n, &p);
    return std::string(p ? p : "", size_t(n));
  }
  runtime::DESC_S* operator&() { return &d; }
};

TEST(StrPosition, ForwardBackwardAndEmpty) {
  struct Case {
    const char* s;
    const char* t;
    int start;
    int expected;
  };
  const Case cases[] = {
      {"abcabc", "bc", 3, 5},  {"abcabc", "bc", -1, 5}, {"abcabc", "bc", -2, 2}, {"abcabc", "bc", -7, 0},
      {"abcabc", "bc", 0, 2},  {"abcabc", "bc", 1, 2},  {"abcabc", "bc", 6, 0},  {"abcabc", "bc", 7, 0},
      {"abcabc", "bc", -4, 2}, {"abcabc", "bc", -5, 0}, {"abc", "", 5, 3},       {"abc", "", -2, 2},
      {"abc", "", 0, 1},       {"", "", 4, 0},          {"ab", "abc", 1, 0},     {"aaaa", "aa", 2, 2},
      {"aaab", "aab", 1, 2},   {"abcABC", "ABC", 1, 4}, {"abcABC", "abc", 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.s) + " / " + c.t + " from " + std::to_string(c.start));
    EXPECT_EQ(text_position(int32_t(std::strlen(c.s)), c.s, int32_t(std::strlen(c.t)), c.t, c.start), c.expected);
  }
  Str a("abcabc"), b("bc");
  EXPECT_EQ(str$position(&a, &b, -2), 2);
}

TEST(StrPosition, OutsideQuotes) {
  struct Case {
    const char* s;
    const char* sep;
    int start;
    int expected;
  };
  const Case cases[] = {
      {"a,\"b,c\" d,e", ",", 3, 10},  // the comma inside the quotes is skipped
      {"a,'b,c',d", ",", 3, 8},       // single quotes too
      {"a,\"b,c", ",", 3, 0},         // an unclosed quote hides every later separator
      {"\"x\",y", "\"", 1, 1},        // a quote that is the separator is not a section
      {"a,b", "", 2, 1},              // empty separator
      {"ab", ",", 0, 0},
      {",x", ",", 1, 1},              // a match right at start
      {"ab,", ",", 3, 3},
      {"ab,", ",", 4, 0},             // beyond the text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.s) + " / " + c.sep);
    EXPECT_EQ(text_position_outside_quotes(int32_t(std::strlen(c.s)), c.s, int32_t(std::strlen(c.sep)), c.sep,
                                           c.start),
              c.expected);
  }
  EXPECT_EQ(str$skip_quoted(5, "ab\"cd", 1, '"'), 3);
  EXPECT_EQ(str$skip_quoted(5, "ab\"cd", 4, '"'), 0);
}

TEST(ListItemPosition, ItemsBlanksAndCase) {
  struct Case {
    const char* list;
    const char* item;
    int exact;
    int expected;
  };
  const Case cases[] = {
      {"a, b ,c", "b", 0, 0},  // that item is "b " (trailing blank kept)
      {"a, b ,c", "b ", 0, 2}, {"A,b", "a", 0, 1},   {"A,b", "a", 1, 0}, {"A,b", "A", 1, 1},
      {"a,,b", "", 0, 2},      {"a,,b", "b", 0, 3},  {"a, ", "", 0, 0},  // trailing blanks are no item
      {"", "", 0, 0},          {"  x", "x", 1, 1},   {"ab,abc", "ABC", 0, 2},
      {"a,b", "c", 0, 0},      {"a\xe9,b", "A\xc9", 0, 0},  // only a..z fold
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("[") + c.list + "] " + c.item);
    Str l(c.list), i(c.item);
    EXPECT_EQ(list$item_position(&l, &i, c.exact), c.expected);
  }
}

class ListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    list_caches_reset();
    side_result() = -77;
  }
  // Every piece 1..count+1 through list$piece, then the count.
  std::vector<std::string> pieces(std::string_view text, std::string_view sep, int plain) {
    Str s(text), p(sep), out;
    const int32_t count = list$split(&s, &p, plain);
    std::vector<std::string> got;
    for (int32_t i = 1; i <= count; ++i) {
      EXPECT_EQ(list$piece(&out, &s, i, &p, plain == 0), 0);
      got.push_back(out.text());
    }
    EXPECT_EQ(list$piece(&out, &s, count + 1, &p, plain == 0), 0);
    EXPECT_EQ(out.text(), "") << "piece after the last";
    return got;
  }
};

TEST_F(ListTest, SplitModes) {
  using V = std::vector<std::string>;
  struct Case {
    const char* text;
    const char* sep;
    int plain;
    V expected;
  };
  const Case cases[] = {
      {"a,\"b,c\" d,e", ",", 0, V{"a", "\"b,c\" d", "e"}},
      {"a, b\"c,d\"", ",", 0, V{"a", "b\"c", "d\""}},  // the piece does not begin with a quote
      {"a, \"b, c", ",", 0, V{"a", "\"b, c"}},          // unclosed quote: the rest of the text
      {"a,,b", ",", 1, V{"a", "", "b"}},
      {"a,b,", ",", 1, V{"a", "b", ""}},
      {"a , b ,c", ",", 1, V{"a ", " b ", "c"}},
      {"a ,  b  , c", ",", 0, V{"a", "b", "c"}},
      {"one\r\ntwo", "\r\n", 1, V{"one", "two"}},
      {"x--y--", "--", 1, V{"x", "y", ""}},
      {"a b  c", " ", 0, V{"a", "b", "", "c"}},          // a blank separator skips no blanks
      {"a\t, b\n", ",", 0, V{"a", "b"}},                 // element pieces are trimmed at both ends
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("[") + c.text + "] mode " + std::to_string(c.plain));
    EXPECT_EQ(pieces(c.text, c.sep, c.plain), c.expected);
    list_caches_reset();
  }
  Str empty, comma(","), text("a,b"), none;
  EXPECT_EQ(list$split(&empty, &comma, 1), 0);
  EXPECT_EQ(list$split(&text, &none, 1), 0);
}

TEST_F(ListTest, PieceStartsAndOutOfRange) {
  Str s("a,  b  ,c"), sep(","), out;
  ASSERT_EQ(list$piece(&out, &s, 2, &sep, 1), 0);
  EXPECT_EQ(out.text(), "b");
  EXPECT_EQ(side_result(), 5);  // the position after the skipped blanks
  side_result() = -77;
  ASSERT_EQ(list$piece(&out, &s, 4, &sep, 1), 0);
  EXPECT_EQ(out.text(), "");
  for (int n : {0, -1}) {
    SCOPED_TRACE(n);
    out.set("old");
    ASSERT_EQ(list$piece(&out, &s, n, &sep, 0), 0);
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(side_result(), -77);
  }
  Str none;
  ASSERT_EQ(list$piece(&out, &s, 1, &none, 0), 0);  // no separator: no pieces
  EXPECT_EQ(out.text(), "");
}

// Resuming, rescanning and the split cache all give what a fresh scan gives.
TEST_F(ListTest, ResumeAndRescanAgreeWithAFreshScan) {
  std::string text;
  for (int i = 1; i <= 30; ++i) text += "p" + std::to_string(i) + (i < 30 ? ";" : "");
  Str s(text), sep(";"), out;
  const int order[] = {3, 4, 2, 4, 5, 12, 13, 1, 30, 31, 29};
  for (int n : order) {
    SCOPED_TRACE(n);
    ASSERT_EQ(list$piece(&out, &s, n, &sep, 0), 0);
    EXPECT_EQ(out.text(), n <= 30 ? "p" + std::to_string(n) : "");
    if (n <= 30) {
      EXPECT_EQ(side_result(), int64_t(text.find("p" + std::to_string(n) + (n < 30 ? ";" : ""))) + 1);
    }
  }
  // A changed text is a new key: nothing stale is handed out.
  s.set("q1;q2;q3;q4");
  ASSERT_EQ(list$piece(&out, &s, 4, &sep, 0), 0);
  EXPECT_EQ(out.text(), "q4");
  ASSERT_EQ(list$piece(&out, &s, 2, &sep, 0), 0);
  EXPECT_EQ(out.text(), "q2");
}

TEST_F(ListTest, ResumeCacheServesEightStringsAtOnce) {
  std::vector<std::unique_ptr<Str>> texts;
  for (int k = 0; k < 9; ++k) texts.push_back(std::make_unique<Str>("k" + std::to_string(k) + ",a,b,c"));
  Str sep(","), out;
  for (int n = 1; n <= 4; ++n)
    for (int k = 0; k < 9; ++k) {
      SCOPED_TRACE(std::to_string(k) + "/" + std::to_string(n));
      ASSERT_EQ(list$piece(&out, &texts[k]->d, n, &sep, 0), 0);
      const char* expected[] = {nullptr, nullptr, "a", "b", "c"};
      EXPECT_EQ(out.text(), n == 1 ? "k" + std::to_string(k) : std::string(expected[n]));
    }
  for (int k = 0; k < 9; ++k) {
    ASSERT_EQ(list$piece(&out, &texts[k]->d, 5, &sep, 0), 0);
    EXPECT_EQ(out.text(), "");
  }
}

TEST_F(ListTest, MoreThanAThousandPiecesLeaveTheSplitCacheAlone) {
  Str small("x,y"), sep(","), out;
  EXPECT_EQ(list$split(&small, &sep, 1), 2);
  std::string big;
  for (int i = 0; i < 1000; ++i) big += "v,";
  big += "end";
  Str large(big);
  EXPECT_EQ(list$split(&large, &sep, 1), 1001);
  ASSERT_EQ(list$piece(&out, &large, 1001, &sep, 0), 0);
  EXPECT_EQ(out.text(), "end");
  ASSERT_EQ(list$piece(&out, &small, 2, &sep, 0), 0);
  EXPECT_EQ(out.text(), "y");
}

TEST_F(ListTest, ResultMayBeTheSourceItself) {
  Str s("alpha,beta"), sep(",");
  ASSERT_EQ(list$piece(&s.d, &s.d, 2, &sep, 0), 0);
  EXPECT_EQ(s.text(), "beta");
}

TEST_F(ListTest, MatchAbbrev) {
  struct Case {
    const char* list;
    const char* text;
    int expected;
  };
  const Case cases[] = {
      {"PRINT,PROMPT", "PR", -1}, {"PRINT,PROMPT", "PRI", 1}, {"PRINT,PROMPT", "X", 0},
      {"ab,abc", "ab", -1},       {"print, prompt", "prom", 2}, {"a,b", "", -1},
      {"", "a", 0},               {"PRINT", "PRINTS", 0},      {"x, \"a,b\"", "\"A", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.list) + " / " + c.text);
    Str l(c.list), t(c.text);
    EXPECT_EQ(list$match_abbrev(&l, &t), c.expected);
  }
}

TEST(TrimBlankEnds, RemovesTheRightCharacters) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {" \t a b \t\n", "a b"}, {std::string("\0x\0", 3), "x"}, {"\nx", "\nx"},  // LF only at the end
      {"   ", ""},              {"", ""},                        {"x\r", "x\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    Str s(c.in), r("junk");
    ASSERT_EQ(str$trim_blank_ends(&r, &s), 0);
    EXPECT_EQ(r.text(), c.out);
  }
}

// The list built-ins through the call convention, with and without their
// optional separator.
class ListFunctionTest : public testing::CallFixture {};

TEST_F(ListFunctionTest, ElementsPiecesAndItem) {
  install_intrinsics();
  const int32_t list = string_operand("a,  b  ,c");
  const int32_t semi = string_operand(";");
  const int32_t lines = string_operand("one\r\ntwo\r\n");
  const int32_t plain = string_operand("a , b ,c");
  const int32_t comma = string_operand(",");
  const int32_t two = integer_operand(2);
  const int32_t four = integer_operand(4);
  const int32_t ri = integer_operand(-1);
  const int32_t rs = string_operand("junk");

  call(167, {list}, ri);  // ELEMENTS
  EXPECT_EQ(integer_at(ri), 3);
  call(167, {list, semi}, ri);
  EXPECT_EQ(integer_at(ri), 1);
  call(167, {string_operand("")}, ri);
  EXPECT_EQ(integer_at(ri), 0);

  call(168, {list, two}, rs);  // ELEMENT$
  EXPECT_EQ(string_at(rs), "b");
  EXPECT_EQ(side_result(), 5);
  call(168, {list, four}, rs);
  EXPECT_EQ(string_at(rs), "");

  call(231, {lines}, ri);  // PIECES: an empty last line counts
  EXPECT_EQ(integer_at(ri), 3);
  call(232, {lines, two}, rs);  // PIECE$
  EXPECT_EQ(string_at(rs), "two");
  call(232, {plain, two, comma}, rs);
  EXPECT_EQ(string_at(rs), " b ");

  call(202, {string_operand("PRINT,PROMPT"), string_operand("PR")}, ri);  // ITEM
  EXPECT_EQ(integer_at(ri), -1);
}

TEST_F(ListFunctionTest, ParseTokensAndHandsThemOut) {
  install_intrinsics();
  const int32_t r = string_operand("");
  call(227, {string_operand("PRINT   A$,   \"x y\"  + 12")}, r);  // PARSE$
  EXPECT_EQ(string_at(r), "PRINT A$ , \"x y\" + 12");  // the tokenizer keeps quotes
  EXPECT_EQ(side_result(), 6);
  const char* tokens[] = {"PRINT", "A$", ",", "\"x y\"", "+", "12"};
  const int kinds[] = {31, 32, 21, 25, 5, 30};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    call(227, {}, r);
    EXPECT_EQ(string_at(r), tokens[i]);
    EXPECT_EQ(side_result(), kinds[i] + 1);
  }
  side_result() = 99;
  call(227, {}, r);
  EXPECT_EQ(string_at(r), "");
  EXPECT_EQ(side_result(), 99);
  call(227, {string_operand("")}, r);
  EXPECT_EQ(string_at(r), "");
  EXPECT_EQ(side_result(), 0);
  try {
    call(227, {string_operand(std::string(1025, 'a'))}, r);
    ADD_FAILURE() << "no error";
  } catch (const runtime::RunError& e) {
    EXPECT_EQ(e.status(), 217);
  }
}

// _INTEGER reads the low 32 bits of the 64-bit side-result word.
TEST_F(ListFunctionTest, IntegerSystemVariable) {
  install_intrinsics();
  const int32_t r = integer_operand(0);
  const int64_t words[] = {5, (int64_t(1) << 32) + 7, -1, int64_t(0x80000000)};
  const int32_t expected[] = {5, 7, -1, INT32_MIN};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(words[i]);
    side_result() = words[i];
    call(349, {}, r);
    EXPECT_EQ(integer_at(r), expected[i]);
  }
}

}  // namespace
}  // namespace tv::builtins
