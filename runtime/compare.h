// String comparisons of two descriptors (views resolved): exact, ignoring ASCII
// case, and prefix forms. The shorter text counts as padded with NUL bytes.
// Result < 0, 0 or > 0 as a is before, equal to or after b. Any thread.
#pragma once

#include "runtime/descriptor.h"

namespace tv::runtime {

int compare$strings(DESC_S* a, DESC_S* b);
int compare$strings_nocase(DESC_S* a, DESC_S* b);
// a compared with b cut to a's length.
int compare$prefix(DESC_S* a, DESC_S* b);
int compare$prefix_nocase(DESC_S* a, DESC_S* b);

}  // namespace tv::runtime
