// VIEW var INTO base: [MID start, length | BETWEEN left, right | PIECE sep]
// [MATCH n] [POSITION p] [NOTRIM] [BALANCED] [CASESENSITIVE].
#include "interp/view_handler.h"

#include <cstring>

#include "compiler/array_operands.h"
#include "compiler/pcode.h"
#include "compiler/symbol_table.h"
#include "interp/convert.h"
#include "interp/dispatch.h"
#include "interp/evaluator.h"
#include "runtime/view.h"

namespace tv::interp {

namespace {

// A numeric operand as an integer (MID gives INTEGER values, POSITION a
// REAL); `fallback` when the operand was not given.
int32_t integer_operand(int32_t ref, int32_t fallback) {
  if (ref < 0) return fallback;
  const compiler::SYMBOL_REC* sym = compiler::symbol$record(ref);
  int32_t value = 0;
  cvt$numeric(sym->dtype, symbol_value(ref), 1, &value);
  return value;
}

runtime::DESC_S* text_operand(int32_t ref) {
  return ref < 0 ? nullptr : static_cast<runtime::DESC_S*>(symbol_value(ref));
}

}  // namespace

void pcode$view() {
  compiler::ViewOperands ops;
  std::memcpy(&ops, pcode$current->operands, sizeof ops);
  runtime::ViewDefinition def;
  def.start = integer_operand(ops.start, 1);
  def.length = integer_operand(ops.length, 0);
  def.element = integer_operand(ops.match, 1);
  def.trim = ops.trim != 0;
  if (ops.between) {
    def.kind = runtime::kViewBetween;
    def.separator = text_operand(ops.left);
    def.closer = text_operand(ops.right);
    def.nested = ops.balanced != 0;
  } else if (ops.piece) {
    // The one-text form has no nesting: BALANCED is dropped.
    def.kind = runtime::kViewSplit;
    def.separator = text_operand(ops.left);
  } else {
    def.kind = runtime::kViewWindow;
  }
  runtime::view$define(compiler::symbol$record(ops.view), compiler::symbol$record(ops.base), def);
  pcode$current = next_instruction(pcode$current);
}

}  // namespace tv::interp
