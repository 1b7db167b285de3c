// Program lines, labels and line replacement: how a source line becomes a
// program line (a routine-and-label record pointing at its first instruction
// and source line), how labels are defined, how a line is replaced and how
// references to removed code are cut. Also automatic line numbering.
// Interpreter thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "compiler/pcode.h"

namespace tv::compiler {

// Events of the line services (as the run state machine numbers them).
inline constexpr int kEventNumberedLine = 0;
inline constexpr int kEventAppended = 1;
inline constexpr int kEventFailed = 6;
inline constexpr int kEventDeleted = 7;

// compile$line_statements: the statements of the current line (label form
// included); 1 or 0.
int compile$line_statements();
// compile$numbered_line: the current token is a line number; event 0, 6 or 7.
int compile$numbered_line();
// compile$routine_header_line: a ROUTINE header in an unnumbered source; 0 or 6.
int compile$routine_header_line();
// compile$numbered_append_line: a line whose number, in a build, starts no
// program line of its own: the line is appended, but its number becomes a
// line label (GOTO 30 finds it, and a run-time error names line 30). A number
// already in use, or no valid line number, appends the line alone. Event 1 or 6.
int compile$numbered_append_line();
// compile$append_line: a line without a number of its own; event 1 or 6.
int compile$append_line();
// line$replace: removes the code and source records of the named line.
void line$replace(std::string_view name);
// stmt$drop_references: the instruction is going away.
void stmt$drop_references(PCODE_INSTR* instr);
// label$reference: resolves a label or line-number operand; 1 or 0.
int label$reference(int32_t& out_ref, bool called_as_local);
// The routine currently being compiled (for local-routine checks); empty in main.
std::string& label$current_routine();

// Automatic numbering.
struct AutoNumbering {
  int32_t next = 100000;    // next automatic line number
  int32_t pending = 0;      // pending start number (0: none)
  bool on = false;          // auto-numbering on
  bool apply_pending = false;
  bool no_line_yet = true;  // no line compiled since the new program
};
AutoNumbering& auto_numbering();
void auto_numbering$reset();
void auto_numbering$set_pending(int32_t number);
// line$insert_number: pushes back the current token and makes a line-number
// token for n (or the pending number).
void line$insert_number(int32_t n);
// A ROUTINE line in an unnumbered source: next number + 10.
int32_t auto_numbering$next_routine();

// Sets the insertion points from the next line with code after the line
// record at index position `index` of the routine-and-label table.
void line$set_insertion_points(int32_t index);

}  // namespace tv::compiler
