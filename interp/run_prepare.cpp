// Run preparation and the reset of the run-time state before every run.
#include "interp/run_prepare.h"

#include "interp/data_read.h"

#include "compiler/compile_driver.h"
#include "compiler/pcode.h"
#include "compiler/symbol_table.h"
#include "compiler/variable_storage.h"
#include "interp/dispatch.h"
#include "interp/error_signal.h"
#include "interp/execute_cache.h"
#include "interp/program_control.h"
#include "interp/run_loop.h"
#include "interp/run_state.h"
#include "interp/run_timer.h"
#include "interp/startup_steps.h"
#include "numeric/random.h"
#include "runtime/clock_dates.h"
#include "runtime/console_output.h"

namespace tv::interp {

namespace {
RunResetHooks g_hooks;
}  // namespace

RunResetHooks& run_reset_hooks() { return g_hooks; }

void run$reset() {
  numeric::REAL ignored;
  elapsed$seconds(&ignored, 1);  // _ELAPSED counts from the run's start
  last$error_place() = ErrorPlace{};
  if (g_hooks.reset_calls) g_hooks.reset_calls();
  // Every run draws the same random sequence until the program uses RANDOMIZE.
  numeric::random_set_seed(numeric::kRandomRunStartSeed);
  if (g_hooks.free_clusters) g_hooks.free_clusters();
  if (g_hooks.close_all_channels) g_hooks.close_all_channels();
  if (g_hooks.close_all_structures) g_hooks.close_all_structures();
  execute$free_all();
}

int run$prepare(int kind) {
  if (kind == 14) runtime::console_write(program$name() + "\r\n");
  run$reset();
  StepControls& step = step$controls();
  step.count = 0;
  step.over = 0;
  step.out = 0;
  run$continue_point() = nullptr;
  if (!compiler::program$exists()) return 4;
  compiler::PROGRAM_CTX& ctx = compiler::current_program();
  compiler::program$reset_variables(ctx);
  data$rewind();
  pcode$current = ctx.entry != nullptr ? ctx.entry
                                       : static_cast<compiler::PCODE_INSTR*>(compiler::queue_first(&ctx.instructions));
  return pcode$current != nullptr ? 7 : 4;
}

void install_run_prepare() {
  run_hooks().run_prepare = run$prepare;
  compiler::compile_driver_hooks().set_edited = [] { program$edited() = true; };
}

}  // namespace tv::interp
