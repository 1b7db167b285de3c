// The system statements: HELP, PASS options and their order, KILL, FILES, LIBRARY,
// the external CALL with its argument records, and the safe programming
// environment's refusals (PASS, "$" lines, KILL, FILES, CALL, LIBRARY).
#include "compiler/system_statements.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compiler/statement_dispatch.h"
#include "compiler/system_operands.h"
#include "runtime/status_codes.h"
#include "test_support.h"

namespace tv::compiler {
namespace {

using testing::captured;
using testing::pending_instructions;
using testing::start_line;

class SystemStatementsTest : public testing::CompilerTest {
 protected:
  void SetUp() override {
    CompilerTest::SetUp();
    compile_position().line_ref = 5;  // a program line
    install_expression_compiler();
    install_assignment_parsers();
    install_system_statements();
    set_fold_evaluator(nullptr);
  }
  void TearDown() override {
    compile_modes().safe = false;
    set_expression_compiler(nullptr);
    CompilerTest::TearDown();
  }
  int compile(const std::string& text) {
    compile$discard_line();
    captured().clear();
    start_line(text);
    return compile$statement();
  }
  PCODE_INSTR* last() {
    std::vector<PCODE_INSTR*> all = pending_instructions();
    return all.empty() ? nullptr : all.back();
  }
};

// HELP keeps the words that follow it (up to the statement's end or an ELSE;
// a ";" does not end it) as the help request's text; the statement after a
// backslash or an ELSE is compiled on its own.
TEST_F(SystemStatementsTest, HelpKeepsTheWordsAskedAbout) {
  struct Case {
    const char* text;
    const char* kept;
  } cases[] = {
      {"HELP", ""},
      {"HELP PASS", "PASS"},
      {"HELP PRINT USING \"##\"; 5 \\ X = 1", "PRINT USING ## 5"},
      {"HELP ELSE", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(compile(c.text), 1);
    EXPECT_TRUE(captured().empty());
    std::vector<PCODE_INSTR*> all = pending_instructions();
    ASSERT_FALSE(all.empty());
    PCODE_INSTR* x = all.front();
    EXPECT_EQ(x->opcode, 7);
    int32_t length = -1;
    std::memcpy(&length, x->operands, 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(x->operands) + 12, static_cast<size_t>(length)), c.kept);
  }
  // A long subject is cut to the limit.
  std::string many = "HELP";
  for (int i = 0; i < 100; ++i) many += " WORD";
  EXPECT_EQ(compile(many), 1);
  int32_t length = -1;
  std::memcpy(&length, pending_instructions().front()->operands, 4);
  EXPECT_EQ(length, static_cast<int32_t>(kHelpTextMax));
}

TEST_F(SystemStatementsTest, PassOptionsInTheirOrder) {
  struct Case {
    const char* text;
    int ok;
    uint8_t flags;
    bool timeout;
    int error;
  } cases[] = {
      {"PASS \"ls\"", 1, 0, false, 0},
      {"PASS NOWAIT, \"ls\"", 1, kPassNoWait, false, 0},
      {"PASS NOWAIT, URL: \"x\"", 1, kPassNoWait | kPassUrl, false, 0},
      {"PASS NORETURN: WINDOW, \"ls\"", 1, kPassNoReturn | kPassWindow, false, 0},
      {"PASS TIMEOUT 5%, \"sleep 9\"", 1, 0, true, 0},
      {"PASS CLIENT: PRINT: \"f.txt\"", 1, kPassClient | kPassPrint, false, 0},
      {"PASS URL: NOWAIT: \"x\"", 0, 0, false, -1},          // NOWAIT only before URL
      {"PASS NOWAIT \"ls\"", 0, 0, false, status::EXPCOMMACOLON},
      {"PASS URL, \"x\"", 0, 0, false, status::EXPCOLON},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(compile(c.text), c.ok);
    if (c.ok) {
      PCODE_INSTR* x = last();
      ASSERT_NE(x, nullptr);
      EXPECT_EQ(x->opcode, 44);
      PassOperands ops;
      std::memcpy(&ops, x->operands, sizeof ops);
      EXPECT_EQ(ops.flags, c.flags);
      EXPECT_EQ(ops.timeout >= 0, c.timeout);
      EXPECT_GE(ops.command, 0);
    } else if (c.error > 0) {
      ASSERT_FALSE(captured().empty());
      EXPECT_EQ(captured()[0].status, c.error);
    }
  }
}

TEST_F(SystemStatementsTest, KillFilesAndLibrary) {
  ASSERT_EQ(compile("KILL CONDITIONAL: \"a.tmp\""), 1);
  KillOperands k;
  std::memcpy(&k, last()->operands, sizeof k);
  EXPECT_EQ(last()->opcode, 148);
  EXPECT_EQ(k.flags, 1);
  EXPECT_EQ(compile("KILL"), 0);
  EXPECT_EQ(captured()[0].status, status::NEEDOPND);
  EXPECT_EQ(compile("KILL CONDITIONAL \"a\""), 0);
  EXPECT_EQ(captured()[0].status, status::EXPCOLON);
  ASSERT_EQ(compile("FILES"), 1);
  EXPECT_EQ(last()->opcode, 149);
  ASSERT_EQ(compile("LIBRARY \"libm.so.6\""), 1);
  EXPECT_EQ(last()->opcode, 171);
  EXPECT_EQ(last()->operands[8], 9);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(last()->operands) + 9, 9), "libm.so.6");
  EXPECT_EQ(compile("LIBRARY libm"), 0);
  EXPECT_EQ(captured()[0].status, status::EXPQSTRING);
}

TEST_F(SystemStatementsTest, ExternalCallRecords) {
  ASSERT_EQ(compile("CALL \"char* fn\"(A%, , C$ BY DESC, D% BY VALUE, R)"), 1);
  PCODE_INSTR* x = last();
  ASSERT_EQ(x->opcode, 170);
  ExternalCallOperands ops;
  std::memcpy(&ops, x->operands, sizeof ops);
  EXPECT_EQ(ops.count, 5);
  EXPECT_EQ(ops.flags, 1);  // char* routine
  std::vector<ExternalArgument> args(5);
  std::memcpy(args.data(), x->operands + sizeof ops, 5 * sizeof(ExternalArgument));
  EXPECT_EQ(args[0].mechanism, kMechValue);         // INTEGER default
  EXPECT_EQ(args[0].flags, kArgPlainVariable);
  EXPECT_EQ(args[1].flags, kArgEmpty);
  EXPECT_EQ(args[2].mechanism, kMechDescriptor);
  EXPECT_EQ(args[3].mechanism, kMechValue);
  EXPECT_EQ(args[4].mechanism, kMechReference);     // REAL default
  const unsigned char* tail = x->operands + sizeof ops + 5 * sizeof(ExternalArgument);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(tail) + 1, tail[0]), "fn");  // name as written
  struct Case {
    const char* text;
    int error;
  } errors[] = {
      {"CALL \"f\"(R BY VALUE)", status::ILLPASMECH},
      {"CALL \"f\"(A$ BY VALUE)", status::ILLPASMECH},
      {"CALL \"f\"(A% BY DESC)", status::ILLPASMECH},
      {"CALL \"f\"(A% BY NAME)", status::BADPASMECH},
      {"CALL \"f\"(A% B%)", status::EXPCOMMARPAREN},
      {"CALL \"f\" A%", status::NOLPAREN},
      {"CALL getenv", status::QUOTES_REQUIRED},
      {"CALL 5", status::ILLRTNNAME},
      {"CALL", status::EXPNAME},
  };
  for (const Case& c : errors) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(compile(c.text), 0);
    ASSERT_FALSE(captured().empty());
    EXPECT_EQ(captured()[0].status, c.error);
  }
}

TEST_F(SystemStatementsTest, SafeEnvironmentRefusals) {
  compile_modes().safe = true;
  for (const char* text : {"PASS \"ls\"", "$ ls", "$$$ ls", "KILL \"x\"", "FILES", "CALL \"getenv\"",
                           "CALL \"_getcwd\"", "LIBRARY \"libc.so.6\""}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(compile(text), 0);
    ASSERT_FALSE(captured().empty());
    EXPECT_EQ(captured()[0].status, status::NOTALLOWED);
  }
  for (const char* text : {"CALL \"strlen\"(A$)", "CALL \"char* _getcwd\"", "LIBRARY \"msvcrt.dll\""}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(compile(text), 1);
  }
}

}  // namespace
}  // namespace tv::compiler
