// Variable storage: gives symbols storage by storage kind and data type, puts
// values into their initial state, grows array element blocks, gives a whole
// program fresh storage before a run and releases a variable's storage.
// Interpreter thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "compiler/symbol_table.h"
#include "runtime/descriptor.h"

namespace tv::compiler {

// Value sizes by data type: dynamic and string one string descriptor (a
// dynamic value's type is the descriptor's dynamic-type byte), integer 4,
// REAL 16.
inline constexpr size_t kValueSize[4] = {sizeof(runtime::DESC_S), 4, 16, sizeof(runtime::DESC_S)};
// A dynamic value's dynamic-type byte.
inline constexpr size_t kDynamicTypeOffset = offsetof(runtime::DESC_S, dynamic_type);

// The array header made for storage kinds 2 and 12: 140 bytes plus 12 per
// dimension (at least one). One layout serves variable storage, DIM and
// element addressing (interp/array_runtime) and the array built-ins
// (builtins/array_sort):
//  (1) `flags` bit 0 auto-extending (an element written past the upper bound
//      grows the array; SIZE reports the element count), bit 1 changed since
//      the array was last sorted in place, bit 2 a SORTED array (kept in
//      ascending order, re-sorted on the first read after a change), bit 3
//      the sorted index was built case-sensitive.
//  (2) `sorted_index`, when not null, lists the element positions in
//      ascending order for the array as it is now: every element write, every
//      in-place sort and every DIM drops it (`array$drop_index`), so an index
//      never answers with positions of older contents.
//  (3) `element_count` is the used count: for one dimension the highest
//      subscript written so far (the next append goes one above it).
//  (4) per dimension the extent is upper - lower + 1, also after growth.
struct __attribute__((packed)) ARRAY_HEADER {
  uint64_t element_size;     // bytes per element
  void* elements;            // element block; kNoStorage until sized
  void* bounds;              // bounds block (pool memory), or null
  uint8_t flags;             // kArray* bits, invariant (1)
  uint16_t attribute;        // the symbol's array attribute (cluster number of a column)
  uint8_t dimensions;        // dimension count
  uint32_t element_count;    // used count, invariant (3); 0 when made
  uint8_t element_type;      // dtype
  uint8_t desc_class;        // 4: array
  uint64_t element_bytes;    // current size of the element block
  uint32_t* sorted_index;    // invariant (2): 0-based positions (malloc), or null
  uint32_t index_count;      // entries in sorted_index
  uint8_t reserved[140 - 54];
  uint8_t dims[];            // ArrayDim per dimension (bounds, filled by DIM)
};
static_assert(sizeof(ARRAY_HEADER) == 140);
static_assert(offsetof(ARRAY_HEADER, flags) == 24);
static_assert(offsetof(ARRAY_HEADER, element_count) == 28);
static_assert(offsetof(ARRAY_HEADER, element_type) == 32);
static_assert(offsetof(ARRAY_HEADER, desc_class) == 33);
static_assert(offsetof(ARRAY_HEADER, sorted_index) == 42);

// One dimension's bounds in the header (inclusive subscripts).
struct __attribute__((packed)) ArrayDim {
  int32_t extent;  // upper - lower + 1
  int32_t lower;
  int32_t upper;
};
static_assert(sizeof(ArrayDim) == 12);

inline ArrayDim* array$dim(ARRAY_HEADER* h, int d) { return reinterpret_cast<ArrayDim*>(h->dims) + d; }

inline constexpr uint8_t kArrayAutoExtend = 0x01;
inline constexpr uint8_t kArrayChanged = 0x02;
inline constexpr uint8_t kArraySorted = 0x04;
inline constexpr uint8_t kArrayIndexCase = 0x08;

// array$drop_index: forgets the sorted index (invariant (2)).
void array$drop_index(ARRAY_HEADER* h);

inline constexpr uint8_t kDescClassArray = 4;

// What the string layer does to string values. Installed by the runtime's
// string layer; the defaults treat a descriptor as plain bytes (empty = zero).
struct StringValueHooks {
  void (*make_empty)(void* desc) = nullptr;   // an empty string descriptor
  void (*release)(void* desc) = nullptr;      // release its text, make it empty
  void (*fix_inline)(void* desc) = nullptr;   // point an inline text at its own buffer
};
StringValueHooks& string_value_hooks();

// alloc$variable: storage and an initial value for kinds 1, 2, 3 and 12;
// nothing for the others up to 13; above 13 an internal failure.
void alloc$variable(SYMBOL_REC* sym);
// value$init_by_type: initial state of a value; a type above 3 is an internal failure.
void value$init_by_type(int dtype, void* value);
// array$resize_strings: a new element-block size in bytes, or -1 for a first
// block of the header's current size. Returns 0, or 193 NOMEMORY when the
// string heap cannot give the block (the array is left as it was).
int array$resize_strings(SYMBOL_REC* sym, int64_t new_size);
// program$reset_variables: every symbol of the context gets storage and initial values.
void program$reset_variables(PROGRAM_CTX& ctx);
// variable$free_storage: releases what the value holds.
void variable$free_storage(SYMBOL_REC* sym);
// Releases the value blocks themselves (when a context is deallocated).
void variable$release_blocks(PROGRAM_CTX& ctx);

}  // namespace tv::compiler
