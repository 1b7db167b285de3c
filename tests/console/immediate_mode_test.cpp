// Immediate mode: the recall history (full-length entries, repeats, the
// 100-entry limit, UP/DOWN/PREV/NEXT and the PF2 search), the indentation
// column, the tokens and abbreviations of TAB, and completion candidates.
#include "console/immediate_mode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channels/key_table.h"
#include "console/line_editor.h"
#include "console/statement_completion.h"
#include "console/word_expansion.h"

namespace tv::console {
namespace {

constexpr int32_t kUp = 168, kDown = 169, kPrev = 196, kNext = 197, kPf2 = 151;

class ImmediateModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    channels::keys$init_table();
    history$clear();
  }
};

TEST_F(ImmediateModeTest, HistoryKeepsWholeLines) {
  const std::string long_line = std::string(150, 'a') + std::string(150, 'b');
  history$add(long_line);
  history$add("print 1");
  EXPECT_EQ(history$entry(2), long_line);
  EXPECT_EQ(history$recall(kUp, ""), "print 1");
  EXPECT_EQ(history$recall(kUp, ""), long_line);
  EXPECT_EQ(history$recall(kUp, "").size(), 0u);  // past the oldest: empty
}

TEST_F(ImmediateModeTest, RepeatsAndTheLimit) {
  history$add("a");
  history$add("a");
  history$add("");
  EXPECT_EQ(history$entry(1), "a");
  EXPECT_EQ(history$entry(2), "");
  for (int i = 0; i < 101; ++i) history$add("line " + std::to_string(i));
  EXPECT_EQ(history$entry(1), "line 100");
  EXPECT_EQ(history$entry(100), "line 1");
  EXPECT_EQ(history$entry(101), "");
}

TEST_F(ImmediateModeTest, RecallKeys) {
  EXPECT_EQ(history$recall(kUp, ""), "");  // empty history
  EXPECT_EQ(history$recall_position(), 0);
  EXPECT_EQ(history$recall(kDown, ""), "");  // DOWN at 0 stays at 0
  EXPECT_EQ(history$recall_position(), 0);
  history$add("one");
  history$add("two");
  history$add("three");
  const struct {
    int32_t key;
    const char* text;
    int32_t position;
  } steps[] = {{kUp, "three", 1}, {kUp, "two", 2},     {kUp, "one", 3},   {kDown, "two", 2},
               {kDown, "three", 1}, {kDown, "", 0},    {kPrev, "three", 1}, {kPrev, "two", 2},
               {kNext, "three", 1}, {kNext, "", 0}};
  // PREV and NEXT move the step position, which every other recall sets too.
  for (const auto& s : steps) {
    SCOPED_TRACE(s.key);
    EXPECT_EQ(history$recall(s.key, ""), s.text);
    if (s.key == kUp || s.key == kDown) EXPECT_EQ(history$recall_position(), s.position);
    else EXPECT_EQ(history$step_position(), s.position);
  }
}

TEST_F(ImmediateModeTest, SearchMatchesInOrder) {
  history$add("print x");
  history$add("Print rows");
  history$add("pass r");
  history$add("let q = 1");
  const struct {
    const char* typed;
    const char* found;  // null: no match, the typed text stays
  } cases[] = {{"pr", "pass r"}, {"pri", "print x"}, {"pa", "pass r"}, {"l=", "let q = 1"}, {"Pr", "Print rows"}, {"zz", nullptr},
               {"", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    const std::string got = history$recall(kPf2, c.typed);
    EXPECT_EQ(got, c.found ? c.found : c.typed);
  }
}

TEST_F(ImmediateModeTest, BlockIndent) {
  const struct {
    const char* line;
    int32_t column;
  } cases[] = {{"  for i = 1 to 3", 5}, {"print 1", 1},     {"if a then", 3}, {"if a then print 1", 1},
               {"", 0},                 {"10 do", 6},       {"routine x", 3}, {"   ", 3},
               {"  end do", 3},         {"IF x = 1 THEN", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(immediate$block_indent(c.line), c.column);
  }
}

TEST_F(ImmediateModeTest, Tokens) {
  const struct {
    const char* text;
    std::vector<std::string> tokens;
  } cases[] = {
      {"print a$, \"x y\"", {"PRINT", "A$", ",", "\"x y\""}},
      {"os.", {"OS", "."}},
      {"", {""}},
      {"open #", {"OPEN", "#"}},
      {"mid$(", {"MID$", "(", ""}},
      {"if x ", {"IF", "X", ""}},
      {"x = 1.5", {"X", "=", "1.5"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(tab$split_tokens(c.text), c.tokens);
  }
}

TEST_F(ImmediateModeTest, CompletionCandidates) {
  const auto has = [](const std::vector<std::string>& v, const char* w) {
    for (const auto& s : v)
      if (s == w) return true;
    return false;
  };
  const struct {
    std::vector<std::string> tokens;
    const char* must;      // a candidate that must be offered
    const char* must_not;  // one that must not
  } cases[] = {
      {{"PR"}, "PRINT", "LET"},
      {{"CLOSE", ""}, "STRUCTURE", "NAME"},
      {{"CLOSE", ""}, "#", nullptr},
      {{"OPEN", "#", "1", ":", "NA"}, "NAME", "STRUCTURE"},
      {{"IF", "A", "=", "1", "TH"}, "THEN", nullptr},
      {{"PRINT", "LE"}, "LEN", "LET"},
      {{"FOR", "EA"}, "EACH", nullptr},
      {{"TRACE", ""}, "ON", nullptr},
      {{"LINE", ""}, "INPUT", nullptr},
      {{"END", "D"}, "DO", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tokens.front() + " " + c.tokens.back());
    const std::vector<std::string> got = complete$candidates(c.tokens);
    EXPECT_TRUE(has(got, c.must));
    if (c.must_not != nullptr) {
      EXPECT_FALSE(has(got, c.must_not));
    }
  }
  EXPECT_TRUE(complete$candidates({"STOP", ""}).empty());
  EXPECT_TRUE(complete$candidates({"NOSUCHWORD", ""}).empty());
}

// Every statement word with a grammar reaches rows inside the table, and the
// chains end.
TEST_F(ImmediateModeTest, GrammarTableIsWellFormed) {
  const auto& rows = complete_grammar();
  const auto& statements = complete_statements();
  EXPECT_EQ(statements.size(), 90u);
  const int32_t n = static_cast<int32_t>(rows.size());
  for (const auto& s : statements) {
    SCOPED_TRACE(s.word);
    EXPECT_TRUE(s.start == -1 || (s.start >= 0 && s.start < n));
  }
  for (int32_t i = 0; i < n; ++i) {
    const GrammarRow& g = rows[size_t(i)];
    EXPECT_LT(g.link1, n);
    EXPECT_LT(g.link2, n);
    EXPECT_LT(g.next, n);
    EXPECT_NE(g.next, i);
    if (g.type == kGrLiteral || g.type == kGrStatementRef) {
      EXPECT_NE(g.word, nullptr);
    }
  }
}

}  // namespace
}  // namespace tv::console
