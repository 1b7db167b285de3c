// Expression trees: the EXPR_NODE record every expression passes through
// between the parser, the checks and the code generator; its kinds, flags and
// operator codes; self-relative child lists; making and freeing nodes in
// memory pool 4; and a text dump of a tree for listings and tests.
// Interpreter thread only (pool 4's own lock guards the allocations).
//
// Lists (children, parser stacks):
//  (1) a head is a pair of signed 64-bit distances (first, last) measured from
//      the head; both 0 when the list is empty.
//  (2) an element's next and prev are distances from the element's own node;
//      the head is a member of the ring (the last element's next and the first
//      element's prev lead to it).
//  (3) a node in no list has next = prev = 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "numeric/real.h"

namespace tv::compiler {

struct SYMBOL_REC;

// Node kinds (optype).
enum ExprKind : uint32_t {
  kExprLiteral = 0,
  kExprSymbol = 1,
  kExprInfix = 2,
  kExprUnary = 3,
  kExprSubstring = 4,
  kExprStructure = 5,
  kExprArray = 6,
  kExprSpecialVar = 7,
  kExprInternalFunction = 8,
  kExprUserFunction = 9,
  kExprTemporary = 10,
};

// Node flags.
inline constexpr uint8_t kExprConstant = 0x01;   // value known at compile time
inline constexpr uint8_t kExprVariable = 0x02;   // regrouped group without a constant
inline constexpr uint8_t kExprUminus = 0x04;     // the value is to be negated
inline constexpr uint8_t kExprCoercion = 0x08;   // a conversion made by COERCE
inline constexpr uint8_t kExprFieldExpr = 0x10;  // table field given by an expression

// Operator codes (od of Infix and Unary nodes). Written into expression code
// -- never renumber.
enum ExprOperator : int32_t {
  kOpAdd = 0,          // + ; becomes kOpConcat for two strings
  kOpConcat = 1,       // &
  kOpPlus = 2,         // prefix +
  kOpNegate = 3,       // prefix -
  kOpSubtract = 4,     // binary -
  kOpMultiply = 5,     // *
  kOpDivide = 6,       // /
  kOpDivideOrZero = 7, // division giving 0 for a zero divisor; no token makes it
  kOpPower = 8,        // ^ or **
  kOpEqual = 9,
  kOpLess = 10,
  kOpGreater = 11,
  kOpLessEqual = 12,
  kOpGreaterEqual = 13,
  kOpNotEqual = 14,
  kOpAnd = 15,
  kOpOr = 16,
  kOpNot = 17,         // prefix NOT
  kOpXor = 18,
  kOpEqv = 19,
  kOpImp = 20,
  kOpIntToReal = 21,   // opnum$i$to$f, made only by COERCE
  kOpRealToInt = 22,   // opnum$f$to$i, made only by COERCE
};
inline constexpr int kExprOperatorCount = 23;

// A list head, invariant (1).
struct ExprListHead {
  int64_t first;  // head -> first element; 0 when empty
  int64_t last;   // head -> last element; 0 when empty
};

// One node. String literals carry their text and a NUL directly behind the
// fixed fields (text()).
struct EXPR_NODE {
  int64_t next;            // -> next node of the list the node is in; 0 in none
  int64_t prev;            // -> previous node
  uint32_t column;         // source column of the token the node was made from
  uint32_t optype;         // ExprKind
  int32_t gives;           // result dtype 0..3
  int32_t symref;          // Symbol nodes: the symbol reference
  SYMBOL_REC* symbol;      // Symbol nodes: the record (valid until the next symbol insertion)
  uint8_t flags;           // kExpr* flags
  uint8_t spare;
  uint16_t height;         // parser: operator levels below the node (0 for a leaf), kept
                           // below kExprHeightLimit + 1; unused after parsing
  int32_t takes;           // operator and coercion nodes: dtype the operands became
  ExprListHead children;   // the node's children in order
  alignas(8) unsigned char od[16];  // the operand; see the od_* accessors

  // od as 32-bit values: slot 0 (literal INTEGER, string length, symbol
  // reference, operator code, function number), slot 1 (argument count).
  int32_t od_int(int slot = 0) const;
  void set_od_int(int32_t value, int slot = 0);
  // od as a REAL literal.
  numeric::REAL od_real() const;
  void set_od_real(const numeric::REAL& value);
  // od as a pointer (Special var: its reserved-word record).
  const void* od_pointer() const;
  void set_od_pointer(const void* p);
  // String literal text (od_int() bytes and a NUL).
  char* text() { return reinterpret_cast<char*>(this + 1); }
  const char* text() const { return reinterpret_cast<const char*>(this + 1); }
};
static_assert(sizeof(EXPR_NODE) == 80);
static_assert(offsetof(EXPR_NODE, column) == 16 && offsetof(EXPR_NODE, symbol) == 32);
static_assert(offsetof(EXPR_NODE, flags) == 40 && offsetof(EXPR_NODE, height) == 42);
static_assert(offsetof(EXPR_NODE, takes) == 44);
static_assert(offsetof(EXPR_NODE, children) == 48 && offsetof(EXPR_NODE, od) == 64);

// expr$new_node: a zeroed node with `extra` bytes behind it, from pool 4. Pool
// failures are raised as run-time errors (319 "Too much memory was requested").
EXPR_NODE* expr$new_node(size_t extra);
// expr$free_tree: releases node and all its descendants, children before
// their parent. A node still in a list is first taken out of it, so the list
// it was in stays sound (its siblings are not released). Given a parser stack
// head, releases the head, every node on the stack and their subtrees.
void expr$free_tree(EXPR_NODE* node);
// expr$free_children: removes and releases every child of node (with their
// own descendants), first child first.
void expr$free_children(EXPR_NODE* node);

// ---- lists -------------------------------------------------------------------

void expr_list_insert_head(ExprListHead* head, EXPR_NODE* node);
void expr_list_append(ExprListHead* head, EXPR_NODE* node);
// Remove and return the first / last element (links cleared), null when empty.
EXPR_NODE* expr_list_remove_first(ExprListHead* head);
EXPR_NODE* expr_list_remove_last(ExprListHead* head);
bool expr_list_empty(const ExprListHead* head);
// First / last element, null when empty; the element after `node`, null at the end.
EXPR_NODE* expr_list_first(ExprListHead* head);
EXPR_NODE* expr_list_last(ExprListHead* head);
EXPR_NODE* expr_list_next(ExprListHead* head, EXPR_NODE* node);

// Children of a node, the same operations on its child list.
inline EXPR_NODE* expr_first_child(EXPR_NODE* node) { return expr_list_first(&node->children); }
inline EXPR_NODE* expr_next_child(EXPR_NODE* parent, EXPR_NODE* child) {
  return expr_list_next(&parent->children, child);
}
int expr_child_count(EXPR_NODE* node);

// ---- dump ----------------------------------------------------------------------

// A one-line text of a tree: literals as written (1%, 2.5, "s"), names with
// their arguments (A(1, 2)), operators prefix-style ((+ A B), (neg X),
// (not X)), substrings (sub X$ 2 5), special variables by name, flags after
// "!" (!u UMINUS, !f FIELDEXPR). Unknown shapes print as (?kind).
std::string expr_dump(EXPR_NODE* node);
// The written form of an operator code ("+", "&", "neg", "<=", "AND", ...).
const char* expr_operator_text(int code);

}  // namespace tv::compiler
