// run$resume_from_break and the STEP handler.
#include "interp/resume_run.h"

#include <cstring>

#include "interp/command_line.h"
#include "interp/debug_statements.h"
#include "interp/dispatch.h"
#include "interp/evaluator.h"
#include "interp/exception_handlers.h"
#include "interp/program_control.h"
#include "interp/run_loop.h"
#include "interp/run_state.h"
#include "runtime/signal_error.h"
#include "runtime/status_codes.h"

namespace tv::interp {

void run$resume_from_break(int32_t step_count) {
  StepControls& step = step$controls();
  step.count = step_count;
  // Where the run stopped: a step or breakpoint stop, else a HALT or BREAK.
  compiler::PCODE_INSTR* position = step.break_position != nullptr ? step.break_position : run$continue_point();
  if (position == nullptr) runtime::signal_error(status::CANTGO);
  pending_exception().flags = 0;
  pcode$current = position;
  step.resume = 1;
  step.break_position = nullptr;
  run$continue_point() = nullptr;
  const RunModes& m = run_modes();
  if (m.script == 0 && m.scripthandler == 0 && m.validate == 0 && run_loop_hooks().status_line)
    run_loop_hooks().status_line(2);
  stop_run(3);
}

void step() {
  int32_t ref = -1;
  std::memcpy(&ref, pcode$current->operands, sizeof ref);
  StepControls& step = step$controls();
  step.over = 0;
  step.out = 0;
  debug$switch_on();
  int32_t count = 1;
  if (ref == -2) {
    step.out = 1;
    step.last_line = nullptr;
    count = -1;
  } else if (ref == -3) {
    step.over = 1;
    count = -2;
  } else if (ref >= 0) {
    int32_t n = 0;
    std::memcpy(&n, symbol_value(ref), sizeof n);
    count = n + 1;
  }
  run$resume_from_break(count);
}

}  // namespace tv::interp
