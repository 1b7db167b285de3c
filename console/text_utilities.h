// Small text routines the compiler, the built-ins and the runtime share:
// case-folding copies and the spelling score behind COMPARE and the
// compiler's name suggestions (an edit distance whose costs follow the
// keyboard, a few sound-alike spellings and the place of the difference).
// No state; any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace tv::console {

// str$upper_copy / str$lower_copy: n bytes with a-z (A-Z) changed, every
// other byte unchanged; source and target may be the same buffer. Return n.
int32_t str$upper_copy(int32_t n, const char* source, char* target);
int32_t str$lower_copy(int32_t n, const char* source, char* target);

// spell$suggest_score: both texts upper-cased and cut to 128 characters;
// 0 when exactly one is empty, else 100 minus their distance (0 when the
// distance is above 100). Equal texts score 100.
int spell$suggest_score(std::string_view a, std::string_view b);

}  // namespace tv::console
