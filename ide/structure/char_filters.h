// The four filtering edit fields of the structure editor: which characters
// each accepts, and the message a refused one gives. The window's char
// handler asks before it lets a key through. Pure functions.
#pragma once

#include <cstdint>

namespace tv::ide {

enum class CharFilter : uint8_t {
  kAlpha,     // letters and backspace: "Letters Only!"
  kNumeric,   // digits and backspace: "Numbers Only!"
  kAlphNum,   // letters, digits and backspace: "Letters or numbers Only!"
  kField,     // letters, digits, backspace, "$", "%", "_": "alphanumeric or $_% only!"
};

// nullptr when `code` (a character code point; 8 is backspace) passes the
// filter, else the message to show. Letters are ASCII letters and the
// letters above 127 that the C library counts as letters.
[[nodiscard]] const char* char_filter_refusal(CharFilter filter, uint32_t code);

}  // namespace tv::ide
