// The block linker's rows for routines and exception handlers: ROUTINE ...
// END ROUTINE with EXIT/REPEAT ROUTINE, GUARD and YIELD inside it, and WHEN
// EXCEPTION IN/USE ... USE ... END WHEN, HANDLER ... END HANDLER with EXIT
// HANDLER, RETRY and CONTINUE inside them.
#include "compiler/routine_link.h"

#include <cstring>

#include "compiler/block_link.h"
#include "compiler/pcode_operands.h"
#include "compiler/post_compile.h"
#include "compiler/print_parser.h"
#include "compiler/routine_operands.h"
#include "compiler/symbol_table.h"
#include "runtime/status_codes.h"

namespace tv::compiler {

namespace {

void post(int code) { compile$post_error(code, link_walk().current); }

// Writes a 64-bit target at an operand offset (operands are packed).
void set_target_at(PCODE_INSTR* instr, size_t offset, const PCODE_INSTR* target) {
  const JumpTarget t = static_cast<JumpTarget>(reinterpret_cast<intptr_t>(target));
  std::memcpy(instr->operands + offset, &t, sizeof t);
}

constexpr size_t kTargetOffset = 0;                                   // +48
constexpr size_t kWhenHandlerOffset = offsetof(WhenOperands, handler);  // +56

// The outer-handler link of a WHEN: the nearest open WHEN block (kind 41).
void link_when_outer(PCODE_INSTR* x) {
  if (block_nearest_kind(OP_HANDLER)) post(status::WHENINHANDLER);
  const int outer = block_nearest_kind(OP_WHEN_IN);
  set_target_at(x, kTargetOffset, outer ? block_entry(outer).instr : nullptr);
  set_target_at(x, kWhenHandlerOffset, nullptr);
}

void link_when_use(PCODE_INSTR* x) {
  LinkWalk& w = link_walk();
  link_when_outer(x);
  int32_t label = 0;
  std::memcpy(&label, x->operands + offsetof(WhenOperands, handler_label), sizeof label);
  PROGRAM_CTX& ctx = current_program();
  LABEL_REC* rec = label > 0 && label < ctx.labels.used() ? ctx.labels.label(label) : nullptr;
  if (rec == nullptr || rec->kind != kLabelHandler || rec->code == nullptr || rec->code->opcode != OP_HANDLER) {
    post(status::NOTHANDLER);
  } else {
    set_target_at(x, kWhenHandlerOffset, block$next_statement(rec->code));
  }
  ++w.whn;
  block$push(x, w.whn, OP_WHEN_USE, OP_WHEN_IN);
}

void link_use(PCODE_INSTR* x) {
  LinkWalk& w = link_walk();
  const int m = block$match_opcode(OP_WHEN_IN, w.whn);
  if (m) {
    set_target_at(block_entry(m).instr, kWhenHandlerOffset, block$next_statement(x));
    block$remove(m);
  } else {
    post(status::USENOWHEN);
  }
  set_target_at(x, kTargetOffset, nullptr);
  block$push(x, w.whn, OP_USE, OP_HANDLER);
}

// Every pending EXIT HANDLER of the current WHEN/HANDLER number gets `target`.
void fill_exit_handlers(PCODE_INSTR* target) {
  LinkWalk& w = link_walk();
  while (const int e = block_nearest_opcode(OP_EXIT_HANDLER, w.whn)) {
    set_target_at(block_entry(e).instr, kTargetOffset, target);
    block$remove(e);
  }
}

void link_end_when(PCODE_INSTR* x) {
  LinkWalk& w = link_walk();
  fill_exit_handlers(block$statement_start());
  int top = block_innermost();
  if (top && block_entry(top).opcode == OP_USE) {
    set_target_at(block_entry(top).instr, kTargetOffset, block$next_statement(x));
    block$remove(top);
    --w.whn;
    return;
  }
  if (top && block_entry(top).opcode == OP_WHEN_USE) {
    set_target_at(block_entry(top).instr, offsetof(WhenOperands, end), block$next_statement(x));
    block$remove(top);
    --w.whn;
    return;
  }
  // Close down to the nearest USE (or a WHEN EXCEPTION USE above it).
  const int use = block_nearest_opcode(OP_USE);
  const int when_use = block_nearest_opcode(OP_WHEN_USE);
  const int target = when_use > use ? when_use : use;
  if (!target) return post(status::ENDWHENNOUSE);
  const bool is_use = target == use;
  PCODE_INSTR* use_instr = block_entry(target).instr;
  block$close_to(target, true);
  set_target_at(use_instr, is_use ? kTargetOffset : offsetof(WhenOperands, end), block$next_statement(x));
  --w.whn;
}

void link_handler(PCODE_INSTR* x) {
  LinkWalk& w = link_walk();
  if (block_nearest_kind(OP_HANDLER)) post(status::NONESTHAND);
  ++w.whn;
  set_target_at(x, kTargetOffset, nullptr);
  block$push(x, w.whn, OP_HANDLER, OP_HANDLER);
}

void link_end_handler(PCODE_INSTR* x) {
  LinkWalk& w = link_walk();
  fill_exit_handlers(x);
  const int m = block$match_kind(OP_HANDLER, w.whn);
  if (!m) return post(status::EHANDNOHAND);
  set_target_at(block_entry(m).instr, kTargetOffset, block$next_statement(x));
  block$remove(m);
  --w.whn;
}

void link_end_routine(PCODE_INSTR* x) {
  LinkWalk& w = link_walk();
  for (const int op : {OP_EXIT_ROUTINE, OP_GUARD}) {
    while (const int e = block_nearest_opcode(op, w.rtn)) {
      set_target_at(block_entry(e).instr, kTargetOffset, x);
      block$remove(e);
    }
  }
  const int m = block$match_kind(OP_ROUTINE, w.rtn);
  if (!m) return post(status::ERTNNORTN);
  PCODE_INSTR* routine = block_entry(m).instr;
  set_target_at(routine, kTargetOffset, block$next_statement(x));
  // The entry takes END ROUTINE's kind, count and list of scoped variables.
  std::memcpy(routine->operands + offsetof(RoutineOperands, kind), x->operands + offsetof(RoutineOperands, kind), 8);
  std::memcpy(routine->operands + offsetof(RoutineOperands, locals), x->operands + offsetof(RoutineOperands, locals),
              sizeof(RoutineOperands::locals));
  block$remove(m);
  --w.rtn;
}

}  // namespace

bool link_routine_statement(PCODE_INSTR* x) {
  LinkWalk& w = link_walk();
  switch (x->opcode) {
    case OP_WHEN_IN:
      link_when_outer(x);
      ++w.whn;
      block$push(x, w.whn, OP_WHEN_IN, OP_WHEN_IN);
      return true;
    case OP_WHEN_USE: link_when_use(x); return true;
    case OP_USE: link_use(x); return true;
    case OP_END_WHEN: link_end_when(x); return true;
    case OP_HANDLER: link_handler(x); return true;
    case OP_END_HANDLER: link_end_handler(x); return true;
    case OP_EXIT_HANDLER:
      if (!block_nearest_kind(OP_HANDLER)) post(status::NOTINHANDLER);
      else block$push(x, w.whn, OP_EXIT_HANDLER, OP_EXIT_HANDLER);
      return true;
    case OP_RETRY: case OP_CONTINUE:
      if (!block_nearest_kind(OP_HANDLER)) post(status::NOTINHANDLER);
      return true;
    case OP_ROUTINE:
      ++w.rtn;
      block$push(x, w.rtn, OP_ROUTINE, OP_ROUTINE);
      return true;
    case OP_REPEAT_ROUTINE: {
      const int r = block_nearest_kind(OP_ROUTINE);
      if (!r) post(status::NOTINRTN);
      else set_target_at(x, kTargetOffset, block$next_statement(block_entry(r).instr));
      return true;
    }
    case OP_EXIT_ROUTINE: case OP_GUARD:
      if (!block_nearest_kind(OP_ROUTINE)) post(status::NOTINRTN);
      else block$push(x, w.rtn, x->opcode, x->opcode);
      return true;
    case OP_YIELD:
      if (!block_nearest_kind(OP_ROUTINE)) post(status::NOTINRTN);
      return true;
    case OP_END_ROUTINE: link_end_routine(x); return true;
    default:
      return false;
  }
}

}  // namespace tv::compiler
