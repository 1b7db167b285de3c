// The SET RELATION instruction: a join or a step of a relation by the table
// layer.
#include "interp/relation_handlers.h"

#include <cstring>

#include "compiler/ask_set_operands.h"
#include "interp/dispatch.h"
#include "interp/evaluator.h"
#include "runtime/signal_error.h"
#include "runtime/status_codes.h"

namespace tv::interp {

namespace {
RelationHooks g_hooks;

[[noreturn]] void raise(int st) {
  const char* text = g_hooks.error_text ? g_hooks.error_text() : nullptr;
  if (text != nullptr && *text != '\0') runtime::signal_error_text(st, text);
  runtime::signal_error(st);
}
}  // namespace

RelationHooks& relation_hooks() { return g_hooks; }

void pcode$set_relation() {
  compiler::PCODE_INSTR* instr = pcode$current;
  compiler::SetRelationOperands ops;
  std::memcpy(&ops, instr->operands, sizeof ops);
  if (g_hooks.open == nullptr || g_hooks.next == nullptr) runtime::signal_error(status::NOTYETSUP);
  int st = 0;
  if (ops.kind == compiler::kRelationOpen) {
    st = g_hooks.open(ops.relation, static_cast<runtime::DESC_S*>(symbol_value(ops.value)));
  } else if (ops.kind == compiler::kRelationStep) {
    int32_t entry = 0;
    std::memcpy(&entry, symbol_value(ops.value), sizeof entry);
    st = g_hooks.next(ops.relation, entry);
  }
  if (st != 0) raise(st);
  pcode$current = next_instruction(instr);
}

}  // namespace tv::interp
