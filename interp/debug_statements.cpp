// TRACE, STATISTICS, DEBUG, DEBUG ALL, DEBUG SHOW and WATCH at run time.
#include "interp/debug_statements.h"

#include <sched.h>

#include <cstring>
#include <string>

#include "compiler/ask_set_operands.h"
#include "compiler/debug_statements.h"
#include "compiler/pcode.h"
#include "compiler/symbol_table.h"
#include "interp/assign.h"
#include "interp/convert.h"
#include "interp/debug_dump.h"
#include "interp/dispatch.h"
#include "interp/evaluator.h"
#include "interp/print_handlers.h"
#include "interp/program_control.h"
#include "interp/run_loop.h"
#include "interp/run_state.h"
#include "interp/run_timer.h"
#include "interp/startup_steps.h"
#include "runtime/descriptor.h"
#include "runtime/signal_error.h"
#include "runtime/status_codes.h"
#include "runtime/string_ops.h"

namespace tv::interp {

namespace {

DebugStatusHooks g_hooks;
int32_t g_special = 0;
int32_t g_watched = 0;  // variables carrying kDebugWatch; invariant (2)

void set_trace(int32_t on) {
  StepControls& step = step$controls();
  // Invariant (1): no tracing outside debug mode.
  const int32_t value = (on != 0 && debug$mode != 0) ? 1 : 0;
  if (value != 0 && step.trace == 0) step.last_traced = nullptr;
  step.trace = value;
  if (g_hooks.set_trace) g_hooks.set_trace(value);
}

void set_stats(bool on) {
  const bool value = on && debug$mode != 0;  // invariant (1)
  const bool changed = value != stats$mode;
  stats$mode = value;
  if (changed && g_hooks.show_stats) g_hooks.show_stats(value ? 1 : 0);
}

// TRACE ON and STATISTICS ON typed at the prompt switch debug mode on; inside
// a program they leave it as it is.
void debug_on_at_prompt(int32_t on) {
  if (on == 1 && pcode$current->line_ref == -1 && debug$mode == 0) debug$switch_on();
}

// DEBUG SPECIAL and STACK: the expression's value as an INTEGER.
int32_t integer_value(int32_t ref) {
  int32_t n = 0;
  cvt$numeric(compiler::symbol$data_type(ref), symbol_value(ref), 1, &n);
  return n;
}

void write_watch(const std::string& line) {
  if (g_hooks.watch_write) g_hooks.watch_write(line);
}

void set_watch_hook() { assign_hooks().watch_report = g_watched > 0 ? watch$report : nullptr; }

}  // namespace

DebugStatusHooks& debug_status_hooks() { return g_hooks; }
int32_t& debug$special_value() { return g_special; }
int32_t debug$stack_entries() { return published_stack_depth.load(std::memory_order_relaxed); }

void debug$switch_on() {
  if (debug$mode != 0) return;
  debug$mode = 1;
  if (g_hooks.show_debug) g_hooks.show_debug(1);
  set_trace(0);
  if (stats$mode) set_stats(false);
}

void debug$trace_command(int32_t on) {
  if (on != 0) {
    debug$switch_on();
    set_trace(1);
  } else {
    set_trace(0);
    if (debug$mode != 0) {
      debug$mode = 0;
      if (g_hooks.show_debug) g_hooks.show_debug(0);
    }
  }
  // Only the stepping loop traces: a run in the fast loop leaves it.
  const int32_t state = run$state.load(std::memory_order_acquire);
  if (state == kStateRun || state == kStateStep) stop_run(3);
}

void stats$clear_counters() {
  if (!compiler::program$exists()) return;
  compiler::PROGRAM_CTX& ctx = compiler::current_program();
  auto* first = static_cast<compiler::PCODE_INSTR*>(compiler::queue_first(&ctx.instructions));
  for (compiler::PCODE_INSTR* i = first; i != nullptr; i = static_cast<compiler::PCODE_INSTR*>(compiler::queue_next(&ctx.instructions, i))) {
    i->profile_time = 0;
    i->profile_count = 0;
  }
}

void watch$report(int32_t target, int32_t value) {
  compiler::SYMBOL_REC* sym = compiler::symbol_record_fast(target);
  if (sym == nullptr || (sym->debug_marks & compiler::kDebugWatch) == 0) return;
  const std::string name(sym->view());
  if ((sym->debug_marks & compiler::kDebugWatchShown) == 0) {
    sym->debug_marks |= compiler::kDebugWatchShown;
    write_watch("Watching symbol " + name);
  }
  write_watch("");
  sched_yield();  // lets the window show what was written
  for (const std::string& local : dump$routine_locals(pcode$current, "Local: ")) write_watch(local);
  const bool hidden = (sym->debug_marks & compiler::kDebugNoDump) != 0;
  write_watch("Old: " + name + " = " + (hidden ? std::string("(NODUMP)") : dump$value_text(target)));
  if (value != -1)
    write_watch("New: " + name + " = " + (hidden ? std::string("(NODUMP)") : dump$value_text(value)));
  if ((sym->debug_marks & compiler::kDebugWatchBreak) != 0) (void)break$callback();
}

void pcode$trace() {
  const auto ops = operands_here<compiler::SwitchOperands>();
  debug_on_at_prompt(ops.on);
  set_trace(ops.on);
  pcode$current = next_instruction(pcode$current);
}

void pcode$stat() {
  const auto ops = operands_here<compiler::SwitchOperands>();
  debug_on_at_prompt(ops.on);
  set_stats(ops.on != 0);
  if (stats$mode) stats$clear_counters();
  pcode$current = next_instruction(pcode$current);
}

void pcode$debug() {
  const auto ops = operands_here<compiler::DebugOperands>();
  pcode$current = next_instruction(pcode$current);
  if (ops.special != 0) {
    g_special = integer_value(ops.value);
  } else if (ops.stack != 0) {
    published_stack_depth.store(integer_value(ops.value), std::memory_order_relaxed);
  } else {
    const int32_t on = ops.value != 0 ? 1 : 0;
    if (on != debug$mode) {
      debug$mode = on;
      if (g_hooks.show_debug) g_hooks.show_debug(on);
      // Both switches go off with the mode change (invariant (1)).
      set_trace(0);
      set_stats(false);
    }
    if (debug$mode != 0) {
      if (g_hooks.redraw) g_hooks.redraw();
    } else {
      set_trace(0);
      set_stats(false);
    }
  }
  // The go step picks the loop that fits the mode (the stepping loop in debug mode).
  stop_run(3);
}

void pcode$debugall() {
  const auto ops = operands_here<compiler::DebugAllOperands>();
  const std::string name(ops.name >= 0 ? string$value(ops.name) : std::string_view());
  const int st = dump$all("show_all", name);
  if (!name.empty() && st != 0) runtime::signal_error(st);
  pcode$current = next_instruction(pcode$current);
}

void pcode$debugshow() {
  const auto ops = operands_here<compiler::DebugShowOperands>();
  int32_t channel = 0;
  if (ops.channel != -1) {
    std::memcpy(&channel, symbol_value(ops.channel), sizeof channel);
    if (channel < 1) runtime::signal_error(status::BADCHANNEL);
  }
  const std::string line = dump$variable_line(ops.variable);
  runtime::DESC_S d;
  runtime::descriptor_init(&d);
  runtime::str$set_text(&d, static_cast<int32_t>(line.size()), line.data());
  if (const int st = print$to_channels(channel, -1, -1, &d, 2); st != 0) runtime::signal_error(st);
  pcode$current = next_instruction(pcode$current);
}

void pcode$watch() {
  const auto ops = operands_here<compiler::WatchOperands>();
  compiler::SYMBOL_REC* sym = compiler::symbol_record_fast(ops.variable);
  const bool was = (sym->debug_marks & compiler::kDebugWatch) != 0;
  const bool on = ops.on != 0;
  sym->debug_marks &= static_cast<uint8_t>(~(compiler::kDebugWatch | compiler::kDebugWatchBreak));
  if (on) sym->debug_marks |= compiler::kDebugWatch;
  if (on && ops.break_flag != 0) sym->debug_marks |= compiler::kDebugWatchBreak;
  g_watched += (on ? 1 : 0) - (was ? 1 : 0);
  if (g_watched < 0) g_watched = 0;
  set_watch_hook();
  // A window already open closes; a watch that goes on opens a new one.
  sym->debug_marks &= static_cast<uint8_t>(~compiler::kDebugWatchShown);
  pcode$current = next_instruction(pcode$current);
  if (on) watch$report(ops.variable, -1);
}

}  // namespace tv::interp
