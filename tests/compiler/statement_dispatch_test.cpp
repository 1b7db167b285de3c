// The statement dispatcher: class paths, statement words through the parser
// registry, and statements that no parser handles yet (never skipped).
#include "compiler/statement_dispatch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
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
  // "<word> X" with no parser registered: 270 unless the word's own form says
  // otherwise. A status of 0 means the statement compiles (is skipped).
  const std::map<std::string, int> special = {
      {"REM", 0},        {"MODULE", 0},     {"ASSERT", 0},  // skipped outside test mode
      {"ATTACH", tv::status::NOTCOMPYET},   {"EXPAND", tv::status::NOTCOMPYET},
      {"EXTENDS", tv::status::NOTCOMPYET},  {"GEN", tv::status::NOTCOMPYET},
      {"GENERATE", tv::status::NOTCOMPYET},
      {"PREPENDS", tv::status::NOTCOMPYET}, {"RENAME", tv::status::NOTCOMPYET},
      {"RETURNING", tv::status::NOTCOMPYET}, {"SHARE", tv::status::NOTCOMPYET},
      {"SHARED", tv::status::NOTCOMPYET},   {"UNASSIGNED", tv::status::NOTCOMPYET},
      {"EDIT", tv::status::ONLYIMMED},      {"RENUM", tv::status::ONLYIMMED},
      {"RENUMBER", tv::status::ONLYIMMED},  {"RESEQ", tv::status::ONLYIMMED},
      {"COPY", tv::status::EXPSTRUCT},      {"KEY", tv::status::EXPINPUT},
      {"LINE", tv::status::EXPINPUT},       {"LOCK", tv::status::EXPTABLE},
      {"LOCKED", tv::status::EXPTABLE},     {"RESET", tv::status::EXPGROUP},
      {"DELETE", tv::status::EXPTABLE},     {"EXTERNAL", tv::status::UNRECMOD},
      {"META", tv::status::SYNERR},         {"START", tv::status::SYNERR},
      {"WRITE", tv::status::SYNERR},        {"PRIVATE", tv::status::SYNERR},
      {"PUBLIC", tv::status::SYNERR},       {"SCOPED", tv::status::SYNERR},
      {"LOCAL", tv::status::SYNERR},  // "X" has no "_"
  };
  const KeywordTable& table = keyword_table();
  int words = 0;
  for (int i = 0; i < table.count; ++i) {
    auto* rec = reinterpret_cast<const KEYWORD_REC*>(table.area + table.index[i]);
    if (rec->word_class != kStatement) continue;
    ++words;
    const std::string word(rec->view());
    SCOPED_TRACE(word);
    captured().clear();
    compile$discard_line();
    start_line(word + " X");
    const int rc = compile$statement();
    auto it = special.find(word);
    const int expected = it == special.end() ? tv::status::NOTYETSUP : it->second;
    symbol$set_module_prefix_text("");
    if (expected == 0) {
      EXPECT_EQ(rc, 1);
      EXPECT_TRUE(captured().empty());
      continue;
    }
    EXPECT_EQ(rc, 0);
    ASSERT_EQ(captured().size(), 1u);
    EXPECT_EQ(captured()[0].status, expected);
  }
  EXPECT_EQ(words, 147);
}

TEST_F(DispatchTest, WordFormsReachTheirParsers) {
  static int called = 0;
  register_statement_parser(256 /*GOTO*/, [] { called = 256; return testing::fake_parser<16>(); });
  register_statement_parser(225 /*COPY*/, [] { called = 225; return testing::fake_parser<1>(); });
  register_statement_parser(210 /*ASSERT*/, [] { called = 210; return testing::fake_parser<1>(); });
  name_path_parsers().assignment = [](int opcode, int kind, int flag) {
    called = opcode * 100 + kind * 10 + flag;
    while (!stmt$is_end()) next_token();
    return 1;
  };
  name_path_parsers().routine_call = [](bool local) {
    called = local ? -2 : -1;
    while (!stmt$is_end()) next_token();
    return 1;
  };
  struct Case {
    const char* line;
    int called;
  } cases[] = {{"GO TO 100", 256},     {"GO SUB A_B", -1},    {"GOSUB A_B", -1},
               {"COPY CLUSTER A", 225}, {"LET A = 1", 3400},   {"CONST A = 1", 3401},
               {"LSET A$ = B$", 8910}, {"RSET A$ = B$", 9130}, {"CSET A$ = B$", 9020},
               {"LOCAL DO_IT", -2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    called = 0;
    start_line(c.line);
    EXPECT_EQ(compile$statement(), 1);
    EXPECT_EQ(called, c.called);
  }
  compile_modes().test = true;
  called = 0;
  start_line("ASSERT X");
  EXPECT_EQ(compile$statement(), 1);
  EXPECT_EQ(called, 210);
  compile_modes().safe = true;
  captured().clear();
  start_line("KEY INPUT A$");
  EXPECT_EQ(compile$statement(), 0);
  ASSERT_EQ(captured().size(), 1u);
  EXPECT_EQ(captured()[0].status, tv::status::NOTALLOWED);
  compile_modes().safe = false;
  captured().clear();
  start_line("LOCAL DO_IT WITH 1");
  EXPECT_EQ(compile$statement(), 0);
  ASSERT_EQ(captured().size(), 1u);
  EXPECT_EQ(captured()[0].status, tv::status::LOCAL_WITH_PARAMS);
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
