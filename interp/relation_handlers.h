// SET RELATION (opcode 195) and ASK RELATION (196): the handlers read their
// operands (compiler/ask_set_operands.h) and hand the relation's number to the
// table layer, which joins and steps relations (tables/relation_join.h fills
// the hooks at start-up). Interpreter thread only.
#pragma once

#include <cstdint>

#include "runtime/descriptor.h"

namespace tv::interp {

struct RelationHooks {
  // Joins the relation's tables by the condition text; 0 or a status, raised
  // with the table layer's error text.
  int (*open)(int32_t relation, runtime::DESC_S* condition) = nullptr;
  // Positions the tables on joined entry `entry` (0: the next one); 0 or a
  // status. The end of the entries is no error (_EXTRACTED 0).
  int (*next)(int32_t relation, int32_t entry) = nullptr;
  // The relation's entry count (selector 0) or current entry (1); 0 before
  // any join.
  int32_t (*ask)(int32_t relation, int selector) = nullptr;
  // The text to raise a failed open or step with.
  const char* (*error_text)() = nullptr;
};
RelationHooks& relation_hooks();

// setrelation (195): kind 0 joins, kind 1 steps; other kinds do nothing.
// Raises the status; 270 without the table layer. (askrelation, 196, is with
// the other ASK handlers in interp/ask_handlers.)
void pcode$set_relation();

}  // namespace tv::interp
