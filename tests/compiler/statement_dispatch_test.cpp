// The statement dispatcher: class paths, statement words through the parser
// registry, and statements that no parser handles yet (never skipped).
#include "compiler/statement_dispatch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/report_list.h"
#include "test_support.h"

namespace tv::compiler {
namespace {

using testing::CompilerTest;
using testing::captured;
using testing::pending_instructions;
using testing::start_line;

class DispatchTest : public CompilerTest {
 protected:
  void SetUp() override {
    CompilerTest::SetUp();
    compile_position().line_ref = 5;  // a program line, not the prompt
  }
};

int last_path = 0;
int record_assignment(int opcode, int kind, int flag) {
  last_path = 1;
  EXPECT_EQ(opcode, 34);
  EXPECT_EQ(kind, 0);
  EXPECT_EQ(flag, 0);
  while (!stmt$is_end()) next_token();
  return 1;
}
int record_print(bool, bool) {
  last_path = 2;
  while (!stmt$is_end()) next_token();
  return 1;
}
int record_call(bool) {
  last_path = 3;
  while (!stmt$is_end()) next_token();
  return 1;
}
int record_increment() {
  last_path = 4;
  while (!stmt$is_end()) next_token();
  return 1;
}

TEST_F(DispatchTest, UnregisteredStatementIsNotYetSupported) {
  start_line("PRINT 1");
  EXPECT_EQ(compile$statement(), 0);
  ASSERT_EQ(captured().size(), 1u);
  EXPECT_EQ(captured()[0].status, tv::status::NOTYETSUP);
  EXPECT_EQ(captured()[0].column, 0);
  auto list = pending_instructions();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->opcode, OP_CMPERR);
  int32_t code = 0;
  std::memcpy(&code, list[0]->operands, 4);
  EXPECT_EQ(code, tv::status::NOTYETSUP);
  EXPECT_EQ(compile$error_count(), 1);
}

TEST_F(DispatchTest, EveryStatementWordReachesItsParserOrReports) {
  const KeywordTable& table = keyword_table();
  for (int i = 0; i < table.count; ++i) {
    auto* rec = reinterpret_cast<const KEYWORD_REC*>(table.area + table.index[i]);
    if (rec->word_class != kStatement) continue;
    const std::string word(rec->view());
    SCOPED_TRACE(word);
    captured().clear();
    compile$discard_line();
    start_line(word + " X");
    int rc = compile$statement();
    if (word == "REM" || word == "MODULE") {
      EXPECT_EQ(rc, 1);
      symbol$set_module_prefix_text("");
      continue;
    }
    EXPECT_EQ(rc, 0);
    ASSERT_EQ(captured().size(), 1u);
    const int s = captured()[0].status;
    EXPECT_TRUE(s == tv::status::NOTYETSUP || s == tv::status::NOTCOMPYET || s == tv::status::NOIMMED ||
                s == tv::status::ONLYIMMED)
        << s;
  }
}

TEST_F(DispatchTest, RegisteredParserIsCalledAfterTheWord) {
  register_statement_parser(292, [] {  // PRINT
    EXPECT_EQ(current_token().view(), "A");
    return testing::fake_parser<111>();
  });
  start_line("PRINT A");
  EXPECT_EQ(compile$statement(), 1);
  auto list = pending_instructions();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->opcode, 111);
  EXPECT_EQ(list[0]->flags & kInstrFirstOfStatement, kInstrFirstOfStatement);
}

TEST_F(DispatchTest, WordsThatAreNeverCompiled) {
  struct Case {
    const char* line;
    int status;
  } cases[] = {{"STRING X", tv::status::NOTCOMPYET}, {"DYNAMIC X", tv::status::NOTCOMPYET},
               {"ATTACH X", tv::status::NOTCOMPYET}, {"RENAME A B", tv::status::NOTCOMPYET},
               {"+ 1", tv::status::UNRECSTAT},       {"= 1", tv::status::UNRECSTAT},
               {"EDIT", tv::status::ONLYIMMED}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    captured().clear();
    start_line(c.line);
    EXPECT_EQ(compile$statement(), 0);
    ASSERT_EQ(captured().size(), 1u);
    EXPECT_EQ(captured()[0].status, c.status);
  }
}

TEST_F(DispatchTest, EmptyStatementsCommentsRemAndHash) {
  struct Case {
    const char* line;
    int cls_after;
  } cases[] = {{"", TK_EOL}, {"! note", TK_COMMENT}, {"REM anything = at all", TK_EOL},
               {"# skipped statement", TK_EOL}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    start_line(c.line);
    EXPECT_EQ(compile$statement(), 1);
    EXPECT_EQ(current_token().cls, c.cls_after);
    EXPECT_TRUE(pending_instructions().empty());
  }
}

TEST_F(DispatchTest, DollarLineIsAConsoleCommand) {
  start_line("$dir *.tvsrc");
  EXPECT_EQ(compile$statement(), 1);
  auto list = pending_instructions();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->opcode, OP_CONSOLE_COMMAND);
  ConsoleCommandOperands ops;
  std::memcpy(&ops, list[0]->operands, sizeof ops);
  EXPECT_EQ(ops.length, 12);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(list[0]->operands) + 12, 12), "$dir *.tvsrc");
}

TEST_F(DispatchTest, NamePaths) {
  auto& p = name_path_parsers();
  p.assignment = record_assignment;
  p.print = record_print;
  p.routine_call = record_call;
  p.increment = record_increment;
  struct Case {
    const char* line;
    int line_ref;
    int path;  // 1 assignment, 2 print, 3 call, 4 increment
  } cases[] = {
      {"A = 1", 5, 1},        {"A_B", 5, 3},        {"A_B WITH 1", 5, 3}, {"A++", 5, 4},
      {"A", 5, 1},            {"A", -1, 2},         {"A = 1", -1, 1},     {"A$", -1, 2},
      {"A$", 5, 1},           {"42", -1, 2},        {"? 1+2", -1, 2},     {"= 1+2", -1, 2},
      {"_X = 1", 5, 1},       {"A_B$", 5, 1},       {"LEN", 5, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line + std::string(" at ") + std::to_string(c.line_ref));
    last_path = 0;
    compile_position().line_ref = c.line_ref;
    start_line(c.line);
    EXPECT_EQ(compile$statement(), 1);
    EXPECT_EQ(last_path, c.path);
  }
}

TEST_F(DispatchTest, ExistingVariableWithUnderscoreIsNotACall) {
  auto& p = name_path_parsers();
  p.assignment = record_assignment;
  p.print = record_print;
  p.routine_call = record_call;
  int32_t ref = 0;
  symbol$find_or_add("A_B", kReal, ref, false, false, kModeSource);
  compile_position().line_ref = -1;
  last_path = 0;
  start_line("A_B");
  EXPECT_EQ(compile$statement(), 1);
  EXPECT_EQ(last_path, 2);  // prints the variable at the prompt
}

TEST_F(DispatchTest, ModuleSetsTheLabelPrefixOnce) {
  start_line("MODULE SALES");
  EXPECT_EQ(compile$statement(), 1);
  EXPECT_EQ(symbol$module_prefix(), "SALES.");
  start_line("MODULE OTHER");
  EXPECT_EQ(compile$statement(), 0);
  ASSERT_EQ(captured().size(), 1u);
  EXPECT_EQ(captured()[0].status, tv::status::NONESTEDMODULES);
}

}  // namespace
}  // namespace tv::compiler

namespace tv::compiler {
namespace {

class ComplexityTest : public testing::CompilerTest {};

TEST_F(ComplexityTest, DecisionsAddToTheRoutinesComplexity) {
  runtime::report_lists_clear();
  runtime::RoutineRecord* rec = runtime::routine_list$add("some_routine");
  ASSERT_NE(rec, nullptr);
  const int before = rec->metrics.complexity;
  for (const char* line : {"IF X", "ELSE", "SELECT X", "SWITCH X", "PRINT X"}) {
    testing::start_line(line);
    compile$statement();  // no parsers registered: 270, the count still grows
  }
  EXPECT_EQ(rec->metrics.complexity - before, 3 + 3 + 2 + 2);
  runtime::report_lists_clear();
}

}  // namespace
}  // namespace tv::compiler
