// The program's exception handlers at run time: the handler chain (the
// active WHEN instructions, innermost first, each linked to its enclosing one
// through its +48 operand), the pending exception the filter records when a
// handler takes an error, and the handlers of WHEN EXCEPTION IN/USE, USE,
// END WHEN, END HANDLER, EXIT HANDLER, RETRY, CONTINUE, RESUME and CAUSE.
// Interpreter thread only.
//
// Invariants:
//  (1) the chain head is null or a WHEN instruction
//      (41 or 86); following the outer links ends in null.
//  (2) the pending exception's active bit is set only between the filter's
//      entry into a handler and the RETRY, CONTINUE, RESUME or END WHEN /
//      END HANDLER that ends it.
#pragma once

#include <cstdint>

#include "compiler/pcode.h"

namespace tv::interp {

// Exception flag bits of the pending exception.
inline constexpr uint8_t kHandlerActive = 0x01;  // a program handler is running
inline constexpr uint8_t kHandlerEntered = 0x02; // companion bit, cleared with it

struct PendingException {
  uint8_t flags = 0;                          // kHandler* bits
  compiler::PCODE_INSTR* failing = nullptr;   // the instruction that raised the error
  int32_t exception = 0;                      // its exception number
  compiler::PCODE_INSTR* chain = nullptr;     // the chain head at the error
  int32_t depth = 0;                          // the call depth at the error
};
PendingException& pending_exception();
// 1 from the start; EXIT HANDLER sets 0 for the END WHEN / END HANDLER behind it.
int32_t& handler_exit_flag();

// The current chain head (null when no WHEN block is active). Inline: every
// routine call and return reads and sets it.
extern compiler::PCODE_INSTR* handler_chain_head;
inline compiler::PCODE_INSTR* handler_chain() { return handler_chain_head; }
inline void set_handler_chain(compiler::PCODE_INSTR* head) { handler_chain_head = head; }

// Clears the chain heads, the WHEN depths and the pending exception.
void handler_reset();

// The filter's step for program handlers: when the program has an active
// WHEN block and no handler is running, records the pending exception for
// the failing instruction (pcode$current), sets the call depth to the WHEN's
// and makes the handler's first instruction current; returns true. An error
// raised while a handler runs ends that handler and goes to the enclosing
// one the same way. False when no handler takes the error.
bool handler_take_exception(int32_t exception);

// Handlers.
void whenin();       // 41 and 86
void use();           // 42
void pcode$end_when();      // 43 and 88
void pcode$exit_handler();  // 47
void retry();         // 48
void pcode$continue();      // 49
void pcode$cause();         // 69
void resume();        // 105

}  // namespace tv::interp
