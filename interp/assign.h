// Assignment at run time: assign$value runs a target code (the byte program
// the code generator writes for an assignment target) against a value, and
// the handlers of LET/LSET/CSET/RSET (34, 89, 90, 91) and simple_let (201).
//
// Target codes (one byte each, then operands; references 4-byte LE, unaligned):
//   0 store by eval$dynamic_type   1 INTEGER  2 REAL  3 string (str$copy)
//   4/5/6 LSET/CSET/RSET into the current target
//   7/8/9 INTEGER / REAL / string into ref     10/11/12 LSET/CSET/RSET into ref
//   13 replace the window   14/15/16 LSET/CSET/RSET into the window
//   17 ref,type,byte: prepare a dynamic   18 ref,type,byte: check its type
//   19 ref: store by eval$dynamic_type    20 ref: current target = ref's string
//   21 s,e: narrow the window             22 array,n,subs: element is the target
//   23/24 field fetch (block)  25/26 field store (block)  27 ref: fill string
//   28 end
// Interpreter thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "compiler/pcode.h"
#include "compiler/pcode_operands.h"
#include "compiler/symbol_table.h"
#include "interp/dispatch.h"
#include "interp/program_symbols.h"
#include "interp/resolved_stores.h"
#include "runtime/descriptor.h"

namespace tv::interp {

inline constexpr uint8_t kTargetEnd = 28;  // compiler::TC_END
inline constexpr int32_t kWindowEndDefault = 2147450881;

// assign$value: runs `code` (ended by 28) storing `value` (an INTEGER, a REAL
// or a DESC_S, as the codes expect). Raises 296 BADATTR for a view target of
// codes 9 and 13, 255 DYNDTPMISMATCH for code 18, the statuses of the string,
// array and field operations; parts stored before a failure stay stored. An
// unknown code or type is an internal failure. Returns the position after 28.
const uint8_t* assign$value(const uint8_t* code, void* value);

// let$string: the string store of simple_let (SID-equal texts are left alone).
void let$string(int32_t target, int32_t source);

// let$memlimit_check: simple_let's check after a string store into target
// (memlimit$check, the message naming the target); raises 193 NOMEMORY.
void let$memlimit_check(int32_t target);

// Handlers: LET/LSET/CSET/RSET, and simple_let.
void pcode$let();
void perform$simple_let();

// plusplus (143), name++: adds 1 to an INTEGER (wrapping, as INTEGER + does) or
// to a REAL (205 past the largest REAL); a dynamic variable raises 270.
void perform$plusplus();

// What assignment needs of the debugger's watch windows: called for a
// simple_let into any target when set (value -1: only the old value).
struct AssignHooks {
  void (*watch_report)(int32_t target, int32_t value) = nullptr;
};
extern AssignHooks g_assign_hooks;
inline AssignHooks& assign_hooks() { return g_assign_hooks; }

// simple_let$fast: the common case of simple_let (201), shared by its
// handler and the run loop: an INTEGER or a REAL variable stored into a
// variable of its own type that has storage, with no watch to report. Then
// one copy, pcode$current moves on and the result is true; otherwise nothing
// is done and false is returned (the general handler does the rest, errors
// included). From the second run on, the two addresses come from the
// instruction's resolved store (interp/resolved_stores.h).
bool simple_let$resolve(compiler::PCODE_INSTR* instr);  // the first run: finds and keeps them
inline bool simple_let$fast(compiler::PCODE_INSTR* instr) {
  if (g_assign_hooks.watch_report != nullptr) return false;
  if (const ResolvedStore* r = resolved$stores.find(instr)) {
    run_copy(r->copy);
    pcode$current = next_instruction(instr);
    return true;
  }
  return simple_let$resolve(instr);
}

}  // namespace tv::interp
