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
// dimension (at least one).
struct __attribute__((packed)) ARRAY_HEADER {
  uint64_t element_size;     // bytes per element
  void* elements;            // element block; kNoStorage until sized
  void* bounds;              // bounds block (pool memory), or null
  uint8_t flags;             // bit 0 option bit 5, bit 1 set, bit 2 cleared
  uint16_t attribute;        // the symbol's array attribute
  uint8_t dimensions;        // dimension count
  uint32_t zero;             // 0
  uint8_t element_type;      // dtype
  uint8_t desc_class;        // 4: array
  uint64_t element_bytes;    // current size of the element block
  uint8_t reserved[140 - 42];
  uint8_t dims[];            // 12 bytes per dimension (bounds, filled by DIM)
};
static_assert(sizeof(ARRAY_HEADER) == 140);
static_assert(offsetof(ARRAY_HEADER, element_type) == 32);
static_assert(offsetof(ARRAY_HEADER, desc_class) == 33);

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
// block of the header's current size. Returns 0.
int array$resize_strings(SYMBOL_REC* sym, int64_t new_size);
// program$reset_variables: every symbol of the context gets storage and initial values.
void program$reset_variables(PROGRAM_CTX& ctx);
// variable$free_storage: releases what the value holds.
void variable$free_storage(SYMBOL_REC* sym);
// Releases the value blocks themselves (when a context is deallocated).
void variable$release_blocks(PROGRAM_CTX& ctx);

}  // namespace tv::compiler
