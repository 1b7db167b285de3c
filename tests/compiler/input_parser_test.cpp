// The INPUT, LINE INPUT and KEY INPUT statements: texts to the instruction
// sequences they emit, the set-up's option fields, and the errors reported.
#include "compiler/input_parser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compiler/compile_error.h"
#include "compiler/input_operands.h"
#include "compiler/statement_dispatch.h"
#include "runtime/status_codes.h"
#include "test_support.h"

namespace tv::compiler {
namespace {

using testing::captured;
using testing::pending_instructions;
using testing::start_line;

class InputParserTest : public testing::CompilerTest {
 protected:
  void SetUp() override {
    CompilerTest::SetUp();
    compile_position().line_ref = 5;  // a program line
    install_expression_compiler();
    install_assignment_parsers();
    install_input_parser();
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
  // The INPUT instructions of the statement (expression code left out), as
  // opcodes separated by blanks.
  std::string opcodes() {
    std::string out;
    for (PCODE_INSTR* i : pending_instructions()) {
      const int op = i->opcode;
      if ((op >= 72 && op <= 82) || op == 92 || op == 132 || op == 136 || op == 140)
        out += (out.empty() ? "" : " ") + std::to_string(op);
    }
    return out;
  }
  InputSetupOperands setup() {
    InputSetupOperands ops{};
    for (PCODE_INSTR* i : pending_instructions())
      if (i->opcode == 72) std::memcpy(&ops, i->operands, sizeof ops);
    return ops;
  }
};

TEST_F(InputParserTest, StatementsToInstructions) {
  struct Case {
    const char* text;
    const char* opcodes;
    uint8_t flags;
    bool channel, prompt;
  } cases[] = {
      {"INPUT A$", "72 75 76", 0, false, false},
      {"INPUT A$, B%, C", "72 75 73 74 76", 0, false, false},
      {"INPUT \"Quantity\"; Q%", "72 73 76", kInputSetupAskPrompt, false, true},
      {"INPUT \"Name\", TIMEOUT 10: N$", "72 75 76", kInputSetupAskPrompt, false, true},
      {"INPUT PROMPT \"Name\", TIMEOUT 10 : N$", "72 75 76", 0, false, true},
      {"INPUT #1, A$, B", "72 75 74 76", 0, true, false},
      {"INPUT #1: A$", "72 75 76", 0, true, false},
      {"INPUT #1, EOF E%: A$", "72 75 76 80", kInputSetupHandlesEnd, true, false},
      {"INPUT EOF E, ELAPSED T%: A$", "72 75 76 78 79", kInputSetupHandlesEnd, false, false},
      {"INPUT ELAPSED T: A$", "72 75 76 77", 0, false, false},
      {"INPUT ERASE, AT 3, 4: A$", "136 72 75 76", kInputSetupErase, false, false},
      {"LINE INPUT L$", "72 82 76", 0, false, false},
      {"LINE INPUT #2: L$, M$", "72 82 82 76", 0, true, false},
      {"LINE INPUT \"Line\"; L$", "72 82 76", kInputSetupAskPrompt, false, true},
      {"KEY INPUT K$", "72 140 76", 0, false, false},
      {"INPUT DIALOGBOX \"form\": A$", "72 82 76", 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(compile(c.text), 1);
    ASSERT_TRUE(captured().empty());
    EXPECT_EQ(opcodes(), c.opcodes);
    const InputSetupOperands s = setup();
    EXPECT_EQ(s.flags, c.flags);
    EXPECT_EQ(s.channel >= 0, c.channel);
    EXPECT_EQ(s.prompt >= 0, c.prompt);
  }
}

TEST_F(InputParserTest, OptionFields) {
  ASSERT_EQ(compile("INPUT PROMPT \"Name\", TIMEOUT 10, DEFAULT \"x\", LENGTH 5, VALID \"integer\", "
                    "ATTRIBUTES \"bold\", ID \"i\", AREA 1, 2, 3, 4 : N$"),
            1);
  const InputSetupOperands s = setup();
  for (int32_t v : {s.prompt, s.timeout, s.defaults, s.length, s.valid, s.attributes, s.id, s.area[0], s.area[1],
                    s.area[2], s.area[3]})
    EXPECT_GE(v, 0);
  for (int32_t v : {s.screen, s.menu, s.dialogbox, s.channel}) EXPECT_EQ(v, -1);
}

TEST_F(InputParserTest, Errors) {
  struct Case {
    const char* text;
    int status;
  } cases[] = {
      {"LINE INPUT N%", status::DTPMISMATCH},
      {"KEY INPUT N", status::DTPMISMATCH},
      {"INPUT DIALOGBOX \"x\": N%", status::DTPMISMATCH},
      {"INPUT ELAPSED S$: X", status::DTPMISMATCH},
      {"INPUT A$ B$", status::ILLINPDELIM},
      {"INPUT #1 A$", status::EXPCOMMACOLON},
      {"INPUT \"Prompt\" A$", status::EXPCOMMACOLON},
      {"INPUT TIMEOUT 5 A$", status::EXPCOMMACOLON},
      {"INPUT PROMPT \"p\", BOGUS 1: A$", status::UNRECMOD},
      {"LINE OUTPUT L$", status::EXPINPUT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(compile(c.text), 0);
    ASSERT_FALSE(captured().empty());
    EXPECT_EQ(captured().front().status, c.status);
  }
}

}  // namespace
}  // namespace tv::compiler
