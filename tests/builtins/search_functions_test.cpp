// The search built-ins and their primitives: POS, CONTAINS, STARTSWITH,
// ENDSWITH, MATCH, MATCHWORD, SCAN, SKIP and SAME.
#include "builtins/word_search.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "builtins/side_result.h"
#include "call_support.h"

namespace tv::builtins {
namespace {

int32_t len(const char* s) { return int32_t(std::strlen(s)); }

TEST(WordSearch, Scan) {
  struct Case {
    const char* s;
    const char* chars;
    int start;
    int expected;
  };
  const Case cases[] = {
      {"hello world", "lw", 1, 3}, {"hello world", "wl", 1, 7}, {"hello world", "xyz", 1, 0},
      {"hello world", "", 1, 1},   {"hello world", "lw", 5, 0}, {"hello world", "o", 6, 8},
      {"ab", "abc", 1, 0},         {"abc", "c", -3, 3},         {"", "", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.s) + " / " + c.chars + " from " + std::to_string(c.start));
    EXPECT_EQ(str$scan(len(c.s), c.s, len(c.chars), c.chars, c.start), c.expected);
  }
}

TEST(WordSearch, SkipChars) {
  struct Case {
    const char* s;
    const char* chars;  // null: the default set
    int start;
    int expected;
  };
  const Case cases[] = {
      {"   abc", nullptr, 1, 4}, {"    ", nullptr, 1, 0}, {"abc", "a", 5, 5}, {"abc", "", 2, 2},
      {"", "a", 1, 0},          {"aab", "a", 0, 3},      {"\t x", nullptr, 1, 3}, {"xyz", "xyz", 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.s) + " from " + std::to_string(c.start));
    EXPECT_EQ(str$skip_chars(len(c.s), c.s, c.chars ? len(c.chars) : 0, c.chars, c.start), c.expected);
  }
}

TEST(WordSearch, MatchWord) {
  struct Case {
    const char* s;
    const char* word;
    int start;
    int expected;
    int number;  // side result when found
  };
  const Case cases[] = {
      {"The cat sat", "CAT", 1, 5, 2}, {"The cat sat", "ca", 1, 0, 0},     {"The cat sat", "cat sat", 1, 5, 2},
      {"The cat sat", "cat", 6, 0, 0}, {"The cat sat", "sat", 3, 9, 3},  // from 3, "e" is word 1
      {"", "x", 1, 0, 0},
      {"abc", "", 1, 0, 0},            {"a-b c", "b", 0, 3, 2},            {"ab", "abcdef", 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.s) + " / " + c.word + " from " + std::to_string(c.start));
    side_result() = -1;
    EXPECT_EQ(str$match_word(len(c.s), c.s, len(c.word), c.word, c.start), c.expected);
    if (c.expected != 0) {
      EXPECT_EQ(side_result(), c.number);
    }
  }
}

TEST(WordSearch, ContainsStartsEndsSame) {
  EXPECT_EQ(text_contains(11, "Hello World", 5, "WORLD", 0), 1);
  EXPECT_EQ(text_contains(11, "Hello World", 5, "WORLD", 1), 0);
  EXPECT_EQ(text_contains(11, "Hello World", 5, "World", 1), 1);
  EXPECT_EQ(text_contains(11, "Hello World", 0, "", 1), 1);
  EXPECT_EQ(text_contains(0, "", 1, "a", 0), 0);
  EXPECT_EQ(text_starts_with(3, "abc", 2, "AB", 0), 1);
  EXPECT_EQ(text_starts_with(3, "abc", 2, "AB", 1), 0);
  EXPECT_EQ(text_ends_with(3, "abc", 4, "abcd", 0), 0);
  EXPECT_EQ(text_ends_with(3, "abc", 0, "", 1), 1);
  EXPECT_EQ(text_ends_with(3, "abc", 2, "BC", 0), 1);
  EXPECT_EQ(text_same(5, " Abc ", 3, "ABC", 0), 1);
  EXPECT_EQ(text_same(5, " Abc ", 3, "ABC", 1), 0);
  EXPECT_EQ(text_same(3, "abc", 3, "ABC", 1), 1);
  EXPECT_EQ(text_same(3, "ab\xe9", 3, "AB\xc9", 0), 0);  // only a..z fold
}

class SearchFunctionTest : public testing::InstalledCallFixture {
 protected:
  int32_t run(int op, std::initializer_list<int32_t> args) {
    const int32_t r = integer_operand(-99);
    call(op, args, r);
    return integer_at(r);
  }
};

TEST_F(SearchFunctionTest, OptionalArgumentsTakeTheirDefaults) {
  const int32_t abcabc = string_operand("abcabc");
  const int32_t bc = string_operand("bc");
  const int32_t hello = string_operand("Hello World");
  const int32_t world = string_operand("WORLD");
  const int32_t one = integer_operand(1);
  const int32_t minus2 = integer_operand(-2);
  EXPECT_EQ(run(233, {abcabc, bc}), 2);          // POS
  EXPECT_EQ(run(233, {abcabc, bc, minus2}), 2);
  EXPECT_EQ(run(170, {hello, world}), 1);        // CONTAINS
  EXPECT_EQ(run(170, {hello, world, one}), 0);
  EXPECT_EQ(run(170, {hello, world}), 1);        // the memory keeps the mode apart
  EXPECT_EQ(run(255, {hello, string_operand("hello")}), 1);  // STARTSWITH
  EXPECT_EQ(run(171, {hello, world, one}), 0);   // ENDSWITH
  EXPECT_EQ(run(216, {string_operand("A,b"), string_operand("a")}), 1);  // MATCH
  EXPECT_EQ(run(216, {string_operand("A,b"), string_operand("a"), one}), 0);
  EXPECT_EQ(run(217, {string_operand("The cat sat"), string_operand("cat")}), 5);  // MATCHWORD
  EXPECT_EQ(side_result(), 2);
  EXPECT_EQ(run(251, {hello, string_operand("lW")}), 3);  // SCAN
  EXPECT_EQ(run(260, {string_operand("   abc")}), 4);      // SKIP with the default set
  EXPECT_EQ(run(260, {string_operand("abc"), string_operand("a"), integer_operand(5)}), 5);
}

TEST_F(SearchFunctionTest, GetWord) {
  word_table_reset();
  const int32_t text = string_operand("  one, two;three  ");
  const int32_t letters_blank = string_operand("abcdefghijklmnopqrstuvwxyz ");
  const int32_t r = string_operand("junk");
  struct Case {
    int n;
    bool with_set;
    const char* word;
    int start;
  };
  const Case cases[] = {
      {2, false, "two", 8}, {4, false, "", 0},  {1, false, "one", 3}, {3, false, "three", 12},
      {0, false, "", 0},    {-1, false, "", 0}, {1, true, "one", 3},  {2, true, "two", 8},
      {3, true, "three", 12}, {2, true, "two", 8}, {4, true, "", 0}, {3, true, "three", 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.n) + (c.with_set ? " with set" : ""));
    side_result() = -5;
    if (c.with_set) {
      call(197, {text, integer_operand(c.n), letters_blank}, r);
    } else {
      call(197, {text, integer_operand(c.n)}, r);
    }
    EXPECT_EQ(string_at(r), c.word);
    EXPECT_EQ(side_result(), c.start);
  }
  // A blank in the set continues a word; a word never begins with one.
  const int32_t phrase = string_operand(" ab cd,ef");
  call(197, {phrase, integer_operand(1), letters_blank}, r);
  EXPECT_EQ(string_at(r), "ab cd");
  call(197, {phrase, integer_operand(2), letters_blank}, r);
  EXPECT_EQ(string_at(r), "ef");
  // Trailing blanks never form part of the last word; an all-blank text has none.
  call(197, {string_operand("   \t\n"), integer_operand(1)}, r);
  EXPECT_EQ(string_at(r), "");
}

// SAME's one-entry memory must not hand an answer found without trimming to
// a call that trims (the strings " x" and "x " differ untrimmed only).
TEST_F(SearchFunctionTest, SameMemoryKeepsModesApart) {
  const int32_t a = string_operand(" x");
  const int32_t b = string_operand("x ");
  const int32_t one = integer_operand(1);
  EXPECT_EQ(run(250, {a, b, one}), 0);
  EXPECT_EQ(run(250, {a, b}), 1);
  EXPECT_EQ(run(250, {a, b, one}), 0);
  EXPECT_EQ(run(250, {string_operand(" Abc "), string_operand("ABC")}), 1);
}

}  // namespace
}  // namespace tv::builtins
