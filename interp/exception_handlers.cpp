// The handler chain, the pending exception and the exception-handler statements.
#include "interp/exception_handlers.h"

#include <cstring>
#include <unordered_map>

#include "compiler/pcode_operands.h"
#include "compiler/routine_operands.h"
#include "compiler/symbol_table.h"
#include "interp/dispatch.h"
#include "interp/error_signal.h"
#include "interp/evaluator.h"
#include "interp/routine_calls.h"
#include "interp/run_state.h"
#include "runtime/signal_error.h"
#include "runtime/status_codes.h"

namespace tv::interp {

using compiler::PCODE_INSTR;

PCODE_INSTR* handler_chain_head = nullptr;

namespace {

PendingException g_pending;
// The head before the last change of handler_chain_head. Kept here rather
// than in the program context, as the head is: every call and return reads
// them, and a run (which resets them) belongs to one program.
PCODE_INSTR* g_chain_previous = nullptr;
int32_t g_exit_flag = 1;
// The call depth at which each active WHEN block was entered.
std::unordered_map<const PCODE_INSTR*, int32_t> g_when_depth;

compiler::WhenOperands when_operands(const PCODE_INSTR* when) {
  compiler::WhenOperands ops{};
  std::memcpy(&ops, when->operands, compiler::kWhenInSize);
  return ops;
}

PCODE_INSTR* outer_of(const PCODE_INSTR* when) {
  return reinterpret_cast<PCODE_INSTR*>(when_operands(when).outer);
}

void set_previous(PCODE_INSTR* head) { g_chain_previous = head; }

int32_t when_depth(const PCODE_INSTR* when) {
  auto it = g_when_depth.find(when);
  return it != g_when_depth.end() ? it->second : 0;
}

void clear_pending() {
  g_pending.flags = 0;
  g_pending.chain = nullptr;
  call_stack().error_flag = 0;
}

// The handler that ends: the chain drops its innermost WHEN.
void drop_innermost() {
  PCODE_INSTR* head = handler_chain();
  if (head == nullptr) return;
  set_previous(head);
  PCODE_INSTR* outer = outer_of(head);
  set_handler_chain(outer);
  call_stack().levels[call_stack().depth].chain = outer;
}

// The first instruction of the statement that holds `instr`.
PCODE_INSTR* statement_start(PCODE_INSTR* instr) {
  while ((instr->flags & compiler::kInstrFirstOfStatement) == 0 && instr->prev != 0)
    instr = reinterpret_cast<PCODE_INSTR*>(reinterpret_cast<char*>(instr) + instr->prev);
  return instr;
}

// The first instruction of the statement after the one that holds `instr`.
PCODE_INSTR* next_statement(PCODE_INSTR* instr) {
  PCODE_INSTR* p = next_instruction(instr);
  while ((p->flags & compiler::kInstrFirstOfStatement) == 0 && p->next != 0) p = next_instruction(p);
  return p;
}

PCODE_INSTR* target_at(const PCODE_INSTR* instr, size_t operand_offset) {
  compiler::JumpTarget t = 0;
  std::memcpy(&t, instr->operands + operand_offset, sizeof t);
  return reinterpret_cast<PCODE_INSTR*>(t);
}

// Leaves the handler the pending exception ran: chain back to the head at
// the error (RETRY, CONTINUE, RESUME); 254 when no handler is running.
void leave_handler() {
  if ((g_pending.flags & kHandlerActive) == 0) runtime::signal_error(status::NOPENDING);
  g_pending.flags = 0;
  call_stack().error_flag = 0;
  set_previous(handler_chain());
  set_handler_chain(g_pending.chain);
}

}  // namespace

PendingException& pending_exception() { return g_pending; }
int32_t& handler_exit_flag() { return g_exit_flag; }



void handler_reset() {
  set_handler_chain(nullptr);
  set_previous(nullptr);
  g_when_depth.clear();
  g_pending = PendingException{};
  g_exit_flag = 1;
}

bool handler_take_exception(int32_t exception) {
  // A line typed at the prompt is not part of the protected program.
  if (exception == 0 || pcode$current == nullptr || pcode$current->line_ref == -1) return false;
  // Only errors of a running program reach its handlers (not a compile step).
  const int32_t state = run$state.load();
  if (state != kStateRun && state != kStateStep) return false;
  CallStack& stack = call_stack();
  if (g_pending.flags & kHandlerActive) {
    // An error inside a running handler ends that handler; the enclosing
    // one (if any) takes the new error.
    set_handler_chain(g_pending.chain);
    drop_innermost();
    clear_pending();
    g_exit_flag = 1;
  }
  PCODE_INSTR* head = handler_chain();
  if (head == nullptr) return false;
  PCODE_INSTR* use = reinterpret_cast<PCODE_INSTR*>(when_operands(head).handler);
  if (use == nullptr) return false;
  g_pending.flags = kHandlerActive | kHandlerEntered;
  g_pending.failing = pcode$current;
  g_pending.exception = exception;
  g_pending.chain = head;
  g_pending.depth = stack.depth;
  stack.error_flag = 1;
  const int32_t depth = when_depth(head);
  stack.depth = depth <= stack.depth ? depth : stack.depth;
  exception$event = 7;
  pcode$current = use;
  return true;
}

void whenin() {
  PCODE_INSTR* instr = pcode$current;
  CallStack& stack = call_stack();
  set_previous(handler_chain());
  set_handler_chain(instr);
  stack.levels[stack.depth].chain = instr;
  g_when_depth[instr] = stack.depth;
  stack.routine_result = 0;
  pcode$current = next_instruction(instr);
}

void use() {
  PCODE_INSTR* instr = pcode$current;
  PCODE_INSTR* head = handler_chain();
  if (head != nullptr) drop_innermost();
  const auto ops = compiler::operands_of<compiler::JumpOperands>(instr);
  compiler::JumpTarget target = 0;
  std::memcpy(&target, &ops->target, sizeof target);
  pcode$current = target != 0 ? reinterpret_cast<PCODE_INSTR*>(target) : next_instruction(instr);
}

void pcode$end_when() {
  PCODE_INSTR* instr = pcode$current;
  CallStack& stack = call_stack();
  stack.routine_result = 1;
  set_previous(handler_chain());
  set_handler_chain(stack.levels[stack.depth].chain);
  if (g_exit_flag == 1) clear_pending();
  g_exit_flag = 1;
  PCODE_INSTR* dropped = handler_chain();
  if (dropped == nullptr) runtime::signal_error(status::NOPENDING);
  drop_innermost();
  if (g_pending.flags & kHandlerActive) {
    // EXIT HANDLER: the same error goes on to the enclosing handler or the report.
    g_pending.flags = 0;
    pcode$current = g_pending.failing;
    stack.depth = g_pending.depth;
    raise$exception_number(g_pending.exception);
  }
  // A named handler that ran to END HANDLER goes on after the END WHEN of
  // the block it protected.
  if (instr->opcode == compiler::kOpEndHandler && dropped->opcode == compiler::kOpWhenUse) {
    compiler::WhenOperands ops{};
    std::memcpy(&ops, dropped->operands, sizeof ops);
    if (ops.end != 0) {
      pcode$current = reinterpret_cast<PCODE_INSTR*>(ops.end);
      return;
    }
  }
  pcode$current = next_instruction(instr);
}

void pcode$exit_handler() {
  g_exit_flag = 0;
  const auto* ops = compiler::operands_of<compiler::JumpOperands>(pcode$current);
  compiler::JumpTarget target = 0;
  std::memcpy(&target, &ops->target, sizeof target);
  if (target == 0) runtime::signal_error(status::INTERR);
  pcode$current = reinterpret_cast<PCODE_INSTR*>(target);
}

void retry() {
  leave_handler();
  call_stack().depth = g_pending.depth;
  pcode$current = statement_start(g_pending.failing);
}

void pcode$continue() {
  leave_handler();
  PCODE_INSTR* own = statement_start(g_pending.failing);
  while (own->opcode == 37 && own->next != 0) own = next_instruction(own);
  call_stack().depth = g_pending.depth;
  PCODE_INSTR* next = nullptr;
  switch (own->opcode) {
    case 38: case 39: case 95: case 96: case 97: case 98:
      next = target_at(own, 1);
      break;
    case 53: case 54: case 55: case 63: case 83: case 87: case 99:
      next = target_at(own, 0);
      break;
    case 100: case 101: case 111: case 122: case 125:
      next = target_at(own, 8);
      break;
    case 110:
      next = target_at(next_instruction(own), 8);
      break;
    case 113:
      next = target_at(own, 4);
      break;
    default:
      break;
  }
  pcode$current = next != nullptr ? next : next_statement(own);
}

void resume() {
  leave_handler();
  const auto* ops = compiler::operands_of<compiler::GotoOperands>(pcode$current);
  compiler::JumpTarget target = 0;
  std::memcpy(&target, &ops->target, sizeof target);
  if (target == 0) runtime::signal_error(status::INTERR);
  pcode$current = reinterpret_cast<PCODE_INSTR*>(target);
}

void pcode$cause() {
  const auto ops = compiler::operands_of<compiler::ValueOperands>(pcode$current);
  int32_t number = 0;
  std::memcpy(&number, symbol_value(ops->value), 4);
  raise$exception_number(number);
}

}  // namespace tv::interp
