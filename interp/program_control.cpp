// Program control handlers: STOP, HALT, BREAK, GO, CHAIN, MERGE, EXECUTE and
// RANDOMIZE. Handlers that end the run loop leave an event for the run state
// machine: 4 the after-build step, 3 the go step, 0 compiling a new program.
#include "interp/program_control.h"

#include <cstring>
#include <string>

#include "compiler/pcode.h"
#include "compiler/program_operands.h"
#include "compiler/symbol_table.h"
#include "interp/debugger_hooks.h"
#include "interp/dispatch.h"
#include "interp/evaluator.h"
#include "interp/execute_cache.h"
#include "interp/run_loop.h"
#include "interp/run_prepare.h"
#include "interp/run_state.h"
#include "interp/startup_steps.h"
#include "numeric/random.h"
#include "runtime/console_output.h"
#include "runtime/services.h"
#include "runtime/signal_error.h"
#include "runtime/status_codes.h"

namespace tv::interp {

namespace {

compiler::PCODE_INSTR* g_continue_point = nullptr;
bool g_edited = false;
DebuggerHooks g_debugger;

bool at_prompt(const compiler::PCODE_INSTR* instr) { return instr->line_ref < 0; }

std::string place_of(const compiler::PCODE_INSTR* instr) {
  return compiler::program$exists() ? compiler::routine$line_text(compiler::current_program(), instr)
                                    : std::string("Immediate");
}

void clear_steps() {
  StepControls& step = step$controls();
  step.count = 0;
  step.over = 0;
  step.out = 0;
}

// The call stack after "Halt at" / "BREAK at", on the console. Printed while
// the stopping statement is still current, so that "Current:" names it.
void list_call_stack() {
  if (g_debugger.call_stack_to) g_debugger.call_stack_to(0, 0);
}

}  // namespace

DebuggerHooks& debugger_hooks() { return g_debugger; }

compiler::PCODE_INSTR*& run$continue_point() { return g_continue_point; }
bool& program$edited() { return g_edited; }

void pcode$exit() {
  if (!g_edited) {
    exit$program();
    return;
  }
  g_edited = false;
  if (start$mode == 6) {
    // A program under development (a -debugwait run) ends as a clean EXIT at
    // once; its changes are not written back here (SAVE or REPLACE does that).
    exit$program();
    return;
  }
  // The first EXIT after an edit only warns; the next one leaves.
  runtime::display_message(status::SOURCECHANGED, "");
  pcode$current = next_instruction(pcode$current);
}

std::string_view string$value(int32_t reference) {
  auto* d = static_cast<runtime::DESC_S*>(symbol_value(reference));
  char* text = nullptr;
  int32_t length = 0;
  runtime::str$text(d, &length, &text);
  return text != nullptr ? std::string_view(text, static_cast<size_t>(length)) : std::string_view();
}

void pcode$stop() {
  g_continue_point = nullptr;
  pcode$end_statement();
}

void pcode$halt() {
  compiler::PCODE_INSTR* instr = pcode$current;
  if (at_prompt(instr)) {
    runtime::console_write("Already halted\r\n");
    stop_run(4);
    return;
  }
  if (step$controls().count > 0) {  // the stepping loop steps through HALT
    pcode$current = next_instruction(instr);
    return;
  }
  runtime::console_write("Halt at " + place_of(instr) + "\r\n");
  list_call_stack();
  pcode$current = next_instruction(instr);
  g_continue_point = pcode$current;
  stop_run(4);
}

void pcode$break() {
  compiler::PCODE_INSTR* instr = pcode$current;
  pcode$current = next_instruction(instr);
  if (!debug$mode || at_prompt(instr)) return;
  runtime::console_write("BREAK at " + place_of(instr) + "\r\n");
  pcode$current = instr;
  list_call_stack();
  pcode$current = next_instruction(instr);
  g_continue_point = pcode$current;
  stop_run(4);
}

void run$continue(bool trace_off) {
  if (g_continue_point == nullptr) runtime::signal_error(status::CANTGO);
  pcode$current = g_continue_point;
  StepControls& step = step$controls();
  step.resume = 1;  // a breakpoint on the continue point does not stop the run at once
  if (trace_off) step.trace = 0;
  g_continue_point = nullptr;
  stop_run(3);
}

void pcode$go() {
  if (g_continue_point != nullptr) {
    run$continue(true);
    return;
  }
  const int event = run$prepare(13);
  if (event != 7) {
    stop_run(4);
    return;
  }
  stop_run(3);
}

void pcode$randomize() {
  numeric::randomize_seed();
  pcode$current = next_instruction(pcode$current);
}

void chain$program(std::string_view name) {
  if (!program$file_readable(name)) runtime::signal_error_text(status::FILENOTFOUND, name);
  const std::string kept(name);  // the name's text lives in the program about to go
  start$kind = 13;
  g_continue_point = nullptr;
  clear_steps();
  // The running program is emptied; nothing of it may be touched afterwards.
  pcode$current = nullptr;
  compiler::program$ctx_table_free();
  compiler::program$ctx_table_new();
  const int event = start$program_file(kept);
  stop_run(event);
}

void pcode$chain() {
  compiler::ProgramNameOperands ops;
  std::memcpy(&ops, pcode$current->operands, sizeof ops);
  chain$program(string$value(ops.name));
}

void pcode$merge() {
  compiler::ProgramNameOperands ops;
  std::memcpy(&ops, pcode$current->operands, sizeof ops);
  const std::string name = ops.name == -1 ? std::string() : std::string(string$value(ops.name));
  pcode$current = next_instruction(pcode$current);
  stop_run(source$open_merge(name) ? 3 : 6);
}

void pcode$execute() {
  compiler::PCODE_INSTR* instr = pcode$current;
  compiler::ExecuteOperands ops;
  std::memcpy(&ops, instr->operands, sizeof ops);
  auto* text = static_cast<runtime::DESC_S*>(symbol_value(ops.text));
  int32_t slot = ops.slot;
  const int st = execute$statement(text, slot, false);
  if (slot != ops.slot) std::memcpy(instr->operands + offsetof(compiler::ExecuteOperands, slot), &slot, 4);
  if (st == kExecuteNothing) pcode$current = next_instruction(instr);
}

}  // namespace tv::interp
