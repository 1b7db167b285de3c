// The control-statement parsers and the block linker: what each statement
// emits, the targets the linker stores, and the structural errors it reports.
#include "compiler/block_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "compiler/compile_driver.h"
#include "compiler/control_parser.h"
#include "compiler/label_resolve.h"
#include "compiler/pcode_operands.h"
#include "compiler/post_compile.h"
#include "test_support.h"

namespace tv::compiler {
namespace {

using testing::CompilerTest;
using testing::input_lines;
using testing::pending_instructions;
using testing::program_instructions;

constexpr int kPrint = 292;
constexpr int kPrintOpcode = 133;  // the stand-in PRINT's instruction

std::vector<std::string>& shown() {
  static std::vector<std::string> texts;
  return texts;
}

class BlockLinkTest : public CompilerTest {
 protected:
  void SetUp() override {
    CompilerTest::SetUp();
    install_expression_compiler();
    install_control_parsers();
    // PRINT stands in for any statement: one instruction, then the tokens up
    // to the statement's end or an ELSE.
    register_statement_parser(kPrint, [] {
      emit$opcode(kPrintOpcode, 0);
      while (!stmt$is_end() && !token$is_else(current_token())) next_token();
      return 1;
    });
    compile_driver_hooks() = CompileDriverHooks{};
    post_compile_output() = PostCompileOutput{};
    post_compile_output().show = [](std::string_view t) { shown().emplace_back(t); };
    post_compile_output().message_line = [](std::string_view t) { shown().emplace_back(t); };
    post_compile_state() = PostCompileState{};
    shown().clear();
  }
  void TearDown() override {
    // The END / EXIT / ITERATE / REPEAT forms outlive the parsers' table.
    for (int word : {240, 245, 266, 305})
      for (int next : {263, 319, 329, 235, 251}) register_statement_form(word, next, nullptr);
    set_link_stop_reader(nullptr);
    post_compile_output() = PostCompileOutput{};
    CompilerTest::TearDown();
  }

  // Compiles the lines as a program (the first through the first-line
  // driver) and links it; returns the post-compile error count.
  int32_t build(std::initializer_list<std::string> lines) {
    bool first = true;
    for (const std::string& l : lines) {
      input_lines().push_back(l);
      EXPECT_NE(first ? compile$source_line() : compile$routine_line(), kEventFailed) << l;
      first = false;
    }
    PROGRAM_CTX& ctx = current_program();
    post_compile_state().error_count = 0;
    link$blocks(&ctx.instructions, block$program_first(&ctx.instructions), nullptr);
    return post_compile_state().error_count;
  }

  // The instructions of the program with opcode `op`, in order.
  static std::vector<PCODE_INSTR*> with_opcode(int op) {
    std::vector<PCODE_INSTR*> out;
    for (PCODE_INSTR* i : program_instructions())
      if (i->opcode == op) out.push_back(i);
    return out;
  }
  static PCODE_INSTR* target(JumpTarget t) { return reinterpret_cast<PCODE_INSTR*>(static_cast<intptr_t>(t)); }
  static PCODE_INSTR* statement_after(PCODE_INSTR* x) {
    QueueLinks* head = &current_program().instructions;
    for (auto* p = static_cast<PCODE_INSTR*>(queue_next(head, x)); p;
         p = static_cast<PCODE_INSTR*>(queue_next(head, p)))
      if (p->flags & kInstrFirstOfStatement) return p;
    return nullptr;
  }
  static bool shown_has(const std::string& text) {
    return std::any_of(shown().begin(), shown().end(),
                       [&](const std::string& s) { return s.find(text) != std::string::npos; });
  }
};

// What one statement emits, as the opcodes of its instructions (expression
// instructions left out).
TEST_F(BlockLinkTest, StatementsEmitTheirInstructions) {
  struct Case {
    const char* text;
    std::vector<int> opcodes;
  } cases[] = {
      {"IF A% THEN PRINT 1 ELSE PRINT 2", {83, kPrintOpcode, 84, kPrintOpcode, 85}},
      {"IF A% THEN PRINT 1", {83, kPrintOpcode, 84, 85}},
      {"IF A% THEN", {83}},
      {"FOR I% = 1% TO 10%", {53}},
      {"FOR R = 1 TO 2 STEP 0.5", {54}},
      {"FOR R = 1 TO 2", {55}},
      {"FOR I% = 1% TO 3% : PRINT I%", {53, kPrintOpcode, 62}},
      {"FOR R = 1 TO 3 : PRINT R", {55, kPrintOpcode, 60}},
      {"FOR I% = 1% TO 3% STEP 2% : PRINT I%", {53, kPrintOpcode, 61}},
      {"SELECT CASE X$", {98}},
      {"SELECT CASE R", {97}},
      {"SELECT", {38}},
      {"SWITCH A%", {96}},
      {"CASE 1, 3 TO 5, IS > 10", {130, 95, 130, 95, 130, 95}},
      {"CASE ELSE", {130, 95}},
      {"CASE OF A% = 1%, A% = 2%", {130, 39, 130, 39}},
      {"ON A% GOTO L1, L2 ELSE PRINT 1", {100, kPrintOpcode, 102}},
      {"ON A% GO SUB L1", {101, 102}},
      {"DO WHILE A% < 3%", {63, 67}},
      {"LOOP UNTIL A% = 3%", {68, 66}},
      {"GOTO L1", {16}},
      {"GUARD A% = 1%", {210}},
      {"YIELD", {23, 12}},
      {"END SELECT", {40}},
      {"EXIT DO", {70}},
      {"ITERATE FOR", {58}},
      {"REPEAT DO", {64}},
      {"NEXT I%", {61}},
      {"NEXT R", {59}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    compile$discard_line();
    testing::start_line(c.text);
    ASSERT_EQ(compile$statement(), 1);
    std::vector<int> ops;
    for (PCODE_INSTR* i : pending_instructions())
      if (i->opcode != 37) ops.push_back(i->opcode);
    EXPECT_EQ(ops, c.opcodes);
  }
}

TEST_F(BlockLinkTest, FlagsAndFormsOfTheEmittedOperands) {
  testing::start_line("FOR I% = 1% TO 10%");
  ASSERT_EQ(compile$statement(), 1);
  EXPECT_EQ(operands_of<ForOperands>(pending_instructions().back())->no_step, 1);
  compile$discard_line();
  testing::start_line("CASE 1, 3 TO 5, IS > 10");
  ASSERT_EQ(compile$statement(), 1);
  std::vector<int> flags;
  for (PCODE_INSTR* i : pending_instructions())
    if (i->opcode == 95) flags.push_back(operands_of<CaseOperands>(i)->flags);
  EXPECT_EQ(flags, (std::vector<int>{1, 0x11, 0x12}));
  compile$discard_line();
  testing::start_line("ON A% GOTO L1, L2 ELSE PRINT 1");
  ASSERT_EQ(compile$statement(), 1);
  auto* on = operands_of<OnOperands>(pending_instructions().front()->opcode == 100
                                         ? pending_instructions().front()
                                         : pending_instructions()[1]);
  EXPECT_EQ(on->count, 2);
  EXPECT_EQ(on_tail(on)->else_flag, 1);
}

TEST_F(BlockLinkTest, ParserErrors) {
  struct Case {
    const char* text;
    int status;
  } cases[] = {
      {"FOR S$ = 1 TO 2", status::BADFORVAR},
      {"FOR I% 1% TO 2%", status::EXPEQUAL},
      {"SELECT X", status::UNRECMOD},
      {"SELECT CASE", status::NEEDOPND},
      {"CASE IS A", status::CASEBADREL},
      {"ON A% PRINT 1", status::NEEDGOTOSUB},
      {"ELSEIF A% THEN PRINT 1", status::ELSEIFNOCR},
      {"IF A% THEN GOTO L1 PRINT 2", status::EXPELSE},
      {"NEXT 5", status::BADNEXTVAR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    compile$discard_line();
    testing::captured().clear();
    testing::start_line(c.text);
    EXPECT_EQ(compile$statement(), 0);
    ASSERT_FALSE(testing::captured().empty());
    EXPECT_EQ(testing::captured().front().status, c.status);
  }
}

TEST_F(BlockLinkTest, IfWithElseIfAndElseLinksEveryBranch) {
  ASSERT_EQ(build({"IF A% = 1% THEN", "PRINT 1", "ELSEIF A% = 2% THEN", "PRINT 2", "ELSE", "PRINT 3",
                   "END IF", "PRINT 4"}),
            0);
  PCODE_INSTR* if_instr = with_opcode(83).at(0);
  PCODE_INSTR* elseif = with_opcode(99).at(0);
  std::vector<PCODE_INSTR*> elses = with_opcode(84);
  ASSERT_EQ(elses.size(), 2u);
  std::vector<PCODE_INSTR*> prints = with_opcode(kPrintOpcode);
  PCODE_INSTR* end_if = with_opcode(85).at(0);
  // The IF's false branch is the ELSEIF's condition, the ELSEIF's the ELSE part.
  EXPECT_EQ(target(operands_of<IfOperands>(if_instr)->otherwise), statement_after(elses[0]));
  EXPECT_EQ(target(operands_of<IfOperands>(elseif)->otherwise), prints[2]);
  // Every THEN part ends after END IF.
  for (PCODE_INSTR* e : elses) EXPECT_EQ(target(operands_of<JumpOperands>(e)->target), prints[3]);
  EXPECT_EQ(statement_after(end_if), prints[3]);
  EXPECT_EQ(target(operands_of<IfOperands>(if_instr)->end), prints[3]);
}

TEST_F(BlockLinkTest, LoopsLinkTheirExitsAndRestarts) {
  ASSERT_EQ(build({"FOR I% = 1% TO 3%", "IF I% = 2% THEN EXIT FOR", "ITERATE FOR", "NEXT I%", "PRINT 9"}), 0);
  PCODE_INSTR* for_instr = with_opcode(53).at(0);
  PCODE_INSTR* next = with_opcode(61).at(0);
  PCODE_INSTR* print = with_opcode(kPrintOpcode).at(0);
  auto* n = operands_of<NextOperands>(next);
  EXPECT_EQ(target(n->target), reinterpret_cast<PCODE_INSTR*>(reinterpret_cast<char*>(for_instr) + for_instr->next));
  EXPECT_EQ(n->unit_step, 1);
  EXPECT_EQ(n->loop_record, operands_of<ForOperands>(for_instr)->loop_area);
  EXPECT_EQ(target(operands_of<ForOperands>(for_instr)->exit), print);
  EXPECT_EQ(target(operands_of<JumpOperands>(with_opcode(56).at(0))->target), print);
  EXPECT_EQ(target(operands_of<JumpOperands>(with_opcode(58).at(0))->target), next);
}

TEST_F(BlockLinkTest, CaseElseRightAfterSelectCaseIsTheFirstCase) {
  ASSERT_EQ(build({"SELECT CASE A%", "CASE ELSE", "PRINT 1", "END SELECT", "PRINT 2"}), 0);
  PCODE_INSTR* select = with_opcode(96).at(0);
  PCODE_INSTR* case_else = with_opcode(95).at(0);
  EXPECT_EQ(target(operands_of<SelectOperands>(select)->first_case), case_else);
  EXPECT_EQ(target(operands_of<CaseOperands>(case_else)->otherwise), with_opcode(kPrintOpcode).at(1));
  EXPECT_EQ(target(operands_of<JumpOperands>(with_opcode(130).at(0))->target), case_else);
}

TEST_F(BlockLinkTest, StructuralErrors) {
  struct Case {
    std::vector<std::string> lines;
    int32_t count;
    std::vector<std::string> texts;
  } cases[] = {
      // The inner FOR is reported once, when NEXT I% closes the outer loop.
      {{"FOR I% = 1% TO 2%", "FOR J% = 1% TO 2%", "NEXT I%", "NEXT J%"},
       2,
       {"FOR without matching NEXT", "NEXT without matching FOR"}},
      {{"IF A% THEN", "PRINT 1"}, 1, {"IF without matching END IF"}},
      {{"ELSE"}, 1, {"ELSE without matching IF"}},
      {{"END IF"}, 1, {"END IF without matching IF"}},
      {{"LOOP"}, 1, {"LOOP without matching DO"}},
      {{"DO"}, 1, {"DO without matching LOOP"}},
      {{"EXIT FOR"}, 1, {"REPEAT FOR, ITERATE FOR, or EXIT FOR not in FOR loop"}},
      {{"ITERATE DO"}, 1, {"REPEAT DO or ITERATE DO not inside DO loop"}},
      {{"WHILE A% = 1%"}, 1, {"WHILE/UNTIL or EXIT DO not inside DO loop"}},
      {{"CASE 1"}, 1, {"CASE without matching SELECT CASE"}},
      {{"CASE OF A% = 1%"}, 1, {"CASE OF not within SELECT block"}},
      {{"END SELECT"}, 1, {"END SELECT not within SELECT block"}},
      {{"SELECT CASE A$", "CASE 1", "END SELECT"}, 1, {"CASE expression is of different type than SELECT CASE"}},
      // A text under a numeric selector is converted when the SELECT runs.
      {{"SELECT CASE A%", "CASE \"x\"", "END SELECT"}, 0, {}},
      // Without a selector a CASE line is a condition: one numeric value.
      {{"SELECT", "CASE A% = 1%", "CASE 2.5", "CASE ELSE", "END SELECT"}, 0, {}},
      {{"SELECT", "CASE \"x\"", "END SELECT"}, 1, {"CASE expression is of different type than SELECT CASE"}},
      {{"SELECT", "CASE IS > 1%", "END SELECT"}, 1, {"CASE without matching SELECT CASE"}},
      {{"SELECT", "CASE 1% TO 2%", "END SELECT"}, 1, {"CASE without matching SELECT CASE"}},
      {{"SELECT CASE A%", "CASE 1"}, 1, {"SELECT CASE without matching END SELECT"}},
      {{"SELECT", "CASE OF A% = 1%"}, 1, {"SELECT has no matching END SELECT"}},
      {{"FOR I% = 1% TO 2%", "FOR I% = 1% TO 2%", "NEXT I%", "NEXT I%"}, 1,
       {"Nested FOR loops with same index variable"}},
      {{"GOTO NOWHERE"}, 1, {"Label NOWHERE not found"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines.front());
    TearDown();
    SetUp();
    int32_t count = 0;
    bool first = true;
    for (const std::string& l : c.lines) {
      input_lines().push_back(l);
      ASSERT_NE(first ? compile$source_line() : compile$routine_line(), kEventFailed) << l;
      first = false;
    }
    PROGRAM_CTX& ctx = current_program();
    link$blocks(&ctx.instructions, block$program_first(&ctx.instructions), nullptr);
    count = post_compile_state().error_count;
    EXPECT_EQ(count, c.count);
    for (const std::string& t : c.texts) EXPECT_TRUE(shown_has(t)) << t;
  }
}

TEST_F(BlockLinkTest, BuildModeWritesResultLines) {
  compile_modes().build = true;
  EXPECT_EQ(build({"PRINT 1", "GOTO NOWHERE", "LOOP"}), 2);
  std::string all;
  for (const std::string& r : testing::results()) all += r;
  // The label's line: where it was first referenced; the loop's: its statement.
  EXPECT_NE(all.find("Label not found: NOWHERE\n"), std::string::npos) << all;
  EXPECT_NE(all.find("$error |"), std::string::npos) << all;
  EXPECT_NE(all.find(" |3 |1 | LOOP without matching DO at "), std::string::npos) << all;
  EXPECT_TRUE(shown().empty());
}

TEST_F(BlockLinkTest, BreakpointsMarkTheFirstInstructionOfALineWithCode) {
  build({"PRINT 1", "PRINT 2", "PRINT 3"});
  std::vector<PCODE_INSTR*> prints = with_opcode(kPrintOpcode);
  ASSERT_EQ(prints.size(), 3u);
  const SOURCE_LINE* line = prints[1]->source_line;
  ASSERT_NE(line, nullptr);
  ASSERT_NE(line->file_name, nullptr);
  const int second = line->line_number;
  EXPECT_EQ(debug$set_breakpoint(line->file_name, second, true), second);
  EXPECT_TRUE(prints[1]->flags & kInstrBreakpoint);
  EXPECT_FALSE(prints[0]->flags & kInstrBreakpoint);
  EXPECT_EQ(debug$set_breakpoint(line->file_name, second, false), second);
  EXPECT_FALSE(prints[1]->flags & kInstrBreakpoint);
  EXPECT_EQ(debug$set_breakpoint(line->file_name, second + 100, true), 0);  // no such line
  EXPECT_EQ(debug$set_breakpoint("other.tvsrc", second, true), 0);
  EXPECT_EQ(debug$set_breakpoint(line->file_name, -1, true), 0);  // every line of the file
  for (PCODE_INSTR* p : prints) EXPECT_TRUE(p->flags & kInstrBreakpoint);
}

TEST_F(BlockLinkTest, TheStopFlagEndsTheWalkWithoutReports) {
  set_link_stop_reader([] { return true; });
  EXPECT_EQ(build({"IF A% THEN", "DO", "FOR I% = 1% TO 2%"}), 0);
  EXPECT_TRUE(shown().empty());
}

TEST_F(BlockLinkTest, QuietChecksOnlyCount) {
  post_compile_state().quiet = true;
  EXPECT_EQ(build({"LOOP", "END IF"}), 2);
  EXPECT_TRUE(shown().empty());
}

}  // namespace
}  // namespace tv::compiler
