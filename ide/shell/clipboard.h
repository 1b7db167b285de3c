// The X clipboard of the editor: text goes out as UTF-8 (the document's bytes
// when they are valid UTF-8, else each byte as its Latin-1 character), and a
// column block also under the target "MSDEVColumnSelect", which tells a paste
// to insert it as a block. Window thread only.
#pragma once

#include <string>

namespace tv::ide::shell {

// The name of the column-block clipboard format (an X selection target).
inline constexpr const char* kColumnSelectFormat = "MSDEVColumnSelect";

// Puts `text` on the clipboard; `column` adds the column-block target.
// False when the clipboard could not be opened.
bool clipboard_put(const std::string& text, bool column);
// The clipboard's text as UTF-8 and whether it is a column block; false when
// the clipboard holds no text.
bool clipboard_get(std::string* text, bool* column);

// The UTF-8 form of document bytes: unchanged when valid UTF-8, else every
// byte that begins no valid sequence taken as its Latin-1 character.
std::string clipboard_utf8(const std::string& bytes);

}  // namespace tv::ide::shell
