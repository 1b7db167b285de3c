// The run state machine: the transition paths of a batch run, a validate
// build and the immediate prompt over the 12 x 8 table, its edge cases, and
// the cross-thread words (a break is never lost, a pause never overwrites a
// pending leave).
#include "interp/run_state.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "interp/startup_steps.h"

namespace tv::interp {
namespace {

struct Step {
  int state;
  int event;
  int next;
};

void walk(const char* name, const std::vector<Step>& steps) {
  SCOPED_TRACE(name);
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(next_state(steps[i].state, steps[i].event), steps[i].next);
    if (i + 1 < steps.size()) {
      EXPECT_EQ(steps[i].next, steps[i + 1].state) << "the path is not connected";
    }
  }
}

TEST(RunStateTest, Paths) {
  // A program named on the command line: start-up sets 40 and opens the file
  // (40 + 0), the lines compile, the run ends, the after-build step exits.
  walk("batch run", {{40, 0, 72}, {72, 0, 80}, {80, 1, 80}, {80, 2, 80}, {80, 6, 80}, {80, 4, 88},
                     {88, 7, 32}, {32, 7, 40}, {40, 4, 8}, {8, 7, 16}});
  // A build or validate: start$kind 0, the end of build leads to after-build.
  walk("validate", {{40, 0, 72}, {72, 2, 72}, {72, 6, 80}, {80, 0, 80}, {80, 4, 88}, {88, 4, 8}});
  walk("failed build", {{88, 6, 8}});
  walk("program file not found", {{40, 6, 8}, {8, 7, 16}});
  // The prompt: empty line, a statement that runs, a program entered, a bad line.
  walk("immediate", {{0, 7, 8}, {8, 7, 16}, {16, 2, 16}, {16, 6, 16}, {16, 3, 32}, {32, 7, 40},
                     {40, 4, 8}, {8, 7, 16}, {16, 0, 24}, {24, 1, 24}, {24, 3, 32}, {32, 3, 48},
                     {48, 4, 8}});
  walk("end of input at the prompt", {{16, 4, 8}});
  walk("break request during a step", {{56, 3, 56}});
  walk("after the break step (which sets 0)", {{0, 7, 8}, {8, 7, 16}});
}

TEST(RunStateTest, EdgeCases) {
  for (int e = 0; e < kEventCount; ++e) {
    SCOPED_TRACE(e);
    EXPECT_EQ(next_state(kStateBreak, e), kStateBreak);      // a break is honoured whatever the step returned
    EXPECT_EQ(next_state(kStateInvalid, e), kStateInvalid);
  }
  for (int s = 0; s <= kStateEndOfBuild; s += 8) {
    SCOPED_TRACE(s);
    const int expected = (s == kStateRun || s == kStateStep) ? kStateStartup
                         : s == kStateBreak                   ? kStateBreak
                                                              : kStateInvalid;
    EXPECT_EQ(next_state(s, 5), expected);  // restart
  }
  EXPECT_EQ(next_state(3, 0), kStateInvalid);   // not a multiple of 8
  EXPECT_EQ(next_state(96, 0), kStateInvalid);  // past the last row
  EXPECT_EQ(next_state(16, 8), kStateInvalid);  // no such event
  EXPECT_EQ(next_state(-8, 0), kStateInvalid);
}

TEST(RunStateTest, PauseNeverOverwritesLeave) {
  run$stop.store(0);
  run$request_pause();
  EXPECT_EQ(run$stop.load(), 1);
  run$stop.store(2);
  run$request_pause();
  EXPECT_EQ(run$stop.load(), 2);
  run$stop.store(0);
}

TEST(RunStateTest, BreakCallbackAndCloseRequest) {
  run_state$reset();
  run$state.store(kStateSourceLine);
  EXPECT_EQ(break$callback(), kStateSourceLine);
  EXPECT_EQ(run$state.load(), kStateBreak);
  EXPECT_EQ(break$state.load(), kStateSourceLine);
  EXPECT_EQ(break$pending.load(), 1);
  EXPECT_EQ(run$stop.load(), 2);

  run_state$reset();
  run$state.store(kStateRun);
  request$break();
  EXPECT_EQ(break$state.load(), kStateBreak);  // nothing to print in the break step
  EXPECT_EQ(run$exit_on_stop.load(), 1);
  run_state$reset();
}

// A step that takes a while: a break request from another thread lands while
// it runs; the transition must still end in the break state.
int slow_run_loop() {
  std::thread breaker([] { break$callback(); });
  breaker.join();
  return 4;  // "the run ended" -- would lead to 8 without the break
}

TEST(RunStateTest, BreakDuringAStepIsNotLost) {
  run_state$reset();
  run_hooks().run_loop = slow_run_loop;
  run$state.store(kStateRun);
  run_state_once();
  EXPECT_EQ(run$state.load(), kStateBreak);
  EXPECT_EQ(break$state.load(), kStateRun);
  run_hooks().run_loop = nullptr;
  run_state$reset();
}

TEST(RunStateTest, GoStepFollowsDebugMode) {
  run_state$reset();
  run$state.store(kStateGo);
  run_state_once();
  EXPECT_EQ(run$state.load(), kStateRun);
  run$state.store(kStateGo);
  debug$mode = 1;
  run_state_once();
  EXPECT_EQ(run$state.load(), kStateStep);
  run_state$reset();
}

}  // namespace
}  // namespace tv::interp
