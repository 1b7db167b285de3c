// Handlers of the instructions that move control within a block: jumps,
// IF and CASE tests, FOR starts and NEXT ends, WHILE / UNTIL / GUARD tests,
// ASSERT, and the SELECT handlers that walk the CASE records. Each reads its
// operands (compiler/pcode_operands.h) from pcode$current and makes the next
// instruction current itself. Interpreter thread only.
//
// Logical values: a condition must be -2, -1, 0 or 1 (0 false, the others
// true); anything else raises 328 NOT0OR1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "compiler/pcode.h"
#include "compiler/pcode_operands.h"
#include "interp/dispatch.h"
#include "interp/evaluator.h"

namespace tv::interp {

void pcode$jump();          // 56 57 58 64 65 66 70 84 130 180 181: to the target at +48
void pcode$goto();          // 16: to the target at +52
void pcode$if();            // 83 IF, 99 ELSEIF
void pcode$case();          // 39 95: flow reaching a CASE record
void pcode$for_integer();   // 53
void pcode$for_real();      // 54 55
void nexti();               // 61
void nexti_fast();          // 62

// next$unit_step: NEXT of a linked INTEGER loop whose step is the constant 1,
// shared by nexti_fast and the run loop: adds 1 (wrapping, as the loop test
// expects), then goes back to the loop's top while the value has not passed
// the limit. Returns the instruction it made current. REQUIRES: the loop
// record is linked (not 0).
inline compiler::PCODE_INSTR* next$unit_step(compiler::PCODE_INSTR* instr, compiler::JumpTarget loop_record) {
  int32_t variable;
  std::memcpy(&variable, instr->operands + offsetof(compiler::NextOperands, variable), sizeof variable);
  int32_t limit;  // IntegerLoopArea::limit
  std::memcpy(&limit, reinterpret_cast<const void*>(loop_record), sizeof limit);
  void* storage = symbol_value(variable);
  uint32_t v;
  std::memcpy(&v, storage, sizeof v);
  v += 1u;
  std::memcpy(storage, &v, sizeof v);
  if (limit < static_cast<int32_t>(v)) return pcode$current = next_instruction(instr);
  compiler::JumpTarget target;
  std::memcpy(&target, instr->operands + offsetof(compiler::NextOperands, target), sizeof target);
  return pcode$current = reinterpret_cast<compiler::PCODE_INSTR*>(static_cast<intptr_t>(target));
}
void nextf();               // 59 60
void nextstr();             // 112: back to the FOR EACH test
void pcode$while();         // 67
void pcode$until();         // 68
void pcode$guard();         // 210
void pcode$assert();        // 209
void pcode$select();         // 38: the first CASE whose condition is true
void selectcasei();         // 96
void selectcasef();         // 97
void selectcases();         // 98

// The logical value of an INTEGER condition; raises 328 (with `extra` as the
// error's text when given) for a value outside -2..1.
bool logical_value(int32_t reference, const char* extra = nullptr);

// Sends the post-compile checks' messages where run control shows errors
// (standard error when headless) and counts them as the build's errors.
void install_post_compile_output();

}  // namespace tv::interp
