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

// Message set-up 137, message item 138 and message end 139.
inline constexpr uint8_t kMessageError = 0x01;
inline constexpr uint8_t kMessageDelay = 0x02;
struct __attribute__((packed)) MessageStartOperands {
  int32_t zero;             // 0
  uint8_t flags;            // kMessageError | kMessageDelay
};
static_assert(sizeof(MessageStartOperands) == 5);
struct __attribute__((packed)) MessageItemOperands {
  int32_t value;            // value reference; -1 when there is no item
  uint8_t dtype;            // 0..3, or kPrintNoItem
  uint8_t zero;             // 0
  uint8_t separator;        // kPrintEnd*
};
static_assert(sizeof(MessageItemOperands) == 7);
struct __attribute__((packed)) MessageEndOperands {
  int32_t zero;             // 0
};
static_assert(sizeof(MessageEndOperands) == 4);

// Increment name++ 143.
struct __attribute__((packed)) IncrementOperands {
  uint8_t dtype;            // 1 INTEGER or 2 REAL
  uint8_t zero[3];
  int32_t variable;         // the variable's symbol reference
};
static_assert(sizeof(IncrementOperands) == 8);

// ---- instructions that carry jump targets or addresses ----------------------
// Every target and address is a 64-bit JumpTarget, filled by the post-compile
// passes; the emitter reserves it, the linker writes it, the handler reads it,
// all through these structs.

// Jumps 56 EXIT FOR, 57 REPEAT FOR, 58 ITERATE FOR, 63 DO (its exit, not
// read at run time), 64 REPEAT DO, 65 ITERATE DO, 66 LOOP, 70 EXIT DO, 84 ELSE,
// 130 case-test marker, 173 END DO, 180 REPEAT ROUTINE, 181 EXIT ROUTINE.
struct __attribute__((packed)) JumpOperands {
  JumpTarget target;        // the instruction control passes to
};
static_assert(sizeof(JumpOperands) == 8);

// 16 GOTO, 105 RESUME, 17 GOSUB, 18 call with parameters, 50 CONTINUE with a
// label, 198 START: the label operand and the target the linker resolves it to.
struct __attribute__((packed)) GotoOperands {
  int32_t label;            // routine-and-label record of the target label
  JumpTarget target;        // its first instruction
};
static_assert(sizeof(GotoOperands) == 12 && offsetof(GotoOperands, target) == 4);

// 53 FOR (INTEGER index), 54 and 55 FOR (REAL index).
struct __attribute__((packed)) ForOperands {
  JumpTarget exit;          // the instruction after the loop
  int32_t index;            // value reference of the control variable
  int32_t no_step;          // 1: no STEP was given (the step is 1)
  JumpTarget loop_area;     // address of the loop's private area (limit, step[, direction])
  int32_t start;            // value reference of the start value
  int32_t limit;            // value reference of the limit; -1 none
  int32_t step;             // value reference of the step; -1 none
};
static_assert(sizeof(ForOperands) == 36);
static_assert(offsetof(ForOperands, index) == 8 && offsetof(ForOperands, loop_area) == 16 &&
              offsetof(ForOperands, start) == 24 && offsetof(ForOperands, step) == 32);

// The private area of an INTEGER FOR loop and of a REAL one.
struct __attribute__((packed)) IntegerLoopArea {
  int32_t limit;
  int32_t step;
};
struct __attribute__((packed)) RealLoopArea {
  int64_t limit_whole;      // REAL limit: whole part
  int64_t limit_fraction;   //             fraction in 10^-16
  int64_t step_whole;       // REAL step
  int64_t step_fraction;
  uint8_t upward;           // 1: the step is zero or positive
};
static_assert(sizeof(IntegerLoopArea) == 8 && sizeof(RealLoopArea) == 33);

// 83 IF and 99 ELSEIF.
struct __attribute__((packed)) IfOperands {
  JumpTarget end;           // the statement after END IF (not read at run time)
  int32_t condition;        // value reference of the condition
  JumpTarget otherwise;     // the ELSE part, or the instruction after END IF
};
static_assert(sizeof(IfOperands) == 20 && offsetof(IfOperands, otherwise) == 12);

// 67 WHILE, 68 UNTIL and 210 GUARD: a target and a condition.
struct __attribute__((packed)) ConditionJumpOperands {
  JumpTarget target;        // WHILE, GUARD: where a false condition goes; UNTIL: a true one
  int32_t condition;        // value reference of the condition (INTEGER)
};
static_assert(sizeof(ConditionJumpOperands) == 12);

// 209 ASSERT.
struct __attribute__((packed)) AssertOperands {
  int32_t condition;        // value reference of the condition (INTEGER)
  int32_t message;          // value reference of the message (STRING); -1 none
};
static_assert(sizeof(AssertOperands) == 8);

// 38 SELECT (no selector), 96 / 97 / 98 SELECT CASE (INTEGER / REAL / STRING).
struct __attribute__((packed)) SelectOperands {
  uint8_t flags;            // 0
  JumpTarget end;           // the statement after END SELECT (not read at run time)
  JumpTarget first_case;    // the first CASE record
  uint8_t dtype;            // the selector's type (96..98)
  int32_t selector;         // the selector's value reference (96..98)
};
static_assert(sizeof(SelectOperands) == 22 && offsetof(SelectOperands, first_case) == 9 &&
              offsetof(SelectOperands, selector) == 18);

// Case kinds: the low four bits of CaseOperands::flags.
inline constexpr uint8_t kCaseCondition = 0;  // CASE OF under SELECT without selector
inline constexpr uint8_t kCaseValue = 1;      // a value or a range lo TO hi
inline constexpr uint8_t kCaseRelation = 2;   // IS relop value
inline constexpr uint8_t kCaseElse = 3;       // CASE ELSE
inline constexpr uint8_t kCaseFollows = 0x10; // a further item of the same CASE line

// 39 CASE OF and 95 CASE: one record per item. The fields after value_type
// depend on the kind: CaseValueFields (kinds 0 and 1) or CaseRelationFields.
struct __attribute__((packed)) CaseOperands {
  uint8_t flags;            // kind (low 4 bits); kCaseFollows
  JumpTarget otherwise;     // where flow that reaches the record goes: after END SELECT
  JumpTarget next_case;     // the next CASE record of the SELECT; 0 after the last
  uint8_t value_type;       // dtype of the item's values (0..3)
};
static_assert(sizeof(CaseOperands) == 18 && offsetof(CaseOperands, otherwise) == 1 &&
              offsetof(CaseOperands, next_case) == 9);
struct __attribute__((packed)) CaseValueFields {
  JumpTarget low_code;      // first expression instruction of the low value (0: none)
  int32_t low;              // value reference of the low value (kind 0: the condition)
  JumpTarget high_code;     // of the value after TO; 0 for a single value
  int32_t high;             // its reference; the low one again for a single value
};
static_assert(sizeof(CaseValueFields) == 24);
struct __attribute__((packed)) CaseRelationFields {
  uint8_t relation;         // token class 12 =, 13 <, 14 <=, 15 <>, 16 >, 17 >=
  JumpTarget code;          // first expression instruction of the value
  int32_t value;            // its value reference
};
static_assert(sizeof(CaseRelationFields) == 13);

// 100 ON GOTO and 101 ON GOSUB: a fixed part, `count` entries, then OnTail.
struct __attribute__((packed)) OnOperands {
  int32_t selector;         // value reference of the index (INTEGER)
  int32_t count;            // number of entries, 1..255
  JumpTarget return_point;  // 101: the statement after the ON statement
};
struct __attribute__((packed)) OnEntry {
  int32_t label;            // routine-and-label record of the label
  JumpTarget target;        // its instruction
};
struct __attribute__((packed)) OnTail {
  int32_t else_flag;        // 1: an ELSE statement follows
  int32_t zero;
};
static_assert(sizeof(OnOperands) == 16 && sizeof(OnEntry) == 12 && sizeof(OnTail) == 8);
inline OnEntry* on_entries(OnOperands* on) { return reinterpret_cast<OnEntry*>(on + 1); }
inline OnTail* on_tail(OnOperands* on) {
  return reinterpret_cast<OnTail*>(on_entries(on) + on->count);
}

// 59 NEXT (REAL control variable), 60 (one-line REAL FOR without STEP),
// 61 and 62 NEXT (INTEGER).
struct __attribute__((packed)) NextOperands {
  JumpTarget target;        // the loop's first instruction
  int32_t variable;         // symbol reference of the control variable
  int32_t unit_step;        // non-zero: the step is the constant 1
  JumpTarget loop_record;   // address of the FOR loop's limit and step; 0 none
};
static_assert(sizeof(NextOperands) == 24 && offsetof(NextOperands, loop_record) == 16);

// 111 FOR EACH test and 112 NEXT of a FOR EACH.
struct __attribute__((packed)) ForEachOperands {
  int32_t table;            // table reference (0 for a cluster loop)
  int32_t cluster;          // cluster number or loop reference (0 for a table loop)
  JumpTarget target;        // 111: after NEXT; 112: the FOR EACH test
};
static_assert(sizeof(ForEachOperands) == 16);

// Operands of an instruction's fixed part, typed.
template <class Operands>
inline Operands* operands_of(PCODE_INSTR* instr) {
  return reinterpret_cast<Operands*>(instr->operands);
}

}  // namespace tv::compiler
