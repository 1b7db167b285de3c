// Array sorting: one bottom-up heapsort in an in-place and an index form for
// INTEGER, REAL and STRING elements (strings case-sensitive or case-blind),
// the sorted index behind SORTED and FINDITEM, and the size behind SIZE.
// Callers: SORT ARRAY and the re-sort of SORTED arrays (through the
// interpreter's array sort hooks), the array built-ins, bench/bench_sort.
// Interpreter thread only; no locks.
//
// Heapsort is not stable: the order of equal elements is what the procedure
// gives, and that order is visible (SORTED positions, FINDITEM occurrences).
// Every form runs the same steps over the same keys, so an in-place sort and
// an index sort of the same elements agree.
#pragma once

#include <cstdint>

#include "compiler/variable_storage.h"
#include "runtime/descriptor.h"

namespace tv::builtins {

// In-place sorts of the first n elements (ascending). The INTEGER form does
// nothing for n below 2. A string element moves as a whole descriptor (its
// text and SID move with it); an inline text is re-pointed at its new place.
void heapsort_int(int32_t* elements, int64_t n);
void heapsort_real(void* elements, int64_t n);  // 16-byte REALs: whole part, then fraction
void heapsort_str(runtime::DESC_S* elements, int64_t n);         // byte order
void heapsort_str_nocase(runtime::DESC_S* elements, int64_t n);  // a..z folded

// Index sorts: index[0..n-1] := 0..n-1, then ordered so that the elements it
// names ascend; the elements stay where they are.
void indexsort_int(const int32_t* elements, int64_t n, uint32_t* index);
void indexsort_real(const void* elements, int64_t n, uint32_t* index);
void indexsort_str(runtime::DESC_S* elements, int64_t n, uint32_t* index);
void indexsort_str_nocase(runtime::DESC_S* elements, int64_t n, uint32_t* index);

// array$sorted_position: the 1-based storage position of the element that is
// k-th in ascending order (k = 0 counts as 1), building the sorted index when
// there is none or it was built for the other case mode. Returns 0, 142
// TOOMANYDIMS for more than one dimension, 219 SUBOUTBND for k out of 0..count.
int array$sorted_position(int32_t& result, compiler::ARRAY_HEADER* h, int32_t k, int case_flag);

// array$size: dimension 0 the number of elements the storage holds, 1..count
// the extent of that dimension. Returns 0 or 235 ILLARGSIZ.
int array$size(int32_t& result, compiler::ARRAY_HEADER* h, int32_t dimension);

// Sorts a SORTED array in place when it changed since its last sort, by its
// element type (strings case-blind), and drops its index. Returns 0 or 270.
int array$resort_if_changed(compiler::ARRAY_HEADER* h);

// Fills the interpreter's array sort hooks (SORT ARRAY, re-sort on read).
void install_array_sorts();

}  // namespace tv::builtins
