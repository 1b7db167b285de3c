// The call convention between the expression-code evaluator and the built-in
// function handlers: the shared cursor expr$cursor, the 361-slot handler table
// (filled by the built-in library at start-up, since the evaluator may not
// include it), one call of operation 134..360, and operand resolution.
// Interpreter thread only (handlers also run on the compiler's folding path of
// the same thread); expr$cursor is one unlocked process-wide pointer.
#pragma once

#include <cstdint>

#include "numeric/real.h"

namespace tv::interp {

// A handler reads the count byte and operand references at expr$cursor, stores
// its result, leaves expr$cursor just past its result reference and returns the
// position it found on entry (the caller does not use it).
using IntrinsicHandler = uint8_t* (*)();

inline constexpr int kIntrinsicSlots = 361;      // indexed by operation number
inline constexpr int kIntrinsicFirstSlot = 134;

// The expression-code cursor. Valid only while a handler runs.
extern uint8_t* expr$cursor;

// Installs the handler table (kIntrinsicSlots entries, constant for the life
// of the process). Called once at start-up by the built-in library.
void set_intrinsic_handlers(const IntrinsicHandler* table);
// The installed table, or null before installation.
const IntrinsicHandler* intrinsic_handlers();

// Built-ins whose whole work is a pure function of their REAL arguments
// giving a REAL (MOD, ABS, INT...), as values: the evaluator's pre-decoded
// expressions call them with the resolved argument values instead of the
// handler (no cursor, no operand look-ups). The handler of such an operation
// computes through the same function, so both ways give the same value and
// raise the same errors. A null entry: the operation runs through its handler.
using RealFunction1 = numeric::REAL (*)(const numeric::REAL& x);
using RealFunction2 = numeric::REAL (*)(const numeric::REAL& x, const numeric::REAL& y);
struct IntrinsicValueFunctions {
  RealFunction1 real1[kIntrinsicSlots] = {};  // one argument, indexed by operation number
  RealFunction2 real2[kIntrinsicSlots] = {};  // two arguments
  // MOD's value function (also in real2), the floored remainder with the sign
  // of the divisor: the decoded code computes MOD of whole numbers of 32 bits
  // by a positive divisor in place and calls it for every other case.
  RealFunction2 mod = nullptr;
};
// Installs the table (constant for the life of the process), beside the
// handler table; null removes it.
void set_intrinsic_value_functions(const IntrinsicValueFunctions* table);
// The installed table, or null.
const IntrinsicValueFunctions* intrinsic_value_functions();

// Runs operation `op` whose count byte is at `after_op` (the byte after the
// 16-bit op): saves expr$cursor, points it at after_op, calls the handler,
// restores expr$cursor and returns the position where the handler left it
// (the next operation). An op outside 134..360 is an internal failure
// (SYS$FAIL); an empty slot raises 270 "Feature not yet supported".
uint8_t* intrinsic_call(int op, uint8_t* after_op);

// The value pointer of the symbol a 32-bit operand reference names (the
// first field of its symbol record). REQUIRES: a program symbol area.
void* operand_value(int32_t reference);
// The reference stored (unaligned, little-endian) at p.
int32_t operand_reference(const uint8_t* p);

// ifunc$arg_value: the value pointer of operand i (1-based) of the running
// call, for a handler whose cursor stands just after the count byte.
void* ifunc$arg_value(int i);

}  // namespace tv::interp
