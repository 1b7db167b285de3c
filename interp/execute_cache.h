// EXECUTE and its code cache: compiled statement texts kept in a ring of 199
// slots keyed by the text's SID (equal SIDs mean equal text), so that a text
// executed again -- typically in a loop -- is found without compiling. A
// slot's code ends in a RETURN and is entered like a routine call.
// Interpreter thread only.
#pragma once

#include <cstdint>

#include "compiler/pcode.h"
#include "runtime/descriptor.h"

namespace tv::interp {

inline constexpr int kExecuteSlots = 199;
inline constexpr int kExecuteNothing = 284;  // the text held nothing to run

// execute$statement: finds or compiles the text's code and, unless `check_only`,
// enters it. `remembered_slot` is the EXECUTE instruction's own operand (the
// slot it used last). 0 when the code was found or compiled; 284 when the text
// gives no code; with check_only the compile's failure status. A text that does
// not compile raises 283 EXPRINVALID (unless check_only); with every slot
// kept, 197 MANYGOSUBS.
int execute$statement(runtime::DESC_S* text, int32_t& remembered_slot, bool check_only);

// execute$cache_slot: a slot for a new compiled text: the lowest free one, else
// the first slot after the current one (in ring order) without the keep mark,
// whose old code is freed. 197 is raised when every slot is kept.
int execute$cache_slot();
// execute$free_slot: frees a slot's code and clears it.
void execute$free_slot(int slot);
// execute$free_all: every slot freed; the current slot becomes 0 (run$reset).
void execute$free_all();
// execute$call: enters a slot's code as a routine call returning behind the
// current EXECUTE instruction.
void execute$call(int slot);
// execute$statement_running: the EXECUTE statement whose text the innermost
// active call level runs (the levels execute$call entered that are still on
// the call stack, the newest first); null when no EXECUTE text runs. Error
// reports name its source line, as EXECUTE code has none of its own.
const compiler::PCODE_INSTR* execute$statement_running();

// Statistics and tests.
struct ExecuteCounters {
  int64_t executions = 0;
  int64_t compilations = 0;
};
ExecuteCounters& execute$counters();
int execute$current_slot();
int64_t execute$slot_serial(int slot);

// The call machinery's entry of a routine level (filled by the routine-call
// layer): the return point, the handler recorded, depth checked (197).
struct ExecuteHooks {
  void (*enter_call)(compiler::PCODE_INSTR* target, compiler::PCODE_INSTR* return_point) = nullptr;
};
ExecuteHooks& execute_hooks();

}  // namespace tv::interp
