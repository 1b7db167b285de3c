// The expression parser: expr$parse reads one expression from a token record
// and returns it as an EXPR_NODE tree, leaving the first token it did not take
// as the current token. An operator-precedence parser driven by a four-state
// machine over six input classes and a 21 x 21 reduce table; a second machine
// reads the parenthesised list after a name (arguments, subscripts, substring
// bounds, table-field parts). Types and the meaning of names are left to the
// expression checks. Interpreter thread only; re-entrant through its own
// recursion (each call keeps its state in its own two stacks).
#pragma once

#include <cstdint>

#include "compiler/expr_tree.h"
#include "compiler/pcode.h"
#include "compiler/token.h"

namespace tv::compiler {

// Parser input classes of a token.
enum ExprInput : int {
  kInputEnd = 0,
  kInputLiteral = 1,
  kInputOpen = 2,
  kInputName = 3,
  kInputPrefix = 4,
  kInputBinary = 5,
};

// Limits that keep the parser, the checks and the code generator (all
// recursive over the tree) well inside the stack: past either one the
// expression is compile error 111 "Expression too complex" at the column of
// the operator, argument or parenthesis that went past it.
// kExprHeightLimit: operator levels of one tree (A+A+...+A of n terms has
// n - 1, ABS(ABS(X)) has 2). kExprNestingLimit: parentheses and argument
// lists open at once (each one is a level of the parser's own recursion).
inline constexpr int kExprHeightLimit = 2000;
inline constexpr int kExprNestingLimit = 1500;

// expr$parse modes.
inline constexpr int kParseNormal = 0;
inline constexpr int kParseTarget = 1;  // "=" ends the expression at the outermost level

// expr$parse: the tree of the expression starting at `token` (the compiler's
// current token, or another record the caller advances through
// expand_macros). Returns null after an error, which has been reported at the
// token's column (compile$error) and counted in expr$error_count.
// Errors: 27 NEEDOPND, 29 NORPAREN, 63 ILLINT, 65 BADSPCNAM, 66 NOCOLON,
// 78 BADEXPR, 111 LVALTOOCOMPLX (past a limit above), 190 DEBUGCODE, 202 ILLNUM, 206 ILLDELIM.
EXPR_NODE* expr$parse(TOKEN_REC& token, int mode);

// compile$expression_with: compile$expression for a given token record:
// clears the expression error count, parses (mode 0), checks, coerces to
// dtype `type` when it is not 0, and generates the value code (gen_rvalue):
// the instruction in out (null when no code was needed), the value's
// reference in result. Returns 1, or 0 when an error was counted (the tree
// is freed then and out and result are left alone).
int compile$expression_with(TOKEN_REC& token, int type, PCODE_INSTR*& out, int32_t& result);

// The expression error count: every error of the parser and of the checks
// adds one; compile$expression clears it before parsing.
int& expr$error_count();

// token$reserved_word: looks the token text up once (kept in the token);
// 1 when it is a reserved word. A token of length 0 never is.
int token$reserved_word(TOKEN_REC& token);
// Operator codes of a token as binary and as prefix operator (classes 5..17,
// or a reserved operator word: its expression-code byte); -1 for no operator.
int token$binary_op(TOKEN_REC& token);
int token$prefix_op(TOKEN_REC& token);
// The input class of a token in a parser state (0: operand expected) and mode.
int expr_input_class(TOKEN_REC& token, int state, int mode);

// expr$make_node: the node for the token: a literal (kInputLiteral), a name
// (kInputName: Symbol, or Special var for a system-variable word), a Unary
// (kInputPrefix) or Infix (kInputBinary) node with the token's operator code.
// Null after a reported error (63, 65, 202).
EXPR_NODE* expr$make_node(TOKEN_REC& token, int input_class);

// Parser stacks: list heads kept in nodes of their own.
// expr$reduce: applies the operator on top of the operator stack to the
// operand(s) on top of the operand stack and pushes the result there.
void expr$reduce(EXPR_NODE* operators, EXPR_NODE* operands);
// expr$make_substring: the node on top of the operand stack, whose last two
// children are the first and last positions, becomes a Substring node's first
// child (children: string, first, last).
void expr$make_substring(EXPR_NODE* operands);
// expr$argument_list: reads "(" ... ")" after the name node on top of the
// operand stack; 0 done, -1 failed (reported).
int expr$argument_list(TOKEN_REC& token, EXPR_NODE* operands);

// Operator precedence level (1 binds tightest .. 10), by operator code.
int expr_operator_level(int code);

}  // namespace tv::compiler
