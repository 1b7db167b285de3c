// The interpreter's state is process-wide: the current instruction, the step
// controls, the call stack and the stop flag. Many tests point the current
// instruction at an instruction on their own stack; after each test this
// listener puts that state back, so a test that runs after another in one
// process (the whole binary, or --gtest_shuffle) never sees a dangling
// instruction or another test's stop.
#include <gtest/gtest.h>

#include "interp/dispatch.h"
#include "interp/program_control.h"
#include "interp/routine_calls.h"
#include "interp/run_loop.h"
#include "interp/run_state.h"

namespace tv::interp {
namespace {

class InterpreterStateReset : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo&) override {
    pcode$current = nullptr;
    step$controls() = StepControls{};
    run$continue_point() = nullptr;
    call_reset();
    run$stop.store(0);
  }
};

const bool g_installed = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new InterpreterStateReset);
  return true;
}();

}  // namespace
}  // namespace tv::interp
