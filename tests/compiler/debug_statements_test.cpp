// TRACE, STATISTICS and DEBUG compiled by the dispatcher: their opcodes,
// operands and compile errors.
#include "compiler/debug_statements.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compiler/codegen.h"
#include "compiler/statement_dispatch.h"
#include "compiler/symbol_table.h"
#include "runtime/status_codes.h"
#include "test_support.h"

namespace tv::compiler {
namespace {

using testing::captured;
using testing::pending_instructions;
using testing::start_line;

class DebugStatementsTest : public testing::CompilerTest {
 protected:
  void SetUp() override {
    CompilerTest::SetUp();
    compile_position().line_ref = 5;
    install_expression_compiler();
    install_debug_statements();
    set_fold_evaluator(nullptr);
  }
  void TearDown() override {
    set_expression_compiler(nullptr);
    CompilerTest::TearDown();
  }
};

TEST_F(DebugStatementsTest, OpcodesOperandsAndErrors) {
  struct Case {
    const char* text;
    int opcode;      // of the last pending instruction (11: a compile error)
    int32_t first;   // its first operand word, or 99 not checked
    int error;
  } cases[] = {
      {"TRACE ON", kOpTrace, 1, 0},
      {"TRACE OFF", kOpTrace, 0, 0},
      {"TRACE", 11, 99, status::NOONOFF},
      {"STATISTICS ON", kOpStat, 1, 0},
      {"STATS OFF", kOpStat, 0, 0},
      {"STATS MAYBE", 11, 99, status::NOONOFF},
      {"DEBUG ON", kOpDebug, 1, 0},
      {"DEBUG OFF", kOpDebug, 0, 0},
      {"DEBUG", 11, 99, status::NOONOFF},
      {"DEBUG ALL", kOpDebugAll, 0, 0},
      {"DEBUG ALL \"dump.txt\"", kOpDebugAll, 0, 0},
      {"DEBUG STACK 12", kOpDebug, 99, 0},
      {"DEBUG SHOW A%", kOpDebugShow, 1, 0},
      {"DEBUG SHOW #2: A%, B$", kOpDebugShow, 1, 0},
      {"DEBUG SHOW #2 A%", 11, 99, status::EXPCOLON},
      {"DEBUG SHOW 5", 11, 99, status::EXPECTEDSIMPLEVAR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    compile$discard_line();
    captured().clear();
    start_line(c.text);
    compile$statement();
    const std::vector<PCODE_INSTR*> list = pending_instructions();
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.back()->opcode, c.opcode);
    if (c.first != 99) {
      int32_t first = 0;
      std::memcpy(&first, list.back()->operands, 4);
      EXPECT_EQ(first, c.first);
    }
    if (c.error == 0) {
      EXPECT_TRUE(captured().empty());
    } else {
      ASSERT_FALSE(captured().empty());
      EXPECT_EQ(captured()[0].status, c.error);
    }
  }
}

TEST_F(DebugStatementsTest, DebugShowEmitsOneInstructionPerVariableWithTheChannel) {
  start_line("DEBUG SHOW #3: A%, B$");
  ASSERT_EQ(compile$statement(), 1);
  std::vector<PCODE_INSTR*> shows;
  for (PCODE_INSTR* i : pending_instructions())
    if (i->opcode == kOpDebugShow) shows.push_back(i);
  ASSERT_EQ(shows.size(), 2u);
  DebugShowOperands a, b;
  std::memcpy(&a, shows[0]->operands, sizeof a);
  std::memcpy(&b, shows[1]->operands, sizeof b);
  EXPECT_EQ(a.channel, b.channel);
  EXPECT_GE(a.channel, 0);
  EXPECT_NE(a.variable, b.variable);
  EXPECT_EQ(symbol$record(a.variable)->view(), "A%");
  EXPECT_EQ(a.unused, -1);
  // DEBUG ALL without a name: -1.
  compile$discard_line();
  start_line("DEBUG ALL");
  ASSERT_EQ(compile$statement(), 1);
  DebugAllOperands all;
  std::memcpy(&all, pending_instructions().back()->operands, sizeof all);
  EXPECT_EQ(all.name, -1);
}

}  // namespace
}  // namespace tv::compiler
