// VAL's k-th-number mode: the number scanner with its option classes, the
// option-text cache and the resume memo that lets VAL(t, 1), VAL(t, 2) ...
// scan each number once. Interpreter thread only (unlocked caches).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tv::builtins {

// Class bits of a character in an option table; entry 0 carries the bits of
// every keyword given (kValEuro there selects "," as the decimal character).
inline constexpr uint32_t kValIgnore = 1, kValNeg = 2, kValEuro = 4, kValSep = 8;
using ValClasses = std::array<uint32_t, 256>;

// Parses an option text (items keyword="characters" separated by commas;
// keywords ignore, neg, euro, sep, any case). false for a bad text.
[[nodiscard]] bool val$parse_options(std::string_view text, ValClasses& classes);

// Copies the next number of text from *position into buffer (slot 0 " " or
// "-"), leaving *position after the ending character. Returns 217 when the
// number would not fit in capacity bytes, else 0 with *length the buffer's
// length (1 when no number was found).
[[nodiscard]] int val$scan_number(int32_t* position, int32_t capacity, int32_t* length, char* buffer,
                                  int32_t text_length, const char* text, const ValClasses* classes);

// The k-th (k >= 1) number of a text: true with the number text in out and
// *after the position after it, false when the text has fewer numbers or the
// number is too long. Serials of 0 are never memoised.
bool val$kth_number(int64_t text_sid, int64_t option_sid, std::string_view text, const ValClasses* classes,
                    int32_t k, std::string& out, int32_t* after);

}  // namespace tv::builtins
