// The call stack's limits and the resuming of a stopped run.
#include "interp/routine_calls.h"

#include <gtest/gtest.h>

#include "interp/dispatch.h"
#include "interp/resume_run.h"
#include "interp/run_loop.h"
#include "interp/program_control.h"
#include "interp/run_state.h"
#include "runtime/signal_error.h"
#include "runtime/status_codes.h"

namespace tv::interp {
namespace {

int status_of(void (*action)()) {
  try {
    action();
  } catch (const runtime::RunError& e) {
    return e.status();
  }
  return 0;
}

class RoutineCallsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    call_reset();
    pcode$current = nullptr;
    // Other tests of this binary may leave a HALT's continue point behind.
    step$controls() = StepControls{};
    run$continue_point() = nullptr;
  }
  void TearDown() override {
    call_reset();
    pcode$current = nullptr;
    step$controls() = StepControls{};
    run$continue_point() = nullptr;
    run$stop.store(0);
  }
};

TEST_F(RoutineCallsTest, TwoHundredFiftyFiveLevelsAndNoMore) {
  compiler::PCODE_INSTR here{};
  for (int i = 1; i <= kMaxCallDepth; ++i) call_enter(&here, &here);
  EXPECT_EQ(call_stack().depth, kMaxCallDepth);
  EXPECT_EQ(status_of([] {
              compiler::PCODE_INSTR there{};
              call_enter(&there, &there);
            }),
            status::MANYGOSUBS);
  EXPECT_EQ(call_stack().depth, kMaxCallDepth);  // nothing changed
}

TEST_F(RoutineCallsTest, ReturnGoesBackOneLevelAndNotBelowTheMainProgram) {
  compiler::PCODE_INSTR caller{}, routine{};
  call_enter(&routine, &caller);
  EXPECT_EQ(pcode$current, &routine);
  call_return();
  EXPECT_EQ(pcode$current, &caller);
  EXPECT_EQ(call_stack().depth, 0);
  EXPECT_EQ(status_of(call_return), status::RETNOGOSUB);
}

TEST_F(RoutineCallsTest, ResumeNeedsAStoppedRun) {
  EXPECT_EQ(status_of([] { run$resume_from_break(3); }), status::CANTGO);
  compiler::PCODE_INSTR stopped{};
  step$controls().break_position = &stopped;
  run$resume_from_break(4);
  EXPECT_EQ(pcode$current, &stopped);
  EXPECT_EQ(step$controls().count, 4);
  EXPECT_EQ(step$controls().resume, 1);  // the breakpoint it stopped at is passed
  EXPECT_EQ(step$controls().break_position, nullptr);
  EXPECT_EQ(run$stop.load(), 2);
  EXPECT_EQ(run$result_event, 3);
}

}  // namespace
}  // namespace tv::interp
