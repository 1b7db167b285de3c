// The intrinsic function frame: the handler table ifunc$handlers (361 slots
// indexed by operation number, built from compiler/intrinsic_list.inc like the
// compiler's ifunc$descrip), the handler of built-ins still to be written, the
// start-up comparison of the two tables, and installation into the evaluator.
// Tables are constant; installation runs once at start-up on the interpreter
// thread, before anything is compiled.
#pragma once

#include <array>
#include <cstdint>

#include "compiler/intrinsic_descrip.h"
#include "interp/intrinsic_call.h"

namespace tv::builtins {

using interp::IntrinsicHandler;
using interp::kIntrinsicSlots;

// Every handler the list marks BUILT, named "fn$" + the row's first name in
// lower case (MID$ -> fn$mid$, STATS$MEAN -> fn$stats$mean).
#define TV_INTRINSIC_DECLARE_BUILT(handler) uint8_t* handler();
#define TV_INTRINSIC_DECLARE_LATER(handler)
#define TV_INTRINSIC(op, names, handler, state, result, args, min, max, flag) \
  TV_INTRINSIC_DECLARE_##state(handler)
#include "compiler/intrinsic_list.inc"
#undef TV_INTRINSIC
#undef TV_INTRINSIC_DECLARE_BUILT
#undef TV_INTRINSIC_DECLARE_LATER

// The handler of every built-in whose handler belongs to later work: raises
// 270 "Feature not yet supported".
uint8_t* intrinsic_not_yet();

// The handler table: slots 0..133 null, slot op the handler of op 134..360.
extern const std::array<IntrinsicHandler, kIntrinsicSlots> ifunc$handlers;

// Compares a handler table with a descriptor table of `count` rows: slots
// below 134 empty, row i holding op 134 + i, a handler in every row's slot,
// counts 0 <= min <= max <= 16, a known result code, and a known argument
// type at every position up to max. Returns 0 when they agree, else the
// operation number (or 134 + row index) of the first disagreement.
int intrinsic_tables_mismatch(const IntrinsicHandler* handlers, const compiler::IFUNC_DESCRIP* rows,
                              int count);

// Start-up: ifunc$check_descrip, the comparison above (a mismatch is an
// internal failure, SYS$FAIL), then the evaluator gets ifunc$handlers and
// PRINT gets the format masks and the printf core.
void install_intrinsics();

// PRINT's USING masks and FORMAT texts (print_hooks of the interpreter).
void install_format_print_hooks();

// The numeric built-ins the evaluator may call as values
// (interp::set_intrinsic_value_functions).
void install_numeric_value_functions();

}  // namespace tv::builtins
