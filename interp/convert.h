// Value conversion between the language's types (cvt$numeric, the operand
// conversion of dynamic expression operations), the byte comparison kernels
// and the descriptor comparisons built on them, and crypto random bytes.
// Callers: the evaluator, assignment, ASK, routine parameters, READ and the
// built-ins. Interpreter thread (the comparisons and random bytes: any thread).
#pragma once

#include <cstdint>

#include "numeric/real.h"
#include "runtime/compare.h"
#include "runtime/descriptor.h"

namespace tv::interp {

// cvt$numeric: stores the value at `source` (of dtype source_type; 0 counts as
// STRING) converted to wanted_type into `target` (an INTEGER, a REAL or a
// DESC_S; a dynamic descriptor's storage works for all three). Raises:
// 256 DYNVARUNDEF for wanted type 0; 255 DYNDTPMISMATCH "Numeric expected, got
// string "<text>"" for a text that is not a number; 204 INTERR for a REAL whose
// rounded value lies outside the INTEGER range; the store's status (217, 193).
// A type outside 0..3 is an internal failure.
void cvt$numeric(int source_type, const void* source, int wanted_type, void* target);

// REAL -> INTEGER as every interpreter conversion does it: rounded half away
// from zero; 204 INTERR when the result does not fit 32 bits.
int32_t real_to_int32_checked(const numeric::REAL& value);

// Decimal text of an INTEGER: optional '-', digits, no blanks. Returns the
// length. REQUIRES: out holds 12 bytes.
int int32_decimal(int32_t value, char* out);

// The scratch values of one operand of a dynamic operation. `text` must have
// been made with runtime::descriptor_init; free it with runtime::str$free.
struct ConvertScratch {
  runtime::DESC_S text;   // text produced by a conversion to STRING
  numeric::REAL real;     // REAL produced by a conversion
  int32_t integer;        // INTEGER produced by a conversion
};

// eval$convert_operand: brings one operand (value, of source_type 1..3) to the
// wanted common type 1..3; `value` is replaced by the converted value's
// address (inside scratch, or unchanged). Text goes into scratch.text with a
// fresh SID. 271 CVTERROR with the string itself as the message when a text
// does not read as a number. REAL -> INTEGER is never asked (internal failure).
void eval$convert_operand(const void*& value, int source_type, ConvertScratch& scratch,
                          int wanted_type);

// The byte kernels and descriptor comparisons (signed byte order) are the
// runtime's; the interpreter uses them under its own names.
using runtime::compare$bytes;
using runtime::compare$bytes_nocase;
using runtime::compare$strings;
using runtime::compare$strings_nocase;
using runtime::compare$prefix;
using runtime::compare$prefix_nocase;

// random$crypto_bytes: length bytes from the system's cryptographic generator;
// false for a null buffer, a length below 1 or a generator failure.
bool random$crypto_bytes(void* buffer, int64_t length);

}  // namespace tv::interp
