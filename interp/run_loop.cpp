// run$loop, run$step_loop, the periodic pause work, ABORT and ADD.
#include "interp/run_loop.h"

#include <cstddef>
#include <cstring>
#include <string>

#include "compiler/assign_parser.h"
#include "compiler/compile_driver.h"
#include "compiler/pcode_operands.h"
#include "compiler/routine_operands.h"
#include "compiler/symbol_table.h"
#include "compiler/variable_storage.h"
#include "interp/assign.h"
#include "interp/control_handlers.h"
#include "interp/decoded_expr.h"
#include "interp/dispatch.h"
#include "interp/error_signal.h"
#include "interp/evaluator.h"
#include "interp/command_line.h"
#include "interp/program_control.h"
#include "interp/record_handlers.h"
#include "interp/routine_calls.h"
#include "interp/run_state.h"
#include "interp/run_timer.h"
#include "runtime/clock_dates.h"
#include "runtime/pool.h"
#include "runtime/program_exit.h"
#include "runtime/shared_routines.h"
#include "runtime/signal_error.h"
#include "runtime/status_codes.h"

namespace tv::interp {

using compiler::PCODE_INSTR;
using compiler::SOURCE_LINE;

bool stats$mode = false;
int64_t run$pause_count = 0;

namespace {

RunLoopHooks g_hooks;
StepControls g_step;
int32_t g_flush_count = 0;

void leave_if_window_closed() {
  if (run$exit_on_stop.load() != 0) runtime::program$exit(1);
}

// Instructions that enter a routine level: GOSUB, calls, DISPATCH, ON GOSUB.
bool is_call(int op) { return op == 17 || op == 18 || op == 19 || op == 24 || op == 101 || op == 179; }

// Step-over and step-out become a line target or a single step.
void prepare_step() {
  PCODE_INSTR* cur = pcode$current;
  if (g_step.over != 0 && cur != nullptr) {
    const SOURCE_LINE* line = cur->source_line;
    bool calls = false;
    PCODE_INSTR* i = cur;
    // The instructions of the current source line (a program always ends
    // with the sentinel END, whose line differs).
    while (line != nullptr && i->source_line == line && i->opcode != 0 && i->opcode != 1) {
      calls = calls || is_call(i->opcode);
      i = next_instruction(i);
    }
    if (!calls || cur->line_ref == 0 || line == nullptr) {
      g_step.over = 0;
      g_step.count = 1;
    } else {
      g_step.target_line = i->source_line;
    }
  }
  if (g_step.out != 0) {
    const int32_t depth = g_hooks.call_depth ? g_hooks.call_depth() : 0;
    if (depth < 1 || g_hooks.return_line == nullptr) {
      g_step.out = 0;
      g_step.count = 1;
    } else {
      g_step.target_line = g_hooks.return_line(depth);
    }
  }
}

bool quiet_mode() {
  const RunModes& m = run_modes();
  return m.script != 0 || m.scripthandler != 0 || m.validate != 0;
}

int step_stop() {
  g_step.trace = 1;
  const SOURCE_LINE* line = pcode$current != nullptr ? pcode$current->source_line : nullptr;
  if (line != g_step.last_traced) {
    trace$show_line(1);
    g_step.last_traced = line;
  }
  if (g_hooks.status_line) g_hooks.status_line(6);
  if (!quiet_mode() && g_hooks.debugger_step_completed) g_hooks.debugger_step_completed();
  g_step.break_position = pcode$current;
  run$continue_point() = pcode$current;  // GO goes on from here
  g_step.over = 0;
  g_step.out = 0;
  g_step.target_line = nullptr;
  return 4;
}

int breakpoint_stop() {
  g_step.count = 0;
  g_step.over = 0;
  g_step.out = 0;
  g_step.target_line = nullptr;
  g_step.break_position = pcode$current;
  run$continue_point() = pcode$current;  // GO goes on from here
  // A STEP from here ends on the next line, not at once on this one.
  if (pcode$current != nullptr && pcode$current->source_line != nullptr) g_step.last_line = pcode$current->source_line;
  if (g_hooks.status_line) g_hooks.status_line(3);
  if (!quiet_mode() && g_hooks.debugger_stopped) g_hooks.debugger_stopped();
  return 4;
}

constexpr int16_t kOpExpression = 37;   // expr
constexpr int16_t kOpNextInteger = 61;  // nexti
constexpr int16_t kOpSort = 129;        // sort

// Opcode 37 in run$loop: the expression instructions in a row, as
// pcode$expression runs them, then the simple_let that usually follows
// (storing the last result) at once when its common case applies and no stop
// is pending. The stepping loop keeps them apart, so breakpoints, steps and
// the profile still see every instruction. Returns the instruction it leaves
// current.
inline PCODE_INSTR* run_expressions(PCODE_INSTR* instr) {
  for (;;) {
    // pcode$current names the running instruction, so an error reports its line.
    pcode$current = instr;
    PCODE_INSTR* const next = next_instruction(instr);
    if (next->opcode == compiler::kOpSimpleLet) {
      // X$ = X$ + Y$ appends in place and stores at once (decoded$run_and_let).
      // It leaves pcode$current after the simple_let when it did that too.
      if (decoded$run_and_let(instr, next)) return next_instruction(next);
      instr = next;
      break;
    }
    // SORT BY a field puts the field's text in the key without the request
    // (sort_key_at_once) when no stop is pending.
    if (next->opcode == kOpSort && run$stop.load(std::memory_order_relaxed) == 0 &&
        sort_key_at_once(instr, next)) {
      pcode$current = next_instruction(next);
      return pcode$current;
    }
    // A call's literal arguments, loaded just before its parameters in, go
    // with the call as one step (enter_call_after) when no stop is pending.
    if (next->opcode == compiler::kOpParamsIn && run$stop.load(std::memory_order_relaxed) == 0) {
      if (PCODE_INSTR* after = enter_call_after(instr, next)) return after;
    }
    decoded$run(instr);
    instr = next;
    if (instr->opcode != kOpExpression) break;
  }
  pcode$current = instr;
  if (run$stop.load(std::memory_order_relaxed) != 0) return instr;
  // The arguments of a call are computed just before its parameters in.
  if (instr->opcode == compiler::kOpSimpleLet) return simple_let$fast(instr) ? next_instruction(instr) : instr;
  if (instr->opcode == compiler::kOpParamsIn) return enter_call_step(instr);
  return instr;
}

}  // namespace

RunLoopHooks& run_loop_hooks() { return g_hooks; }
StepControls& step$controls() { return g_step; }

void run$periodic() {
  ++run$pause_count;
  if (++g_flush_count >= 20) {
    g_flush_count = 0;
    if (g_hooks.flush_text_files) g_hooks.flush_text_files();
  }
  if (g_hooks.console_pending && g_hooks.console_pending() && g_hooks.screen_refresh) g_hooks.screen_refresh();
  run_timer_pause_work();
  // An attached debugger's requests; one that needs breakpoints or a stop
  // ends this loop for the stepping loop (the event 3 of a resume).
  if (g_hooks.debugger_requests) g_hooks.debugger_requests();
  if (g_hooks.window_commands) g_hooks.window_commands();
  memlimit$check([](int64_t mb, const void*) { return "MEMLIMIT of " + std::to_string(mb) + " MB exceeded"; },
                 nullptr);
}

void memlimit$check(std::string (*detail)(int64_t megabytes, const void* context), const void* context) {
  if (runtime::memory_limit_flag.load() == 0) return;
  runtime::memory_limit_flag.store(0);
  const int64_t limit = runtime::memlimit_setting.exchange(0);  // no limit from then on
  const std::string text = detail(limit / 1000000, context);
  if (g_hooks.dump_all) {
    g_hooks.dump_all("memlimit");
    dump$note_written();
  }
  runtime::signal_error_text(status::NOMEMORY, text);
}

int run$loop() {
  // Nothing to run (no program start was prepared): the run ends at once
  // instead of spinning on an empty dispatch.
  if (pcode$current == nullptr) {
    run$result_event = 4;
    run$stop.store(2);
    return 4;
  }
  for (;;) {
    run$stop.store(0);
    break$pending.store(0);
    // The instruction to run, always pcode$current: the quick cases below
    // hand on the one they made current in a register, the others leave it
    // to be read back.
    PCODE_INSTR* instr = pcode$current;
    while (run$stop.load(std::memory_order_relaxed) == 0) {
      if (instr == nullptr) {
        instr = pcode$current;
        continue;
      }
      // The commonest statements run here without the call through the
      // handler table; each does exactly what its handler does. Expressions
      // come first: most statements begin with one.
      if (instr->opcode == kOpExpression) [[likely]] {
        instr = run_expressions(instr);
        continue;
      }
      switch (instr->opcode) {
        case compiler::kOpSimpleLet:
          if (simple_let$fast(instr)) {
            instr = next_instruction(instr);
            continue;
          }
          perform$simple_let();
          break;
        case kOpNextInteger: {
          compiler::JumpTarget loop_record;
          std::memcpy(&loop_record, instr->operands + offsetof(compiler::NextOperands, loop_record),
                      sizeof loop_record);
          int32_t unit_step;
          std::memcpy(&unit_step, instr->operands + offsetof(compiler::NextOperands, unit_step), sizeof unit_step);
          if (unit_step != 0 && loop_record != 0) {
            instr = next$unit_step(instr, loop_record);
            continue;
          }
          nexti();
          break;
        }
        case compiler::kOpParamsIn:
          // Parameters in, the call and the routine's entry follow each other.
          instr = enter_call_step(instr);
          continue;
        case compiler::kOpEndRoutine:
          // END ROUTINE returns to the call's results out.
          instr = leave_call_step(instr);
          continue;
        default:
          pcode$dispatch();
      }
      instr = pcode$current;
    }
    run$periodic();
    if (run$stop.load() != 1) break;
  }
  leave_if_window_closed();
  return run$result_event;
}

int run$step_loop() {
  prepare_step();
  for (;;) {
    run$stop.store(0);
    while (run$stop.load(std::memory_order_relaxed) == 0) {
      PCODE_INSTR* cur = pcode$current;
      if (cur == nullptr) break;
      const SOURCE_LINE* line = cur->source_line != nullptr ? cur->source_line : g_step.last_line;
      const bool at_target = g_step.target_line != nullptr && line == g_step.target_line;
      if (at_target) g_step.count = 1;
      if (g_step.count > 0 && line != g_step.last_line) {
        --g_step.count;
        g_step.last_line = line;
        if (g_step.count == 0) return step_stop();
      }
      if ((cur->flags & compiler::kInstrBreakpoint) != 0) {
        if (g_step.resume == 0 &&
            (g_hooks.debugger_breakpoint_wanted == nullptr || g_hooks.debugger_breakpoint_wanted(cur)))
          return breakpoint_stop();
      }
      g_step.resume = 0;
      if (g_step.trace != 0 && (cur->flags & compiler::kInstrFirstOfStatement) != 0 && cur->line_ref >= 0 &&
          cur->source_line != g_step.last_traced) {
        trace$show_line(0);
        g_step.last_traced = cur->source_line;
        cur = pcode$current;
      }
      if (g_step.pending_jump != nullptr) {
        pcode$current = cur = g_step.pending_jump;
        g_step.pending_jump = nullptr;
      }
      const int64_t t0 = stats$mode ? runtime::elapsed_milliseconds() : 0;
      pcode$dispatch();
      if (stats$mode) {
        cur->profile_time += static_cast<int32_t>((runtime::elapsed_milliseconds() - t0 + 5) / 10);
        cur->profile_count += 1;
      }
    }
    break$pending.store(0);
    if (g_hooks.debugger_requests) g_hooks.debugger_requests();
    ++run$pause_count;
    if (g_hooks.console_pending && g_hooks.console_pending() && g_hooks.screen_refresh) g_hooks.screen_refresh();
    run_timer_pause_work();
    if (run$stop.load() != 1 || pcode$current == nullptr) break;
  }
  leave_if_window_closed();
  return pcode$current == nullptr && run$stop.load() == 0 ? 4 : run$result_event;
}

void trace$show_line(int open) {
  PCODE_INSTR* instr = pcode$current;
  if (instr == nullptr || g_hooks.trace_show == nullptr) return;
  std::string text;
  if (instr->line_ref < 0) {
    text = "Immediate";
  } else if (instr->source_line != nullptr) {
    text.assign(instr->source_line->text, size_t(instr->source_line->text_length));
    for (char& c : text)
      if (c == '\t') c = ' ';
  }
  const std::string place =
      compiler::program$exists() ? compiler::routine$line_text(compiler::current_program(), instr) : std::string();
  if (place.find("9999999") != std::string::npos) return;
  if (!g_hooks.trace_show(place, text, open != 0) && open == 0) g_step.trace = 0;
}

void pcode$abort() {
  compiler::AbortOperands ops;
  std::memcpy(&ops, pcode$current->operands, sizeof ops);
  int32_t code = 0;
  if (ops.status == -1) code = 44;
  else if (ops.status != -2) std::memcpy(&code, symbol_value(ops.status), 4);
  runtime::program$exit(code);
  // An exit already under way returns here: the run ends as END ends it.
  stop_run(4);
}

void pcode$add() {
  compiler::StructureOperands ops;
  std::memcpy(&ops, pcode$current->operands, sizeof ops);
  if (g_hooks.struct_begin_add == nullptr) runtime::signal_error(status::NOTYETSUP);
  const int st = g_hooks.struct_begin_add(ops.structure);
  if (st != 0) runtime::signal_error(st);
  pcode$current = next_instruction(pcode$current);
}

namespace {
// Read on every built-in's operand: the current table directly, without the
// context calls.
char* program_symbol_area() {
  compiler::NameTable* t = compiler::symbol_current_table;
  return t != nullptr ? reinterpret_cast<char*>(t->area.data()) : nullptr;
}
}  // namespace

namespace {
// Until program start-up (run preparation) is built, a run begins at the
// program's first instruction.
int first_instruction_start(int /*kind*/) {
  if (!compiler::program$exists()) return 4;
  compiler::PROGRAM_CTX& ctx = compiler::current_program();
  compiler::program$reset_variables(ctx);
  call_reset();
  pcode$current = ctx.entry != nullptr ? ctx.entry
                                       : static_cast<PCODE_INSTR*>(compiler::queue_first(&ctx.instructions));
  return pcode$current != nullptr ? 7 : 4;
}
}  // namespace

void install_run_loops() {
  RunHooks& h = run_hooks();
  h.run_loop = run$loop;
  h.step_loop = run$step_loop;
  if (h.run_prepare == nullptr) h.run_prepare = first_instruction_start;
  compiler::compile_driver_hooks().set_run_position = [](PCODE_INSTR* first) { pcode$current = first; };
  runtime::SymbolAreaHooks sh;
  sh.program_symbol_area = program_symbol_area;
  runtime::set_symbol_area_hooks(sh);
}

}  // namespace tv::interp
