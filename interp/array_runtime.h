// Arrays at run time: element addresses for expression code and assignment
// targets (the evaluator's array hook), the DIM and REDIM handlers (93, 94)
// and SORT ARRAY (200), and the lazy re-sort of SORTED arrays on read. The
// header layout and its invariants are in compiler/variable_storage.h.
// Interpreter thread only.
#pragma once

#include <cstdint>

#include "compiler/variable_storage.h"

namespace tv::interp {

// The in-place sorts belong to the built-in library (a later layer); it
// fills this at start-up. Without it SORT ARRAY and reads of a changed SORTED
// array raise 270.
struct ArraySortHooks {
  // Sorts the first n elements by element type (STRING case-blind when asked)
  // and drops the sorted index; 0, or 270 for another element type.
  int (*sort_in_place)(compiler::ARRAY_HEADER* h, int64_t n, bool case_blind) = nullptr;
};
ArraySortHooks& array_sort_hooks();

// The lower bound a DIM without one gives: the program's OPTION BASE, or 1
// when it has none.
int32_t array$default_lower();

// array$element_address: the element of `array_ref` at the n subscripts
// (references of INTEGER values). Writing an auto-extending one-dimensional
// array appends at subscript 0 and grows past the upper bound; reading a
// changed SORTED array sorts it first. Returns 0 and the address, or a status
// (144 NOTDIM, 219 SUBOUTBND; below the lower bound 219 is raised at once
// with "Index s is lower than l", growth failures 193 are raised).
int array$element_address(int32_t array_ref, int n, const int32_t* subscripts, bool for_write, void** out);

// Handlers: dim 93, redim 94, sort_array 200.
void pcode$dim();
void pcode$redim();
void pcode$sort_array();

// Installs the evaluator's element-address hook.
void install_array_runtime();

}  // namespace tv::interp
