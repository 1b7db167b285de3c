// Operand layouts of the routine, call-stack and exception-handler
// instructions: routine headers and ends, calls with and without parameters,
// RETURN, YIELD, DISPATCH, ON GOTO/GOSUB, WHEN/USE/END WHEN, HANDLER, EXIT
// HANDLER, CAUSE, RESUME and CONTINUE. One packed struct per opcode (or family),
// placed right after the 48-byte PCODE_INSTR header; the parsers write them,
// the post-compile linker fills their targets, the handlers read them.
// Offsets in the comments count from the start of the instruction (+48 is the
// first operand byte). Stored in run files -- never reorder fields.
#pragma once

#include <cstddef>
#include <cstdint>

#include "compiler/pcode.h"
#include "compiler/pcode_operands.h"

namespace tv::compiler {

// Opcodes of this family.
inline constexpr int kOpGosub = 17;
inline constexpr int kOpCallWith = 18;
inline constexpr int kOpParamsIn = 19;
inline constexpr int kOpResultsOut = 20;
inline constexpr int kOpReturn = 22;
inline constexpr int kOpYield = 23;
inline constexpr int kOpDispatch = 24;
inline constexpr int kOpWhenIn = 41;
inline constexpr int kOpUse = 42;
inline constexpr int kOpEndWhen = 43;
inline constexpr int kOpExitHandler = 47;
inline constexpr int kOpRetry = 48;
// 49 CONTINUE: kOpContinue of compiler/print_parser.h.
inline constexpr int kOpContinueYielded = 50;
inline constexpr int kOpCause = 69;
inline constexpr int kOpWhenUse = 86;
inline constexpr int kOpHandler = 87;
inline constexpr int kOpEndHandler = 88;
inline constexpr int kOpOnGoto = 100;
inline constexpr int kOpOnGosub = 101;
inline constexpr int kOpOnEnd = 102;
inline constexpr int kOpResume = 105;
inline constexpr int kOpCallExternal = 170;
inline constexpr int kOpLibrary = 171;
inline constexpr int kOpSkipRoutine = 178;
inline constexpr int kOpRoutine = 179;
inline constexpr int kOpRepeatRoutine = 180;
inline constexpr int kOpExitRoutine = 181;
inline constexpr int kOpEndRoutine = 182;

// Routine kinds (the header's word).
inline constexpr int32_t kRoutinePublic = 1;
inline constexpr int32_t kRoutinePrivate = 2;
inline constexpr int32_t kRoutineScoped = 3;
inline constexpr int32_t kRoutineLocal = 4;

// 17 GOSUB (and a call named as a statement).
struct __attribute__((packed)) GosubOperands {
  int32_t label;            // +48 routine-and-label record of the routine
  JumpTarget target;        // +52 the routine's first instruction
  int64_t record;           // +60 the routine's record (its offset in the routine-and-label table)
};
static_assert(sizeof(GosubOperands) == 20 && offsetof(GosubOperands, target) == 4 &&
              offsetof(GosubOperands, record) == 12);

// 18 call with parameters, 50 CONTINUE of a yielded routine, 105 RESUME:
// GotoOperands of compiler/pcode_operands.h (label +48, target +52).

// 19 parameters in, 20 results out: a count of 32-bit words, then the items.
struct __attribute__((packed)) ParamListOperands {
  int32_t reserved;         // +48 0
  int32_t words;            // +52 32-bit words of the items that follow
  int32_t reserved2;        // +56 0
  int32_t items[];          // +60 6 words per input item, 4 per output item
};
static_assert(sizeof(ParamListOperands) == 12);

// One input item of 19 (24 bytes).
struct __attribute__((packed)) InputItem {
  int32_t formal;           // the routine's parameter symbol (cluster: 0)
  int32_t zero;
  int32_t actual;           // the caller's value reference (cluster: the formal cluster's symbol)
  int32_t actual_type;      // the actual's data type (cluster: the formal cluster's number)
  int32_t cluster_index;    // cluster: index in the routine's cluster-parameter list
  int32_t caller_cluster;   // cluster: the caller's cluster number (from 1); 0 marks a plain item
};
static_assert(sizeof(InputItem) == 24);

// One output item of 20 (16 bytes). A cluster passed in gives one too, so
// that the caller's column variables are bound again after the call:
// formal kOutputClusterItem, target the caller's cluster number,
// target_type the routine's.
inline constexpr int32_t kOutputClusterItem = -1;
struct __attribute__((packed)) OutputItem {
  int32_t formal;           // the routine's result symbol (kOutputClusterItem: a cluster)
  int32_t previous_type;    // the type recorded for the previous output item (0 first)
  int32_t target;           // the caller's target variable
  int32_t target_type;      // its data type
};
static_assert(sizeof(OutputItem) == 16);

// 23 YIELD: 20 zero bytes.
struct __attribute__((packed)) YieldOperands {
  uint8_t zero[20];
};
static_assert(sizeof(YieldOperands) == 20);

// 24 DISPATCH, 69 CAUSE: one value reference (and a spare word).
struct __attribute__((packed)) ValueOperands {
  int32_t value;            // +48 value reference
  int32_t zero;             // +52 0
};
static_assert(sizeof(ValueOperands) == 8);

// 41 WHEN EXCEPTION IN and 86 WHEN EXCEPTION USE.
struct __attribute__((packed)) WhenOperands {
  JumpTarget outer;         // +48 the enclosing WHEN instruction (0: none)
  JumpTarget handler;       // +56 the first instruction of the USE part / named handler
  int32_t handler_label;    // +64 86 only: the HANDLER's record
  JumpTarget end;           // +68 86 only: the statement after END WHEN, where a
                            //     handled error goes on after END HANDLER
};
static_assert(sizeof(WhenOperands) == 28 && offsetof(WhenOperands, handler) == 8 &&
              offsetof(WhenOperands, end) == 20);
inline constexpr size_t kWhenInSize = 16;  // 41 carries no handler label

// 42 USE, 43 END WHEN, 47 EXIT HANDLER, 87 HANDLER (with 4 spare bytes
// behind), 180 REPEAT ROUTINE, 181 EXIT ROUTINE: one target, JumpOperands of
// compiler/pcode_operands.h (+48). 100/101 ON: OnOperands there.

// 178 routine skip: 4 bytes never read.
struct __attribute__((packed)) SkipRoutineOperands {
  uint8_t zero[4];
};

// Header flag bit of a 179 routine entry: the routine was declared ONCE.
inline constexpr uint8_t kInstrRoutineOnce = 0x20;

// 179 routine entry and 182 END ROUTINE share one make-up: the linker copies
// END ROUTINE's kind, count and list pointer into the entry.
struct __attribute__((packed)) RoutineOperands {
  JumpTarget end;           // +48 179: the statement after END ROUTINE
  int32_t kind;             // +56 kRoutine*
  int32_t count;            // +60 scoped variables listed
  int64_t record;           // +64 the routine's record (offset in the routine-and-label table)
  const int32_t* locals;    // +72 the scoped variables' symbol references (count of them), or null
};
static_assert(sizeof(RoutineOperands) == 32 && offsetof(RoutineOperands, kind) == 8 &&
              offsetof(RoutineOperands, count) == 12 && offsetof(RoutineOperands, record) == 16 &&
              offsetof(RoutineOperands, locals) == 24);

// 170 CALL of an external routine: the fixed part, then `count` 14-byte entries.
struct __attribute__((packed)) ExternalCallOperands {
  int32_t routine;          // the "c.name" variable
  int32_t count;            // argument entries
  uint8_t flags;            // bit 0: returns a NUL-terminated text pointer
  uint8_t reserved[7];
};
static_assert(sizeof(ExternalCallOperands) == 16);
struct __attribute__((packed)) ExternalArgument {
  int32_t value;            // symbol or value reference
  int32_t dtype;
  uint16_t flags;           // bit 0 plain variable, bit 1 whole ARRAY, bit 2 left empty
  uint16_t mechanism;       // 0 REF, 1 DESC, 2 VALUE, 3 the dynamic default
  uint16_t zero;
};
static_assert(sizeof(ExternalArgument) == 14);

}  // namespace tv::compiler
