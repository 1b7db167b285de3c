// The editor's text rules, kept in this one place: how bytes become characters
// (a valid UTF-8 sequence is one character and is never split; any other byte
// is one character of its own), how characters become display cells (one cell
// each, a tab to the next tab stop), and how the line ends of a text are
// recognised (LF, CR LF, or CR alone). Callers: the line store, the edit
// model, the colouring and the language files of ide/editor. Pure functions,
// any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tv::ide {

// utf8_sequence_length: the length of the valid UTF-8 sequence that starts at
// text[at] (2 to 4), or 1 when text[at] is ASCII or not the start of a valid
// sequence (a stray continuation byte, an overlong form, a surrogate, a code
// point above U+10FFFF, a sequence cut short by the end of the text).
// REQUIRES: at < text.size().
[[nodiscard]] size_t utf8_sequence_length(std::string_view text, size_t at);

// utf8_char_start: `at` moved back to the first byte of the character that
// holds it (a column off a sequence's continuation bytes); `at` itself when it
// already starts a character or lies at or beyond the end.
[[nodiscard]] size_t utf8_char_start(std::string_view text, size_t at);

// utf8_prev_char: the start of the character that ends just before `at`
// (at > 0), or 0.
[[nodiscard]] size_t utf8_prev_char(std::string_view text, size_t at);

// display_width: the display cells of text[0, end) starting at display column
// `start`: every character one cell, a tab up to the next multiple of
// tab_size (tab_size 1 or less: a tab is one cell like any character).
[[nodiscard]] int64_t display_width(std::string_view text, size_t end, int32_t tab_size, int64_t start = 0);

// display_to_byte: the byte column of the character that covers display column
// `display`; a display column beyond the text gives text.size(). When the
// column falls inside a tab's span, the tab's own byte column, and *tab_start
// (when given) receives the display column where the tab starts; otherwise
// *tab_start receives -1.
[[nodiscard]] size_t display_to_byte(std::string_view text, int64_t display, int32_t tab_size,
                                     int64_t* tab_start = nullptr);

// How change_letter_case turns a letter.
enum class LetterCase : uint8_t { kUpper, kLower, kSwap };

// change_letter_case: the character that starts at (*text)[at] put into case
// `how` in place: ASCII letters and the two-byte UTF-8 Latin-1 letters
// (U+00C0..U+00FE without the multiplication and division signs); any
// other character stays as it is. Answers the bytes the character takes.
// REQUIRES: at < text->size().
size_t change_letter_case(std::string* text, size_t at, LetterCase how);

// How a text ends its lines, as read from its first line end.
enum class LineEnds : uint8_t {
  kNone,   // no line end at all (a one-line text)
  kCrLf,   // CR LF
  kLf,     // LF alone
  kCr,     // CR alone, and no LF anywhere in the text
};

// detect_line_ends: the convention of a text: the first LF decides between CR
// LF and LF; a text with CRs and no LF is a CR-only text.
[[nodiscard]] LineEnds detect_line_ends(std::string_view text);

// with_line_breaks: text from elsewhere (LF, CR LF or CR ends) with every
// line end replaced by `brk`, the convention of the text it goes into.
[[nodiscard]] std::string with_line_breaks(std::string_view text, std::string_view brk);

// repair_non_utf8: replaces every byte above 127 that is not part of a valid
// UTF-8 sequence: 146 by a single quote, 147 and 148 by a double quote, every
// other by a backquote. Valid UTF-8 is left untouched. Returns the count of
// bytes replaced.
size_t repair_non_utf8(char* text, size_t size);

}  // namespace tv::ide
