// SmartCopy without the window: what command 1249 does to the text, worked
// out on the lines around the cursor. Typed at the end of a line it either
// continues the line with the next piece of the line above, or (list mode)
// writes one copy of the line above -- in slash mode of the template lines
// above -- per name of the line, the template's name replaced by each name in
// matching letter case. TVDevController::OnSmartCopy applies the result as
// one undo group. Thread-safe (no state).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tv::ide {

struct SmartCopyResult {
  enum class Outcome {
    kFail,         // nothing changes (the bad-GOLD sound)
    kFailAtEnd,    // nothing changes; the cursor goes to the end of the line first
    kEdit,         // replace [start, end) by text, then the cursor to `cursor`
  } outcome = Outcome::kFail;
  int32_t start_line = 0, start_col = 0, end_line = 0, end_col = 0;   // byte columns
  std::string text;   // lines joined by "\n" (the caller uses the text's own line break)
  int32_t cursor_line = 0, cursor_col = 0;
};

// `lines`: the document's lines without their line ends; the cursor at
// (cursor_line, cursor_col) in bytes; `tab_size` measures indentation for
// slash mode's block of template lines.
[[nodiscard]] SmartCopyResult smart_copy(const std::vector<std::string>& lines, int32_t cursor_line,
                                         int32_t cursor_col, int32_t tab_size);

// AdaptCase: `name` in the letter case of `matched` (see the .cpp).
[[nodiscard]] std::string adapt_case(std::string name, std::string_view matched);
// ReplaceMatchingCase: every occurrence of `old_name` in `text` (any case)
// replaced by `name` in that occurrence's case.
[[nodiscard]] std::string replace_matching_case(std::string_view text, std::string_view old_name,
                                                std::string_view name);
// A name character: a letter, a digit, a blank, a tab, "$", "%", "?", "_".
[[nodiscard]] bool is_name_char(char c);

}  // namespace tv::ide
