// Errors raised inside a step: the guard of the state loop takes the
// runtime's errors (by number and by exception number), reports them and goes
// on with event 6; an error number the table does not know passes the guard.
#include "interp/error_signal.h"

#include <gtest/gtest.h>

#include <string>

#include "interp/command_line.h"
#include "interp/run_state.h"
#include "interp/startup_steps.h"
#include "interp/status_table.h"
#include "runtime/signal_error.h"
#include "runtime/status_codes.h"

namespace tv::interp {
namespace {

std::string g_console;
void capture(std::string_view text) { g_console.append(text); }

int32_t g_raise = 0;
bool g_by_exception = false;
int raising_run_loop() {
  if (g_by_exception) raise$exception_number(g_raise);
  runtime::signal_error_text(g_raise, g_raise == tv::status::STROVF ? "A$" : "");
}

class ErrorSignalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    init_status_table();
    install_signal_hook();
    set_report_console(capture);
    run_hooks().run_loop = raising_run_loop;
    run_state$reset();
    g_console.clear();
    // The console stays after an error only when asked for (-run); otherwise
    // the report ends the process.
    saved_run_ = run_modes().run;
    run_modes().run = 1;
  }
  int32_t saved_run_ = 0;
  void TearDown() override {
    run_modes().run = saved_run_;
    run_hooks().run_loop = nullptr;
    set_report_console(nullptr);
    runtime::set_signal_hook(nullptr);
    run_state$reset();
  }
};

TEST_F(ErrorSignalTest, ReportedAndTheMachineGoesOn) {
  struct Case {
    const char* name;
    int32_t raise;
    bool by_exception;
    int32_t reported;         // the error number reported
    int32_t exception;        // the last exception number afterwards
    const char* console_has;  // the report's text
  };
  const Case cases[] = {
      {"string too long, with a detail", tv::status::STROVF, false, 217, 1051, "?? String too long, details: A$ at "},
      {"by exception number", 7110, true, 309, 7110, "?? File not found at "},
      {"unknown exception number", 424242, true, 283, -4017, "?? Expression or statement invalid at "},
      {"compile-time status without exception", tv::status::NEEDEOS, false, 12, 0, "?? Expected end of statement at "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_console.clear();
    last$exception_number() = 0;
    g_raise = c.raise;
    g_by_exception = c.by_exception;
    const int32_t before = build_counters().reported_errors;
    run$state.store(kStateRun);
    run_state_once();
    EXPECT_EQ(returned$event, 6);
    EXPECT_EQ(run$state.load(), kStateAfterBuild);  // 40 + 6
    EXPECT_EQ(error$report_number(), c.reported);
    EXPECT_EQ(last$exception_number(), c.exception);
    EXPECT_EQ(build_counters().reported_errors, before + 1);
    EXPECT_NE(g_console.find(c.console_has), std::string::npos) << g_console;
    EXPECT_EQ(g_console.rfind("--\r\n", 0), 0u);
    EXPECT_TRUE(error$detail().empty()) << "the report empties the detail";
    EXPECT_EQ(error$report_mode, 0);
  }
}

TEST_F(ErrorSignalTest, ErrorOutsideTheTablePassesTheGuard) {
  g_raise = 9999;
  g_by_exception = false;
  run$state.store(kStateRun);
  EXPECT_THROW(run_state_once(), runtime::RunError);
  EXPECT_EQ(last$error_number(), 9999);
}

TEST_F(ErrorSignalTest, FilterCodes) {
  EXPECT_EQ(exception$filter(kExceptionContinue), -1);
  EXPECT_EQ(exception$filter(0x1234567), 0);  // an OS code the table does not know
  EXPECT_EQ(exception$filter(static_cast<int32_t>(0xC0000094u)), 1);
  EXPECT_EQ(error$report_number(), 220);
  EXPECT_EQ(last$exception_number(), 3001);
  EXPECT_EQ(exception$event, 6);
}

}  // namespace
}  // namespace tv::interp
