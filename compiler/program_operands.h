// Operand layouts of the program-control instructions the compiler emits and
// run control reads: CHAIN, MERGE, EXECUTE, the program commands (LIST, EDIT,
// RUN) and RANDOMIZE's neighbours. One packed struct per opcode, shared by
// the emitters (compiler/program_statements.cpp) and the handlers
// (interp/program_control.cpp). Stored in run files -- never renumber.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tv::compiler {

// 106 CHAIN and 193 MERGE.
struct __attribute__((packed)) ProgramNameOperands {
  int32_t name;             // value reference of the file name (STRING); -1 none (MERGE)
};
static_assert(sizeof(ProgramNameOperands) == 4);

// 25 EXECUTE.
struct __attribute__((packed)) ExecuteOperands {
  int32_t text;             // value reference of the statement text (STRING)
  int32_t slot;             // the code-cache slot this instruction used last (0: none)
};
static_assert(sizeof(ExecuteOperands) == 8 && offsetof(ExecuteOperands, slot) == 4);

// 8 EXIT at the prompt and 15 GO carry no operands.

// 13 RNH and 14 RUN.
struct __attribute__((packed)) RunOperands {
  int32_t name;             // value reference of the program name (STRING); -1 none
};
static_assert(sizeof(RunOperands) == 4);

// 26 LIST and 27 LISTNH. Header flag bit 5: STATISTICS, bit 6: ERROR.
struct __attribute__((packed)) ListOperands {
  int32_t routine;          // routine-and-label reference of the routine; -1: the line range
  char first[6];            // first line of the range, six digits
  char last[6];             // last line of the range, six digits
};
static_assert(sizeof(ListOperands) == 16 && offsetof(ListOperands, first) == 4);

// 81 EDIT (prompt only). Header flag bit 5: the whole program (a range).
struct __attribute__((packed)) EditOperands {
  int32_t routine;          // routine-and-label reference; -1: the range
  uint8_t marker;           // 1
  uint8_t zero;             // 0
  char first[6];            // range start, six digits
  char last[6];             // range end, six digits
};
static_assert(sizeof(EditOperands) == 18);

// 28 NEW and 104 PROGRAM. The name follows the fixed part (at most 19
// characters for NEW, 32 for PROGRAM).
struct __attribute__((packed)) NewOperands {
  int32_t length;           // characters of the name
  uint8_t reserved[8];      // zero
  char text[];              // the name
};
static_assert(sizeof(NewOperands) == 12);

// 35 OLD (BUILD), 30 REPLACE.
struct __attribute__((packed)) FileNameOperands {
  int32_t name;             // value reference of the file name (STRING); -1 none
  uint8_t reserved[8];      // zero
};
static_assert(sizeof(FileNameOperands) == 12);

// 29 SAVE and 31 UNSAVE use RunOperands' layout: one name reference.

// 109 COMPILE.
struct __attribute__((packed)) CompileOperands {
  int32_t zero;             // 0
  int32_t name;             // value reference of the output name (STRING); -1 none
};
static_assert(sizeof(CompileOperands) == 8 && offsetof(CompileOperands, name) == 4);

// 175 RENUMBER carries no operands.

inline constexpr uint8_t kListStatistics = 0x20;  // PCODE_INSTR flags bit 5
inline constexpr uint8_t kListErrors = 0x40;      // PCODE_INSTR flags bit 6

}  // namespace tv::compiler
