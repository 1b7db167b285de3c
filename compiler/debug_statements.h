// The console's debugging statements compiled by the dispatcher: TRACE ON/OFF,
// STATISTICS (STATS) ON/OFF, DEBUG ON/OFF, DEBUG SPECIAL and STACK, DEBUG ALL
// and DEBUG SHOW, with their operand layouts (shared with the handlers in
// interp/debug_statements.h). Interpreter thread only. Stored in run files --
// never renumber.
#pragma once

#include <cstdint>

namespace tv::compiler {

inline constexpr int kOpTrace = 9, kOpStat = 10, kOpDebug = 36, kOpDebugAll = 207, kOpDebugShow = 208;

// 9 TRACE and 10 STATISTICS.
struct __attribute__((packed)) SwitchOperands {
  int32_t on;            // 1 ON, 0 OFF
  uint8_t reserved[8];   // zero
};
static_assert(sizeof(SwitchOperands) == 12);

// 36 DEBUG ON/OFF, SPECIAL expr, STACK expr.
struct __attribute__((packed)) DebugOperands {
  int32_t value;    // 1 ON, 0 OFF; SPECIAL and STACK: the expression's value reference
  int32_t special;  // 1 for SPECIAL
  int32_t stack;    // 1 for STACK
};
static_assert(sizeof(DebugOperands) == 12);

// 207 DEBUG ALL [name].
struct __attribute__((packed)) DebugAllOperands {
  int32_t unused;       // 0, not read
  int32_t name;         // STRING file name, -1 when absent
  uint8_t reserved[8];  // zero
};
static_assert(sizeof(DebugAllOperands) == 16);

// 208 DEBUG SHOW, one instruction per variable.
struct __attribute__((packed)) DebugShowOperands {
  int32_t one;       // 1, not read
  int32_t variable;  // the variable's symbol reference
  int32_t unused;    // -1, not read
  int32_t channel;   // INTEGER channel, -1 for channel 0
};
static_assert(sizeof(DebugShowOperands) == 16);

// Registers TRACE, STATISTICS/STATS and DEBUG with the dispatcher.
void install_debug_statements();

}  // namespace tv::compiler
