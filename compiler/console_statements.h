// The console and channel statements compiled by the dispatcher: CLEAR, CLEAR
// AREA, FRAME ON/OFF, DELAY, REFRESH and CLOSE, with their operand layouts (shared
// with their handlers). Interpreter thread only. Stored in run files -- never
// renumber.
#pragma once

#include <cstdint>

namespace tv::compiler {

inline constexpr int kOpRefresh = 71, kOpFrame = 134, kOpClear = 135, kOpCursorAt = 136, kOpCloseItem = 144, kOpDelay = 146,
                     kOpClearArea = 147, kOpCloseTable = 120;

// 147 CLEAR AREA.
struct __attribute__((packed)) ClearAreaOperands {
  int32_t area[4];     // INTEGER first row, first column, last row, last column
  int32_t box;         // 1 with BOX
  int32_t attributes;  // attribute mask, 0 when none
};
static_assert(sizeof(ClearAreaOperands) == 24);

// 134 FRAME.
struct __attribute__((packed)) FrameOperands {
  int32_t on;  // 1 ON, 0 OFF
};

// 146 DELAY.
struct __attribute__((packed)) DelayOperands {
  int32_t seconds;       // REAL, -1 when none
  uint8_t reserved[8];
};
static_assert(sizeof(DelayOperands) == 12);

// 144 CLOSE item and 120 CLOSE TABLE name.
inline constexpr int32_t kCloseAll = -1, kCloseAllTables = -2;
struct __attribute__((packed)) CloseOperands {
  int32_t channel;     // INTEGER channel (144) or the table's symbol (120); kCloseAll, kCloseAllTables
  uint8_t reserved[2];
};
static_assert(sizeof(CloseOperands) == 6);

// 136 cursor position (PRINT AT, INPUT AT).
struct __attribute__((packed)) CursorAtOperands {
  int32_t row;     // INTEGER
  int32_t column;  // INTEGER
};
static_assert(sizeof(CursorAtOperands) == 8);

// Registers CLEAR, FRAME, DELAY, REFRESH and CLOSE with the dispatcher.
void install_console_statements();

}  // namespace tv::compiler
