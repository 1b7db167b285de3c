// Expression checks and conversions: verify$expression types every node of a
// parsed tree, decides what each name is (variable, array element, table
// field, built-in or user function), inserts the INTEGER/REAL conversions the
// operators need, reports type and usage errors (counted in expr$error_count)
// and rewrites shapes for the code generator (prefix "+" dropped, minus as the
// UMINUS flag, NOT over a comparison inverted, commutative chains regrouped so
// that their constants meet). COERCE brings a tree to a wanted type.
// Interpreter thread only.
#pragma once

#include <cstdint>

#include "compiler/expr_tree.h"

namespace tv::compiler {

// verify$expression: checks the tree in place; `tree` may be replaced.
void verify$expression(EXPR_NODE*& tree);
// verify$tree: checks one tree (children first); the node may be replaced.
void verify$tree(EXPR_NODE*& node);
// COERCE: brings the tree to dtype `type` (1 INTEGER, 2 REAL, 3 STRING),
// inserting or removing a conversion node; a STRING where a number is wanted
// (or the reverse) is error 83 DTPMISMATCH.
void COERCE(int type, EXPR_NODE*& node);
// verify$negation_node: replaces a node carrying UMINUS by a prefix-minus
// node over it (UMINUS cleared on the operand).
void verify$negation_node(EXPR_NODE*& node);
// The last table or dynamic variable reference the checks met (-1 none).
int32_t& verify$last_reference();

}  // namespace tv::compiler
