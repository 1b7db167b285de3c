// The program-control statements and console commands compiled in the
// dispatcher: their opcodes, operands, header flags and compile errors.
#include "compiler/program_statements.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compiler/program_operands.h"
#include "compiler/statement_dispatch.h"
#include "runtime/status_codes.h"
#include "test_support.h"

namespace tv::compiler {
namespace {

using testing::captured;
using testing::pending_instructions;
using testing::start_line;

class ProgramStatementsTest : public testing::CompilerTest {
 protected:
  void SetUp() override {
    CompilerTest::SetUp();
    compile_position().line_ref = 5;  // a program line
    install_expression_compiler();
    install_assignment_parsers();
    install_print_parsers();
    install_program_statements();
    set_fold_evaluator(nullptr);
    halt$noted() = false;
    for (const char* name : {"MAIN_ROUTINE", "OTHER_ROUTINE"}) {
      int32_t ref = 0, index = 0;
      symtab$insert(current_program().labels, name, ref, index);
      current_program().labels.label(ref)->kind = kLabelRoutine;
    }
  }
  void TearDown() override {
    set_expression_compiler(nullptr);
    CompilerTest::TearDown();
  }
  int32_t routine_ref(const char* name) {
    int32_t index = 0;
    EXPECT_EQ(symtab$search(current_program().labels, name, index), 1);
    return current_program().labels.index[static_cast<size_t>(index)];
  }
  // Compiles one statement; 1 or 0.
  int compile(const std::string& text) {
    start_line(text);
    return compile$statement();
  }
  std::vector<int> opcodes() {
    std::vector<int> out;
    for (PCODE_INSTR* i : pending_instructions()) out.push_back(i->opcode);
    return out;
  }
};

TEST_F(ProgramStatementsTest, OpcodesAndErrors) {
  struct Case {
    const char* text;
    bool at_prompt;
    std::vector<int> ops;  // the pending instructions (11: a compile error)
    int error;             // the compile error reported, 0 none
  };
  const Case cases[] = {
      {"END", false, {1}, 0},
      {"END ! note", false, {11}, status::SYNERR},  // only the end of the line may follow
      {"END MACRO", false, {11}, status::NO_MACRO},
      {"END MODULE", false, {11}, status::ENDMODULENOMODULE},
      {"STOP", false, {3}, 0},
      {"HALT", false, {145, 12}, 0},
      {"BREAK", false, {4, 12}, 0},
      {"BREAK 5", false, {11}, status::UNRECSTAT},
      {"GO", false, {15}, 0},
      {"RANDOMIZE", false, {103}, 0},
      {"EXIT", false, {11}, status::ONLYIMMED},
      {"EXIT", true, {8}, 0},
      {"EXIT WHILE", false, {11}, status::SYNERR},
      {"REPEAT", false, {11}, status::SYNERR},
      {"ITERATE", false, {11}, status::SYNERR},
      {"CHAIN \"next\"", false, {37, 106}, 0},
      {"MERGE", false, {193}, 0},
      {"EXECUTE \"PRINT 1\"", false, {37, 25}, 0},
      {"LIST", true, {26}, 0},
      {"LIST NO_SUCH_ONE", true, {11}, status::LABELNOTFOUND},
      {"LISTNH MAIN_ROUTINE, OTHER_ROUTINE", true, {27, 27}, 0},
      {"RUN", true, {14}, 0},
      {"RNH ELSE", true, {13}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    compile$discard_line();
    captured().clear();
    compile_position().line_ref = c.at_prompt ? -1 : 5;
    compile(c.text);
    // Expressions may take several instructions; compare the last ones.
    std::vector<int> ops = opcodes();
    if (ops.size() > c.ops.size()) ops.erase(ops.begin(), ops.end() - static_cast<long>(c.ops.size()));
    EXPECT_EQ(ops, c.ops);
    if (c.error == 0) {
      EXPECT_TRUE(captured().empty());
    } else {
      ASSERT_FALSE(captured().empty());
      EXPECT_EQ(captured()[0].status, c.error);
    }
  }
}

TEST_F(ProgramStatementsTest, ListOperandsAndFlags) {
  compile_position().line_ref = -1;
  compile("LIST STATS, ERROR");
  std::vector<PCODE_INSTR*> list = pending_instructions();
  ASSERT_EQ(list.size(), 1u);
  ListOperands ops;
  std::memcpy(&ops, list[0]->operands, sizeof ops);
  EXPECT_EQ(ops.routine, -1);
  EXPECT_EQ(std::string(ops.first, 6), "000000");
  EXPECT_EQ(std::string(ops.last, 6), "999999");
  EXPECT_EQ(list[0]->flags & (kListStatistics | kListErrors), kListStatistics | kListErrors);

  compile$discard_line();
  compile("LISTNH MAIN_ROUTINE, OTHER_ROUTINE");
  list = pending_instructions();
  ASSERT_EQ(list.size(), 2u);
  std::memcpy(&ops, list[0]->operands, sizeof ops);
  EXPECT_EQ(ops.routine, routine_ref("MAIN_ROUTINE"));
  std::memcpy(&ops, list[1]->operands, sizeof ops);
  EXPECT_EQ(ops.routine, routine_ref("OTHER_ROUTINE"));
}

TEST_F(ProgramStatementsTest, LineRanges) {
  struct Case {
    const char* text;
    const char* first;
    const char* last;
    int ok;
  };
  const Case cases[] = {
      {"", "000000", "999999", 1},     {"20", "000020", "000020", 1},   {"20-40", "000020", "000040", 1},
      {"20 TO LAST", "000020", "999999", 1}, {"FIRST", "000000", "000000", 1}, {"1000000", "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    compile$discard_line();
    start_line(c.text);
    std::string first, last;
    EXPECT_EQ(line_range$read(first, last), c.ok);
    if (c.ok) {
      EXPECT_EQ(first, c.first);
      EXPECT_EQ(last, c.last);
    }
  }
}

TEST_F(ProgramStatementsTest, SafeModeRefusesChainAndRunWithAName) {
  compile_modes().safe = true;
  for (const char* text : {"CHAIN \"x\"", "RUN \"x\""}) {
    SCOPED_TRACE(text);
    compile$discard_line();
    captured().clear();
    compile_position().line_ref = -1;
    EXPECT_EQ(compile(text), 0);
    ASSERT_FALSE(captured().empty());
    EXPECT_EQ(captured()[0].status, status::NOTALLOWED);
  }
  compile$discard_line();
  EXPECT_EQ(compile("RUN"), 1);  // RUN alone names no program
}

TEST_F(ProgramStatementsTest, AbortStatusOperand) {
  for (const auto& [at_prompt, expected] : {std::pair{false, -1}, std::pair{true, -2}}) {
    compile$discard_line();
    compile_position().line_ref = at_prompt ? -1 : 5;
    compile("ABORT");
    std::vector<PCODE_INSTR*> list = pending_instructions();
    ASSERT_EQ(list.size(), 1u);
    int32_t status = 0;
    std::memcpy(&status, list[0]->operands, 4);
    EXPECT_EQ(status, expected);
  }
}

}  // namespace
}  // namespace tv::compiler
