// The call stack and the routine-call handlers.
#include "interp/routine_calls.h"

#include <cstddef>
#include <cstring>
#include <string>

#include "compiler/internal.h"
#include "compiler/pcode_operands.h"
#include "compiler/routine_operands.h"
#include "compiler/symbol_table.h"
#include "compiler/variable_storage.h"
#include "interp/assign.h"
#include "interp/cluster_handlers.h"
#include "interp/convert.h"
#include "interp/decoded_expr.h"
#include "interp/dispatch.h"
#include "interp/evaluator.h"
#include "interp/exception_handlers.h"
#include "interp/program_symbols.h"
#include "interp/resolved_stores.h"
#include "interp/run_loop.h"
#include "interp/run_state.h"
#include "runtime/dynamic_value.h"
#include "runtime/signal_error.h"
#include "runtime/status_codes.h"

namespace tv::interp {

using compiler::PCODE_INSTR;

namespace {

CallStack g_stack;

template <class Operands>
Operands read_operands(const PCODE_INSTR* instr) {
  Operands ops;
  std::memcpy(&ops, instr->operands, sizeof ops);
  return ops;
}

PCODE_INSTR* as_instr(compiler::JumpTarget target) { return reinterpret_cast<PCODE_INSTR*>(target); }

// A jump whose target the linker never filled (the program failed its
// checks and ran anyway): an internal error, not a wild jump.
PCODE_INSTR* checked_target(compiler::JumpTarget target) {
  if (target == 0) runtime::signal_error(status::INTERR);
  return as_instr(target);
}

compiler::LABEL_REC* label_record(int64_t ref) {
  compiler::PROGRAM_CTX& ctx = compiler::current_program();
  if (ref <= 0 || ref >= ctx.labels.used()) return nullptr;
  return ctx.labels.label(static_cast<int32_t>(ref));
}

// Stores the value of symbol `source` into symbol `target`, converting
// between their types (a dynamic target takes the source's type).
void store_symbol(int32_t target, int32_t source) {
  const compiler::SYMBOL_REC* s = compiler::symbol_record_fast(source);
  int source_type = s->dtype;
  if (source_type == compiler::kDynamic) {
    // A dynamic value's own type (STRING while it has none).
    const int t = s->value == compiler::kNoStorage || s->value == nullptr
                      ? compiler::kString
                      : static_cast<const unsigned char*>(s->value)[compiler::kDynamicTypeOffset];
    source_type = t == 0 ? compiler::kString : t;
  }
  compiler::SYMBOL_REC* t = compiler::symbol_record_fast(target);
  int target_type = t->dtype;
  if (target_type == compiler::kDynamic) {
    runtime::CVTDYN(static_cast<runtime::DESC_S*>(symbol_value(target)), source_type);
    target_type = source_type;
  }
  if (target_type == source_type) {
    switch (target_type) {
      case compiler::kInteger: std::memcpy(symbol_value(target), symbol_value(source), 4); return;
      case compiler::kReal: std::memmove(symbol_value(target), symbol_value(source), 16); return;
      default: let$string(target, source); return;
    }
  }
  cvt$numeric(source_type, symbol_value(source), target_type, symbol_value(target));
}

// Gives the listed variables their initial values again.
void reinitialise(const int32_t* locals, int32_t count) {
  for (int32_t i = 0; locals != nullptr && i < count; ++i) {
    compiler::SYMBOL_REC* sym = compiler::symbol$record(locals[i]);
    if ((sym->sym_flags & compiler::kSymMarked) || (sym->name_flags & compiler::kNameNew)) continue;
    compiler::variable$free_storage(sym);
    compiler::alloc$variable(sym);
  }
}

// Ends a routine that is suspended by YIELD at the current level, as RETURN
// would, without moving the current instruction (a new call from the level
// that holds it replaces it).
void end_pending_yield() {
  if (g_stack.depth < 1 || g_stack.levels[g_stack.depth].yield_point == nullptr) return;
  g_stack.levels[g_stack.depth].yield_point = nullptr;
  --g_stack.depth;
  set_handler_chain(g_stack.levels[g_stack.depth].chain);
  g_stack.yielding = g_stack.levels[g_stack.depth].yield_point != nullptr ? 1 : 0;
}

const compiler::SOURCE_LINE* return_line(int32_t depth) {
  if (depth < 1 || depth > g_stack.depth) return nullptr;
  PCODE_INSTR* p = g_stack.levels[depth].return_point;
  return p != nullptr ? p->source_line : nullptr;
}

}  // namespace

CallStack& call_stack() { return g_stack; }

void call_reset() {
  g_stack.depth = 0;
  g_stack.levels[0] = CallLevel{};
  g_stack.yielding = 0;
  g_stack.error_flag = 0;
  g_stack.routine_result = 0;
  g_stack.nested_run_level = 0;
  handler_reset();
}

void call_enter(PCODE_INSTR* target, PCODE_INSTR* return_point) {
  if (g_stack.depth >= kMaxCallDepth) runtime::signal_error(status::MANYGOSUBS);
  ++g_stack.depth;
  CallLevel& level = g_stack.levels[g_stack.depth];
  level.return_point = return_point;
  level.chain = handler_chain();
  level.yield_point = nullptr;
  g_stack.yielding = 0;
  g_stack.error_flag = 0;
  g_stack.routine_result = 0;
  pcode$current = target;
}

void call_return() {
  if (g_stack.depth < 1) runtime::signal_error(status::RETNOGOSUB);
  CallLevel& level = g_stack.levels[g_stack.depth];
  PCODE_INSTR* back = level.return_point;
  level.yield_point = nullptr;
  const int32_t left = g_stack.depth;
  --g_stack.depth;
  set_handler_chain(g_stack.levels[g_stack.depth].chain);
  g_stack.yielding = g_stack.levels[g_stack.depth].yield_point != nullptr ? 1 : 0;
  pcode$current = back;
  if (left == g_stack.nested_run_level) {
    g_stack.nested_run_level = 0;
    stop_run(4);
  }
}

void pcode$gosub() {
  PCODE_INSTR* instr = pcode$current;
  const auto ops = read_operands<compiler::GosubOperands>(instr);
  compiler::LABEL_REC* rec = label_record(ops.record);
  if (rec != nullptr && (rec->routine_flags & (compiler::kRoutineOnce | compiler::kRoutineHasRun)) ==
                            (compiler::kRoutineOnce | compiler::kRoutineHasRun)) {
    pcode$current = next_instruction(instr);
    return;
  }
  PCODE_INSTR* target = checked_target(ops.target);
  end_pending_yield();
  call_enter(target, next_instruction(instr));
}

void pcode$call_with() {
  PCODE_INSTR* instr = pcode$current;
  // The target read on its own: a copy of the whole 12-byte operands made
  // the target a read across two stores, which waits for both to complete.
  compiler::JumpTarget to;
  std::memcpy(&to, instr->operands + offsetof(compiler::GotoOperands, target), sizeof to);
  PCODE_INSTR* target = checked_target(to);
  end_pending_yield();
  call_enter(target, next_instruction(instr));
}

namespace {

// A whole-cluster item names the caller's cluster (numbered from 1); its
// formal is 0 then. Symbol reference 0 is a real symbol (the program's first
// name, as a parameter of a call on the first line is), so the formal alone
// cannot tell the forms apart.
bool is_cluster_item(const compiler::InputItem& item) { return item.caller_cluster != 0; }

// The general part of 19 and 20 from item `first` on (the quick copies of
// the items before it are done). Out of line, so the quick loops below need
// no stack frame.
[[gnu::noinline]] void params_in_from(const unsigned char* items, int32_t first, int32_t n) {
  for (int32_t i = first; i < n; ++i) {
    compiler::InputItem item;
    std::memcpy(&item, items + i * sizeof item, sizeof item);
    if (is_cluster_item(item)) {
      // The routine's cluster (its number in actual_type) stands for the
      // caller's until the call's results come back.
      cluster$pass(item.actual_type, item.caller_cluster);
      continue;
    }
    store_symbol(item.formal, item.actual);
  }
}

[[gnu::noinline]] void results_out_from(const unsigned char* items, int32_t first, int32_t n) {
  for (int32_t i = first; i < n; ++i) {
    compiler::OutputItem item;
    std::memcpy(&item, items + i * sizeof item, sizeof item);
    if (item.formal == compiler::kOutputClusterItem) {
      // A cluster passed in: the caller's variables show its rows again.
      cluster$take_back(item.target);
      continue;
    }
    store_symbol(item.target, item.formal);
  }
}

// The item count of a parameter list: its 32-bit words over the words per
// item (a constant, so the division is a multiplication).
template <int32_t kWordsPerItem>
int32_t item_count(const PCODE_INSTR* instr) {
  int32_t words;
  std::memcpy(&words, instr->operands + offsetof(compiler::ParamListOperands, words), sizeof words);
  return words / kWordsPerItem;
}

}  // namespace

namespace {
// Runs the kept copies of a parameter list whose every item is a same-typed
// INTEGER or REAL copy (resolved-store invariant (3): all are there);
// false when it has none kept.
bool run_kept_copies(const PCODE_INSTR* instr) {
  const ResolvedStore* e = resolved$stores.find(instr);
  if (e == nullptr) return false;
  run_kept_list(e);
  return true;
}
}  // namespace

void pcode$params_in() {
  PCODE_INSTR* instr = pcode$current;
  if (run_kept_copies(instr)) {
    pcode$current = next_instruction(instr);
    return;
  }
  const int32_t n = item_count<6>(instr);
  const unsigned char* items = instr->operands + sizeof(compiler::ParamListOperands);
  // Same-typed INTEGER and REAL values are copied here (and kept when every
  // item is one); the first other item (a conversion, text, a dynamic, a
  // cluster) and the rest go the general way.
  const ProgramSymbols symbols;
  NumericCopy copies[ResolvedStores::kMaxList];
  int32_t i = 0;
  for (; i < n; ++i) {
    const unsigned char* item = items + i * sizeof(compiler::InputItem);
    compiler::InputItem in;
    std::memcpy(&in, item, sizeof in);
    NumericCopy c;
    if (is_cluster_item(in) || !find_same_numeric(symbols, in.formal, in.actual, c)) break;
    run_copy(c);
    if (i < int32_t{ResolvedStores::kMaxList}) copies[i] = c;
  }
  if (i < n) params_in_from(items, i, n);
  else if (n > 0 && n <= int32_t{ResolvedStores::kMaxList}) resolved$stores.add_list(instr, copies, uint32_t(n));
  pcode$current = next_instruction(instr);
}

void pcode$results_out() {
  PCODE_INSTR* instr = pcode$current;
  if (run_kept_copies(instr)) {
    pcode$current = next_instruction(instr);
    return;
  }
  const int32_t n = item_count<4>(instr);
  const unsigned char* items = instr->operands + sizeof(compiler::ParamListOperands);
  const ProgramSymbols symbols;
  NumericCopy copies[ResolvedStores::kMaxList];
  int32_t i = 0;
  for (; i < n; ++i) {
    const unsigned char* item = items + i * sizeof(compiler::OutputItem);
    int32_t formal;
    int32_t target;
    std::memcpy(&formal, item + offsetof(compiler::OutputItem, formal), 4);
    std::memcpy(&target, item + offsetof(compiler::OutputItem, target), 4);
    NumericCopy c;
    if (!find_same_numeric(symbols, target, formal, c)) break;
    run_copy(c);
    if (i < int32_t{ResolvedStores::kMaxList}) copies[i] = c;
  }
  if (i < n) results_out_from(items, i, n);
  else if (n > 0 && n <= int32_t{ResolvedStores::kMaxList}) resolved$stores.add_list(instr, copies, uint32_t(n));
  pcode$current = next_instruction(instr);
}

namespace {

// Whether the run goes on at once with an instruction of `opcode`.
bool continues_with(int opcode) {
  return run$stop.load(std::memory_order_relaxed) == 0 && pcode$current != nullptr &&
         pcode$current->opcode == opcode;
}

}  // namespace

namespace {

// Parameters in, the call and the routine's entry by their handlers, which
// raise their errors where they always have.
[[gnu::noinline]] PCODE_INSTR* enter_by_handlers() {
  pcode$params_in();
  if (continues_with(compiler::kOpCallWith)) pcode$call_with();
  if (continues_with(compiler::kOpRoutine)) routine();
  return pcode$current;
}

// Notes in kept, the first entry of `params`'s list, whether the call after
// it names a plain routine entry: linked, not ONCE, not scoped (resolved-store
// invariant (5)). Done once: the instructions' bytes never change.
[[gnu::noinline]] void learn_call(ResolvedStore& kept, PCODE_INSTR* params) {
  kept.call_known = KnownCall::kOther;
  PCODE_INSTR* call = next_instruction(params);
  if (call->opcode != compiler::kOpCallWith) return;
  compiler::JumpTarget to;
  std::memcpy(&to, call->operands + offsetof(compiler::GotoOperands, target), sizeof to);
  PCODE_INSTR* entry = as_instr(to);
  if (entry == nullptr || entry->opcode != compiler::kOpRoutine || (entry->flags & compiler::kInstrRoutineOnce) != 0)
    return;
  int32_t kind;
  std::memcpy(&kind, entry->operands + offsetof(compiler::RoutineOperands, kind), sizeof kind);
  if (kind == compiler::kRoutineScoped) return;
  kept.call_target = to;
  kept.call_body = next_instruction(entry);
  kept.call_return = next_instruction(call);
  kept.call_known = KnownCall::kPlain;
}

// The target operand of the call after `params` (the instruction after it
// is a call when kept's call_known is kPlain).
int64_t call_target_after(PCODE_INSTR* params) {
  compiler::JumpTarget to;
  std::memcpy(&to, next_instruction(params)->operands + offsetof(compiler::GotoOperands, target), sizeof to);
  return to;
}

// enter_call_step with `params`'s kept list (its first entry), running the
// n copies from `from` (the list, or the literal loads before it and the
// list; `integers`: all INTEGER ones) instead of the list alone. The loads
// are made whichever way the call goes on.
inline PCODE_INSTR* enter_kept(PCODE_INSTR* params, ResolvedStore* kept, const ResolvedStore* from, uint32_t n,
                               bool integers) {
  // Each condition below is one the three handlers would find true; any
  // other case (a ONCE or scoped routine, a pending YIELD, the depth limit,
  // an unlinked target) goes the handlers' way.
  if (kept->call_known != KnownCall::kPlain || call_target_after(params) != kept->call_target) [[unlikely]] {
    if (kept->call_known != KnownCall::kOther) learn_call(*kept, params);
  }
  const int32_t depth = g_stack.depth;
  if (kept->call_known == KnownCall::kPlain && depth < kMaxCallDepth &&
      g_stack.levels[depth].yield_point == nullptr) [[likely]] {  // invariant (3) at 0
    run_kept_copies(from, n, integers);
    CallLevel& level = g_stack.levels[depth + 1];
    level.return_point = kept->call_return;
    level.chain = handler_chain();
    level.yield_point = nullptr;
    g_stack.depth = depth + 1;
    g_stack.yielding = 0;
    g_stack.error_flag = 0;
    g_stack.routine_result = 0;
    return pcode$current = kept->call_body;
  }
  run_kept_copies(from, uint32_t(kept - from), integers);  // the loads (none without them)
  pcode$current = params;
  return enter_by_handlers();
}

// Looks once at `expr`, the expression before `params`, whose list `kept`
// is: when its code only loads literals (a call's literal arguments), the
// list is made again with those loads before it (resolved-store invariant
// (4)). Returns the new list's first entry, or null when it does not fit.
[[gnu::noinline]] ResolvedStore* learn_args(PCODE_INSTR* expr, PCODE_INSTR* params, ResolvedStore* kept) {
  kept->args_sought = true;
  constexpr int kMax = int{ResolvedStores::kMaxList};
  NumericCopy loads[kMax];
  const int k = decoded$literal_loads(expr, loads, kMax);
  if (k <= 0) return nullptr;
  NumericCopy copies[kMax];
  const uint32_t n = kept->list_size;
  for (uint32_t i = 0; i < n; ++i) copies[i] = kept[i].copy;
  resolved$stores.add_list_after_loads(params, expr, loads, uint32_t(k), copies, n);
  return resolved$stores.find(params);
}

}  // namespace

PCODE_INSTR* enter_call_step(PCODE_INSTR* params) {
  if (ResolvedStore* kept = resolved$stores.find(params)) [[likely]]
    return enter_kept(params, kept, kept, kept->list_size, kept->integers);
  return enter_by_handlers();
}

PCODE_INSTR* enter_call_after(PCODE_INSTR* expr, PCODE_INSTR* params) {
  ResolvedStore* kept = resolved$stores.find(params);
  if (kept == nullptr) return nullptr;
  if (kept->args_of != expr) [[unlikely]] {
    if (kept->args_sought || (kept = learn_args(expr, params, kept)) == nullptr) return nullptr;
  }
  // The expression's work (its literals into their temporaries), then the
  // list's copies, in order.
  return enter_kept(params, kept, kept - kept->arg_loads, uint32_t{kept->arg_loads} + kept->list_size,
                    kept->args_integers);
}

PCODE_INSTR* leave_call_step(PCODE_INSTR* end) {
  int32_t count;
  std::memcpy(&count, end->operands + offsetof(compiler::RoutineOperands, count), sizeof count);
  const int32_t depth = g_stack.depth;
  if (count > 0 || depth < 1 || depth == g_stack.nested_run_level) [[unlikely]] {
    pcode$end_routine();
    if (continues_with(compiler::kOpResultsOut)) pcode$results_out();
    return pcode$current;
  }
  // call_return's work, for a level that is there and ends no nested run.
  CallLevel& level = g_stack.levels[depth];
  PCODE_INSTR* back = level.return_point;
  level.yield_point = nullptr;
  g_stack.depth = depth - 1;
  const CallLevel& caller = g_stack.levels[depth - 1];
  set_handler_chain(caller.chain);
  g_stack.yielding = caller.yield_point != nullptr ? 1 : 0;
  pcode$current = back;
  if (back == nullptr || back->opcode != compiler::kOpResultsOut) return back;
  if (const ResolvedStore* kept = resolved$stores.find(back)) [[likely]] {
    run_kept_list(kept);
    return pcode$current = next_instruction(back);
  }
  pcode$results_out();
  return pcode$current;
}

void pcode$return() { call_return(); }

void pcode$yield() {
  PCODE_INSTR* instr = pcode$current;
  if (g_stack.depth < 1) runtime::signal_error(status::RETNOGOSUB);
  g_stack.yielding = 1;
  CallLevel& level = g_stack.levels[g_stack.depth];
  PCODE_INSTR* resume = next_instruction(instr);
  if (level.yield_point == resume) runtime::signal_error(status::ALREADY_YIELDING);
  level.yield_point = resume;
  pcode$current = level.return_point;
  if (g_stack.depth == g_stack.nested_run_level) {
    g_stack.nested_run_level = 0;
    stop_run(4);
  }
}

void pcode$continue_yielded() {
  PCODE_INSTR* instr = pcode$current;
  const auto ops = read_operands<compiler::GotoOperands>(instr);
  g_stack.yielding = 0;
  g_stack.routine_result = 0;
  CallLevel& level = g_stack.levels[g_stack.depth];
  PCODE_INSTR* resume = level.yield_point;
  if (g_stack.depth < 1 || resume == nullptr) runtime::signal_error(status::CONTINUE_WITHOUT_YIELD);
  // The yielded routine must be the one named.
  if (ops.label != 0 && resume->line_ref != ops.label) runtime::signal_error(status::ROUTINE_NOT_YIELDED);
  level.yield_point = nullptr;
  level.return_point = next_instruction(instr);
  pcode$current = resume;
}

int call$routine_by_name(std::string_view name, bool run) {
  if (name.empty()) runtime::signal_error_text(status::NODISPATCH, "Name is empty");
  if (name.size() >= 200) runtime::signal_error_text(status::NODISPATCH, "Name too long");
  const std::string upper = compiler::upper_copy(name);
  compiler::PROGRAM_CTX& ctx = compiler::current_program();
  int32_t index = 0;
  if (!compiler::symtab$search(ctx.labels, upper, index)) runtime::signal_error_text(status::NODISPATCH, upper);
  compiler::LABEL_REC* rec = ctx.labels.label(ctx.labels.index[static_cast<size_t>(index)]);
  if (rec->kind != compiler::kLabelRoutine || rec->code == nullptr)
    runtime::signal_error_text(status::NODISPATCH, "Name is not a routine name");
  PCODE_INSTR* caller = pcode$current;
  if (!run) {
    call_enter(rec->code, caller != nullptr ? next_instruction(caller) : nullptr);
    return 0;
  }
  call_enter(rec->code, caller);
  g_stack.nested_run_level = g_stack.depth;
  (void)run$loop();
  run$result_event = 3;
  run$stop.store(2);
  return g_stack.routine_result;
}

void pcode$dispatch_statement() {
  const auto ops = read_operands<compiler::ValueOperands>(pcode$current);
  const auto* d = static_cast<const runtime::DESC_S*>(symbol_value(ops.value));
  end_pending_yield();
  call$routine_by_name(std::string_view(d->text, static_cast<size_t>(d->length)), false);
}

void ongoto() {
  PCODE_INSTR* instr = pcode$current;
  auto* on = compiler::operands_of<compiler::OnOperands>(instr);
  int32_t index = 0;
  std::memcpy(&index, symbol_value(on->selector), 4);
  if (index >= 1 && index <= on->count) {
    compiler::OnEntry entry;
    std::memcpy(&entry, compiler::on_entries(on) + (index - 1), sizeof entry);
    pcode$current = checked_target(entry.target);
    return;
  }
  compiler::OnTail tail;
  std::memcpy(&tail, compiler::on_tail(on), sizeof tail);
  if (tail.else_flag == 0) runtime::signal_error(status::BADONIDX);
  pcode$current = next_instruction(instr);
}

void ongosub() {
  PCODE_INSTR* instr = pcode$current;
  auto* on = compiler::operands_of<compiler::OnOperands>(instr);
  int32_t index = 0;
  std::memcpy(&index, symbol_value(on->selector), 4);
  if (index >= 1 && index <= on->count) {
    compiler::OnEntry entry;
    std::memcpy(&entry, compiler::on_entries(on) + (index - 1), sizeof entry);
    PCODE_INSTR* target = checked_target(entry.target);
    call_enter(target, checked_target(on->return_point));
    return;
  }
  compiler::OnTail tail;
  std::memcpy(&tail, compiler::on_tail(on), sizeof tail);
  if (tail.else_flag == 0) runtime::signal_error(status::BADONIDX);
  pcode$current = next_instruction(instr);
}

void onend() { pcode$current = next_instruction(pcode$current); }

void skiproutine() {
  PCODE_INSTR* entry = next_instruction(pcode$current);
  const auto ops = read_operands<compiler::RoutineOperands>(entry);
  pcode$current = checked_target(ops.end);
}

void routine() {
  PCODE_INSTR* instr = pcode$current;
  const auto ops = read_operands<compiler::RoutineOperands>(instr);
  compiler::LABEL_REC* rec = (instr->flags & compiler::kInstrRoutineOnce) ? label_record(ops.record) : nullptr;
  if (rec != nullptr && (rec->routine_flags & compiler::kRoutineOnce)) {
    if (rec->routine_flags & compiler::kRoutineHasRun) {
      call_return();
      return;
    }
    rec->routine_flags |= compiler::kRoutineHasRun;
  }
  if (ops.kind == compiler::kRoutineScoped) reinitialise(ops.locals, ops.count);
  pcode$current = next_instruction(instr);
}

void pcode$end_routine() {
  const auto ops = read_operands<compiler::RoutineOperands>(pcode$current);
  reinitialise(ops.locals, ops.count);
  call_return();
}

void start() { runtime::signal_error(status::NOTYETSUP); }

void install_routine_calls() {
  RunLoopHooks& h = run_loop_hooks();
  h.call_depth = [] { return g_stack.depth; };
  h.return_line = return_line;
}

}  // namespace tv::interp
