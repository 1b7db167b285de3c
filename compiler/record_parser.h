// The record and extract statements over structures: ADD TABLE with END ADD,
// CANCEL ADD and EXIT ADD; DELETE TABLE; LOCK TABLE; EXTRACT (COLLECT) and
// REEXTRACT (RECOLLECT) with INCLUDE, EXCLUDE, SORT BY, EXIT EXTRACT, CANCEL
// EXTRACT and END EXTRACT; FOR EACH over a table. Each parser is called with
// its statement word consumed and emits the instructions whose layouts are in
// compiler/record_operands.h; the block linker fills their targets. The
// cluster forms answer 270 until clusters are built. Interpreter thread only.
#pragma once

namespace tv::compiler {

// compile$extract: EXTRACT (opcode 122) or REEXTRACT (125) after its word:
// the EXTRACT instruction with every clause, then the record loop (150).
// Errors: 23, 30 EXPFIELD, 36 EXPTABLE, 74 EXPEQUAL, 113 UNRECMOD, 151
// NEEDTABLE, the expression errors; 270 for the CLUSTER form. 1 or 0.
int compile$extract(int opcode);

// FOR EACH table (called by the FOR parser after EACH): 110 and 111.
int compile$for_each();

// Registers the parsers with the statement dispatcher.
void install_record_parsers();

}  // namespace tv::compiler
