// Program control: the handlers that end or interrupt a run (STOP, HALT,
// BREAK), continue it (GO), replace the running program (CHAIN), add another
// source file's lines (MERGE), run text as code (EXECUTE) and reseed the
// random generator (RANDOMIZE). Interpreter thread only.
#pragma once

#include <string_view>

#include "compiler/pcode.h"

namespace tv::interp {

// The instruction at which GO continues after HALT or BREAK; null when there
// is nothing to continue.
compiler::PCODE_INSTR*& run$continue_point();

// The edited flag: the program was changed at the prompt and not saved.
bool& program$edited();

// Handlers (opcodes 3, 4, 8, 15, 25, 103, 106, 145, 193).
void pcode$stop();        // 3 STOP: as END
void pcode$exit();        // 8 EXIT at the prompt: ends the process (once warned of unsaved edits)
void pcode$break();       // 4 BREAK: stops only in debug mode
void pcode$go();          // 15 GO: the continue point, or the program from its start
void pcode$execute();     // 25 EXECUTE
void pcode$randomize();   // 103 RANDOMIZE
void pcode$chain();       // 106 CHAIN
void pcode$halt();        // 145 HALT
void pcode$merge();       // 193 MERGE

// run$continue: makes the continue point current and stops the run loop with
// event 3 (the go step); raises 208 CANTGO without a continue point.
void run$continue(bool trace_off);

// chain$program: the named program replaces the running one and is compiled
// and run. A file that cannot be found raises 309 FILENOTFOUND with the name.
void chain$program(std::string_view name);

// The text of a STRING value reference (a view resolved).
std::string_view string$value(int32_t reference);

}  // namespace tv::interp
