// Reusable temporaries: symbols "t@nnnnnnnn" that the code generator takes for
// intermediate results and that later statements take again. Two sets (0 for
// normal compiles, 4 for EVAL), one list per data type each.
// Interpreter thread only.
#pragma once

#include <cstdint>

namespace tv::compiler {

struct PROGRAM_CTX;

// GET$TEMP: a temporary of a data type (0..3) with a fresh initial value.
int32_t GET$TEMP(int dtype);
// temp$new: makes a new temporary symbol of that type.
int32_t temp$new(int dtype);
// temp$initialize: empty lists for a context.
void temp$initialize(PROGRAM_CTX& ctx);
// temp$start_statement: releases the current set's temporaries when forced or
// when more than 512 were made since the last release.
void temp$start_statement(bool force);
// temp$use_eval: switches to set 4 (true) or back to 0 (false); gives 4. The
// same switch twice is an internal failure.
int temp$use_eval(bool flag);
// temp$deallocate: releases the lists.
void temp$deallocate(PROGRAM_CTX& ctx);
// The current set (0 or 4) and the count made since the last release.
int temp$current_set();
int temp$made_since_release();
// Restarts the process-wide name counter (tests and a fresh run time).
void temp_reset_names();

}  // namespace tv::compiler
