// Routine headers and calls: the instructions they emit and their errors.
#include "compiler/routine_parser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compiler/routine_operands.h"
#include "test_support.h"

namespace tv::compiler {
namespace {

using testing::captured;
using testing::CompilerTest;
using testing::feed;
using testing::pending_instructions;
using testing::program_instructions;

class RoutineParserTest : public CompilerTest {
 protected:
  void SetUp() override {
    CompilerTest::SetUp();
    install_expression_compiler();
    install_assignment_parsers();
    install_routine_parsers();
    routine_compile_reset();
  }
  void TearDown() override {
    routine_compile_reset();
    for (int next : {314, 337, 260}) register_statement_form(240, next, nullptr);
    for (int next : {314, 260}) register_statement_form(245, next, nullptr);
    register_statement_form(305, 314, nullptr);
    CompilerTest::TearDown();
  }
  // One statement into the pending line; its result.
  int statement(const std::string& text) {
    compile$discard_line();
    feed({text});
    return compile$statement();
  }
  // One line appended to the program (committed).
  int line(const std::string& text) {
    compile$discard_line();
    feed({text});
    return compile$append_line();
  }
  static std::vector<int> pending_opcodes(std::initializer_list<int> only) {
    std::vector<int> out;
    for (PCODE_INSTR* i : pending_instructions())
      for (int o : only)
        if (i->opcode == o) out.push_back(i->opcode);
    return out;
  }
  static PCODE_INSTR* pending_op(int opcode) {
    for (PCODE_INSTR* i : pending_instructions())
      if (i->opcode == opcode) return i;
    return nullptr;
  }
  static SYMBOL_REC* symbol(const std::string& name) {
    PROGRAM_CTX& ctx = current_program();
    int32_t index = 0;
    if (!symtab$search(ctx.symbols, name, index)) return nullptr;
    return ctx.symbols.symbol(ctx.symbols.index[static_cast<size_t>(index)]);
  }
  static int last_error() { return captured().empty() ? 0 : captured().back().status; }
};

TEST_F(RoutineParserTest, CallWithoutParametersIsGosubAndReturnPoint) {
  for (const char* text : {"DO_WORK", "GOSUB DO_WORK"}) {
    SCOPED_TRACE(text);
    ASSERT_EQ(statement(text), 1);
    std::vector<int> ops;
    for (PCODE_INSTR* i : pending_instructions()) ops.push_back(i->opcode);
    EXPECT_EQ(ops, (std::vector<int>{kOpGosub, OP_NOP}));
  }
}

TEST_F(RoutineParserTest, CallWithParametersEmitsInCallOut) {
  ASSERT_EQ(statement("DO_WORK WITH A = 1, B RETURNING C"), 1) << last_error();
  EXPECT_EQ(pending_opcodes({kOpParamsIn, kOpCallWith, kOpResultsOut}),
            (std::vector<int>{kOpParamsIn, kOpCallWith, kOpResultsOut}));
  ParamListOperands in{}, out{};
  std::memcpy(&in, pending_op(kOpParamsIn)->operands, sizeof in);
  std::memcpy(&out, pending_op(kOpResultsOut)->operands, sizeof out);
  EXPECT_EQ(in.words, 12);
  EXPECT_EQ(out.words, 4);
  // The formals live under the routine's name; B passed alone is B itself.
  ASSERT_NE(symbol("DO_WORK$A"), nullptr);
  ASSERT_NE(symbol("DO_WORK$C"), nullptr);
  InputItem second{};
  std::memcpy(&second, pending_op(kOpParamsIn)->operands + sizeof in + sizeof second, sizeof second);
  EXPECT_EQ(second.formal, symbol("DO_WORK$B")->own_ref);
  EXPECT_EQ(second.actual, symbol("B")->own_ref);
}

TEST_F(RoutineParserTest, CallErrors) {
  struct Case {
    const char* text;
    int status;
  };
  const Case cases[] = {
      {"DO_WORK WITH 5", status::SYNERR},
      {"DO_WORK RETURNING 5", status::SYNERR},
      {"DO_WORK WITH A = 1 B", status::EXPCOMMA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    captured().clear();
    EXPECT_EQ(statement(c.text), 0);
    EXPECT_EQ(last_error(), c.status);
  }
  captured().clear();
  ASSERT_EQ(statement("TWICE_R WITH P = 1%"), 1);
  EXPECT_EQ(statement("TWICE_R WITH P = \"x\""), 0);
  EXPECT_EQ(last_error(), status::INCONSISTENT_ARGUMENTS);
}

TEST_F(RoutineParserTest, HeaderDeclaresTypedParametersUnderTheRoutine) {
  ASSERT_EQ(line("ROUTINE a_b WITH INTEGER x, RETURNING y$"), kEventAppended) << last_error();
  SYMBOL_REC* x = symbol("A_B$X");
  SYMBOL_REC* y = symbol("A_B$Y$");
  ASSERT_NE(x, nullptr);
  ASSERT_NE(y, nullptr);
  EXPECT_EQ(x->dtype, kInteger);
  EXPECT_EQ(y->dtype, kString);
  EXPECT_TRUE(y->sym_flags & 0x01);  // returned
  std::vector<int> ops;
  for (PCODE_INSTR* i : program_instructions())
    if (i->opcode != OP_END) ops.push_back(i->opcode);
  EXPECT_EQ(ops, (std::vector<int>{kOpSkipRoutine, kOpRoutine}));
  // The body sees the parameter under its own name.
  ASSERT_EQ(line("x = 2"), kEventAppended) << last_error();
  ASSERT_EQ(line("END ROUTINE"), kEventAppended) << last_error();
  EXPECT_TRUE(routine_compile_state().name.empty());
}

TEST_F(RoutineParserTest, HeaderErrors) {
  ASSERT_EQ(line("ROUTINE twice_defined"), kEventAppended);
  ASSERT_EQ(line("END ROUTINE"), kEventAppended);
  EXPECT_EQ(line("ROUTINE twice_defined"), kEventFailed);
  ASSERT_FALSE(captured().empty());
  EXPECT_EQ(captured().back().status, status::MULDEFLABEL);
  EXPECT_EQ(captured().back().extra, "TWICE_DEFINED");
  routine_compile_reset();

  EXPECT_EQ(line("LOCAL ROUTINE never_called"), kEventFailed);
  EXPECT_EQ(last_error(), status::LOCAL_ROUTINE_DEFINED_BEFORE_USE);
  routine_compile_reset();

  // A call before the header passed a STRING where the header declares an INTEGER.
  captured().clear();
  ASSERT_EQ(statement("TYPED_R WITH N = \"text\""), 1) << last_error();
  EXPECT_EQ(line("ROUTINE typed_r WITH INTEGER N"), kEventFailed);
  EXPECT_EQ(last_error(), status::INCONSISTENT_ARGUMENTS);
  ASSERT_FALSE(captured().empty());
  EXPECT_EQ(captured().back().extra, "Argument \"TYPED_R$N\": Referenced as String, but declared in routine as Integer ");
  routine_compile_reset();

  std::string many = "ROUTINE many_p WITH P1";
  for (int i = 2; i <= 33; ++i) many += ", P" + std::to_string(i);
  EXPECT_EQ(line(many), kEventFailed);
  EXPECT_EQ(last_error(), status::LVALTOOCOMPLX);
}

TEST_F(RoutineParserTest, ScopedRoutineListsItsVariablesAtEndRoutine) {
  ASSERT_EQ(line("SCOPED ROUTINE counts_r WITH IN1"), kEventAppended) << last_error();
  ASSERT_EQ(line("A1 = IN1"), kEventAppended) << last_error();
  ASSERT_EQ(line("A2 = 2"), kEventAppended) << last_error();
  ASSERT_EQ(line("A3$ = \"x\""), kEventAppended) << last_error();
  compile$discard_line();
  feed({"END ROUTINE"});
  ASSERT_EQ(compile$statement(), 1);
  PCODE_INSTR* end = pending_op(kOpEndRoutine);
  ASSERT_NE(end, nullptr);
  RoutineOperands ops{};
  std::memcpy(&ops, end->operands, sizeof ops);
  EXPECT_EQ(ops.kind, kRoutineScoped);
  ASSERT_EQ(ops.count, 3);  // the parameter is not re-initialised
  ASSERT_NE(ops.locals, nullptr);
  EXPECT_EQ(ops.locals[0], symbol("COUNTS_R$A1")->own_ref);
}

TEST_F(RoutineParserTest, HandlerStatements) {
  struct Case {
    const char* text;
    int opcode;
  };
  const Case cases[] = {
      {"WHEN EXCEPTION IN", kOpWhenIn}, {"WHEN ERROR IN", kOpWhenIn}, {"USE", kOpUse},
      {"END WHEN", kOpEndWhen},         {"END HANDLER", kOpEndHandler}, {"EXIT HANDLER", kOpExitHandler},
      {"RETRY", kOpRetry},              {"CAUSE EXCEPTION 3001", kOpCause}, {"RETURN", kOpReturn},
      {"EXIT ROUTINE", kOpExitRoutine}, {"REPEAT ROUTINE", kOpRepeatRoutine},
      {"DISPATCH \"X_Y\"", kOpDispatch}, {"STEP", 52},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(statement(c.text), 1) << last_error();
    EXPECT_NE(pending_op(c.opcode), nullptr);
  }
  captured().clear();
  EXPECT_EQ(statement("WHEN EXCEPTION AT"), 0);
  EXPECT_EQ(last_error(), status::EXPINUSE);
  EXPECT_EQ(statement("CAUSE 5"), 0);
  EXPECT_EQ(last_error(), status::EXPEXCEPT);
}

}  // namespace
}  // namespace tv::compiler

namespace tv::compiler {
namespace {

TEST_F(RoutineParserTest, ExternalRoutineListDeclaresUserFunctions) {
  ASSERT_EQ(statement("EXTERNAL ROUTINE MY_FN, OTHER_FN$"), 1) << last_error();
  EXPECT_TRUE(pending_instructions().empty());
  ASSERT_NE(symbol("MY_FN"), nullptr);
  ASSERT_NE(symbol("OTHER_FN$"), nullptr);
  EXPECT_EQ(symbol("MY_FN")->storage_kind, 5);
  EXPECT_EQ(symbol("OTHER_FN$")->dtype, kString);
  captured().clear();
  EXPECT_EQ(statement("EXTERNAL ROUTINE 5"), 0);
  EXPECT_EQ(last_error(), status::SYNERR);
  // A name that is already a variable is not made external.
  captured().clear();
  ASSERT_EQ(statement("PLAIN_VAR = 1"), 1) << last_error();
  EXPECT_EQ(statement("EXTERNAL SUB PLAIN_VAR"), 0);
  EXPECT_EQ(last_error(), status::VARDECLARED);
}

}  // namespace
}  // namespace tv::compiler
