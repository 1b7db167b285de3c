// The scanner tables through both drivers: character classes, every token
// class, continuation lines, comments and the text tokenizer.
#include "compiler/token.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace tv::compiler {
namespace {

using testing::CompilerTest;
using testing::captured;
using testing::input_lines;
using testing::start_line;

struct Tok {
  int cls;
  std::string text;
};

// Scans a whole line with the compiler's driver up to the end of line.
std::vector<Tok> scan_line(const std::string& text) {
  std::vector<Tok> out;
  TOKEN_REC& t = testing::start_line(text);
  for (int guard = 0; guard < 100; ++guard) {
    out.push_back({t.cls, std::string(t.view())});
    if (t.cls == TK_EOL || t.cls == TK_EOF || t.cls == TK_ERROR) break;
    next_token();
  }
  return out;
}

class TokenTest : public CompilerTest {};

TEST_F(TokenTest, CharacterClasses) {
  struct Case {
    int ch;
    int cls;
  } cases[] = {{' ', 1},  {'\t', 1}, {'\r', 2}, {'_', 3},  {'!', 4},  {'`', 4},  {'\'', 5}, {'"', 6},
               {'$', 7},  {'0', 8},  {'9', 8},  {'A', 9},  {'z', 9},  {200, 9},  {'<', 10}, {'>', 11},
               {'=', 12}, {'(', 13}, {'[', 13}, {')', 14}, {']', 14}, {'+', 15}, {'-', 16}, {'*', 17},
               {':', 18}, {';', 19}, {',', 20}, {'&', 21}, {'.', 22}, {'E', 23}, {'e', 23}, {'^', 24},
               {'%', 25}, {'/', 26}, {'\n', 27}, {'\\', 27}, {'#', 28}, {0, 29},  {26, 29},  {1, 30},
               {'~', 30}, {127, 30}, {'|', 31}, {'?', 32}, {'@', 33}, {'{', 34}, {'}', 35}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ch);
    EXPECT_EQ(char_class(static_cast<unsigned char>(c.ch)), c.cls);
  }
}

TEST_F(TokenTest, EveryTokenClass) {
  struct Case {
    const char* line;
    int index;  // which token of the line
    int cls;
    const char* text;
  } cases[] = {
      {"", 0, TK_EOL, ""},
      {" X", 0, TK_LINE_BLANK, ""},
      {"! note", 0, TK_COMMENT, ""},
      {"A // note", 1, TK_COMMENT, ""},
      {"A+B", 1, TK_PLUS, ""},
      {"A-B", 1, TK_MINUS, ""},
      {"A*B", 1, TK_STAR, ""},
      {"A**B", 1, TK_POWER, ""},
      {"A^B", 1, TK_POWER, ""},
      {"A/B", 1, TK_SLASH, ""},
      {"A & B", 1, TK_AMPERSAND, ""},
      {"A=B", 1, TK_EQ, ""},
      {"A<B", 1, TK_LT, ""},
      {"A<=B", 1, TK_LE, ""},
      {"A=<B", 1, TK_LE, ""},
      {"A<>B", 1, TK_NE, ""},
      {"A><B", 1, TK_NE, ""},
      {"A!=B", 1, TK_NE, ""},
      {"A`=B", 1, TK_NE, ""},
      {"A>B", 1, TK_GT, ""},
      {"A>=B", 1, TK_GE, ""},
      {"A=>B", 1, TK_GE, ""},
      {"(A", 0, TK_LPAREN, ""},
      {"[A", 0, TK_LPAREN, ""},
      {"A)", 1, TK_RPAREN, ""},
      {"A]", 1, TK_RPAREN, ""},
      {"A:B", 1, TK_COLON, ""},
      {"A,B", 1, TK_COMMA, ""},
      {"#1", 0, TK_HASH, ""},
      {"A\\B", 1, TK_SEPARATOR, ""},
      {"A;B", 1, TK_SEMICOLON, ""},
      {"\"a\"\"b\"", 0, TK_STRING, "a\"b"},
      {"'it''s'", 0, TK_STRING, "it's"},
      {"'say \"hi\"'", 0, TK_STRING, "say \"hi\""},
      {"_ab$", 0, TK_UNDERSCORE_NAME, "_AB$"},
      {"_x1", 0, TK_UNDERSCORE_NAME, "_X1"},
      {"$dir /w", 0, TK_DOLLAR_LINE, "$dir /w"},
      {"12%", 0, TK_INT_LITERAL, "12"},
      {"1.5", 0, TK_REAL_LITERAL, "1.5"},
      {".5", 0, TK_REAL_LITERAL, ".5"},
      {"1e-3", 0, TK_REAL_LITERAL, "1E-3"},
      {"1_000", 0, TK_NUMBER, "1000"},
      {"42?", 0, TK_NUMBER, "42"},
      {"abc", 0, TK_NAME, "ABC"},
      {"a.b", 0, TK_NAME, "A.B"},
      {"c->x", 0, TK_NAME, "C->X"},
      {"name$", 0, TK_STRING_NAME, "NAME$"},
      {"a$b", 0, TK_NAME, "A$B"},
      {"count%", 0, TK_INT_NAME, "COUNT%"},
      {"A|B", 1, TK_BAR, "|"},
      {"%include", 0, TK_PERCENT, ""},
      {"? 1", 0, TK_QUESTION, ""},
      {"ok?", 0, TK_QUERY_NAME, "OK?"},
      {"{", 0, TK_LBRACE, "{"},
      {"}", 0, TK_RBRACE, "}"},
      {"a-b", 1, TK_MINUS, ""},
      {"A $B", 1, TK_NAME, "$B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto toks = scan_line(c.line);
    ASSERT_GT(toks.size(), static_cast<size_t>(c.index));
    EXPECT_EQ(toks[static_cast<size_t>(c.index)].cls, c.cls);
    if (*c.text) {
      EXPECT_EQ(toks[static_cast<size_t>(c.index)].text, c.text);
    }
  }
}

TEST_F(TokenTest, EndOfInputToken) {
  compile$set_source_text(std::string(1, kCtrlZ));
  current_line().length = 0;
  scan$set_state(state_value(0));
  next_token();
  EXPECT_EQ(current_token().cls, TK_EOF);
}

TEST_F(TokenTest, NameArrowAndMinus) {
  auto toks = scan_line("a->b-c");
  ASSERT_GE(toks.size(), 3u);
  EXPECT_EQ(toks[0].text, "A->B");
  EXPECT_EQ(toks[1].cls, TK_MINUS);
  EXPECT_EQ(toks[2].text, "C");
}

TEST_F(TokenTest, StartColumnAndTerminator) {
  TOKEN_REC& t = start_line("LET x = 1");
  EXPECT_EQ(t.column, 0);
  next_token();
  EXPECT_EQ(t.view(), "X");
  EXPECT_EQ(t.column, 3);  // where the scan began, before the blank
  EXPECT_EQ(t.terminator, ' ');
}

TEST_F(TokenTest, ColumnsBeyond127AreKept) {
  std::string line(200, ' ');
  line = "A" + line + "\"open";
  start_line(line);
  next_token();  // the string: missing quote
  ASSERT_EQ(captured().size(), 1u);
  EXPECT_EQ(captured()[0].status, tv::status::OPENQUOTES);
  EXPECT_EQ(captured()[0].column, static_cast<int>(line.size()));
  EXPECT_EQ(current_token().cls, TK_ERROR);
}

TEST_F(TokenTest, OverlongTokenIsAnErrorNotAnOverrun) {
  std::string line = "\"" + std::string(kTokenTextMax + 10, 'x') + "\"";
  start_line(line);
  EXPECT_EQ(current_token().cls, TK_ERROR);
  ASSERT_EQ(captured().size(), 1u);
  EXPECT_EQ(captured()[0].status, tv::status::LITERALTOOLONG);
}

TEST_F(TokenTest, OverlongNameIsAnError) {
  start_line(std::string(300, 'A'));
  EXPECT_EQ(current_token().cls, TK_ERROR);
  ASSERT_EQ(captured().size(), 1u);
  EXPECT_EQ(captured()[0].status, tv::status::NAMETOOLONG);
}

TEST_F(TokenTest, ContinuationLines) {
  struct Case {
    std::vector<std::string> lines;
    std::vector<std::string> names;  // name tokens in order
  } cases[] = {
      {{"A &   ", "  & B"}, {"A", "B"}},
      {{"A & ! comment", "B"}, {"A", "B"}},
      {{"A &\\ B"}, {"A", "B"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines[0]);
    input_lines().assign(c.lines.begin() + 1, c.lines.end());
    TOKEN_REC& t = start_line(c.lines[0]);
    std::vector<std::string> names;
    for (int guard = 0; guard < 20 && t.cls != TK_EOL && t.cls != TK_EOF; ++guard) {
      if (t.cls == TK_NAME) names.emplace_back(t.view());
      next_token();
    }
    EXPECT_EQ(names, c.names);
  }
}

TEST_F(TokenTest, AmpersandFollowedByTextConcatenates) {
  auto toks = scan_line("A & B");
  ASSERT_GE(toks.size(), 3u);
  EXPECT_EQ(toks[1].cls, TK_AMPERSAND);
  EXPECT_EQ(toks[2].text, "B");
}

TEST_F(TokenTest, BlockComments) {
  struct Case {
    std::vector<std::string> lines;
    std::vector<std::string> names;
  } cases[] = {
      {{"A /* x */ B"}, {"A", "B"}},
      {{"A /* x **/ B"}, {"A", "C"}},      // "**/" does not end it: the "/" is eaten
      {{"A /* x", "y */ B"}, {"A", "B"}},  // runs over a line end
      {{"A /* x *", "/ B"}, {"A", "C"}},   // a "*" at the line end never eats the CR
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines[0]);
    input_lines().assign(c.lines.begin() + 1, c.lines.end());
    input_lines().push_back("*/ C");  // closes the second case
    TOKEN_REC& t = start_line(c.lines[0]);
    std::vector<std::string> names;
    for (int guard = 0; guard < 20 && t.cls != TK_EOL && t.cls != TK_EOF; ++guard) {
      if (t.cls == TK_NAME) names.emplace_back(t.view());
      next_token();
    }
    EXPECT_EQ(names, c.names);
  }
}

TEST_F(TokenTest, UnclosedBlockCommentAtEndOfInputExitsWithFailure) {
  start_line("A /* never closed");
  EXPECT_EQ(current_token().view(), "A");
  try {
    next_token();
    FAIL() << "expected the process to end";
  } catch (const testing::ExitCalled& e) {
    EXPECT_NE(e.status, 0);
  }
  ASSERT_EQ(captured().size(), 1u);
  EXPECT_EQ(captured()[0].status, tv::status::UNTERMINATED_COMMENT);
  EXPECT_EQ(compile$error_count(), 1);
}

TEST_F(TokenTest, TextTokenizerKeepsSpelling) {
  const std::string text = "print \"a\"\"b\" , x<>y & 12% ! rest\r";
  int state = -1, pos = 0;
  TOKEN_REC t;
  std::vector<std::string> toks;
  for (int guard = 0; guard < 30; ++guard) {
    scan$token(state, pos, t, static_cast<int>(text.size()), text.c_str());
    if (t.length == 0) break;
    toks.emplace_back(t.view());
  }
  std::vector<std::string> expected = {"PRINT", "\"a\"\"b\"", ",", "X", "<>", "Y", "&", "12%"};
  EXPECT_EQ(toks, expected);
}

TEST_F(TokenTest, TextTokenizerClosesStringsAndBoundsComments) {
  {
    const std::string text = "'open\r";
    int state = -1, pos = 0;
    TOKEN_REC t;
    scan$token(state, pos, t, static_cast<int>(text.size()), text.c_str());
    EXPECT_EQ(t.cls, TK_STRING);
    EXPECT_EQ(t.view(), "'open'");
  }
  {
    // A block comment open at the text's end stops there and is picked up by
    // the next text.
    const std::string first = "a /* never\r";
    const std::string second = "closed */ b\r";
    int state = -1, pos = 0;
    TOKEN_REC t;
    scan$token(state, pos, t, static_cast<int>(first.size()), first.c_str());
    EXPECT_EQ(t.view(), "A");
    scan$token(state, pos, t, static_cast<int>(first.size()), first.c_str());
    EXPECT_EQ(t.length, 0);
    state = -1;
    scan$token(state, pos, t, static_cast<int>(second.size()), second.c_str());
    EXPECT_EQ(t.view(), "B");
    scan_reset_comment();
  }
  {
    const std::string text = "12abc 1e5 3x\r";
    int state = -1, pos = 0;
    TOKEN_REC t;
    std::vector<std::pair<int, std::string>> toks;
    for (int guard = 0; guard < 10; ++guard) {
      scan$token(state, pos, t, static_cast<int>(text.size()), text.c_str());
      if (t.length == 0) break;
      toks.emplace_back(t.cls, std::string(t.view()));
    }
    ASSERT_EQ(toks.size(), 3u);
    EXPECT_EQ(toks[0], std::make_pair(static_cast<int>(TK_NAME), std::string("12ABC")));
    EXPECT_EQ(toks[1], std::make_pair(static_cast<int>(TK_REAL_LITERAL), std::string("1E5")));
    EXPECT_EQ(toks[2].second, "3X");
  }
}

}  // namespace
}  // namespace tv::compiler
