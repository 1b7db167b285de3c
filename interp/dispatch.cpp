// The handler table from the opcode list, dispatch, and the handlers that
// every run needs before the statement layers exist.
#include "interp/dispatch.h"

#include <cstdint>
#include <cstring>

#include "compiler/pcode_operands.h"
#include "interp/array_runtime.h"
#include "interp/ask_handlers.h"
#include "interp/chart_handlers.h"
#include "interp/cluster_handlers.h"
#include "interp/assign.h"
#include "interp/console_handlers.h"
#include "interp/control_handlers.h"
#include "interp/data_read.h"
#include "interp/debug_statements.h"
#include "interp/development_handlers.h"
#include "interp/evaluator.h"
#include "interp/exception_handlers.h"
#include "interp/group_handlers.h"
#include "interp/input_handlers.h"
#include "interp/opcodes.h"
#include "interp/open_handlers.h"
#include "interp/print_handlers.h"
#include "interp/program_listing.h"
#include "interp/program_control.h"
#include "interp/program_management.h"
#include "interp/record_handlers.h"
#include "interp/relation_handlers.h"
#include "interp/startup_steps.h"
#include "interp/structure_set_handler.h"
#include "interp/resume_run.h"
#include "interp/routine_calls.h"
#include "interp/run_loop.h"
#include "interp/run_state.h"
#include "interp/run_timer.h"
#include "interp/set_handlers.h"
#include "interp/system_handlers.h"
#include "interp/view_handler.h"
#include "numeric/real.h"
#include "numeric/real_add.h"
#include "runtime/signal_error.h"
#include "runtime/status_codes.h"
#include "runtime/sys_fail.h"

namespace tv::interp {

compiler::PCODE_INSTR* pcode$current = nullptr;
int32_t run$result_event = 4;

#define TV_OPCODE_HANDLER(code, name, handler) handler,
const PcodeHandler pcode$handlers[217] = {TV_OPCODE_LIST(TV_OPCODE_HANDLER)};
#undef TV_OPCODE_HANDLER

// The list must hold every opcode once, in order.
#define TV_OPCODE_NUMBER(code, name, handler) code,
namespace {
constexpr int kListed[] = {TV_OPCODE_LIST(TV_OPCODE_NUMBER)};
constexpr bool list_in_order() {
  for (int i = 0; i < kOpcodeCount; ++i)
    if (kListed[i] != i) return false;
  return true;
}
static_assert(sizeof kListed / sizeof kListed[0] == kOpcodeCount && list_in_order());
EndHooks g_end_hooks;
}  // namespace
#undef TV_OPCODE_NUMBER

#define TV_OPCODE_NAME(code, name, handler) name,
const char* opcode_name(int opcode) {
  static const char* const kNames[] = {TV_OPCODE_LIST(TV_OPCODE_NAME)};
  return opcode >= 0 && opcode < kOpcodeCount ? kNames[opcode] : "";
}
#undef TV_OPCODE_NAME

EndHooks& end_hooks() { return g_end_hooks; }

void dispatch_bad_opcode() { runtime::fail_with_message("instruction with an opcode outside 0..216"); }

void stop_run(int32_t event) {
  run$result_event = event;
  run$stop.store(2);
}

void opcode_not_built() { runtime::signal_error(status::NOTYETSUP); }

void pcode$end() { stop_run(4); }

void pcode$end_statement() {
  StepControls& step = step$controls();
  step.count = 0;
  step.over = 0;
  step.out = 0;
  if (g_end_hooks.close_all_channels) g_end_hooks.close_all_channels();
  if (g_end_hooks.close_all_structures) g_end_hooks.close_all_structures();
  stop_run(4);
}

void perform$end_execute() {
  runtime::fail_with_message("perform$end_execute pcode was executed... should never happen");
}

void pcode$nothing() { pcode$current = next_instruction(pcode$current); }

void pcode$compile_error() {
  int32_t status;
  std::memcpy(&status, pcode$current->operands, 4);
  runtime::signal_error(status);
}

void pcode$expression() {
  compiler::PCODE_INSTR* instr = pcode$current;
  for (;;) {
    // pcode$current names the running instruction, so an error reports its line.
    pcode$current = instr;
    eval$expr_code(instr);
    instr = next_instruction(instr);
    if (instr->opcode != 37) break;
  }
  pcode$current = instr;
}

}  // namespace tv::interp
