// The expression code generator: turns a checked expression tree into
// expression code inside an expression instruction (opcode 37) appended to the
// pending line, and assignment targets into target code. Folds constant
// subtrees by running their code at once through the evaluator the
// interpreter installs, keeps literal operands inline where an operation with
// a literal operand exists, and reuses temporaries. Frees the trees it is
// given. Called by the statement parsers (through compile$expression and
// directly). Interpreter thread only; its streams are process-wide.
#pragma once

#include <cstddef>
#include <cstdint>

#include "compiler/expr_tree.h"
#include "compiler/pcode.h"

namespace tv::compiler {

// Generation flags.
inline constexpr int kGenAddress = 0x01;      // an array element's address, not its value
inline constexpr int kGenLiteralsInline = 0x02;  // literal operands may stay inline

// What gen_rvalue tells its caller beside the value reference.
struct RvalueInfo {
  uint32_t optype = 0;        // the root's kind after generation
  uint32_t source_kind = 0;   // the root's kind before generation
  int32_t field_type = 0;     // last structure field designator's type
  int32_t field_ref = -1;     // its reference (-1: a literal designator)
  int32_t structure_ref = -1; // the structure of that field reference
  int32_t option_refs[2] = {-1, -1};
};

// gen_rvalue: compiles `tree` into one expression instruction and frees it.
// out_type: the root's gives. out_ref: the reference holding the value (the
// symbol itself for a plain variable, a temporary otherwise; a root Literal is
// always loaded into a temporary). Returns the instruction appended to the
// pending line, or null when no code was needed. Errors found while folding
// are reported as compile errors (counted in expr$error_count).
PCODE_INSTR* gen_rvalue(EXPR_NODE* tree, int& out_type, int32_t& out_ref, RvalueInfo* info = nullptr);

// gen_lvalue: writes the target code of an assignment target into buffer
// (capacity `length` on entry, used length on return). mode 0 LET, 1 LSET,
// 2 CSET, 3 RSET. out_type: the target's gives, or `dynamic_type` (the
// assigned value's type) when that is 0. Subscripts and positions are
// generated into an expression instruction of their own first.
// Returns 0, 111 when the code does not fit (reported), -1 after another
// reported compile error. Frees the tree.
int gen_lvalue(EXPR_NODE* tree, int mode, int& length, uint8_t* buffer, int& out_type,
               int dynamic_type = 0);

// cg$node: generates one node (and its subtree) into the current stream; the
// node pointer may be replaced (a folded string constant).
void cg$node(EXPR_NODE*& node, int flags);

// The evaluator that runs a folding instruction at compile time (installed by
// the interpreter; without it nothing is folded and constant subtrees are
// computed at run time). It raises run-time errors as the runtime's RunError.
using FoldEvaluator = void (*)(PCODE_INSTR* instr);
void set_fold_evaluator(FoldEvaluator evaluator);
// True while the evaluator runs a constant subtree at compile time (a built-in
// that reads compile-time state, such as _ROUTINE, asks it).
bool cg$folding();

// codegen$reset: drops any half-built stream (after a reported error).
void codegen$reset();

// Expression-debugging switch: traces of the generator to standard error.
bool& codegen$debug();

// Counts of literals generated (process-wide).
int64_t& codegen$literal_count();

}  // namespace tv::compiler

namespace tv::compiler {

// The expression compiler behind compile$expression: parses the expression at
// the current token, checks it, converts it to `type` when type is 1..3, and
// generates its code. out_ref: the value reference; out_type: its type;
// info (optional): what gen_rvalue reports, with `source_kind` the root's kind
// before generation. 1, or 0 after reported errors (the tree is freed).
int compile_expression_typed(int type, int32_t& out_ref, int& out_type, RvalueInfo* info = nullptr);

// Installs compile_expression_typed as the front end's compile$expression.
void install_expression_compiler();

}  // namespace tv::compiler
