// Expression code (EXPR_CODE): the byte program inside an expression
// instruction (opcode 37) and the target code of assignments. Shared by the
// code generator, which writes it, and the interpreter's evaluator and
// assignment, which run it: operation numbers, operand layouts and sizes come
// from compiler/expr_ops.inc only. Constant data; any thread.
//
// Layout rules (all little-endian, nothing aligned):
//  (1) an operation is a 16-bit signed number followed at once by its operands;
//  (2) references are 4-byte signed symbol references, INTEGER literals 4 bytes,
//      REAL literals 16 bytes (whole part, fraction), string literals a 4-byte
//      length and the bytes;
//  (3) the code ends with exprdone (59); 134..360 are built-in calls: a count
//      byte n, n argument references, the result reference.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tv::compiler {

// Operand layout families of operations 0..133.
enum class ExprLayout : uint8_t {
  NONE,       // exprdone
  GETLITI,    // r, INTEGER literal
  GETLITF,    // r, REAL literal
  GETLITS,    // r, SID (8), 4-byte 12345, string literal
  GETSUB,     // source, start, end, r
  BINARY,     // a, b, r
  UNARY,      // a, r
  LITI_C,     // a, INTEGER literal, r (commutative)
  LITI_L,     // INTEGER literal, b, r
  LITI_R,     // a, INTEGER literal, r
  LITF_C,     // a, REAL literal, r
  LITF_L,     // REAL literal, b, r
  LITF_R,     // a, REAL literal, r
  LITS,       // variable operand, r, string literal
  GETDYN,     // r, source, type byte
  REF,        // one reference
  SETARYADR,  // array, count byte n, n references
  FIELD,      // rest of a 51-byte field request block
  FIELDNAME,  // rest of a field request block naming the field (48 + name)
  UFUNC,      // function, count byte n, r, n 4-byte argument records
  CVTDYN,     // reference, type byte
};

enum ExprOp : int16_t {
#define TV_EXPR_OP(number, name, layout) EX_##name = number,
#include "compiler/expr_ops.inc"
#undef TV_EXPR_OP
};

inline constexpr int kExprLastInlineOp = 133;  // 0..133 run by the evaluator itself
inline constexpr int kExprFirstBuiltinOp = 134;
inline constexpr int kExprLastBuiltinOp = 360;

inline constexpr ExprLayout kExprLayouts[kExprLastInlineOp + 1] = {
#define TV_EXPR_OP(number, name, layout) ExprLayout::layout,
#include "compiler/expr_ops.inc"
#undef TV_EXPR_OP
};

inline constexpr const char* kExprOpNames[kExprLastInlineOp + 1] = {
#define TV_EXPR_OP(number, name, layout) #name,
#include "compiler/expr_ops.inc"
#undef TV_EXPR_OP
};

static_assert(EX_exprdone == 59 && EX_ufunc == 71 && EX_impliti2 == 133);

// Size of a field request block (operation and its operands) and the offsets
// the generator fills in; a block naming its field holds 48 bytes and the name.
inline constexpr size_t kFieldBlockBytes = 51;
inline constexpr size_t kFieldBlockStructure = 4;   // structure reference
inline constexpr size_t kFieldBlockResult = 28;     // result reference
inline constexpr size_t kFieldBlockType = 32;       // requested value type (32-bit)
inline constexpr size_t kFieldBlockOption1 = 39;    // option references, -1 absent
inline constexpr size_t kFieldBlockOption2 = 43;
inline constexpr size_t kFieldBlockField = 47;      // field number/reference, or length + name

// Total bytes (operation number included) of the operation at `code`, whose
// code is fully present. Returns 0 for a number the table does not know.
inline size_t expr_op_size(const unsigned char* code) {
  int16_t op;
  std::memcpy(&op, code, 2);
  auto i32 = [&](size_t at) { int32_t v; std::memcpy(&v, code + at, 4); return v; };
  if (op >= kExprFirstBuiltinOp && op <= kExprLastBuiltinOp) return 2 + 1 + 4u * (code[2] + 1u);
  if (op < 0 || op > kExprLastInlineOp) return 0;
  switch (kExprLayouts[op]) {
    case ExprLayout::NONE: return 2;
    case ExprLayout::GETLITI: return 10;
    case ExprLayout::GETLITF: return 22;
    case ExprLayout::GETLITS: return 22 + static_cast<size_t>(i32(18));
    case ExprLayout::GETSUB: return 18;
    case ExprLayout::BINARY: return 14;
    case ExprLayout::UNARY: return 10;
    case ExprLayout::LITI_C: case ExprLayout::LITI_L: case ExprLayout::LITI_R: return 14;
    case ExprLayout::LITF_C: case ExprLayout::LITF_L: case ExprLayout::LITF_R: return 26;
    case ExprLayout::LITS: return 14 + static_cast<size_t>(i32(10));
    case ExprLayout::GETDYN: return 11;
    case ExprLayout::REF: return 6;
    case ExprLayout::SETARYADR: return 7 + 4u * code[6];
    case ExprLayout::FIELD: return kFieldBlockBytes;
    case ExprLayout::FIELDNAME: return 48 + code[kFieldBlockField];
    case ExprLayout::UFUNC: return 11 + 4u * code[6];
    case ExprLayout::CVTDYN: return 7;
  }
  return 0;
}

// getset (75) hands an element's address to its result reference. Addresses
// are 64 bits wide, so the result is a REAL-typed temporary (16 bytes of
// storage) whose first 8 bytes hold the address; an INTEGER temporary (4
// bytes) would cut it.
inline constexpr int kAddressTempType = 2;  // dtype of getset's result temporary
inline constexpr size_t kAddressBytes = 8;
static_assert(sizeof(void*) == kAddressBytes, "addresses travel in 8 bytes");

// ---- target codes (assign$value) -----------------------------------------
// One byte each, followed by its operands. Stored in run files -- never renumber.
enum TargetCode : uint8_t {
  TC_STORE_DYNAMIC = 0,    // current target by eval$dynamic_type
  TC_STORE_INTEGER = 1,
  TC_STORE_REAL = 2,
  TC_STORE_STRING = 3,
  TC_LSET = 4, TC_CSET = 5, TC_RSET = 6,             // into the current target
  TC_REF_INTEGER = 7,      // reference
  TC_REF_REAL = 8,         // reference
  TC_REF_STRING = 9,       // reference
  TC_REF_LSET = 10, TC_REF_CSET = 11, TC_REF_RSET = 12,  // reference
  TC_WINDOW_STORE = 13,    // replace the window of the current target
  TC_WINDOW_LSET = 14, TC_WINDOW_CSET = 15, TC_WINDOW_RSET = 16,
  TC_DYN_PREPARE = 17,     // reference, type byte, 1 byte
  TC_DYN_CHECK = 18,       // reference, type byte, 1 byte
  TC_REF_DYNAMIC = 19,     // reference
  TC_SELECT_STRING = 20,   // reference
  TC_NARROW = 21,          // start reference, end reference
  TC_SELECT_ELEMENT = 22,  // array reference, count byte n, n references
  TC_FIELD_FETCH = 23,     // rest of a 51-byte field request block
  TC_FIELD_FETCH_NAME = 24,
  TC_FIELD_STORE = 25,
  TC_FIELD_STORE_NAME = 26,
  TC_FILL = 27,            // reference of the fill string
  TC_END = 28,
};

}  // namespace tv::compiler
