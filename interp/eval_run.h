// EVAL at run time: eval$run finds or compiles an expression text
// (compiler/eval_cache.h), runs its code with the evaluator and stores the
// value into a result variable. The built-in function EVAL calls it.
// Interpreter thread only.
#pragma once

#include <cstdint>

#include "runtime/descriptor.h"

namespace tv::interp {

// eval$run: 0 after the value of `text` was stored into `result`; 283
// EXPRINVALID when the text is not one valid expression (nothing stored).
// Run-time errors of the expression are raised as from any expression.
int eval$run(int32_t result, runtime::DESC_S* text);

// eval$condition: the value of a condition text (compiled and cached as
// EVAL's texts are) into *value: INTEGER as it is, REAL and numeric texts by
// their value; a value with a fraction answers 2, so that it fails every
// logical-value test. 0, or 283 EXPRINVALID when the text is not one valid
// expression. Run-time errors of the expression are raised.
int eval$condition(runtime::DESC_S* text, int64_t* value);

// eval$store_result: stores the value of one variable into another, converting
// between their types (a dynamic target takes the source's type).
void eval$store_result(int32_t target, int32_t source);

// The number of EVALs run (statistics).
int64_t& eval$count();

}  // namespace tv::interp
