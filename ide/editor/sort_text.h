// Sort Text's rules without the window: the order of lines by a key that
// starts at a chosen column, and which lines a selection sorts. The command
// (TVDevController::OnSortText) and its dialog ("Sort Text") use them.
// Thread-safe (no state).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tv::ide {

inline constexpr const char* kSortTextTitle = "Sort Text";
inline constexpr const char* kGoLinesTitle = "How many lines?";
inline constexpr int32_t kSortKeyLength = 2048;     // bytes of each line's key
inline constexpr int32_t kSortColumnMax = 9999;
inline constexpr int32_t kGoLinesMax = 99999;

// The dialog's choice.
struct SortTextChoice {
  bool descending = false;   // radio 1307 "Ascending" / 1308 "Descending"
  int32_t start_column = 1;  // edit 1309, 1..9999
  bool insensitive = true;   // radio 1310 "Sensitive" / 1311 "Insensitive"
};

// The lines sorted by their key: the bytes from start_column - 1 on, at most
// kSortKeyLength of them (a line shorter than that has an empty key); bytes
// compared unsigned, upper-cased first (ASCII letters) when insensitive;
// lines with equal keys keep their order.
[[nodiscard]] std::vector<std::string> sort_text_lines(std::vector<std::string> lines, const SortTextChoice& choice);

// The lines a selection sorts. The records are whole lines, so the range is
// widened to whole lines at both ends: a selection beginning inside a line
// starts at that line's column 0, and one ending inside a line takes the
// whole line; one ending at column 0 leaves that line out.
struct SortLineRange {
  int32_t first = 0;
  int32_t last = -1;            // inclusive; last < first: nothing to sort
  bool ends_with_break = false; // the range took the last line's line break
};
[[nodiscard]] SortLineRange sort_line_range(bool has_selection, int32_t start_line, int32_t end_line, int32_t end_col,
                                            int32_t line_count);

// Go down/up by lines: the target line of moving `n` lines from `line` in a
// text of `line_count` lines, or -1 when the move does nothing (n of 0, or a
// target outside 0..line_count; line_count itself lands on the last line).
[[nodiscard]] int32_t go_lines_target(int32_t line, int32_t n, bool down, int32_t line_count);

}  // namespace tv::ide
