// The run timer driven tick by tick: the pause request, the maximum run time
// and the end of the process past it, the "$" command mailbox over a fake store, the published place
// and stack, and START TIMER's reference.
#include "interp/run_timer.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "compiler/pcode.h"
#include "exec_fixture.h"
#include "interp/dispatch.h"
#include "interp/routine_calls.h"
#include "interp/run_loop.h"
#include "interp/run_state.h"
#include "runtime/clock_dates.h"
#include "runtime/signal_error.h"
#include "runtime/status_codes.h"

namespace tv::interp {
namespace {

std::map<std::string, std::string> g_store;
std::string g_dumped;

bool fake_set(const char* key, const char* value) {
  g_store[key] = value;
  return true;
}
bool fake_get(const char* key, std::string* value) {
  auto it = g_store.find(key);
  if (it == g_store.end()) return false;
  *value = it->second;
  return true;
}

class RunTimer : public testing::ExecTest {
 protected:
  void SetUp() override {
    ExecTest::SetUp();
    run_timer_reset();
    run_state$reset();
    g_store.clear();
    g_dumped.clear();
    run_timer_hooks() = RunTimerHooks{};
    run_timer_hooks().store_set = fake_set;
    run_timer_hooks().store_get = fake_get;
  }
  void TearDown() override {
    run_timer_hooks() = RunTimerHooks{};
    run_loop_hooks() = RunLoopHooks{};
    run_timer_reset();
    run_state$reset();
    stats$mode = false;
    call_stack().depth = 0;
    pcode$current = nullptr;
    ExecTest::TearDown();
  }
  const std::string& mailbox() { return g_store[run_key_names().command]; }
  // Puts a command into this process's mailbox and lets a tick read it.
  void send(const std::string& value) {
    g_store[run_key_names().command] = value;
    run_timer_tick_at(next_tick_ms_);
    next_tick_ms_ += 100;
  }
  int64_t next_tick_ms_ = 100;
};

TEST_F(RunTimer, KeyNamesCarryTheProcessIdAsEightDigits) {
  const RunKeyNames& k = run_key_names();
  const std::string label = k.label, stack = k.stack, command = k.command;
  ASSERT_EQ(label.size(), 6u + 8u);
  EXPECT_EQ(label.substr(0, 6), "label_");
  EXPECT_EQ(stack.substr(0, 6), "stack_");
  EXPECT_EQ(command.substr(0, 4), "cmd_");
  EXPECT_EQ(label.substr(6), command.substr(4));
}

TEST_F(RunTimer, ATickAsksForAPauseOncePerTenth) {
  run_timer_tick_at(1000);
  EXPECT_EQ(run$stop.load(), 1);
  EXPECT_EQ(run_timer_tenths(), 10);
  EXPECT_EQ(run_timer_hundredths(), 100);
  run$stop.store(0);
  run_timer_tick_at(1030);  // the same tenth: nothing
  EXPECT_EQ(run$stop.load(), 0);
  EXPECT_EQ(run_timer_hundredths(), 103);
  run$stop.store(2);        // a pending leave is never turned into a pause
  run_timer_tick_at(1100);
  EXPECT_EQ(run$stop.load(), 2);
}

TEST_F(RunTimer, KeysOfEndedProcessesAreSweptAtTheFirstTickAndHourly) {
  static int sweeps = 0, purges = 0;
  sweeps = purges = 0;
  run_timer_hooks().store_sweep = [] { ++sweeps; };
  run_timer_hooks().store_purge = [] { ++purges; };
  run_timer_tick_at(100);
  EXPECT_EQ(sweeps, 1);
  EXPECT_EQ(purges, 0);
  run_timer_tick_at(200);
  run_timer_tick_at(3'600'000);
  EXPECT_EQ(sweeps, 1);
  run_timer_tick_at(3'600'100);
  EXPECT_EQ(sweeps, 2);
  EXPECT_EQ(purges, 1);
  run_timer_tick_at(3'600'200);
  EXPECT_EQ(sweeps, 2);
}

TEST_F(RunTimer, TheMaximumRunTimeEndsTheProcessWith258) {
  set_max_runtime(5);
  const int64_t now = runtime::elapsed_milliseconds();
  EXPECT_GE(max_runtime(), now + 5000);
  run_timer_tick_at(now + 100);  // before the deadline nothing happens
  run_timer_pause_work();
  // Past it the process ends; the shell sees the low 8 bits of 258.
  EXPECT_EXIT(
      {
        set_max_runtime(0);
        run_timer_tick_at(runtime::elapsed_milliseconds() + 200);
      },
      ::testing::ExitedWithCode(258 & 0xFF), "Program exceeded its maximum runtime");
}

TEST_F(RunTimer, DollarCommandsMatchByTheirBeginningInAnyCase) {
  struct Case {
    const char* value;
    DollarCommand expected;
  };
  const Case cases[] = {
      {"$show all", DollarCommand::kShowAll},   {"$SHOW ALL", DollarCommand::kShowAll},
      {"$Show All now", DollarCommand::kShowAll}, {"$debug on", DollarCommand::kDebugOn},
      {"$DEBUG OFF", DollarCommand::kDebugOff}, {"$stats on", DollarCommand::kStatsOn},
      {"$stats off", DollarCommand::kStatsOff}, {"$list stats", DollarCommand::kListStats},
      {"$show", DollarCommand::kNone},          {"$bogus", DollarCommand::kNone},
      {"show all", DollarCommand::kNone},       {"", DollarCommand::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(dollar_command_match(c.value), c.expected);
  }
}

TEST_F(RunTimer, TheMailboxIsAnsweredOnlyForDollarValues) {
  send("$bogus");
  EXPECT_EQ(mailbox(), "failure");  // answered by the timer at once
  send("show all");
  EXPECT_EQ(mailbox(), "show all");  // not a command: left alone
  run_timer_pause_work();
  EXPECT_EQ(mailbox(), "show all");
  send("success");
  run_timer_pause_work();
  EXPECT_EQ(mailbox(), "success");   // an answer is never read as a command
}

TEST_F(RunTimer, ShowAllWritesTheDumpAtThePauseAndRunsOnce) {
  run_loop_hooks().dump_all = [](const char* occasion) { g_dumped += occasion; };
  send("$SHOW ALL");
  EXPECT_EQ(mailbox(), "$SHOW ALL");  // handed over, not yet done
  EXPECT_TRUE(g_dumped.empty());      // nothing runs on the timer thread
  send("$SHOW ALL");                  // a pending command is not read again
  run_timer_pause_work();
  EXPECT_EQ(g_dumped, "show_all");
  EXPECT_EQ(mailbox(), "success");
  run_timer_pause_work();
  send(mailbox());
  run_timer_pause_work();
  EXPECT_EQ(g_dumped, "show_all");  // each command runs once
}

TEST_F(RunTimer, ACommandWithoutItsServiceIsAnsweredFailure) {
  send("$show all");  // no dump in this process
  run_timer_pause_work();
  EXPECT_EQ(mailbox(), "failure");
  send("$list stats");  // no profile writer
  run_timer_pause_work();
  EXPECT_EQ(mailbox(), "failure");
  EXPECT_EQ(run$stop.load(), 1);  // the run goes on
}

TEST_F(RunTimer, DebugAndStatsCommandsLeaveTheLoopForTheGoState) {
  static int cleared = 0;
  cleared = 0;
  run_timer_hooks().clear_statistics = [] { ++cleared; };
  struct Case {
    const char* command;
    int32_t debug;
    bool stats;
    int cleared;
  };
  const Case cases[] = {
      {"$debug on", 1, false, 0},
      {"$stats on", 1, true, 1},
      {"$stats off", 0, false, 1},
      {"$debug on", 1, false, 1},
      {"$debug off", 0, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    run$stop.store(0);
    run$result_event = 0;
    send(c.command);
    run_timer_pause_work();
    EXPECT_EQ(mailbox(), "success");
    EXPECT_EQ(debug$mode, c.debug);
    EXPECT_EQ(stats$mode, c.stats);
    EXPECT_EQ(cleared, c.cleared);
    EXPECT_EQ(run$stop.load(), 2);
    EXPECT_EQ(run$result_event, 3);
  }
}

TEST_F(RunTimer, ThePlaceIsPublishedOnlyWhenTheProgramRan) {
  testing::InstructionList list;
  compiler::PCODE_INSTR* at = list.add(12, {});
  list.link();
  at->line_ref = -1;
  pcode$current = at;
  run$pause_count = 7;
  run_timer_pause_work();
  EXPECT_EQ(g_store[run_key_names().label], "Immediate");
  EXPECT_EQ(g_store[run_key_names().stack], "");  // no published depth
  g_store.clear();
  run_timer_pause_work();  // the same pause count: blocked, nothing new
  EXPECT_TRUE(g_store.empty());
  ++run$pause_count;
  run_timer_pause_work();
  EXPECT_EQ(g_store.count(run_key_names().label), 1u);
}

TEST_F(RunTimer, TheStackListsThePublishedDepthInnermostFirst) {
  testing::InstructionList list;
  compiler::PCODE_INSTR* console_line = list.add(12, {});
  compiler::PCODE_INSTR* immediate_line = list.add(12, {});
  list.link();
  console_line->line_ref = 0;     // "console"
  immediate_line->line_ref = -1;  // "Immediate"
  CallStack& stack = call_stack();
  stack.depth = 5;
  for (int d = 1; d <= 5; ++d) stack.levels[d].return_point = immediate_line;
  stack.levels[5].return_point = console_line;  // the innermost
  EXPECT_EQ(published_stack_text(2), "05;console;Immediate");
  EXPECT_EQ(published_stack_text(9), "05;console;Immediate;Immediate;Immediate;Immediate");
  EXPECT_EQ(published_stack_text(0), "");
  stack.depth = 0;
  EXPECT_EQ(published_stack_text(3), "00");
}

TEST_F(RunTimer, StartTimerResetsTheElapsedReference) {
  numeric::REAL before;
  elapsed$seconds(&before, 0);
  testing::InstructionList list;
  compiler::PCODE_INSTR* at = list.add(51, std::vector<uint8_t>(12, 0));
  list.add(12, {});
  list.link();
  pcode$current = at;
  start_timer();
  EXPECT_NE(pcode$current, at);  // goes on with the next instruction
  numeric::REAL after;
  elapsed$seconds(&after, 0);
  EXPECT_LE(after.whole * 1000 + after.fraction / 10'000'000'000'000,
            before.whole * 1000 + before.fraction / 10'000'000'000'000);
  EXPECT_GE(after.whole, 0);
  EXPECT_EQ(after.fraction % 10'000'000'000'000, 0);  // whole milliseconds
}

}  // namespace
}  // namespace tv::interp
