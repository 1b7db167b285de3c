// Operand layouts of the instructions the interpreter's run loop, assignment
// and PRINT handlers read: one packed struct per opcode (or per family of
// opcodes that share a layout), placed right after the 48-byte PCODE_INSTR
// header. The code generator and the statement parsers write exactly these;
// the handlers read exactly these. Value references are 32-bit symbol
// references (-1: not given); jump targets and addresses are 64 bits wide
// (compiler::JumpTarget). Stored in run files -- never reorder fields.
#pragma once

#include <cstddef>
#include <cstdint>

#include "compiler/pcode.h"

namespace tv::compiler {

// LET 34, LSET 89, CSET 90, RSET 91: the computed value, then the target code
// (codes 0..28, ended by 28) that assign$value runs.
struct __attribute__((packed)) LetOperands {
  int32_t value;            // value reference of the computed value
  uint8_t target_code[];    // target code bytes, ended by code 28
};
static_assert(sizeof(LetOperands) == 4);

// simple_let 201.
struct __attribute__((packed)) SimpleLetOperands {
  int32_t value;            // value reference, or the INTEGER constant itself
  int32_t target;           // target reference
  uint8_t constant_flag;    // 1: declaration-list constant (both bytes written as 1)
  uint8_t store_constant;   // non-zero: `value` is an INTEGER stored unchanged
};
static_assert(sizeof(SimpleLetOperands) == 10);

// startprint 32.
inline constexpr uint8_t kPrintErase = 0x01;
inline constexpr uint8_t kPrintAt = 0x02;
inline constexpr uint8_t kPrintScript = 0x04;
struct __attribute__((packed)) StartPrintOperands {
  int32_t channel[3];       // channel expressions of the three '#'; -1 not given
  int32_t attribute_bits;   // video attribute bits of the attribute keywords
  int32_t using_mask;       // USING expression (STRING); -1 none
  int32_t attributes_text;  // ATTRIBUTES expression (STRING); -1 none
  uint8_t options;          // kPrintErase | kPrintAt | kPrintScript
};
static_assert(sizeof(StartPrintOperands) == 25);
static_assert(offsetof(StartPrintOperands, using_mask) == 16);
static_assert(offsetof(StartPrintOperands, options) == 24);

// print 33 and printstr 133.
inline constexpr uint8_t kPrintEndSemicolon = 0;  // nothing follows
inline constexpr uint8_t kPrintEndComma = 1;      // next print zone
inline constexpr uint8_t kPrintEndLine = 2;       // new line
inline constexpr uint8_t kPrintNoItem = 4;        // dtype of a missing item
struct __attribute__((packed)) PrintItemOperands {
  uint8_t end_mode;         // kPrintEnd*
  int32_t value;            // value reference; -1 when there is no item
  uint8_t dtype;            // 0..3, or kPrintNoItem
  int32_t channel[3];       // copies of startprint's channel operands
};
static_assert(sizeof(PrintItemOperands) == 18);
static_assert(offsetof(PrintItemOperands, value) == 1);
static_assert(offsetof(PrintItemOperands, channel) == 6);

// abort 183: -2 no status, -1 status 44, else the reference of the status value.
struct __attribute__((packed)) AbortOperands {
  int32_t status;
};
static_assert(sizeof(AbortOperands) == 4);

// addstr 113 and the other instructions naming one structure.
struct __attribute__((packed)) StructureOperands {
  int32_t structure;        // structure symbol reference
};
static_assert(sizeof(StructureOperands) == 4);

// Operands of an instruction's fixed part, typed.
template <class Operands>
inline Operands* operands_of(PCODE_INSTR* instr) {
  return reinterpret_cast<Operands*>(instr->operands);
}

}  // namespace tv::compiler
