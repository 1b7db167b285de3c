// Instruction dispatch: the current instruction (pcode$current), the 217-entry
// handler table built from the opcode list (interp/opcodes.h), pcode$dispatch,
// and the small handlers every run needs (end, nothing, compile error,
// expression). A handler takes no arguments, reads its operands from
// pcode$current and moves pcode$current on itself (or stops the run).
// Interpreter thread only.
#pragma once

#include <cstdint>
#include <cstring>

#include "compiler/pcode.h"
#include "runtime/signal_error.h"
#include "runtime/status_codes.h"

namespace tv::interp {

using PcodeHandler = void (*)();

// The instruction to execute next, or null.
extern compiler::PCODE_INSTR* pcode$current;
// The event the run loop returns when a handler set run$stop to 2.
extern int32_t run$result_event;

// The handler table, indexed by opcode 0..216 (from TV_OPCODE_LIST).
extern const PcodeHandler pcode$handlers[217];

// An instruction whose opcode lies outside 0..216 (a corrupt instruction):
// an internal failure. Does not return.
[[noreturn]] void dispatch_bad_opcode();

// pcode$dispatch: runs the current instruction's handler once; nothing
// without a current instruction. Inline: the run loop's whole step.
inline void pcode$dispatch() {
  compiler::PCODE_INSTR* instr = pcode$current;
  if (instr == nullptr) return;
  const auto op = static_cast<uint16_t>(instr->opcode);
  if (op >= 217) dispatch_bad_opcode();
  pcode$handlers[op]();
}

// The instruction after instr (self-relative next link).
inline compiler::PCODE_INSTR* next_instruction(compiler::PCODE_INSTR* instr) {
  return reinterpret_cast<compiler::PCODE_INSTR*>(reinterpret_cast<char*>(instr) + instr->next);
}

// The current instruction's operands, copied out of the instruction.
template <class Operands>
Operands operands_here() {
  Operands ops;
  std::memcpy(&ops, pcode$current->operands, sizeof ops);
  return ops;
}

// A hook a later layer has not filled: its statement is not built yet (270).
template <class F>
F need_hook(F hook) {
  if (hook == nullptr) runtime::signal_error(status::NOTYETSUP);
  return hook;
}

// Ends the run loop with an event for the state machine (run$stop = 2).
void stop_run(int32_t event);

// Handlers of this file.
void opcode_not_built();      // statements not built yet: 270 NOTYETSUP
void pcode$end();             // 0: stop with event 4
void pcode$end_statement();   // 1 END: stop with event 4
void pcode$nothing();         // no action: the next instruction
void pcode$compile_error();   // 11: raises the status the instruction keeps
void pcode$expression();      // 37: consecutive expression instructions
void perform$end_execute();   // 216: the end of EXECUTE text is never run (SYS$FAIL)

// What END needs of later layers (channels, structures); null entries skip.
struct EndHooks {
  void (*close_all_channels)() = nullptr;
  void (*close_all_structures)() = nullptr;
};
EndHooks& end_hooks();

}  // namespace tv::interp
