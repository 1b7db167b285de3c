// The expression parser: precedence and association shown as tree dumps,
// parentheses, prefix operators, argument lists, substrings, field parts,
// line continuation, literals, special variables and the syntax errors with
// their numbers and columns.
#include "compiler/expr_parser.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "runtime/status_codes.h"
#include "test_support.h"

namespace tv::compiler {
namespace {

using testing::CompilerTest;
using testing::captured;
using testing::input_lines;
using testing::start_line;

class ExprParserTest : public CompilerTest {
 protected:
  // Parses the line; the dump, or "error N at C" for a reported error.
  std::string parse(const std::string& line, int mode = kParseNormal) {
    captured().clear();
    expr$error_count() = 0;
    start_line(line);
    EXPR_NODE* root = expr$parse(current_token(), mode);
    if (root == nullptr) {
      EXPECT_EQ(expr$error_count(), 1);
      if (captured().empty()) return "no report";
      return "error " + std::to_string(captured().back().status) + " at " + std::to_string(captured().back().column);
    }
    EXPECT_EQ(expr$error_count(), 0);
    std::string out = expr_dump(root);
    expr$free_tree(root);
    return out;
  }
  // The token the parser stopped at: its text, "#class" for punctuation, ""
  // at the end of the line.
  static std::string rest() {
    const TOKEN_REC& t = current_token();
    if (t.cls == TK_EOL) return "";
    return t.length > 0 ? std::string(t.view()) : "#" + std::to_string(t.cls);
  }
};

struct Case {
  const char* line;
  const char* expected;
};

TEST_F(ExprParserTest, PrecedenceAndAssociation) {
  const Case cases[] = {
      {"A+B*C", "(+ A (* B C))"},
      {"(A+B)*C", "(* (+ A B) C)"},
      {"A-B-C", "(- (- A B) C)"},
      {"2^3^2", "(^ (^ 2 3) 2)"},
      {"A*B/C", "(/ (* A B) C)"},
      {"-2^2", "(^ (neg 2) 2)"},
      {"2^-3", "(^ 2 (neg 3))"},
      {"+A", "(pos A)"},
      {"A & B$ + C$", "(+ (& A B$) C$)"},
      {"A < B + 1", "(< A (+ B 1))"},
      {"A <= B", "(<= A B)"},
      {"A >= B", "(>= A B)"},
      {"A <> B", "(<> A B)"},
      {"A > B", "(> A B)"},
      {"A ** 2", "(^ A 2)"},
      {"NOT A = B", "(NOT (= A B))"},
      {"NOT A AND B", "(AND (NOT A) B)"},
      {"A AND B OR C", "(OR (AND A B) C)"},
      {"A OR B AND C", "(OR A (AND B C))"},
      {"A XOR B OR C", "(OR (XOR A B) C)"},
      {"A IMP B EQV C", "(EQV (IMP A B) C)"},
      {"A EQV B IMP C", "(EQV A (IMP B C))"},
      {"A = 1 AND B < 2", "(AND (= A 1) (< B 2))"},
      {"--A", "(neg (neg A))"},
      {"((A))", "A"},
      {"A = B", "(= A B)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(parse(c.line), c.expected);
    EXPECT_EQ(rest(), "");
  }
}

TEST_F(ExprParserTest, NamesArgumentsSubstringsAndFields) {
  const Case cases[] = {
      {"LEN(A$)", "LEN(A$)"},
      {"F(1, B, C+1)", "F(1, B, (+ C 1))"},
      {"X$(2)", "X$(2)"},
      {"X$(2:5)", "(sub X$ 2 5)"},
      {"(A$+B$)(1:3)", "(sub (+ A$ B$) 1 3)"},
      {"A(1)(2:3)", "(sub A(1) 2 3)"},
      {"M(I, J) * 2", "(* M(I, J) 2)"},
      {"T(#N$)", "T(N$)!f"},
      {"T(#E#F)", "T(E, F)!f"},
      {"T(#E#F#G)", "T(E, F, G)!f"},
      {"T(E#F)", "T(E, F)"},
      {"T(E#F#G)", "T(E, F, G)"},
      {"T(#E:B)", "(sub T!f E B)"},
      {"F((1), -2)", "F(1, (neg 2))"},
      {"_STATUS", "_STATUS"},
      {"_A + _B", "(+ _A _B)"},
      {"X? + 1", "(+ X? 1)"},
      {"%DEBUG X", "X"},
      {"A[1]", "A(1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(parse(c.line), c.expected);
    EXPECT_EQ(rest(), "");
  }
}

TEST_F(ExprParserTest, LiteralsAndTheirTypes) {
  struct LiteralCase {
    const char* line;
    int gives;
    const char* dump;
  };
  const LiteralCase cases[] = {
      {"12", kReal, "12"}, {"12%", kInteger, "12%"}, {"1.25", kReal, "1.25"},
      {"\"ab\"", kString, "\"ab\""}, {"\"\"", kString, "\"\""},
  };
  for (const LiteralCase& c : cases) {
    SCOPED_TRACE(c.line);
    start_line(c.line);
    EXPR_NODE* root = expr$parse(current_token(), kParseNormal);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->optype, kExprLiteral);
    EXPECT_EQ(root->gives, c.gives);
    EXPECT_TRUE(root->flags & kExprConstant);
    EXPECT_EQ(expr_dump(root), c.dump);
    if (c.gives == kString) {
      EXPECT_EQ(root->text()[root->od_int()], 0);
    }
    expr$free_tree(root);
  }
  program$default_numeric_type() = kInteger;  // ARITHMETIC INTEGER
  EXPECT_EQ(parse("12"), "12%");
  program$default_numeric_type() = kReal;
}

TEST_F(ExprParserTest, ExpressionStopsAtTheFirstTokenItDoesNotTake) {
  struct StopCase {
    const char* line;
    int mode;
    const char* dump;
    const char* rest;
  };
  const StopCase cases[] = {
      {"A = B", kParseTarget, "A", "#12"},
      {"A(1) = B", kParseTarget, "A(1)", "#12"},
      {"A(B = C) = D", kParseTarget, "A((= B C))", "#12"},
      {"A B", kParseNormal, "A", "B"},
      {"A NOT B", kParseNormal, "A", "NOT"},
      {"A, B", kParseNormal, "A", "#21"},
      {"A THEN B", kParseNormal, "A", "THEN"},
      {"1 TO 10", kParseNormal, "1", "TO"},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(parse(c.line, c.mode), c.dump);
    EXPECT_EQ(rest(), c.rest);
  }
}

TEST_F(ExprParserTest, ContinuationLines) {
  input_lines().push_back("B");
  EXPECT_EQ(parse("A +"), "(+ A B)");
  input_lines().push_back("& B * C");
  EXPECT_EQ(parse("A -"), "(- A (* B C))");
  input_lines().push_back("2)");
  EXPECT_EQ(parse("F(1,"), "F(1, 2)");
}

TEST_F(ExprParserTest, SyntaxErrorsWithNumbersAndColumns) {
  // A token's column is where the scan for it began (just after the token
  // before it, blanks included).
  const Case cases[] = {
      {"", "error 27 at 0"},
      {"F()", "error 27 at 2"},
      {"A +", "error 27 at 0"},  // reported on the (empty) continuation line
      {"A * * B", "error 27 at 3"},
      {"(A", "error 29 at 2"},
      {"(A+B)(1)", "error 66 at 7"},
      {"X$(2", "error 206 at 4"},
      {"X$(1,2:3)", "error 29 at 6"},
      {"T(#A#B:C)", "error 27 at 6"},
      {"F(1 2)", "error 206 at 3"},
      {"F(#A,B)", "error 27 at 4"},
      {"F(1#2,3)", "error 27 at 5"},
      {"_FOO", "error 65 at 0"},
      {"_B$", "error 65 at 0"},  // three characters: must be a system variable
      {"99999999999%", "error 63 at 0"},
      {"1 + AND", "error 27 at 3"},
      {"% X", "error 27 at 1"},
      {"F(1, G(2)", "error 206 at 9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(parse(c.line), c.expected);
  }
}

std::string repeat(const std::string& piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

// Flat chains and nesting up to the limits parse; one level more is error 111
// at the column of the operator, or of the first token inside the parenthesis
// or argument list, that went past the limit. (A token's column is where the
// scan for it began: for "A+A+..." the k-th "+" is at 2k - 1.)
TEST_F(ExprParserTest, ExpressionTooComplexPastTheLimits) {
  const int h = kExprHeightLimit;
  const int n = kExprNestingLimit;
  const std::string plus_column = std::to_string(2 * (h + 1) - 1);
  struct DepthCase {
    std::string line;
    std::string expected;  // "ok" for a tree, else the error
  };
  const DepthCase cases[] = {
      {"A" + repeat("+A", h), "ok"},
      {"A" + repeat("+A", h + 1), "error 111 at " + plus_column},
      {"A" + repeat("+A", 30000), "error 111 at " + plus_column},     // stops at once
      {"A" + repeat("^A", h + 1), "error 111 at " + plus_column},
      {repeat("-", h) + "A", "ok"},
      {repeat("-", h + 1) + "A", "error 111 at 0"},                   // the outermost prefix
      {repeat("NOT ", h + 1) + "A", "error 111 at 0"},
      {repeat("(", n) + "A" + repeat(")", n), "ok"},
      {repeat("(", n + 1) + "A" + repeat(")", n + 1), "error 111 at " + std::to_string(n + 1)},
      {repeat("(", 75000) + "A", "error 111 at " + std::to_string(n + 1)},
      {repeat("ABS(", n) + "A" + repeat(")", n), "ok"},
      {repeat("ABS(", n + 1) + "A" + repeat(")", n + 1), "error 111 at " + std::to_string(4 * (n + 1))},
      // Height through argument lists and substrings: each call adds a level.
      {repeat("F(A+", 1000) + "A" + repeat(")", 1000), "ok"},
      // The tree grows from the inside out: the outermost "+" goes past.
      {repeat("F(A+", 1001) + "A" + repeat(")", 1001), "error 111 at 3"},
  };
  for (const DepthCase& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 40));
    const std::string got = parse(c.line);
    EXPECT_EQ(got.rfind("error", 0) == 0 ? got : "ok", c.expected);
  }
  // The nesting count goes back down after an error: the next line parses.
  EXPECT_EQ(parse("(A)"), "A");
}

TEST_F(ExprParserTest, DebugCodeRefusedInStartMode4) {
  compile_modes().start_mode = 4;
  EXPECT_EQ(parse("%DEBUG X"), "error 190 at 1");
}

TEST_F(ExprParserTest, NodesCarryColumnsAndSymbols) {
  start_line("ALPHA + BETA$(3)");
  EXPR_NODE* root = expr$parse(current_token(), kParseNormal);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->optype, kExprInfix);
  EXPECT_EQ(root->od_int(), kOpAdd);
  EXPECT_EQ(root->column, 5u);
  EXPR_NODE* left = expr_first_child(root);
  EXPR_NODE* right = expr_next_child(root, left);
  EXPECT_EQ(left->column, 0u);
  EXPECT_EQ(right->column, 7u);
  EXPECT_EQ(right->optype, kExprSymbol);
  EXPECT_EQ(right->symref, right->od_int());
  EXPECT_EQ(symbol$record(right->symref)->view(), "BETA$");
  EXPECT_EQ(symbol$record(right->symref)->dtype, kString);
  EXPECT_EQ(expr_child_count(right), 1);
  expr$free_tree(root);
}

// The whole road for a token record of the caller's own: parse, checks,
// code; errors leave nothing behind.
TEST_F(ExprParserTest, CompileExpressionWithOwnTokenRecord) {
  start_line("A% + 1");
  auto token = std::make_unique<TOKEN_REC>();
  expand_macros(*token);
  PCODE_INSTR* out = nullptr;
  int32_t result = -7;
  EXPECT_EQ(compile$expression_with(*token, kReal, out, result), 1);
  EXPECT_EQ(expr$error_count(), 0);
  EXPECT_NE(out, nullptr);
  EXPECT_NE(result, -7);
  EXPECT_EQ(token->cls, TK_EOL);

  start_line("F(1,");
  expand_macros(*token);
  out = nullptr;
  result = -7;
  EXPECT_EQ(compile$expression_with(*token, 0, out, result), 0);
  EXPECT_EQ(expr$error_count(), 1);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(result, -7);
}

TEST(ExprTables, LevelsFromHighToLow) {
  struct LevelCase {
    int code;
    int level;
  };
  const LevelCase cases[] = {{kOpNegate, 1}, {kOpPlus, 1}, {kOpPower, 2}, {kOpMultiply, 3}, {kOpDivide, 3},
                             {kOpDivideOrZero, 3}, {kOpAdd, 4}, {kOpSubtract, 4}, {kOpConcat, 4},
                             {kOpEqual, 5}, {kOpNotEqual, 5}, {kOpNot, 6}, {kOpAnd, 7}, {kOpOr, 8},
                             {kOpXor, 8}, {kOpImp, 9}, {kOpEqv, 10}};
  for (const LevelCase& c : cases) {
    SCOPED_TRACE(expr_operator_text(c.code));
    EXPECT_EQ(expr_operator_level(c.code), c.level);
  }
}

}  // namespace
}  // namespace tv::compiler
