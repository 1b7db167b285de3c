// Parsers of the statements that steer control: IF, ELSEIF, ELSE, END IF,
// FOR and NEXT, DO, LOOP, WHILE, UNTIL, END DO, EXIT / ITERATE / REPEAT of DO
// and FOR, SELECT and SWITCH with CASE and CASE OF items, END SELECT, ON
// GOTO / GOSUB, GOTO, RESUME, GUARD, ASSERT and YIELD. Each emits its
// instructions with zeroed jump slots that the block linker fills
// (compiler/block_link.h). Registered with the statement dispatcher by
// install_control_parsers. Interpreter thread only.
#pragma once

namespace tv::compiler {

// compile$if: IF (83) and ELSEIF (99); 1, or 0 after a reported error.
int compile$if(int opcode);
// compile$for: FOR var = start [TO end] [STEP step] [: statement].
int compile$for();
// compile$while_until: WHILE (67) and UNTIL (68); after_loop: the clause
// follows LOOP on the same line (header flag bit 1).
int compile$while_until(int opcode, bool after_loop);
// compile$select: SELECT [CASE] expr, SWITCH expr, or SELECT alone.
int compile$select(bool switch_flag);
// compile$case: the items of a CASE line; compile$case_of: CASE OF items.
int compile$case();
int compile$case_of();
// compile$on: ON expr GOTO|GOSUB label, ... [ELSE statement].
int compile$on();
// compile$goto: GOTO (16) and RESUME (105) with a label.
int compile$goto(int opcode);
int compile$guard();
int compile$assert();
int compile$yield();

// Registers the parsers and the END / EXIT / ITERATE / REPEAT forms.
void install_control_parsers();

}  // namespace tv::compiler
