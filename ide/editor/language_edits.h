// The text rules behind the language controller's editing commands that need
// no controller: case changes that leave quoted texts alone, the "//"
// comment toggle, the enclosed-text scan of "Select enclosed text", the
// block of lines around the cursor ("Highlight paragraph", "Copy
// paragraph"), leading white space turned into blanks, the keywords after
// which Enter indents, and the columns BackTab moves to. Pure functions over
// a text or a model; window thread only (they read the model).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "ide/editor/sec_edit.h"

namespace tv::ide {

// IndentKeywordTable: the words after which Enter indents the new line by two
// more columns, tested in this order and compared as written (so only
// lower-case words count).
inline constexpr std::array<std::string_view, 13> IndentKeywordTable = {
    "for",     "if",   "do",            "when",              "use",             "else",           "extract",
    "routine", "case", "add structure", "extract structure", "private routine", "public routine",
};

// ---- case ------------------------------------------------------------------

// ChangeCaseOutsideQuotes: `text` with its letters in upper (or lower) case,
// except from a double or single quote to the next same quote (quotes
// included), which stays as it was; an unclosed quote leaves the rest as it
// was. Letters are ASCII and the two-byte Latin-1 letters of UTF-8; other
// sequences are copied whole.
[[nodiscard]] std::string ChangeCaseOutsideQuotes(std::string_view text, bool upper);

// ReverseCase: every letter of `text` in the other case (the same letters).
[[nodiscard]] std::string ReverseCase(std::string_view text);

// ---- comments ----------------------------------------------------------------

// CommentLineAdds: whether "Comment" inserts "//" at column 0 of a line
// (true: the line is shorter than 2 characters or does not begin with "//")
// or takes its first two characters away (false).
[[nodiscard]] bool CommentLineAdds(std::string_view line);

// CommentRange: the lines first..last without their leading and trailing
// blank lines (IsLineBlank) in *out_first..*out_last; false when every line
// of the range is blank.
[[nodiscard]] bool CommentRange(const SECEdit& model, int32_t first, int32_t last, int32_t* out_first,
                                int32_t* out_last);

// ---- enclosed text -----------------------------------------------------------

// FindEnclosedText: the scan of "Select enclosed text" on one line with the
// cursor at byte column `cursor`: left from the character before the cursor
// for an opening character, then right for its closer at nesting depth 0
// (openers " ' ( , [ { < >; ) ] } met on the way left fail). On success the
// text strictly between them is [*start, *end) and the closer stands at
// *end. False when the line is shorter than 3 characters, no opener lies
// left of the cursor, the scan meets ) ] }, no closer follows, or the closer
// follows the opener directly.
[[nodiscard]] bool FindEnclosedText(std::string_view line, int32_t cursor, int32_t* start, int32_t* end);

// ---- indentation -------------------------------------------------------------

// BlankOutText: `text` (white space lying at line `line`, byte column `col`
// of the model) as blanks of the same display width: one blank per
// character that is not a tab, and for a tab as many as the model's
// GetTabWidthAt gives at that column (the column counting up by one per
// character). Nothing is inserted into the model.
[[nodiscard]] std::string BlankOutText(const SECEdit& model, std::string_view text, int32_t line, int32_t col);

// GetExpandedIndent: the leading blanks and tabs of `line` blanked out from
// column 0 (its size is the indentation's display width).
[[nodiscard]] std::string GetExpandedIndent(const SECEdit& model, int32_t line);

// GetBlockBounds: the run of lines around `line` that "Highlight paragraph"
// (kind 0) and the paragraph commands take. The walk up and down stops at a
// blank line or the document's end; measured by the expanded indentation,
// with kind 1 or outside source files it also stops going down (not up) at
// a line more indented than `line`, and otherwise, in both directions, at a
// line less indented. The first and last lines reached go to *first, *last.
void GetBlockBounds(const SECEdit& model, int32_t line, int kind, bool source_file, int32_t* first, int32_t* last);

// StripLineNumber: the line with blanks trimmed and, when it then begins with
// a digit and is not all digits, its leading digits dropped and blanks
// trimmed again.
[[nodiscard]] std::string_view StripLineNumber(std::string_view line);

// IndentKeywordStep: the columns Enter adds to the new line's indentation
// after the line `ended` of a source file: 2 when the first keyword of
// IndentKeywordTable that begins the line (line number stripped) is followed
// by a blank or ends it, except "if", which adds 2 only when the words after
// it do not contain "then" or end with "then"; else 0.
[[nodiscard]] int32_t IndentKeywordStep(std::string_view ended);

// BackTabColumn: the display column BackTab without a selection moves the
// cursor to from display column `col`: the step is 2 below column 13, else
// 8; the previous multiple of the step, or 0 within the first step.
[[nodiscard]] int32_t BackTabColumn(int32_t col);

// BackTabIndentWidth: the new indentation width of a line BackTab outdents
// as part of a block: `width` minus 2, minus 8 when the block is a single
// line indented by more than 11 columns; never below 0.
[[nodiscard]] int32_t BackTabIndentWidth(int32_t width, bool single_line);

}  // namespace tv::ide
