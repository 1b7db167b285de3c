// Assignment statements: LET, CONST, LSET, CSET, RSET, the implicit LET of a
// statement that starts with a name and holds "=", and the increment
// statement name++. A plain typed variable target compiles to the fast
// simple_let instruction (opcode 201); any other target, and every justified
// assignment, to the statement's opcode with the value reference and the
// target code. Called by the statement dispatcher through its name-path
// hooks. Interpreter thread only.
#pragma once

namespace tv::compiler {

// Opcodes of the assignment instructions.
inline constexpr int kOpLet = 34;
inline constexpr int kOpLset = 89;
inline constexpr int kOpCset = 90;
inline constexpr int kOpRset = 91;
inline constexpr int kOpIncrement = 143;
inline constexpr int kOpSimpleLet = 201;

// Largest target code of an assignment (bytes).
inline constexpr int kTargetCodeMax = 150;

// compile$assignment: opcode 34/89/90/91, kind 0 LET and CONST, 1 LSET,
// 2 CSET, 3 RSET; constant 1 for CONST. The current token is the target's
// first token. Returns 0 when the statement compiled, else the error code
// (already reported): 6 UNRECSTAT (no "="), 23 (parse or check failure),
// 70 EXPCOLON (FILL without ":"), 78 BADEXPR (FILL text), 83, 84.
int compile$assignment(int opcode, int kind, int constant);

// compile$increment: name++ (the dispatcher saw the "+"); 1, or 0 after a
// reported error (83 DTPMISMATCH, 23 SYNERR).
int compile$increment();

// Installs both in the dispatcher's name-path hooks.
void install_assignment_parsers();

}  // namespace tv::compiler
