// Dynamic values: a DESC_S used as the storage of a dynamic variable holds an
// INTEGER (low 32 bits of length), a REAL (length and text: whole part, fraction)
// or a STRING, as its dynamic_type says. CVTDYN changes the type in place.
// Interpreter thread.
#pragma once

#include <cstdint>

#include "runtime/descriptor.h"

namespace tv::runtime {

// Changes d's storage to dtype: nothing when it holds that type already; a STRING
// is released first; 1 leaves INTEGER 0, 2 REAL 0, 3 an empty string (SID 0);
// 0 means the configured default dynamic type. Another type prints
// "CVTDYN to an undefined type?!/" and ends in SYS$FAIL.
void CVTDYN(DESC_S* d, int dtype);

// The default dynamic type (STRING unless the interpreter configures another).
void set_default_dynamic_type(uint8_t dtype);
[[nodiscard]] uint8_t default_dynamic_type();

// Reading a dynamic INTEGER or REAL out of its storage.
[[nodiscard]] int32_t dynamic_integer(const DESC_S* d);
void set_dynamic_integer(DESC_S* d, int32_t value);

}  // namespace tv::runtime
