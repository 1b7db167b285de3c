// The opcode table and dispatch, and the run loops over hand-built
// instruction lists: expression runs, END, unbuilt statements, stepping,
// breakpoints and the pause request.
#include "interp/dispatch.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "compiler/pcode_operands.h"
#include "compiler/routine_operands.h"
#include "exec_fixture.h"
#include "interp/assign.h"
#include "interp/exception_handlers.h"
#include "interp/intrinsic_call.h"
#include "interp/opcodes.h"
#include "interp/resolved_stores.h"
#include "interp/routine_calls.h"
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
  const std::vector<int> unbuilt = {203, 204, 205, 215};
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

// ---- statements the run loop runs without the handler table -----------------

// END's operands (none are read; a non-empty list keeps g++ 12's bounds
// warnings quiet about the fixture's copy).
const std::vector<uint8_t> kEndOperands(4, 0);

// simple_let operands: value reference, target reference, no constant.
std::vector<uint8_t> simple_let_ops(int32_t value, int32_t target) {
  compiler::SimpleLetOperands ops{value, target, 0, 0};
  std::vector<uint8_t> b(sizeof ops);
  std::memcpy(b.data(), &ops, sizeof ops);
  return b;
}

TEST_F(Dispatch, AnExpressionAndTheStoreOfItsResultGiveTheSameInBothLoops) {
  // A variable's type and value as text.
  auto shown_value = [](int32_t ref) {
    int type = compiler::symbol$record(ref)->dtype;
    std::string out;
    if (type == compiler::kDynamic) {
      type = dyn_type(ref);
      out = "dynamic ";
    }
    if (type == compiler::kInteger) return out + "INTEGER " + std::to_string(get_int(ref));
    if (type == compiler::kReal) {
      const REAL r = get_real(ref);
      return out + "REAL " + std::to_string(r.whole) + "." + std::to_string(r.fraction);
    }
    return out + "text " + get_str(ref);
  };
  // Each runs three times: the bytes, then the decoded list, then the list
  // with the store as its last operation (run$loop only). `real` and `text`
  // are a REAL and a text variable of the case's own.
  struct Case {
    const char* name;
    int temp_type, target_type;
    Bytes (*code)(int32_t temp, int32_t real, int32_t text);
    const char* want;
  } cases[] = {
      {"INTEGER", 1, 1, [](int32_t t, int32_t, int32_t) { return Bytes().op(getliti, {t}).i32(-42).done(); }, "INTEGER -42"},
      {"REAL", 2, 2, [](int32_t t, int32_t, int32_t) { return Bytes().op(getlitf, {t}).real({3, 2500000000000000}).done(); },
       "REAL 3.2500000000000000"},
      {"REAL below zero", 2, 2, [](int32_t t, int32_t, int32_t) { return Bytes().op(getlitf, {t}).real({0, -1}).done(); },
       "REAL 0.-1"},
      {"text", 3, 3, [](int32_t t, int32_t, int32_t) { return Bytes().op(getlits, {t}).i64(777777).i32(12345).text("abc").done(); }, "text abc"},
      {"INTEGER into a dynamic", 1, 0, [](int32_t t, int32_t, int32_t) { return Bytes().op(getliti, {t}).i32(7).done(); },
       "dynamic INTEGER 7"},
      {"text into a dynamic", 3, 0, [](int32_t t, int32_t, int32_t) { return Bytes().op(getlits, {t}).i64(777778).i32(12345).text("xy").done(); },
       "dynamic text xy"},
      {"an INTEGER sum", 1, 1,
       [](int32_t t, int32_t, int32_t) { return Bytes().op(getliti, {t}).i32(40).op(plusi, {t, t, t}).done(); }, "INTEGER 80"},
      {"a REAL sum", 2, 2,
       [](int32_t t, int32_t, int32_t) { return Bytes().op(getlitf, {t}).real({1, 5000000000000000}).op(plusf, {t, t, t}).done(); },
       "REAL 3.0"},
      // The sums, differences and products below end their lists, so the
      // store is folded into them (the temporary still gets the result).
      {"an INTEGER sum that wraps", 1, 1,
       [](int32_t t, int32_t, int32_t) { return Bytes().op(getliti, {t}).i32(1 << 30).op(plusi, {t, t, t}).done(); },
       "INTEGER -2147483648"},
      {"an INTEGER difference", 1, 1,
       [](int32_t t, int32_t, int32_t) { return Bytes().op(getliti, {t}).i32(9).op(minusi, {t, t, t}).done(); }, "INTEGER 0"},
      {"a REAL difference", 2, 2,
       [](int32_t t, int32_t r, int32_t) {
         return Bytes().op(getlitf, {r}).real({5, 0}).op(getlitf, {t}).real({1, 2500000000000000}).op(minusf, {r, t, t}).done();
       },
       "REAL 3.7500000000000000"},
      {"a REAL product of whole numbers", 2, 2,
       [](int32_t t, int32_t r, int32_t) {
         return Bytes().op(getlitf, {r}).real({-6, 0}).op(getlitf, {t}).real({7, 0}).op(timesf, {r, t, t}).done();
       },
       "REAL -42.0"},
      {"a REAL product with fractions", 2, 2,
       [](int32_t t, int32_t r, int32_t) {
         return Bytes().op(getlitf, {r}).real({1, 5000000000000000}).op(getlitf, {t}).real({-2, -5000000000000000})
             .op(timesf, {r, t, t}).done();
       },
       "REAL -3.-7500000000000000"},
      {"a REAL sum past the range", 2, 2,
       [](int32_t t, int32_t r, int32_t) {
         return Bytes().op(getlitf, {r}).real({INT64_MAX, 0}).op(getlitf, {t}).real({INT64_MAX, 0}).op(plusf, {r, t, t}).done();
       },
       "error 205"},
      {"a REAL into an INTEGER", 1, 1,
       [](int32_t t, int32_t r, int32_t) { return Bytes().op(getlitf, {r}).real({-7, -5000000000000000}).op(ftoi, {r, t}).done(); },
       "INTEGER -8"},
      {"a REAL too large for an INTEGER", 1, 1,
       [](int32_t t, int32_t r, int32_t) { return Bytes().op(getlitf, {r}).real({int64_t{1} << 40, 0}).op(ftoi, {r, t}).done(); },
       "error 204"},  // status::INTERR, as the conversion raises it
      {"a text comparison (the general handling), then a sum", 1, 1,
       [](int32_t t, int32_t, int32_t x) {
         return Bytes().op(getlits, {x}).i64(777779).i32(12345).text("abc").op(geqs, {x, x, t}).op(plusi, {t, t, t}).done();
       },
       "INTEGER 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int loop = 0; loop < 2; ++loop) {
      const std::string suffix = std::to_string(&c - cases) + "_" + std::to_string(loop);
      const int32_t temp = var("T" + suffix, c.temp_type);
      const int32_t target = var("V" + suffix, c.target_type);
      const int32_t real = var("R" + suffix, 2);
      const int32_t text = var("X" + suffix, 3);
      InstructionList list;
      compiler::PCODE_INSTR* expr = list.add(37, c.code(temp, real, text).b);
      compiler::PCODE_INSTR* let = list.add(201, simple_let_ops(temp, target));
      list.add(0, kEndOperands);
      list.link();
      const std::string before = shown_value(target);
      for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(::testing::Message() << (loop == 0 ? "run loop" : "stepping loop") << ", run " << round);
        pcode$current = expr;
        std::string result;
        try {
          EXPECT_EQ(loop == 0 ? run$loop() : run$step_loop(), 4);
          EXPECT_EQ(pcode$current, next_instruction(let));
          result = shown_value(target);
        } catch (const runtime::RunError& e) {
          EXPECT_EQ(pcode$current, expr);  // the expression's error, the store not made
          EXPECT_EQ(shown_value(target), before);
          result = "error " + std::to_string(e.status());
        }
        EXPECT_EQ(result, c.want);
      }
    }
  }
}

TEST_F(Dispatch, AStoreRightAfterAnExpressionKeepsItsErrorsAndWatches) {
  // Into a function's name: the store's own error, with the store current.
  int32_t f = 0;
  compiler::SYMBOL_REC* rec = compiler::symbol$find_or_add("FN", 1, f, false, false, compiler::kModeInternal);
  rec->value = compiler::kNoStorage;
  const int32_t t = int_var("T%", 0);
  InstructionList bad;
  bad.add(37, Bytes().op(getliti, {t}).i32(5).done().b);
  compiler::PCODE_INSTR* let = bad.add(201, simple_let_ops(t, f));
  bad.add(0, kEndOperands);
  pcode$current = bad.link();
  try {
    (void)run$loop();
    ADD_FAILURE() << "no error";
  } catch (const runtime::RunError& e) {
    EXPECT_EQ(e.status(), status::EXPECTEDSIMPLEVAR);
    EXPECT_EQ(e.text(), "FN is a function; it can't be assigned.");
  }
  EXPECT_EQ(pcode$current, let);
  EXPECT_EQ(get_int(t), 5);
  // A watch sees every store, the quick ones included.
  static std::vector<std::pair<int32_t, int32_t>> watched;
  watched.clear();
  assign_hooks().watch_report = [](int32_t target, int32_t value) { watched.emplace_back(target, value); };
  const int32_t v = int_var("V%", 0);
  InstructionList good;
  good.add(37, Bytes().op(getliti, {t}).i32(6).done().b);
  good.add(201, simple_let_ops(t, v));
  good.add(0, kEndOperands);
  pcode$current = good.link();
  EXPECT_EQ(run$loop(), 4);
  assign_hooks() = AssignHooks{};
  EXPECT_EQ(get_int(v), 6);
  EXPECT_EQ(watched, (std::vector<std::pair<int32_t, int32_t>>{{v, t}}));
}

TEST_F(Dispatch, AnExpressionThatEndsTheRunLeavesTheStoreAfterItUndone) {
  // Built-in 300 ends the run as END would, mid-expression.
  static IntrinsicHandler table[kIntrinsicSlots] = {};
  table[300] = []() -> uint8_t* {
    uint8_t* entry = expr$cursor;
    expr$cursor += 1 + 4;  // count 0, result reference
    stop_run(4);
    return entry;
  };
  set_intrinsic_handlers(table);
  const int32_t t = int_var("T%", 0), v = int_var("V%", 1);
  InstructionList list;
  list.add(37, Bytes().op(getliti, {t}).i32(9).i16(300).u8(0).i32(t).done().b);
  compiler::PCODE_INSTR* let = list.add(201, simple_let_ops(t, v));
  list.add(0, kEndOperands);
  compiler::PCODE_INSTR* first = list.link();
  // The bytes, the decoded list, the list with the store as its last operation.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    pcode$current = first;
    EXPECT_EQ(run$loop(), 4);
    EXPECT_EQ(get_int(v), 1);
    EXPECT_EQ(pcode$current, let);  // a GO would go on with the store
  }
  set_intrinsic_handlers(nullptr);
}

TEST_F(Dispatch, IntegerNextRunsTheBodyUntilTheValuePassesTheLimit) {
  struct Case {
    int16_t opcode;  // 61 nexti, 62 nexti_fast
    int32_t unit_step, start, limit, step, bodies, last;
  } cases[] = {
      {61, 1, 1, 3, 1, 3, 4},
      {62, 1, 1, 3, 1, 3, 4},
      {61, 1, -2, 0, 1, 3, 1},
      {61, 1, 5, 5, 1, 1, 6},
      {61, 1, 7, 3, 1, 1, 8},  // NEXT alone: the FOR decides whether the body runs at all
      {61, 1, INT32_MIN, INT32_MIN + 2, 1, 3, INT32_MIN + 3},
      {61, 0, 1, 10, 4, 3, 13},
      {61, 0, 10, 1, -4, 3, -2},
  };
  for (const Case& c : cases) {
    for (int loop = 0; loop < 2; ++loop) {
      SCOPED_TRACE(::testing::Message() << c.opcode << " " << c.start << ".." << c.limit << " step " << c.step
                                        << (loop == 0 ? " run loop" : " step loop"));
      const int32_t x = int_var("X%", c.start), n = int_var("N%", 0);
      compiler::IntegerLoopArea area{c.limit, c.step};
      InstructionList list;
      compiler::PCODE_INSTR* body = list.add(37, Bytes().op(addliti, {n}).i32(1).i32(n).done().b);
      compiler::PCODE_INSTR* next = list.add(c.opcode, std::vector<uint8_t>(sizeof(compiler::NextOperands), 0));
      list.add(0, kEndOperands);
      list.link();
      const compiler::NextOperands ops{reinterpret_cast<int64_t>(body), x, c.unit_step,
                                       reinterpret_cast<int64_t>(&area)};
      std::memcpy(next->operands, &ops, sizeof ops);
      pcode$current = body;
      EXPECT_EQ(loop == 0 ? run$loop() : run$step_loop(), 4);
      EXPECT_EQ(get_int(n), c.bodies);
      EXPECT_EQ(get_int(x), c.last);
    }
  }
  // Unlinked, the integer NEXT ends the run in the run loop too.
  const int32_t x = int_var("X%", 1);
  InstructionList list;
  compiler::PCODE_INSTR* next = list.add(61, std::vector<uint8_t>(sizeof(compiler::NextOperands), 0));
  list.add(37, Bytes().op(getliti, {x}).i32(9).done().b);
  list.add(0, kEndOperands);
  list.link();
  const compiler::NextOperands unlinked{0, x, 1, 0};
  std::memcpy(next->operands, &unlinked, sizeof unlinked);
  pcode$current = next;
  EXPECT_EQ(run$loop(), 4);
  EXPECT_EQ(get_int(x), 1);
}

TEST_F(Dispatch, ARoutineCallGoesInAndComesBackTheSameInBothLoops) {
  // main: parameters in (A% = I%), the call, results out (S% = C%), END;
  // the routine: its entry, C% = A% + 1, END ROUTINE.
  auto bytes_of = [](const auto& v) {
    std::vector<uint8_t> b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    return b;
  };
  for (int loop = 0; loop < 3; ++loop) {
    SCOPED_TRACE(loop == 0 ? "run loop" : loop == 1 ? "step loop" : "nested run of the routine alone");
    const int32_t i = int_var("I%", 41), a = int_var("A%", 0), c = int_var("C%", 0), s = int_var("S%", 0);
    InstructionList list;
    Bytes in;
    in.i32(0).i32(6).i32(0).i32(a).i32(0).i32(i).i32(compiler::kInteger).i32(0).i32(0);
    list.add(compiler::kOpParamsIn, in.b);
    compiler::PCODE_INSTR* call = list.add(compiler::kOpCallWith, std::vector<uint8_t>(12, 0));
    Bytes out;
    out.i32(0).i32(4).i32(0).i32(c).i32(0).i32(s).i32(compiler::kInteger);
    compiler::PCODE_INSTR* results = list.add(compiler::kOpResultsOut, out.b);
    compiler::PCODE_INSTR* end = list.add(0, kEndOperands);
    const compiler::RoutineOperands header{0, compiler::kRoutinePublic, 0, 0, nullptr};
    compiler::PCODE_INSTR* entry = list.add(compiler::kOpRoutine, bytes_of(header));
    list.add(37, Bytes().op(addliti, {a}).i32(1).i32(c).done().b);
    list.add(compiler::kOpEndRoutine, bytes_of(header));
    list.link();
    const compiler::GotoOperands target{0, reinterpret_cast<int64_t>(entry)};
    std::memcpy(call->operands, &target, sizeof target);
    if (loop < 2) {
      pcode$current = list.at(0);
      EXPECT_EQ(loop == 0 ? run$loop() : run$step_loop(), 4);
      EXPECT_EQ(get_int(a), 41);
      EXPECT_EQ(get_int(c), 42);
      EXPECT_EQ(get_int(s), 42);
      EXPECT_EQ(pcode$current, end);
    } else {
      // A routine run on its own (as by name from the window shell) ends the
      // run at its END ROUTINE: the caller's results out is left to the caller.
      call_enter(entry, results);
      call_stack().nested_run_level = call_stack().depth;
      EXPECT_EQ(run$loop(), 4);
      EXPECT_EQ(get_int(c), 1);
      EXPECT_EQ(get_int(s), 0);
      EXPECT_EQ(pcode$current, results);
    }
    EXPECT_EQ(call_stack().depth, 0);
    call_reset();
  }
}

// run$loop makes a call with parameters in one step once the copies are kept
// (enter_call_step, leave_call_step); run$step_loop runs the handlers one by one. From
// the same call-stack states, three calls in a row must leave the same
// values, call stack, handler chain and current instruction in both, and
// raise the same error where the handlers raise one.
TEST_F(Dispatch, TheRunLoopsCallPathLeavesWhatTheHandlersLeave) {
  auto bytes_of = [](const auto& v) {
    std::vector<uint8_t> b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    return b;
  };
  struct Case {
    const char* name;
    int32_t depth;       // the caller's level
    bool yielded;        // a routine of that level is suspended by YIELD
    int32_t kind;        // the routine's kind
    bool when;           // the routine begins a WHEN block it never ends
    int want_status;     // of every call
  };
  const Case cases[] = {
      {"main program", 0, false, compiler::kRoutinePublic, false, 0},
      {"inside a routine, its chain and flags set", 3, false, compiler::kRoutinePrivate, false, 0},
      {"a WHEN block left by the routine's end", 3, false, compiler::kRoutinePublic, true, 0},
      {"a routine of the level suspended by YIELD", 2, true, compiler::kRoutinePublic, false, 0},
      {"one below the depth limit", kMaxCallDepth - 1, false, compiler::kRoutinePublic, true, 0},
      {"at the depth limit", kMaxCallDepth, false, compiler::kRoutinePublic, false, status::MANYGOSUBS},
      {"a SCOPED routine", 1, false, compiler::kRoutineScoped, false, 0},
  };
  struct State {
    int32_t a, b, c, s, t, depth, yielding, error_flag, routine_result, status;
    int32_t chain;    // the handler chain head's place in the list (-1: none)
    int32_t current;  // the current instruction's place in the list
  };
  // Each case with B% = T% as written and with T% loaded with the literal 2
  // by an expression just before (a call's literal argument, which the run
  // loop's step takes with the call: enter_call_after).
  for (const Case& k : cases)
  for (const bool literal : {false, true}) {
    SCOPED_TRACE(k.name);
    SCOPED_TRACE(literal ? "a literal argument" : "variables only");
    const size_t o = literal ? 1 : 0;  // the places below move by the expression
    std::vector<State> seen[2];
    for (int loop = 0; loop < 2; ++loop) {
      const int32_t i = int_var("I%", 41), a = int_var("A%", 0), b = int_var("B%", 0), c = int_var("C%", 0),
                    s = int_var("S%", 0), t = int_var("T%", 2);
      // main: parameters in (A% = I%, B% = T%), the call, results out
      // (S% = C%), END; the routine: its entry, WHEN EXCEPTION IN (or
      // nothing), C% = A% + B%, END ROUTINE.
      InstructionList list;
      if (literal) list.add(37, Bytes().op(getliti, {t}).i32(2).done().b);
      Bytes in;
      in.i32(0).i32(12).i32(0);
      in.i32(a).i32(0).i32(i).i32(compiler::kInteger).i32(0).i32(0);
      in.i32(b).i32(0).i32(t).i32(compiler::kInteger).i32(0).i32(0);
      list.add(compiler::kOpParamsIn, in.b);
      compiler::PCODE_INSTR* call = list.add(compiler::kOpCallWith, std::vector<uint8_t>(12, 0));
      Bytes out;
      out.i32(0).i32(4).i32(0).i32(c).i32(0).i32(s).i32(compiler::kInteger);
      list.add(compiler::kOpResultsOut, out.b);
      list.add(0, kEndOperands);
      const compiler::RoutineOperands header{0, k.kind, 0, 0, nullptr};
      compiler::PCODE_INSTR* entry = list.add(compiler::kOpRoutine, bytes_of(header));
      if (k.when) list.add(compiler::kOpWhenIn, std::vector<uint8_t>(compiler::kWhenInSize, 0));
      else list.add(compiler::OP_NOP, {});
      list.add(37, Bytes().op(plusi, {a, b, c}).done().b);
      list.add(compiler::kOpEndRoutine, bytes_of(header));
      list.link();
      const compiler::GotoOperands target{0, reinterpret_cast<int64_t>(entry)};
      std::memcpy(call->operands, &target, sizeof target);
      resolved$stores.clear();
      for (int round = 0; round < 3; ++round) {
        call_reset();
        CallStack& st = call_stack();
        for (int32_t d = 1; d <= k.depth; ++d) st.levels[d] = CallLevel{list.at(3 + o), list.at(o + d % 3), nullptr};
        st.depth = k.depth;
        if (k.yielded) {
          st.levels[k.depth].yield_point = list.at(6 + o);
          st.yielding = 1;
        }
        st.error_flag = 1;
        st.routine_result = 5;
        set_handler_chain(st.levels[k.depth].chain);
        set_int(i, 41 + round);
        if (literal) set_int(t, -1);
        pcode$current = list.at(0);
        int status = 0;
        try {
          EXPECT_EQ(loop == 0 ? run$loop() : run$step_loop(), 4);
        } catch (const runtime::RunError& e) {
          status = e.status();
        }
        EXPECT_EQ(status, k.want_status);
        auto place = [&](const compiler::PCODE_INSTR* p) {
          for (int32_t n = 0; n < 8 + int32_t(o); ++n)
            if (p == list.at(size_t(n))) return n;
          return -1;
        };
        seen[loop].push_back(State{get_int(a), get_int(b), get_int(c), get_int(s), get_int(t), st.depth, st.yielding,
                                   st.error_flag, st.routine_result, status, place(handler_chain()),
                                   place(pcode$current)});
      }
      call_reset();
      resolved$stores.clear();
    }
    ASSERT_EQ(seen[0].size(), seen[1].size());
    for (size_t r = 0; r < seen[0].size(); ++r) {
      SCOPED_TRACE(r);
      const State& x = seen[0][r];
      const State& y = seen[1][r];
      EXPECT_EQ(x.a, y.a);
      EXPECT_EQ(x.b, y.b);
      EXPECT_EQ(x.c, y.c);
      EXPECT_EQ(x.s, y.s);
      EXPECT_EQ(x.t, 2);
      EXPECT_EQ(y.t, 2);
      EXPECT_EQ(x.status, y.status);
      EXPECT_EQ(x.depth, y.depth);
      EXPECT_EQ(x.yielding, y.yielding);
      EXPECT_EQ(x.error_flag, y.error_flag);
      EXPECT_EQ(x.routine_result, y.routine_result);
      EXPECT_EQ(x.chain, y.chain);
      EXPECT_EQ(x.current, y.current);
      if (k.want_status == 0) EXPECT_EQ(x.s, 41 + int32_t(r) + 2);
      else EXPECT_EQ(x.a, 41 + int32_t(r));  // the copies in are made before the call fails
    }
  }
}

TEST_F(Dispatch, KeptParameterCopiesFollowTheirVariables) {
  auto bytes_of = [](const auto& v) {
    std::vector<uint8_t> b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    return b;
  };
  // main: parameters in (A% = I%, and for the second and third lists also
  // X = Y or T$ = U$), the call, results out (S% = C%), END; the routine:
  // C% = A% + 1.
  enum Second { kNone, kReal, kText };
  for (Second second : {kNone, kReal, kText}) {
    const bool with_text = second == kText;
    SCOPED_TRACE(second == kText   ? "a text item too: parameters in never kept"
                 : second == kReal ? "an INTEGER and a REAL item: kept, each copied by its type"
                                   : "INTEGER items only: kept");
    const int32_t i = int_var("I%", 1), a = int_var("A%", 0), c = int_var("C%", 0), s = int_var("S%", 0);
    const int32_t t = str_var("T$", ""), u = str_var("U$", "text");
    const int32_t x = real_var("X", REAL{0, 0}), y = real_var("Y", REAL{0, 0});
    InstructionList list;
    Bytes in;
    in.i32(0).i32(second != kNone ? 12 : 6).i32(0).i32(a).i32(0).i32(i).i32(compiler::kInteger).i32(0).i32(0);
    if (second == kText) in.i32(t).i32(0).i32(u).i32(compiler::kString).i32(0).i32(0);
    if (second == kReal) in.i32(x).i32(0).i32(y).i32(compiler::kReal).i32(0).i32(0);
    list.add(compiler::kOpParamsIn, in.b);
    compiler::PCODE_INSTR* call = list.add(compiler::kOpCallWith, std::vector<uint8_t>(12, 0));
    Bytes out;
    out.i32(0).i32(4).i32(0).i32(c).i32(0).i32(s).i32(compiler::kInteger);
    list.add(compiler::kOpResultsOut, out.b);
    list.add(0, kEndOperands);
    const compiler::RoutineOperands header{0, compiler::kRoutinePublic, 0, 0, nullptr};
    compiler::PCODE_INSTR* entry = list.add(compiler::kOpRoutine, bytes_of(header));
    list.add(37, Bytes().op(addliti, {a}).i32(1).i32(c).done().b);
    list.add(compiler::kOpEndRoutine, bytes_of(header));
    // Another routine (C% = A% + 100), which the call is linked to at the end.
    compiler::PCODE_INSTR* other = list.add(compiler::kOpRoutine, bytes_of(header));
    list.add(37, Bytes().op(addliti, {a}).i32(100).i32(c).done().b);
    list.add(compiler::kOpEndRoutine, bytes_of(header));
    list.link();
    const compiler::GotoOperands target{0, reinterpret_cast<int64_t>(entry)};
    std::memcpy(call->operands, &target, sizeof target);
    resolved$stores.clear();
    for (int32_t k : {10, 20, 30}) {
      set_int(i, k);
      set_real(y, REAL{k, 5000000000000000});
      pcode$current = list.at(0);
      EXPECT_EQ(run$loop(), 4);
      EXPECT_EQ(get_int(s), k + 1);
      if (second == kReal) {
        EXPECT_EQ(get_real(x), (REAL{k, 5000000000000000}));
      }
    }
    EXPECT_EQ(get_str(t), with_text ? "text" : "");
    // Results out, and parameters in (an entry an item) unless text.
    EXPECT_EQ(resolved$stores.size(), second == kText ? 1u : second == kReal ? 3u : 2u);
    // A%'s storage moves: the copy in goes to the new place.
    compiler::SYMBOL_REC* rec = compiler::symbol$record(a);
    void* old_block = rec->value;
    int32_t moved = 0;
    rec->value = &moved;
    compiler::symbol$storage_changed();
    set_int(i, 30);
    pcode$current = list.at(0);
    EXPECT_EQ(run$loop(), 4);
    EXPECT_EQ(moved, 30);
    EXPECT_EQ(get_int(s), 31);
    rec->value = old_block;
    compiler::symbol$storage_changed();
    // The call linked to the other routine: the run goes there, kept copies
    // or not.
    const compiler::GotoOperands to_other{0, reinterpret_cast<int64_t>(other)};
    std::memcpy(call->operands, &to_other, sizeof to_other);
    for (int32_t k : {40, 50}) {
      set_int(i, k);
      pcode$current = list.at(0);
      EXPECT_EQ(run$loop(), 4);
      EXPECT_EQ(get_int(s), k + 100);
    }
    call_reset();
    resolved$stores.clear();
  }
}

}  // namespace
}  // namespace tv::interp
