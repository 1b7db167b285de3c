// Routine calls at run time: the call stack (levels 1..255 above the main
// program's level 0) and the handlers of GOSUB, calls with parameters,
// parameters in and results out, RETURN, YIELD and CONTINUE of a yielded
// routine, DISPATCH, ON GOTO/GOSUB, the routine skip and entry, EXIT/REPEAT/
// END ROUTINE; call$routine_by_name for DISPATCH and the window shell.
// Operand layouts: compiler/routine_operands.h and compiler/pcode_operands.h.
// Interpreter thread only.
//
// Invariants:
//  (1) 0 <= depth <= kMaxCallDepth; levels[d] for d <= depth describe the
//      active levels (levels[0] is the main program: no return point).
//  (2) a level's yield point is set only while the routine of that level is
//      suspended by YIELD; the depth then still counts it.
//  (3) levels[0]'s yield point is always null (YIELD at level 0 is an error).
#pragma once

#include <cstdint>
#include <string_view>

#include "compiler/pcode.h"

namespace tv::interp {

inline constexpr int32_t kMaxCallDepth = 255;

struct CallLevel {
  compiler::PCODE_INSTR* return_point = nullptr;  // where the caller continues
  compiler::PCODE_INSTR* chain = nullptr;         // the handler chain head of this level
  compiler::PCODE_INSTR* yield_point = nullptr;   // where a yielded routine resumes
};

struct CallStack {
  int32_t depth = 0;
  CallLevel levels[kMaxCallDepth + 1];
  int32_t yielding = 0;          // 1 after YIELD until the next call, CONTINUE or return
  int32_t error_flag = 0;        // 1 from a handler's entry for a run-time error until it ends; a call clears it
  int32_t routine_result = 0;    // set by END WHEN / END HANDLER and MESSAGE ERROR
  int32_t nested_run_level = 0;  // the level whose return ends a nested run loop; 0 none
};
CallStack& call_stack();

// Empties the call stack, the handler chain and the pending exception (a run
// starts afresh). Called by run preparation.
void call_reset();

// Pushes a level whose routine starts at `target` and returns to `return_point`.
// Raises 197 MANYGOSUBS beyond 255 levels (nothing changed then).
void call_enter(compiler::PCODE_INSTR* target, compiler::PCODE_INSTR* return_point);

// RETURN's work: pops a level (194 RETNOGOSUB at level 0) and makes its return
// point current.
void call_return();

// call$routine_by_name: enters the routine named by `name` (any case). Without
// `run` the routine's first instruction is left current (DISPATCH), the result
// is 0; with it the routine runs to its end (or YIELD) in a nested run loop and
// the routine result flag is returned. 344 NODISPATCH when there is no such
// routine ("Name is empty", "Name too long", the name itself, "Name is not a
// routine name").
int call$routine_by_name(std::string_view name, bool run);

// Handlers.
void pcode$gosub();             // 17
void pcode$call_with();         // 18
void pcode$params_in();         // 19
void pcode$results_out();       // 20
void pcode$return();            // 22
void pcode$yield();             // 23
void pcode$dispatch_statement();// 24
void pcode$continue_yielded();  // 50
void ongoto();            // 100
void ongosub();           // 101
void onend();             // 102
void skiproutine();      // 178
void routine();     // 179
void pcode$end_routine();       // 182
void start();     // 198 START: 270

// The run loop's call path. enter_call_step: at a parameters-in instruction
// (19), parameters in, the call (18) and the routine's entry (179) as one
// step. When the parameters' copies are kept (resolved_stores.h), the call
// names a plain routine entry (not ONCE, not scoped) and no YIELD is pending
// at this level, the copies are made, the level pushed and the routine's
// first statement made current in one go; otherwise the three handlers run
// one after another as before. leave_call_step: at END ROUTINE (182), the
// return and the call's results out (20) as one step in the same way: a
// routine with no variables to give their initial values again, ending a
// level that is not the one a nested run ends at, pops its level and makes
// the result copies when they are kept. Both leave the call stack, the
// handler chain and pcode$current exactly as the handlers would, and return
// the instruction they leave current; a stop another thread requests
// meanwhile is seen before the next instruction. The stepping loop runs the
// instructions one by one, so steps, breakpoints, trace and profile still
// see each of them. REQUIRES: the argument is pcode$current.
compiler::PCODE_INSTR* enter_call_step(compiler::PCODE_INSTR* params);
// enter_call_after: the expression instruction `expr` (37) and, after it,
// `params` as one step, when `expr` only loads the call's literal arguments
// into temporaries and `params`'s copies are kept (resolved_stores.h,
// invariant (4)): the literals are stored as the expression stores them,
// then enter_call_step's work is done; returns the instruction it leaves
// current. Null when that does not apply: nothing done then, `expr` is to
// run the usual way. REQUIRES: expr is pcode$current, params is the
// instruction after it (19), no stop is pending.
compiler::PCODE_INSTR* enter_call_after(compiler::PCODE_INSTR* expr, compiler::PCODE_INSTR* params);
compiler::PCODE_INSTR* leave_call_step(compiler::PCODE_INSTR* end);

// Fills the run loop's step-out hooks (call depth, return line).
void install_routine_calls();

}  // namespace tv::interp
