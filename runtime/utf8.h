// How bytes become characters: the one home of the UTF-8 rule. A character is
// a whole, shortest-form UTF-8 sequence (no surrogates, nothing above
// U+10FFFF); any other byte above 0x7F stands for itself. The encoders, the
// JSON reader and writer and the record-file tools call these instead of
// keeping their own copies. Pure functions, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tv::runtime {

// The length (1 to 4) of the character that begins at text[at]: 1 for an
// ASCII byte, 2 to 4 for a whole UTF-8 sequence, 0 for a byte above 0x7F that
// begins none (a stray continuation byte, a cut or overlong sequence).
// REQUIRES: at < text.size().
[[nodiscard]] size_t utf8_sequence_length(std::string_view text, size_t at);

// The code point of the character at text[at] with its length in *length
// (as utf8_sequence_length); a byte that begins no sequence gives its own
// value with *length 1.
[[nodiscard]] uint32_t utf8_decode(std::string_view text, size_t at, size_t* length);

// Appends code point u as UTF-8 (1 to 4 bytes). A surrogate or a value above
// U+10FFFF appends U+FFFD, the replacement character.
void utf8_append(std::string& out, uint32_t u);

}  // namespace tv::runtime
