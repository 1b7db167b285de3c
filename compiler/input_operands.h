// Operand layouts of the INPUT instructions: the set-up (72), the items (73,
// 74, 75, 82, 92, 132, 140), the end (76) and the ELAPSED and EOF stores (77
// to 80). Written by the INPUT statement parser, read by the interpreter's
// INPUT handlers. Stored in run files -- never reorder.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tv::compiler {

// Set-up, opcode 72: value references, -1 when the option is not given.
struct __attribute__((packed)) InputSetupOperands {
  int32_t prompt;      // STRING
  int32_t timeout;     // INTEGER, tenths of a second
  int32_t screen;      // STRING
  int32_t channel;     // INTEGER; -1: the console
  int32_t defaults;    // STRING
  int32_t menu;        // STRING
  int32_t length;      // INTEGER
  int32_t valid;       // STRING
  int32_t area[4];     // INTEGER: first row, first column, last row, last column
  int32_t id;          // STRING; carried, not used
  int32_t attributes;  // STRING
  int32_t dialogbox;   // STRING
  uint8_t flags;       // kInputSetup* bits
};
static_assert(sizeof(InputSetupOperands) == 61);
static_assert(offsetof(InputSetupOperands, channel) == 12);
static_assert(offsetof(InputSetupOperands, area) == 32);
static_assert(offsetof(InputSetupOperands, dialogbox) == 56);
static_assert(offsetof(InputSetupOperands, flags) == 60);

inline constexpr uint8_t kInputSetupHandlesEnd = 1 << 0;  // EOF given: the end of input is no error
inline constexpr uint8_t kInputSetupErase = 1 << 1;       // ERASE: clear the row from the cursor first
inline constexpr uint8_t kInputSetupAskPrompt = 1 << 2;   // the prompt is a quoted text: "? " follows it

// One item, opcodes 73 (INTEGER), 74 (REAL), 75 (STRING), 92 (dynamic), 132
// (table field), 82 (LINE INPUT) and 140 (KEY INPUT).
struct __attribute__((packed)) InputItemOperands {
  int32_t target;        // dynamic target: its symbol; else 0
  int32_t field;         // table-field target (132): the field's reference; else 0
  uint8_t reserved[20];  // zero
  uint8_t target_code[]; // the target code, then 4 zero bytes
};
static_assert(sizeof(InputItemOperands) == 28);

// End, opcode 76.
struct __attribute__((packed)) InputEndOperands {
  int32_t unused;  // 0
  uint8_t flags;   // bit 0: ERASE
};
static_assert(sizeof(InputEndOperands) == 5);

// ELAPSED (77 REAL, 78 INTEGER) and EOF (79 REAL, 80 INTEGER) carry only the
// target code of their variable.

// AT row, column (opcode 136): CursorAtOperands (compiler/console_statements.h).

}  // namespace tv::compiler
