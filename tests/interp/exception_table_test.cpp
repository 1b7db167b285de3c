// The exception numbers of the status table: every run-time row has one, and
// each row raised inside a WHEN block -- by its error number as the runtime
// raises it, and by its exception number as CAUSE EXCEPTION does -- goes
// through the state loop's guard to the block's USE part instead of the report.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

#include "compiler/routine_operands.h"
#include "exec_fixture.h"
#include "interp/command_line.h"
#include "interp/dispatch.h"
#include "interp/error_signal.h"
#include "interp/exception_handlers.h"
#include "interp/routine_calls.h"
#include "interp/run_state.h"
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
  runtime::signal_error(g_raise);
}

// Rows that keep exception number 0 although their error number lies in the
// run-time block (191 and up): compile errors and internal conditions.
const std::set<int32_t> kRunBlockWithoutNumber = {
    200, 206, 360, 361, 362, 363, 364, 365, 366, 368,  // compile errors
    207, 208, 253, 359, 367,                           // internal conditions
};
// Rows of the compile block (below 191) that do have a number: raised while
// a program runs (23 for device names an OPEN refuses, 76, 142, 144, 145),
// and 190 DEBUGCODE.
const std::set<int32_t> kCompileBlockWithNumber = {23, 76, 142, 144, 145, 190};

class ExceptionTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    init_status_table();
    install_signal_hook();
    set_report_console(capture);
    run_hooks().run_loop = raising_run_loop;
    run_state$reset();
    // An uncaught error ends the process unless the console stays (-run):
    // stay, so that the report of an uncatchable row can be read here.
    saved_run_ = run_modes().run;
    run_modes().run = 1;
    // WHEN EXCEPTION IN / the failing statement / USE.
    when_ = list_.add(compiler::kOpWhenIn, std::vector<uint8_t>(sizeof(compiler::WhenOperands), 0));
    failing_ = list_.add(1, {});
    use_ = list_.add(compiler::kOpUse, std::vector<uint8_t>(16, 0));
    list_.link();
    compiler::WhenOperands ops{};
    ops.handler = reinterpret_cast<compiler::JumpTarget>(use_);
    std::memcpy(when_->operands, &ops, sizeof ops);
  }
  void TearDown() override {
    run_modes().run = saved_run_;
    handler_reset();
    call_reset();
    pcode$current = nullptr;
    run_hooks().run_loop = nullptr;
    set_report_console(nullptr);
    runtime::set_signal_hook(nullptr);
    run_state$reset();
  }

  // Enters the WHEN block, raises inside it and runs one step of the state
  // loop; true when the USE part became current.
  bool raise_in_when(int32_t number, bool by_exception) {
    handler_reset();
    call_reset();
    g_console.clear();
    last$exception_number() = 0;
    pcode$current = when_;
    whenin();
    EXPECT_EQ(pcode$current, failing_);
    g_raise = number;
    g_by_exception = by_exception;
    run$state.store(kStateRun);
    run_state_once();
    return pcode$current == use_ && returned$event == 7 && g_console.empty();
  }

  int32_t saved_run_ = 0;
  testing::InstructionList list_;
  compiler::PCODE_INSTR* when_ = nullptr;
  compiler::PCODE_INSTR* failing_ = nullptr;
  compiler::PCODE_INSTR* use_ = nullptr;
};

TEST_F(ExceptionTableTest, OnlyCompileErrorsAndInternalConditionsKeepZero) {
  for (int i = 0; i < status_table_count; ++i) {
    const STATUS_ENTRY& row = status_table[i];
    SCOPED_TRACE(std::to_string(row.error) + " " + row.mnemonic);
    const bool run_block = row.error >= 191;
    const bool numbered = run_block ? kRunBlockWithoutNumber.count(row.error) == 0
                                    : kCompileBlockWithNumber.count(row.error) != 0;
    EXPECT_EQ(row.exception != 0, numbered);
  }
}

TEST_F(ExceptionTableTest, EachNumberNamesOneRowButTheSharedOnes) {
  // 1002 stands for both integer and floating overflow, 3001 for both
  // division-by-zero rows; every other number belongs to one error.
  std::map<int32_t, std::set<int32_t>> errors_of;
  for (int i = 0; i < status_table_count; ++i)
    if (status_table[i].exception != 0) errors_of[status_table[i].exception].insert(status_table[i].error);
  for (const auto& [exception, errors] : errors_of) {
    SCOPED_TRACE(exception);
    if (exception == 1002) EXPECT_EQ(errors, (std::set<int32_t>{204, 205}));
    else EXPECT_EQ(errors.size(), 1u);
  }
}

TEST_F(ExceptionTableTest, WhenCatchesEveryNumberedRow) {
  int walked = 0;
  for (int i = 0; i < status_table_count; ++i) {
    const STATUS_ENTRY row = status_table[i];
    if (row.exception == 0) continue;
    SCOPED_TRACE(std::to_string(row.error) + " " + row.mnemonic);
    ++walked;
    // As the runtime raises it: by error number.
    EXPECT_TRUE(raise_in_when(row.error, false)) << g_console;
    EXPECT_EQ(pending_exception().exception, row.exception);
    EXPECT_EQ(last$exception_number(), row.exception);  // what EXTYPE answers
    EXPECT_EQ(last$error_number(), row.error);          // what EXTEXT$ and the report read
    // As CAUSE EXCEPTION raises it: by exception number; the first row with
    // the number is the one the handler sees.
    EXPECT_TRUE(raise_in_when(row.exception, true)) << g_console;
    EXPECT_EQ(last$exception_number(), row.exception);
    const STATUS_ENTRY* first = status$row_by_number(last$error_number());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->exception, row.exception);
  }
  EXPECT_GE(walked, 170);
}

TEST_F(ExceptionTableTest, RowsWithoutNumberEndTheRunWithTheirReport) {
  for (int32_t error : {tv::status::BUGCHECK, tv::status::NEEDEOS}) {
    SCOPED_TRACE(error);
    EXPECT_FALSE(raise_in_when(error, false));
    EXPECT_EQ(returned$event, 6);
    EXPECT_EQ(error$report_number(), error);
    EXPECT_NE(g_console.find("?? " + std::string(status_text(error))), std::string::npos) << g_console;
  }
}

}  // namespace
}  // namespace tv::interp
