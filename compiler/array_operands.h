// Operand layouts of the array, DATA and READ instructions, shared by their
// parsers (compiler/array_parser, compiler/data_parser) and their handlers
// (interp/array_runtime, interp/data_read). Packed, right after the 48-byte
// PCODE_INSTR header. Stored in run files -- never reorder fields.
#pragma once

#include <cstddef>
#include <cstdint>

#include "compiler/pcode.h"

namespace tv::compiler {

// DIM 93, REDIM 94 and SORT ARRAY 200: the head, then `dimensions` pairs of
// DimBoundOperands (SORT ARRAY: one pair).
struct __attribute__((packed)) DimOperands {
  int32_t array;            // the array's symbol reference
  uint8_t dimensions;       // bound pairs that follow
  uint8_t sorted;           // DIM ... SORTED: 1
  int32_t element_length;   // STRING element length value (-1 or 0: none); not read at run time
};
static_assert(sizeof(DimOperands) == 10);
struct __attribute__((packed)) DimBoundOperands {
  int32_t lower;            // value reference, -1: the default lower bound
  int32_t upper;            // value reference; -1 only for EXPANDABLE (no bounds written)
};
static_assert(sizeof(DimBoundOperands) == 8);

inline constexpr int kMaxDimensions = 32;

// DATA 151: the next DATA instruction (filled by the block linker), then the
// statement's raw text ended by a carriage return.
struct __attribute__((packed)) DataOperands {
  JumpTarget next;          // next DATA instruction in program order, 0 for the last
  char text[];              // raw text, CR-terminated
};
static_assert(sizeof(DataOperands) == 8);
inline constexpr int kDataTextMax = 16384;

// readi 161, readf 162, reads 163, readu 164, readstr 165: the target's
// symbol reference (dynamic and field targets; 0 otherwise), its target code
// (ended by code 28), then 4 zero bytes.
struct __attribute__((packed)) ReadOperands {
  int32_t target;
  uint8_t target_code[];
};
static_assert(sizeof(ReadOperands) == 4);

// startread 166: two unused values (-1).
struct __attribute__((packed)) StartReadOperands {
  int32_t unused[2];
};

// VIEW 45.
struct __attribute__((packed)) ViewOperands {
  int32_t view;             // the view variable
  int32_t base;             // the base variable
  int32_t start;            // MID start or POSITION (-1)
  int32_t length;           // MID length (-1)
  int32_t left;             // BETWEEN left or PIECE separator (-1)
  int32_t right;            // BETWEEN right (-1)
  int32_t match;            // MATCH (-1)
  uint8_t between;          // BETWEEN given
  uint8_t piece;            // PIECE given
  uint8_t trim;             // 1 unless NOTRIM
  uint8_t balanced;         // BALANCED
  uint8_t case_sensitive;   // CASESENSITIVE
};
static_assert(sizeof(ViewOperands) == 33);

// UNLOCK 119.
struct __attribute__((packed)) UnlockOperands {
  int32_t table;            // table reference, -1 for UNLOCK ALL
  uint8_t flags;            // bit 0 COMMIT, bit 1 ROLLBACK
};
static_assert(sizeof(UnlockOperands) == 5);

}  // namespace tv::compiler
