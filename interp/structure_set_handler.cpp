// The SET TABLE instruction: operands to the table layer's option handler.
#include "interp/structure_set_handler.h"

#include "interp/dispatch.h"
#include "runtime/signal_error.h"
#include "runtime/status_codes.h"

namespace tv::interp {

namespace {
StructureSetHooks g_hooks;
}

StructureSetHooks& structure_set_hooks() { return g_hooks; }

void pcode$set_structure() {
  compiler::PCODE_INSTR* instr = pcode$current;
  auto* ops = reinterpret_cast<compiler::SetStructureOperands*>(instr->operands);
  if (g_hooks.set_structure == nullptr) runtime::signal_error(status::NOTYETSUP);
  std::string text;
  const int st = g_hooks.set_structure(*ops, &text);
  if (st != 0) runtime::signal_error_text(st, text);
  pcode$current = next_instruction(instr);
}

}  // namespace tv::interp
