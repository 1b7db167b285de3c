// The array and DATA statement parsers: the instructions and operands of
// DIM, REDIM, SORT ARRAY, DATA, RESTORE, READ, VIEW and UNLOCK, their compile
// errors, and TYPE declarations.
#include "compiler/array_parser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compiler/array_operands.h"
#include "compiler/assign_parser.h"
#include "compiler/codegen.h"
#include "compiler/data_parser.h"
#include "compiler/print_parser.h"
#include "compiler/statement_dispatch.h"
#include "runtime/status_codes.h"
#include "test_support.h"

namespace tv::compiler {
namespace {

using testing::captured;
using testing::pending_instructions;
using testing::start_line;

class ArrayParserTest : public testing::CompilerTest {
 protected:
  void SetUp() override {
    CompilerTest::SetUp();
    compile_position().line_ref = 5;
    install_expression_compiler();
    install_assignment_parsers();
    install_array_parsers();
    install_data_parsers();
    set_fold_evaluator(nullptr);
  }
  void TearDown() override {
    set_expression_compiler(nullptr);
    CompilerTest::TearDown();
  }
  int compile(const std::string& text) {
    compile$discard_line();
    captured().clear();
    start_line(text);
    return compile$statement();
  }
  // The opcodes of the statement's instructions, expression code (37) left out.
  std::vector<int> opcodes() {
    std::vector<int> out;
    for (PCODE_INSTR* i : pending_instructions())
      if (i->opcode != 37) out.push_back(i->opcode);
    return out;
  }
  PCODE_INSTR* last() { return pending_instructions().back(); }
  int first_error() { return captured().empty() ? 0 : captured()[0].status; }
};

TEST_F(ArrayParserTest, OpcodesAndErrors) {
  struct Case {
    const char* text;
    std::vector<int> ops;
    int error;
  };
  const Case cases[] = {
      {"DIM A(10)", {93}, 0},
      {"DIM INTEGER I(3), J(2)", {93, 93}, 0},
      {"DIM EXPANDABLE X", {93}, 0},
      {"REDIM A(20)", {94}, 0},
      {"SORT ARRAY A(10)", {200}, 0},
      {"DIM DYNAMIC D(5)", {}, status::NOTCOMPYET},
      {"DIM 5", {}, status::SYNERR},
      {"DIM Q 5", {}, status::SYNERR},
      {"DIM Q(5", {}, status::SYNERR},
      {"DIM A(1, 2)", {}, status::INVALIDDIMS},
      {"SORT ARRAY", {}, status::SYNERR},
      {"READ N, S$, I%", {166, 162, 163, 161, 167}, 0},
      {"READ N S$", {}, status::ILLREADDELIM},
      {"DATA 1, 2, three", {151}, 0},
      {"RESTORE", {160}, 0},
      {"UNLOCK ALL : COMMIT", {119}, 0},
      {"UNLOCK SOMETHING", {}, status::EXPTABLE},
      {"VIEW V$ INTO B$ : PIECE \",\" MATCH 2", {45}, 0},
      {"VIEW V$ INTO N : MID 1, 2", {}, status::NEEDSTRING},
      {"VIEW V$ B$", {}, status::SYNERR},
      {"VIEW W$ INTO B$ : MID 1 2", {}, status::BADATTR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    compile(c.text);
    std::vector<int> ops = opcodes();
    if (c.error != 0 && !ops.empty() && ops.back() == 11) ops.pop_back();
    EXPECT_EQ(ops, c.ops);
    EXPECT_EQ(first_error(), c.error);
  }
}

TEST_F(ArrayParserTest, DimOperands) {
  ASSERT_EQ(compile("DIM B(1 TO 5, 3) SORTED"), 1);
  DimOperands head;
  std::memcpy(&head, last()->operands, sizeof head);
  EXPECT_EQ(head.dimensions, 2);
  EXPECT_EQ(head.sorted, 1);
  DimBoundOperands b[2];
  std::memcpy(b, last()->operands + sizeof head, sizeof b);
  EXPECT_NE(b[0].lower, -1);
  EXPECT_NE(b[0].upper, -1);
  EXPECT_EQ(b[1].lower, -1);  // the default lower bound
  ASSERT_EQ(compile("DIM EXPANDABLE X"), 1);
  std::memcpy(&head, last()->operands, sizeof head);
  EXPECT_EQ(head.dimensions, 0);  // no bounds written
  ASSERT_EQ(compile("DIM C$(10) * 20"), 1);
  std::memcpy(&head, last()->operands, sizeof head);
  EXPECT_NE(head.element_length, 0);
  // 33 dimensions are one too many.
  std::string dims = "DIM M(1";
  for (int i = 0; i < 32; ++i) dims += ",1";
  compile(dims + ")");
  EXPECT_EQ(first_error(), status::TOOMANYDIMS);
}

TEST_F(ArrayParserTest, UnlockAndViewOperands) {
  ASSERT_EQ(compile("UNLOCK ALL : COMMIT"), 1);
  UnlockOperands u;
  std::memcpy(&u, last()->operands, sizeof u);
  EXPECT_EQ(u.table, -1);
  EXPECT_EQ(u.flags, 1);
  ASSERT_EQ(compile("VIEW V$ INTO B$ : PIECE \",\" MATCH 2 NOTRIM"), 1);
  ViewOperands v;
  std::memcpy(&v, last()->operands, sizeof v);
  EXPECT_EQ(v.piece, 1);
  EXPECT_EQ(v.between, 0);
  EXPECT_EQ(v.trim, 0);
  EXPECT_NE(v.match, -1);
  EXPECT_NE(v.left, -1);
  EXPECT_EQ(v.length, -1);
}

TEST_F(ArrayParserTest, DataKeepsItsRawText) {
  ASSERT_EQ(compile("DATA 1, 'a b',  x  "), 1);
  const auto* d = reinterpret_cast<const DataOperands*>(last()->operands);
  EXPECT_EQ(d->next, 0);
  EXPECT_EQ(std::string(d->text, std::strchr(d->text, '\r') - d->text), "1, 'a b',  x  ");
}

TEST_F(ArrayParserTest, TypeDeclarations) {
  struct Case {
    const char* text;
    int error;
  };
  const Case cases[] = {
      {"TYPE MONEY REAL FORMAT \"%8.2f\"", 0},
      {"TYPE COUNT INTEGER", 0},
      {"TYPE NAMES STRING FORMAT \"%-10s\" NODUMP", 0},
      // A TYPE's FORMAT is kept as written; printing checks it (272 there).
      {"TYPE WRONG INTEGER FORMAT \"%s\"", 0},
      {"TYPE PAIR REAL FORMAT \"%f %f\"", 0},
      {"TYPE LEAK STRING FORMAT \"%n\"", 0},
      {"TYPE PICTURE REAL FORMAT \"###.##\"", 0},
      {"TYPE QUOTE REAL FORMAT 5", status::EXPQSTRING},
      {"TYPE 5", status::SYNERR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    compile(c.text);
    EXPECT_EQ(first_error(), c.error);
  }
  SYMBOL_REC* money = type$lookup("MONEY");
  ASSERT_NE(money, nullptr);
  EXPECT_EQ(money->dtype, kReal);
  EXPECT_EQ(type$format(money), "%8.2f");
  SYMBOL_REC* count = type$lookup("count");
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(count->dtype, kInteger);
  EXPECT_TRUE(type$format(count).empty());
  SYMBOL_REC* picture = type$lookup("PICTURE");
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->dtype, kReal);
  EXPECT_EQ(type$format(picture), "###.##");
  EXPECT_EQ(type$lookup("NONE"), nullptr);
}

}  // namespace
}  // namespace tv::compiler
