// The walks and jumps of the output panes' result lines, without the
// toolkit: which line F4 and Shift+F4 move to in the active pane, and where a
// Find pane's hit line ("    (line %d): text" below a "File: " line) leads.
// The Build pane's jump is tv4gl_run.h's parse_result_jump. Window thread
// only (pure functions).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ide/workbench/frame_state.h"
#include "ide/workbench/tv4gl_run.h"

namespace tv::ide {

// A result line of a pane: its first five characters are four blanks and "(".
[[nodiscard]] bool is_result_line(std::string_view line);

// Whether F4 (shifted false) or Shift+F4 (true) walks forward: F4 follows the
// frame's search direction (down at start), Shift+F4 goes the other way.
[[nodiscard]] constexpr bool result_walk_forward(bool search_down, bool shifted) { return search_down != shifted; }

// The line the walk moves to from the caret's line: forward starts at the
// line after it and wraps from the last line to line 0, backward starts at
// the line before it and wraps from line 0 to the last; the first result
// line met wins (the caret's own line is tried last). -1 when the pane holds
// no result line.
[[nodiscard]] int32_t next_result_line(const std::vector<std::string>& lines, int32_t caret_line, bool forward);

// A Find pane's hit line `clicked`: the file of the nearest "File: " line
// above it (".tvinc" added to a name without an extension) and the hit's line
// (0-based) with column 0. False when the line is no result line, no "File: "
// line stands above it, or its number is below 1.
[[nodiscard]] bool parse_find_jump(const std::vector<std::string>& lines, size_t clicked, ResultJump* jump);

// CanRecordLocation: whether a Find pane's jump to `model`'s line `line` may
// toggle its search mark: not when that line already stands in the
// search-mark list. With ten or more entries listed, the oldest entry's
// search mark is cleared first (the list keeps the last ten jumps).
[[nodiscard]] bool can_record_location(FrameState& frame, SECEdit* model, int32_t line);
inline constexpr size_t kRecordedLocations = 10;

}  // namespace tv::ide
