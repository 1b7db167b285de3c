// The OPEN statement's three forms and its option list, and the INPUT option
// list: texts to the operands they leave, and the errors they report.
#include "compiler/open_parser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compiler/compile_error.h"
#include "compiler/statement_dispatch.h"
#include "runtime/status_codes.h"
#include "test_support.h"

namespace tv::compiler {
namespace {

using testing::captured;
using testing::pending_instructions;
using testing::start_line;

class OpenParserTest : public testing::CompilerTest {
 protected:
  void SetUp() override {
    CompilerTest::SetUp();
    compile_position().line_ref = 5;  // a program line
    install_expression_compiler();
    install_assignment_parsers();
    install_open_parser();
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
  PCODE_INSTR* last() {
    std::vector<PCODE_INSTR*> all = pending_instructions();
    return all.empty() ? nullptr : all.back();
  }
  OpenOperands operands() {
    OpenOperands ops;
    std::memcpy(&ops, last()->operands, sizeof ops);
    return ops;
  }
};

TEST_F(OpenParserTest, OptionsSetTheirFields) {
  struct Case {
    const char* text;
    int opcode;
    uint8_t access, bits_a, bits_b;
  } cases[] = {
      {"OPEN #1: NAME \"a.txt\"", 142, 0, kOpenAOptimize, 0},
      {"OPEN #1: NAME \"a\", ACCESS OUTPUT", 142, 2, kOpenAOptimize, 0},
      {"OPEN #1: NAME \"a\", ACCESS OUTIN", 142, 1, kOpenAOptimize, 0},
      {"OPEN #1: NAME \"a\", ACCESS UPDATE", 142, 1, kOpenAOptimize, 0},
      {"OPEN #1: NAME \"a\", ACCESS INPUT, UNIQUE", 142, 11, kOpenAOptimize, kOpenBUnique},
      {"OPEN #1: UNIQUE, ACCESS OUTPUT", 142, 11, kOpenAOptimize, kOpenBUnique},  // UNIQUE needs no NAME
      {"OPEN #1: NAME \"a\", SIMULATE", 142, 1, kOpenAOptimize, kOpenBSimulate},
      {"OPEN #1: NAME \"a\", LOCKED, UNFORMATTED, WINDOW, MAILBOX", 142, 0,
       kOpenAOptimize | kOpenALock | kOpenAUnformatted | kOpenAWindow | kOpenAMailbox, 0},
      {"OPEN #1: NAME \"a\", OPTIMIZE OFF", 142, 0, 0, 0},
      {"OPEN #1: NAME \"a\", OPTIMIZE OFF, OPTIMIZE ON", 142, 0, kOpenAOptimize, 0},
      {"OPEN #1: NAME \"a\", DEFAULT READ, SHARED", 142, 0, kOpenAOptimize, kOpenBDefaultRead | kOpenBShare},
      {"OPEN #1: NAME \"a\", DEFAULT WRITE", 142, 0, kOpenAOptimize, 0},
      {"OPEN TABLE T: NAME \"t.def\"", 121, 3, kOpenAOptimize, 0},
      {"OPEN STRUCTURE T: NAME \"t.def\", ACCESS OUTIN", 121, 4, kOpenAOptimize, 0},
      {"OPEN TABLE T: NAME \"t\", ACCESS INPUT, UNIQUE", 121, 4, kOpenAOptimize, kOpenBUnique},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(compile(c.text), 1);
    ASSERT_TRUE(captured().empty());
    EXPECT_EQ(last()->opcode, c.opcode);
    const OpenOperands ops = operands();
    EXPECT_EQ(ops.access, c.access);
    EXPECT_EQ(ops.bits_a, c.bits_a);
    EXPECT_EQ(ops.bits_b, c.bits_b);
    EXPECT_EQ(ops.target_type, 0);
    EXPECT_GE(ops.channel, 0);
  }
}

TEST_F(OpenParserTest, ValueOptionsAndDefaults) {
  ASSERT_EQ(compile("OPEN #2: NAME \"a\""), 1);
  OpenOperands d = operands();
  EXPECT_GE(d.name, 0);
  for (int32_t v : {d.data, d.header, d.verb, d.access_text, d.data_file, d.password, d.reference, d.cache_size})
    EXPECT_EQ(v, -1);
  EXPECT_EQ(d.timeout, 0);
  ASSERT_EQ(compile("OPEN #2: NAME \"a\", DATA \"d\", HEADERS \"h\", VERB \"v\", ACCESS A$, DATAFILE \"f\","
                    " PASSWORD \"p\", REF \"r\", TIMEOUT 5, CACHESIZE 9"),
            1);
  const OpenOperands o = operands();
  for (int32_t v : {o.name, o.data, o.header, o.verb, o.access_text, o.data_file, o.password, o.reference,
                    o.timeout, o.cache_size})
    EXPECT_GE(v, 0);
  EXPECT_EQ(o.access, 0);
  // The option list may go on after a comma at the end of a line.
  testing::input_lines().push_back("ACCESS OUTPUT");
  ASSERT_EQ(compile("OPEN #2: NAME \"a\","), 1);
  EXPECT_EQ(operands().access, 2);
}

TEST_F(OpenParserTest, OpenFileReturnsTheChannelIntoANumericVariable) {
  struct Case {
    const char* text;
    uint8_t type;
  } cases[] = {{"OPEN FILE F%: NAME \"a\"", 1}, {"OPEN FILE F: NAME \"a\"", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(compile(c.text), 1);
    const OpenOperands ops = operands();
    EXPECT_EQ(last()->opcode, 142);
    EXPECT_EQ(ops.channel, -1);
    EXPECT_EQ(ops.bits_b, kOpenBFileVar);
    EXPECT_EQ(ops.target_type, c.type);
  }
}

TEST_F(OpenParserTest, Errors) {
  struct Case {
    const char* text;
    int error;
  } cases[] = {
      {"OPEN FILE F$: NAME \"a\"", status::DTPMISMATCH},
      {"OPEN #1 NAME \"a\"", status::EXPCOLON},
      {"OPEN FILE F% NAME \"a\"", status::EXPCOLON},
      {"OPEN TABLE T NAME \"a\"", status::EXPCOLON},
      {"OPEN CHANNEL 1: NAME \"a\"", status::EXPTABLE},
      {"OPEN TABLE 5: NAME \"a\"", status::NEEDTABLE},
      {"OPEN #1: ACCESS OUTPUT", status::OPNNONAME},
      {"OPEN TABLE T: ACCESS INPUT", status::OPNNONAME},
      {"OPEN #1: NAME \"a\", OPTIMIZE MAYBE", status::NOONOFF},
      {"OPEN #1: NAME \"a\", DEFAULT APPEND", status::EXPSIMTYPE},
      {"OPEN #1: NAME \"a\", COLOUR", status::UNRECMOD},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(compile(c.text), 0);
    ASSERT_FALSE(captured().empty());
    EXPECT_EQ(captured()[0].status, c.error);
  }
}

class InputOptionsTest : public OpenParserTest {
 protected:
  int options(const std::string& text, InputOptions& o, int& mode) {
    compile$discard_line();
    captured().clear();
    start_line(text);
    return input$options(o, mode);
  }
};

TEST_F(InputOptionsTest, OptionsFillTheirFields) {
  InputOptions o;
  int mode = 0;
  ASSERT_EQ(options("PROMPT \"Name\", TIMEOUT 10 : N$", o, mode), 1);
  EXPECT_GE(o.prompt, 0);
  EXPECT_GE(o.timeout, 0);
  EXPECT_EQ(o.screen, -1);
  EXPECT_EQ(o.dialogbox, -1);
  EXPECT_EQ(mode, 0);
  EXPECT_EQ(std::string(current_token().view()), "N$");  // the ":" was read

  InputOptions all;
  ASSERT_EQ(options("SCREEN \"s\", DEFAULT \"d\", MENU \"m\", LENGTH 4, VALID \"v\", AREA 1, 2, 3, 4, ID \"i\","
                    " ATTRIBUTES \"a\", ERASE, ELAPSED T, EOF E% ; X",
                    all, mode),
            1);
  for (int32_t v : {all.screen, all.defaults, all.menu, all.length, all.valid, all.area[0], all.area[3], all.id,
                    all.attributes})
    EXPECT_GE(v, 0);
  EXPECT_EQ(all.flags, kInputErase | kInputEof);
  EXPECT_EQ(all.elapsed_type, 2);
  EXPECT_EQ(all.eof_type, 1);
  EXPECT_GT(all.elapsed_length, 0);
  EXPECT_GT(all.eof_length, 0);

  InputOptions d;
  ASSERT_EQ(options("DIALOGBOX \"x\" : N", d, mode), 1);
  EXPECT_EQ(mode, 82);  // STRING input from here on
  EXPECT_GE(d.dialogbox, 0);

  InputOptions at;
  mode = 0;
  ASSERT_EQ(options("AT 3, 4 : N", at, mode), 1);
  std::vector<PCODE_INSTR*> pending = pending_instructions();
  ASSERT_FALSE(pending.empty());
  EXPECT_EQ(pending.back()->opcode, kOpInputAt);
}

TEST_F(InputOptionsTest, Errors) {
  struct Case {
    const char* text;
    int error;
  } cases[] = {
      {"COLOUR 3 : X", status::UNRECSTAT},
      {"PROMPT \"x\", COLOUR 3 : X", status::UNRECMOD},
      {"ELAPSED S$ : X", status::DTPMISMATCH},
      {"EOF S$ : X", status::DTPMISMATCH},
      {"PROMPT \"x\" X", status::EXPCOMMACOLON},
      {"AT 3 4 : X", status::EXPCOMMA},  // reported, and parsing goes on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    InputOptions o;
    int mode = 0;
    const int rc = options(c.text, o, mode);
    ASSERT_FALSE(captured().empty());
    EXPECT_EQ(captured()[0].status, c.error);
    if (c.error != status::EXPCOMMA) {
      EXPECT_EQ(rc, 0);
    }
  }
}

}  // namespace
}  // namespace tv::compiler
