// The opcode table and dispatch, and the run loops over hand-built
// instruction lists: expression runs, END, unbuilt statements, stepping,
// breakpoints and the pause request.
#include "interp/dispatch.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "compiler/pcode_operands.h"
#include "exec_fixture.h"
#include "interp/intrinsic_call.h"
#include "interp/opcodes.h"
#include "interp/run_loop.h"
#include "interp/run_state.h"
#include "runtime/pool.h"
#include "runtime/status_codes.h"
#include "runtime/sys_fail.h"

namespace tv::interp {
namespace {

using namespace eval_op;
using testing::Bytes;
using testing::ExecTest;
using testing::InstructionList;
using numeric::REAL;

TEST(OpcodeTable, EveryOpcodeHasAHandlerAndItsListingName) {
  std::set<std::string> names;
  int unnamed = 0;
  for (int op = 0; op < kOpcodeCount; ++op) {
    SCOPED_TRACE(op);
    EXPECT_NE(pcode$handlers[op], nullptr);
    const std::string name = opcode_name(op);
    if (name.empty()) ++unnamed;
    else EXPECT_TRUE(names.insert(name).second) << "duplicate " << name;
  }
  EXPECT_EQ(unnamed, 8);  // 45 and 210..216
  EXPECT_STREQ(opcode_name(0), "imm$end");
  EXPECT_STREQ(opcode_name(37), "expr");
  EXPECT_STREQ(opcode_name(201), "simple_let");
  EXPECT_STREQ(opcode_name(209), "assert");
  EXPECT_STREQ(opcode_name(217), "");
  EXPECT_STREQ(opcode_name(-1), "");
}

class Dispatch : public ExecTest {
 protected:
  void TearDown() override {
    step$controls() = StepControls{};
    pcode$current = nullptr;
    ExecTest::TearDown();
  }
  static int dispatch_status(compiler::PCODE_INSTR* instr) {
    pcode$current = instr;
    try {
      pcode$dispatch();
    } catch (const runtime::RunError& e) {
      return e.status();
    }
    return 0;
  }
};

TEST_F(Dispatch, UnbuiltStatementsRaise270AndStayCurrent) {
  InstructionList list;
  const std::vector<int> unbuilt = {45, 203, 204, 205, 215};
  for (int op : unbuilt) list.add(int16_t(op), std::vector<uint8_t>(16, 0));
  list.link();
  for (size_t i = 0; i < unbuilt.size(); ++i) {
    SCOPED_TRACE(list.at(i)->opcode);
    EXPECT_EQ(dispatch_status(list.at(i)), status::NOTYETSUP);
    EXPECT_EQ(pcode$current, list.at(i));
  }
}

TEST_F(Dispatch, TheEndOfExecuteTextIsNeverRun) {
  runtime::set_fail_pause_ms(0);
  InstructionList list;
  list.add(216, {});
  pcode$current = list.link();
  EXPECT_DEATH(pcode$dispatch(), "");
}

TEST_F(Dispatch, NoCurrentInstructionDoesNothing) {
  pcode$current = nullptr;
  pcode$dispatch();
  EXPECT_EQ(pcode$current, nullptr);
}

TEST_F(Dispatch, RealForLoopCountingByOneStopsRightAfterTheLimit) {
  struct Case {
    REAL start, limit;
    int32_t bodies;
    REAL last;
  } cases[] = {
      {{1, 0}, {3, 0}, 3, {4, 0}},
      {{1, 0}, {3, 5000000000000000}, 3, {4, 0}},  // the fraction decides at the last step
      {{1, 5000000000000000}, {3, 5000000000000000}, 3, {4, 5000000000000000}},
      {{1, 6000000000000000}, {3, 5000000000000000}, 2, {3, 6000000000000000}},
      {{-2, 0}, {0, 0}, 3, {1, 0}},
      {{-1, -5000000000000000}, {2, 0}, 4, {2, 5000000000000000}},  // crossing zero stays exact
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit.fraction);
    const int32_t x = real_var("X", c.start), n = int_var("N%", 0);
    REAL record[2] = {c.limit, {1, 0}};
    InstructionList list;
    compiler::PCODE_INSTR* body = list.add(37, Bytes().op(addliti, {n}).i32(1).i32(n).done().b);
    compiler::PCODE_INSTR* next = list.add(59, std::vector<uint8_t>(sizeof(compiler::NextOperands), 0));
    list.add(0, {});
    list.link();
    const compiler::NextOperands ops{reinterpret_cast<int64_t>(body), x, 1, reinterpret_cast<int64_t>(record)};
    std::memcpy(next->operands, &ops, sizeof ops);
    pcode$current = body;
    EXPECT_EQ(run$loop(), 4);
    EXPECT_EQ(get_int(n), c.bodies);
    EXPECT_EQ(get_real(x), c.last);
  }
}

TEST_F(Dispatch, ANextWithoutItsLoopRecordEndsTheRun) {
  const int32_t x = real_var("X", {1, 0});
  InstructionList list;
  compiler::PCODE_INSTR* next = list.add(59, std::vector<uint8_t>(sizeof(compiler::NextOperands), 0));
  list.add(37, Bytes().op(getlitf, {x}).real({9, 0}).done().b);
  list.add(0, {});
  list.link();
  const compiler::NextOperands ops{0, x, 1, 0};
  std::memcpy(next->operands, &ops, sizeof ops);
  pcode$current = next;
  EXPECT_EQ(run$loop(), 4);
  EXPECT_EQ(get_real(x), (REAL{1, 0}));
  // With a step of its own it ends the run the same way.
  const compiler::NextOperands stepped{0, x, 0, 0};
  std::memcpy(next->operands, &stepped, sizeof stepped);
  pcode$current = next;
  EXPECT_EQ(run$loop(), 4);
  EXPECT_EQ(get_real(x), (REAL{1, 0}));
}

TEST_F(Dispatch, CompileErrorInstructionRaisesItsStatus) {
  InstructionList list;
  Bytes ops;
  ops.i32(status::NOTCHANNEL0);
  list.add(11, ops.b);
  EXPECT_EQ(dispatch_status(list.link()), status::NOTCHANNEL0);
}

TEST_F(Dispatch, RunLoopRunsExpressionsUntilEnd) {
  const int32_t a = int_var("A%", 0), b = int_var("B%", 0);
  InstructionList list;
  list.add(184, {});                                                     // a label: nothing
  list.add(37, Bytes().op(getliti, {a}).i32(20).done().b);
  list.add(37, Bytes().op(addliti, {a}).i32(22).i32(b).done().b);         // consecutive expressions
  list.add(12, {});
  list.add(1, {});                                                       // END
  list.add(37, Bytes().op(getliti, {a}).i32(-1).done().b);               // never reached
  pcode$current = list.link();
  EXPECT_EQ(run$loop(), 4);
  EXPECT_EQ(get_int(b), 42);
  EXPECT_EQ(get_int(a), 20);
  EXPECT_EQ(run$stop.load(), 2);
  EXPECT_EQ(pcode$current, list.at(4));
}

TEST_F(Dispatch, AnErrorInAnExpressionRunLeavesItsInstructionCurrent) {
  const int32_t a = int_var("A%", 1), z = int_var("Z%", 0), r = int_var("R%", 0);
  InstructionList list;
  list.add(37, Bytes().op(getliti, {r}).i32(5).done().b);
  list.add(37, Bytes().op(divi, {a, z, r}).done().b);
  list.add(0, {});
  pcode$current = list.link();
  try {
    (void)run$loop();
    ADD_FAILURE() << "no error";
  } catch (const runtime::RunError& e) {
    EXPECT_EQ(e.status(), status::DIVBY0);
  }
  EXPECT_EQ(pcode$current, list.at(1));
  EXPECT_EQ(get_int(r), 5);
}

TEST_F(Dispatch, APauseRequestRunsThePeriodicWorkAndGoesOn) {
  static int refreshes;
  refreshes = 0;
  run_loop_hooks().console_pending = [] { return true; };
  run_loop_hooks().screen_refresh = [] { ++refreshes; };
  // Built-in 300 asks for a pause as the run timer would, mid-run.
  static IntrinsicHandler table[kIntrinsicSlots] = {};
  table[300] = []() -> uint8_t* {
    uint8_t* entry = expr$cursor;
    expr$cursor += 1 + 4;  // count 0, result reference
    run$request_pause();
    return entry;
  };
  set_intrinsic_handlers(table);
  const int32_t n = int_var("N%", 0);
  InstructionList list;
  list.add(37, Bytes().i16(300).u8(0).i32(n).done().b);
  list.add(12, {});
  list.add(37, Bytes().i16(300).u8(0).i32(n).op(getliti, {n}).i32(2).done().b);
  list.add(0, {});
  pcode$current = list.link();
  EXPECT_EQ(run$loop(), 4);
  EXPECT_EQ(get_int(n), 2);  // the run went on after both pauses
  EXPECT_EQ(refreshes, 3);   // two pauses and the final stop
  EXPECT_EQ(run$stop.load(), 2);
  run$request_pause();       // between runs a pause request never overwrites the 2
  EXPECT_EQ(run$stop.load(), 2);
  set_intrinsic_handlers(nullptr);
  run_loop_hooks() = RunLoopHooks{};
}

TEST_F(Dispatch, StepLoopStopsAfterOneSourceLineAndAtBreakpoints) {
  compiler::SOURCE_LINE* lines[2] = {
      reinterpret_cast<compiler::SOURCE_LINE*>(0x1000), reinterpret_cast<compiler::SOURCE_LINE*>(0x2000)};
  const int32_t n = int_var("N%", 0);
  InstructionList list;
  // (A nop between the expressions: one expr dispatch runs consecutive ones.)
  list.add(37, Bytes().op(addliti, {n}).i32(1).i32(n).done().b)->source_line = lines[0];
  list.add(12, {})->source_line = lines[0];
  list.add(37, Bytes().op(addliti, {n}).i32(10).i32(n).done().b)->source_line = lines[1];
  list.add(0, {})->source_line = lines[1];
  list.link();
  pcode$current = list.at(0);
  step$controls().count = 2;  // the first line, then stop at the second
  EXPECT_EQ(run$step_loop(), 4);
  EXPECT_EQ(get_int(n), 1);
  EXPECT_EQ(pcode$current, list.at(2));  // unexecuted
  EXPECT_EQ(step$controls().break_position, list.at(2));
  // A breakpoint on the resumed instruction does not stop again.
  list.at(2)->flags |= compiler::kInstrBreakpoint;
  step$controls().resume = 1;
  EXPECT_EQ(run$step_loop(), 4);
  EXPECT_EQ(get_int(n), 11);
  EXPECT_EQ(pcode$current, list.at(3));
  // Without the resume flag it stops there.
  pcode$current = list.at(2);
  EXPECT_EQ(run$step_loop(), 4);
  EXPECT_EQ(get_int(n), 11);
  EXPECT_EQ(pcode$current, list.at(2));
}

TEST_F(Dispatch, StepOverALineWithoutCallsIsASingleStep) {
  compiler::SOURCE_LINE* lines[2] = {
      reinterpret_cast<compiler::SOURCE_LINE*>(0x1000), reinterpret_cast<compiler::SOURCE_LINE*>(0x2000)};
  const int32_t n = int_var("N%", 0);
  InstructionList list;
  auto* first = list.add(37, Bytes().op(addliti, {n}).i32(1).i32(n).done().b);
  first->source_line = lines[0];
  first->line_ref = 8;
  list.add(37, Bytes().op(addliti, {n}).i32(1).i32(n).done().b)->source_line = lines[1];
  list.add(0, {})->source_line = lines[1];
  list.link();
  pcode$current = first;
  step$controls().over = 1;
  EXPECT_EQ(run$step_loop(), 4);
  EXPECT_EQ(step$controls().over, 0);
  EXPECT_EQ(get_int(n), 0);  // the single step stops before the line runs
  EXPECT_EQ(pcode$current, first);
}

TEST_F(Dispatch, TracingShowsEachStatementOnceAndStopsWhenTheWindowIsGone) {
  static std::vector<std::string> shown;
  static bool window_open;
  shown.clear();
  window_open = true;
  run_loop_hooks().trace_show = [](std::string_view, std::string_view text, bool open) {
    if (!window_open && !open) return false;
    shown.emplace_back(text);
    return true;
  };
  compiler::SOURCE_LINE* l1 = compiler::source_line_new("A%\t= 1", 6, 1, "t.tvsrc");
  compiler::SOURCE_LINE* l2 = compiler::source_line_new("A% = 2", 6, 2, "t.tvsrc");
  const int32_t a = int_var("A%", 0);
  InstructionList list;
  auto add = [&](compiler::SOURCE_LINE* line, int32_t v) {
    compiler::PCODE_INSTR* i = list.add(37, Bytes().op(getliti, {a}).i32(v).done().b);
    i->source_line = line;
    i->flags = compiler::kInstrFirstOfStatement;
    list.add(12, {})->source_line = line;
  };
  add(l1, 1);
  add(l2, 2);
  add(l2, 3);  // a second statement of the same line is not shown again
  list.add(0, {});
  pcode$current = list.link();
  step$controls().trace = 1;
  EXPECT_EQ(run$step_loop(), 4);
  EXPECT_EQ(shown, (std::vector<std::string>{"A% = 1", "A% = 2"}));  // the tab shown as a blank
  EXPECT_EQ(get_int(a), 3);
  // The window was closed: the first statement shown turns tracing off.
  window_open = false;
  shown.clear();
  step$controls().last_traced = nullptr;
  pcode$current = list.at(0);
  EXPECT_EQ(run$step_loop(), 4);
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(step$controls().trace, 0);
  run_loop_hooks() = RunLoopHooks{};
  compiler::pcode_free(l1);
  compiler::pcode_free(l2);
}

TEST_F(Dispatch, PassingTheMemoryLimitEndsTheRunWithNomemoryOnce) {
  static std::string dumped;
  dumped.clear();
  run_loop_hooks().dump_all = [](const char* occasion) { dumped = occasion; };
  runtime::memlimit_setting.store(5'000'000);
  runtime::memory_limit_flag.store(1);
  try {
    run$periodic();
    ADD_FAILURE() << "no error";
  } catch (const runtime::RunError& e) {
    EXPECT_EQ(e.status(), status::NOMEMORY);
    EXPECT_EQ(e.text(), "MEMLIMIT of 5 MB exceeded");
  }
  EXPECT_EQ(dumped, "memlimit");
  EXPECT_EQ(runtime::memory_limit_flag.load(), 0);
  EXPECT_EQ(runtime::memlimit_setting.load(), 0);  // no limit from then on
  run$periodic();                                   // nothing more to report
  run_loop_hooks() = RunLoopHooks{};
}

TEST_F(Dispatch, AbortEndsTheProcessWithItsStatus) {
  struct Case {
    int32_t operand;
    int want;
  } cases[] = {{-2, 0}, {-1, 44}, {0, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operand);
    InstructionList list;
    const int32_t v = int_var("V%", 7);
    Bytes ops;
    ops.i32(c.operand == 0 ? v : c.operand);
    list.add(183, ops.b);
    pcode$current = list.link();
    EXPECT_EXIT(pcode$dispatch(), ::testing::ExitedWithCode(c.want), "");
  }
}

}  // namespace
}  // namespace tv::interp
