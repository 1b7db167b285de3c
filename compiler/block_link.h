// The block linker: one walk over an instruction list that keeps a stack of
// open blocks (IF, FOR, DO, SELECT, WHEN, HANDLER, ROUTINE ...), pairs every
// closing or continuing statement with its block, writes the jump targets
// into the instructions' operands (layouts in compiler/pcode_operands.h),
// resolves label operands, chains DATA and LIBRARY statements and reports
// every structural error through compile$post_error. Called by the
// post-compile checks (compiler/post_compile.h). Interpreter thread only.
//
// Invariants of the stack:
//  (1) entry 0 is the sentinel (no instruction, number -1, opcode 217) and is
//      never removed by a match; searches stop above it.
//  (2) an entry is an open block when its opcode is in the opener set
//      (block$is_opener); other entries (case markers, pending EXIT/ITERATE
//      jumps) wait on the stack for the statement that fills their targets.
//  (3) every entry removed by block$close_to that is an open block has been
//      reported once at its own instruction (unless the stop flag is set).
#pragma once

#include <cstdint>

#include "compiler/pcode.h"

namespace tv::compiler {

// Opcodes the linker acts on. Stored in run files -- never renumber.
enum LinkOpcode : int {
  OP_GOTO = 16, OP_GOSUB = 17, OP_CALL_WITH = 18, OP_YIELD = 23,
  OP_LIST = 26, OP_LISTNH = 27,
  OP_SELECT = 38, OP_CASE_OF = 39, OP_END_SELECT = 40,
  OP_WHEN_IN = 41, OP_USE = 42, OP_END_WHEN = 43, OP_EXIT_HANDLER = 47,
  OP_RETRY = 48, OP_CONTINUE = 49, OP_CONTINUE_LABEL = 50,
  OP_FOR_INTEGER = 53, OP_FOR_REAL = 54, OP_FOR_REAL_UNIT = 55,
  OP_EXIT_FOR = 56, OP_REPEAT_FOR = 57, OP_ITERATE_FOR = 58,
  OP_NEXT_REAL = 59, OP_NEXT_REAL_UNIT = 60, OP_NEXT_INTEGER = 61, OP_NEXT_INTEGER_UNIT = 62,
  OP_DO = 63, OP_REPEAT_DO = 64, OP_ITERATE_DO = 65, OP_LOOP = 66,
  OP_WHILE = 67, OP_UNTIL = 68, OP_EXIT_DO = 70,
  OP_EDIT = 81, OP_IF = 83, OP_ELSE = 84, OP_END_IF = 85,
  OP_WHEN_USE = 86, OP_HANDLER = 87, OP_END_HANDLER = 88,
  OP_CASE = 95, OP_SELECT_INTEGER = 96, OP_SELECT_REAL = 97, OP_SELECT_STRING = 98,
  OP_ELSEIF = 99, OP_ON_GOTO = 100, OP_ON_GOSUB = 101, OP_ON_END = 102,
  OP_PROGRAM = 104, OP_RESUME = 105,
  OP_FOR_EACH_START = 110, OP_FOR_EACH = 111, OP_NEXT_EACH = 112,
  OP_CASE_MARKER = 130, OP_DATA = 151, OP_RESTORE = 160, OP_LIBRARY = 171,
  OP_END_DO = 173, OP_ROUTINE = 179, OP_REPEAT_ROUTINE = 180, OP_EXIT_ROUTINE = 181,
  OP_END_ROUTINE = 182, OP_LABEL_MARKER = 184, OP_COMMENT = 197, OP_START = 198, OP_ASSERT = 209,
  OP_GUARD = 210,
};

// One block stack entry (18 bytes).
struct __attribute__((packed)) BlockEntry {
  PCODE_INSTR* instr;  // the instruction that pushed it; null for the sentinel
  int32_t number;      // the number a closing statement must match; -1 any
  int32_t extra;       // SELECT CASE and CASE: the selector's type; else 0
  uint8_t opcode;      // opcode that pushed it, or its substitute (217 sentinel)
  uint8_t kind;        // class of block it belongs to
};
static_assert(sizeof(BlockEntry) == 18);

// The walk's state, reset at the start of every link$blocks.
struct LinkWalk {
  int32_t sel = 0, ifn = 0, onn = 0, whn = 0, don = 0, rtn = 0;  // nesting counters
  PCODE_INSTR* current = nullptr;        // the instruction being linked
  PCODE_INSTR* end = nullptr;            // the walk's end (exclusive)
  PCODE_INSTR* last_data = nullptr;      // previous DATA of this walk
  PCODE_INSTR* last_library = nullptr;   // previous LIBRARY of this walk
  QueueLinks* head = nullptr;            // the list walked
};
LinkWalk& link_walk();

// The program's DATA and LIBRARY chains, rebuilt by every walk of the program.
struct DataChains {
  PCODE_INSTR* data_head = nullptr;     // first DATA statement
  PCODE_INSTR* library_head = nullptr;  // first LIBRARY statement
};
DataChains& link_chains();

// ---- the stack -----------------------------------------------------------------

// The opener set: opcodes whose entries count as open blocks.
bool block$is_opener(int opcode);
// Pushes an entry; returns its index.
int block$push(PCODE_INSTR* instr, int32_t number, int opcode, int kind, int32_t extra = 0);
// Removes the entry at index (entries above it move down).
void block$remove(int entry);
// block$close_to: reports and removes every open block above `entry` (other
// entries above it are dropped silently); then removes `entry` when asked.
void block$close_to(int entry, bool remove_target);
// The innermost open block (its index, 0 when none).
int block_innermost();
// block$match_kind / block$match_opcode: the generic match of a closing
// statement (number -1: any). Returns the entry's index, or 0 when none
// matched (nothing was reported: the caller reports its own error).
int block$match_kind(int kind, int32_t number);
int block$match_opcode(int opcode, int32_t number);
// The nearest entry (from the top, nothing closed) of a kind / an opcode with
// a number (-1: any); 0 when none.
int block_nearest_kind(int kind, int32_t number = -1);
int block_nearest_opcode(int opcode, int32_t number = -1);
// Access to an entry (index 1..top); the sentinel is index 0.
BlockEntry& block_entry(int entry);
int block_top();

// ---- instruction navigation ----------------------------------------------------

// The instruction after x (null at the end of the walked list).
PCODE_INSTR* block_next_instruction(PCODE_INSTR* x);
// The statement after x: the first following instruction with the
// first-of-statement bit (null at the end of the list).
PCODE_INSTR* block$next_statement(PCODE_INSTR* x);
// The first instruction of the current statement.
PCODE_INSTR* block$statement_start();
// The first instruction of a list (null when empty).
PCODE_INSTR* block$program_first(QueueLinks* head);

// An instruction address as a 64-bit target operand (0 for null).
inline JumpTarget link_address(const PCODE_INSTR* target) {
  return static_cast<JumpTarget>(reinterpret_cast<intptr_t>(target));
}

// link$blocks: walks from `first` to `end` (exclusive; null: the end of the
// list) of the list `head`. Errors are counted by compile$post_error.
void link$blocks(QueueLinks* head, PCODE_INSTR* first, PCODE_INSTR* end);

// The line ranges of the LIST, LISTNH and EDIT statements a walk met (at
// most 127 of them, in order): the hook resolves each statement's label
// operand (label$line_range) into its two line-name fields. Filled by the
// LIST statements' module; without it the statements keep their fields.
using ListRangeHook = void (*)(PCODE_INSTR* list_statement);
void set_link_list_range_hook(ListRangeHook hook);

// Whether the walk should stop early (the interpreter's stop flag); filled by
// run control. Default: never.
using StopFlagReader = bool (*)();
void set_link_stop_reader(StopFlagReader reader);
bool link_stopped();

}  // namespace tv::compiler
