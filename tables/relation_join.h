// Relations at run time: joining the open tables of a declared relation
// (compiler/relation_table.h) by a condition, and stepping through the joined
// entries. The join walks every combination of the members' records, the last
// member fastest, and keeps one entry per combination for which the condition
// holds: the members' record positions, concatenated in member order, in a
// collection (tables/collection.h) kept in join order. A step positions each
// member on its part of an entry, so the program reads the joined fields
// through the tables as usual.
// Callers: SET RELATION and ASK RELATION through interp::relation_hooks().
// Thread safety: interpreter thread only.
#pragma once

#include <cstdint>

#include "runtime/descriptor.h"

namespace tv::tables {

// relation$open: joins relation `relation` by the condition text; _EXTRACTED
// becomes the number of entries and the list stands before its first entry;
// no member has a current record afterwards. The condition must give -2, -1,
// 0 or 1 (0 false). Statuses: 308 FILENOTOPEN for a member that is not open
// (its name the error text), 27 NEEDOPND for a text that is not one valid
// expression (checked before any record is read), 328 NOT0OR1, the members'
// read statuses and the collection's; _EXTRACTED 0 and no entries after any of
// them. The condition's own run-time errors are raised through the join (the
// entries are then dropped).
[[nodiscard]] int relation$open(int32_t relation, runtime::DESC_S* condition);
// relation$next: entry `entry` (0: the one after the last read) becomes
// current: _POINTER its position, each member positioned on its record,
// _EXTRACTED 1. Past the last entry (the list then stays at its end), before
// any join or for a negative entry it answers 0 with _EXTRACTED 0. A member's positioning status is returned
// (a record deleted since the join: its read status).
[[nodiscard]] int relation$next(int32_t relation, int32_t entry);
// The number of entries of the last join (selector 0) or the entry last read
// (selector 1); 0 before any join.
int32_t relation$ask(int32_t relation, int selector);
// Drops every relation's entries (a new program, a new run).
void relations$free();
// The text to raise the last failed open or step with ("" for none).
const char* relation$error_text();

// Fills interp::relation_hooks() and the resets that free the entries.
// Called from install_structures.
void install_relations();

}  // namespace tv::tables
