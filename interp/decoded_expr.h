// Pre-decoded expression instructions: the second time an expression
// instruction (opcode 37) runs, its EXPR_CODE is decoded once into a compact
// list of small operations whose operands are resolved to value addresses and
// whose INTEGER and REAL arithmetic, literals, conversions and value-style
// built-ins (MOD, ABS...) have a handler of their own; every other operation
// keeps the evaluator's general handling, one operation at a time. Called by
// eval$expr_code only. Interpreter thread only.
//
// Invariants:
//  (1) the instruction's bytes never change: the decoded list lives in a side
//      table; the instruction's in-memory header keeps only the list's slot
//      number in its reserved word (0 for an instruction never run, all ones
//      for one run once), and a slot counts only while it names that very
//      instruction and the symbol table of its decoding;
//  (2) a decoded list holds value addresses, valid while
//      compiler::symbol_storage_epoch is unchanged: when it moves, every list
//      is dropped (at the outermost expression; a nested one runs the bytes).
//      A list whose epoch moves while it runs (EVAL compiling new
//      temporaries) finishes with its addresses: storage given to other
//      symbols leaves them right, and storage is released only between
//      statements (RUN, NEW, CHAIN, a program freed), never inside an
//      expression;
//  (3) every handler computes what the general evaluator computes for the
//      same operation, bit for bit, and raises the same errors: both use the
//      arithmetic of interp/eval_ops.h and the built-ins' own value functions
//      (MOD of whole numbers of 32 bits by a positive divisor, done in place,
//      gives what MOD's value function gives; every other MOD calls it).
#pragma once

#include <cstddef>

#include "compiler/pcode.h"
#include "interp/program_symbols.h"

namespace tv::interp {

// decoded$run: runs `instr`'s expression code through its decoded list,
// building it on the second run (the first runs the bytes: an instruction run
// once, like a folded constant's, is never decoded). REQUIRES: instr not null,
// opcode 37. Errors are raised as by the evaluator.
void decoded$run(compiler::PCODE_INSTR* instr);

// decoded$run_and_let: as decoded$run, for an instruction followed by `let`,
// a simple_let (REQUIRES: let is the next instruction, opcode 201). When the
// expression ends in an append chain into that simple_let's target
// (X$ = X$ + Y$ ...; see AppendInto in decoded_expr.cpp) it appends to the
// target in place and does the simple_let too: then true, pcode$current on
// the instruction after the simple_let. When the simple_let copies an INTEGER or REAL into a
// variable of its own type, it makes that copy too once the list has run,
// if no watch is set and no stop is pending (as the run loop would run it
// at once): then true, pcode$current on the instruction after the
// simple_let. False: only the expression ran, the simple_let is still to
// run. The run loop calls it; the stepping loop keeps the two instructions
// apart.
bool decoded$run_and_let(compiler::PCODE_INSTR* instr, compiler::PCODE_INSTR* let);

// decoded$literal_loads: when `instr`'s expression code only loads literals
// into temporaries (getliti, getlitf: a call's literal arguments), each of
// them as a copy from the literal in the instruction's own bytes (invariant
// (1)) into the temporary's storage, found through the current program's
// symbols as the resolved stores find theirs; their number, at most `max`.
// -1 for any other code, a temporary of another type or without storage, or
// more than `max` loads. REQUIRES: instr is an expression instruction (37).
int decoded$literal_loads(const compiler::PCODE_INSTR* instr, NumericCopy* loads, int max);

// The number of decoded lists held, and dropping them all (tests, and the
// start of a new program).
size_t decoded$count();
void decoded$clear();

}  // namespace tv::interp
