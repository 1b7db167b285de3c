// String comparisons: the byte kernels (exact and ignoring ASCII case) and the
// descriptor comparisons built on them (views resolved, no text = length 0).
// Bytes order as signed 8-bit values (128..255 before 0..127), as the
// language's < and > do; the shorter text counts as padded with NUL bytes.
// Result < 0, 0 or > 0 as a is before, equal to or after b. Callers: the
// runtime's comparisons by mode, the interpreter's evaluator. Any thread.
#pragma once

#include <cstdint>

#include "runtime/descriptor.h"

namespace tv::runtime {

// compare$bytes: the first unequal bytes decide, by their signed difference;
// when one text is a prefix of the other, the first non-zero remaining byte of
// the longer decides, as a signed value (negated when it belongs to b).
int compare$bytes(int32_t length_a, const char* a, int32_t length_b, const char* b);
// As compare$bytes with a..z folded onto A..Z (bit 5 cleared); nothing else folded.
int compare$bytes_nocase(int32_t length_a, const char* a, int32_t length_b, const char* b);

int compare$strings(DESC_S* a, DESC_S* b);
int compare$strings_nocase(DESC_S* a, DESC_S* b);
// a compared with b cut to a's length (0: b begins with a).
int compare$prefix(DESC_S* a, DESC_S* b);
int compare$prefix_nocase(DESC_S* a, DESC_S* b);

}  // namespace tv::runtime
