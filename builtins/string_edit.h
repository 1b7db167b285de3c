// String edit operations: the option passes of EDIT$ (str$edit) over a copy
// of a text, and the single-character upper-casing rule char$upcase. Pure
// functions; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tv::builtins {

// EDIT$ option bits, applied in this order.
inline constexpr int kEditDiscardBlanks = 2;     // every blank and TAB
inline constexpr int kEditDiscardControls = 4;   // CR, LF, FF, ESC, DEL, NUL
inline constexpr int kEditLeading = 8;           // leading blanks and TABs
inline constexpr int kEditReduce = 16;           // runs of blanks and TABs to one blank
inline constexpr int kEditUpper = 32;            // a..z to A..Z
inline constexpr int kEditBrackets = 64;         // [ ] to ( )
inline constexpr int kEditTrailing = 128;        // trailing blanks and TABs
inline constexpr int kEditKeepQuoted = 256;      // quoted text untouched by 2, 4, 16, 32, 64

// str$edit on bare texts: s with the options applied.
std::string text_edit(std::string_view s, int options);

// char$upcase: a..z and the Latin-1 codes 224..242 lose bit 0x20.
unsigned char char$upcase(unsigned char c);

}  // namespace tv::builtins
