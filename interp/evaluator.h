// The expression-code evaluator: runs the EXPR_CODE of an expression
// instruction (opcode 37), of constant folding and of EVAL. Operations 0..133
// are carried out here (eval_op::EvalOp gives the numbers); 134..360 go to the built-in handler table through
// intrinsic_call (interp/intrinsic_call.h, filled by the built-in library).
//
// EXPR_CODE: a sequence of operations, each a 16-bit little-endian signed
// operation number followed at once by its operands, nothing aligned, ended
// by 59 exprdone. Operand kinds: reference (4 bytes, signed symbol reference),
// integer literal (4), REAL literal (16: whole, fraction), string literal
// (4-byte length, bytes), type byte, count byte.
//
// Interpreter thread only; eval$dynamic_type and eval$element_address are
// plain process-wide words. The built-in cursor (expr$cursor) is saved and
// restored around every built-in call, so a handler may evaluate again.
#pragma once

#include <cstdint>

#include "compiler/expr_code.h"
#include "compiler/pcode.h"
#include "compiler/symbol_table.h"
#include "numeric/real.h"
#include "runtime/descriptor.h"

namespace tv::interp {

// Operation numbers 0..133, from the one list the code generator uses too
// (compiler/expr_ops.inc).
namespace eval_op {
#define TV_EXPR_OP(number, name, layout) inline constexpr int16_t name = number;
#include "compiler/expr_ops.inc"
#undef TV_EXPR_OP
inline constexpr int16_t kLastInlineOp = compiler::kExprLastInlineOp;
inline constexpr int16_t kLastBuiltinOp = compiler::kExprLastBuiltinOp;
static_assert(impliti2 == 133 && exprdone == 59 && getset == 75 && addliti == 76);
}  // namespace eval_op

// The current dynamic type (0..3), set by the dynamic fetches and field requests.
extern int32_t eval$dynamic_type;
// The address of one value, set by setaryadr and setsctadr.
extern void* eval$element_address;

// eval$expr_code: runs one expression instruction's code (from its first
// operand to exprdone). A null instruction does nothing. Errors are raised
// (RunError) and leave the results written so far; an operation number above
// 360 or an impossible operand pairing ends in SYS$FAIL.
void eval$expr_code(compiler::PCODE_INSTR* instr);
// The same over a bare code sequence (EVAL, folding, tests). Returns the
// position after exprdone.
const uint8_t* eval$run_code(const uint8_t* code);
// Runs the one operation at `code` (any but exprdone, which gives null) and
// returns the position after it: the pre-decoded form's way to the general
// handling of the operations it does not specialise.
const uint8_t* eval$run_op(const uint8_t* code);

// The value storage of a symbol reference (SYMBOL_REC::value). Inline: every
// operand of every instruction goes through here.
inline void* symbol_value(int32_t reference) { return compiler::symbol_record_fast(reference)->value; }

// What the evaluator needs of later layers (arrays, structures). A null
// entry makes its operation raise 270 NOTYETSUP.
struct EvaluatorHooks {
  // array$element_address: array reference, n subscripts, for_write; 0 and
  // the element's address, or a status (raised with the prepared text).
  int (*array_element_address)(int32_t array_ref, int n, const int32_t* subscripts,
                               bool for_write, void** out) = nullptr;
  // struct$field_request: a FieldRequestBlock (first byte = the operation);
  // stores the field into the block's result reference, its type into *type_out.
  int (*field_request)(uint8_t* block, int32_t* type_out) = nullptr;
  // struct$field_access: stores the block's result reference into the field.
  int (*field_access)(uint8_t* block) = nullptr;
};
EvaluatorHooks& evaluator_hooks();

// Unaligned little-endian operand readers.
inline int16_t read_i16(const uint8_t* p) { return static_cast<int16_t>(p[0] | p[1] << 8); }
inline int32_t read_i32(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                              uint32_t(p[3]) << 24);
}
numeric::REAL read_real(const uint8_t* p);

}  // namespace tv::interp
