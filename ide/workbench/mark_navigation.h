// The editor's walks through the main window's bookmarks and search marks,
// and the jump origin they leave behind, without the toolkit. A jump records
// the line it leaves as the jump origin (line attribute 14, on at most one
// line of all documents; "Where was I?" returns to it) and, when it lands on
// that very line, puts the origin back where it stood before. The window
// side moves carets through MarkJumps. Window thread only.
#pragma once

#include <cstdint>

#include "ide/workbench/frame_commands.h"
#include "ide/workbench/frame_state.h"
#include "ide/workbench/prompts.h"

namespace tv::ide {

// The window side of a jump.
class MarkJumps {
 public:
  virtual ~MarkJumps() = default;
  // The model of the view that has the caret now, and the caret's line.
  virtual SECEdit* caret_model() = 0;
  virtual int32_t caret_line() = 0;
  // Activates the document frame of `model` (when it is not the active
  // one), gives its view the focus and moves its caret to `line`, column 0.
  virtual void go_to(SECEdit* model, int32_t line) = 0;
};

inline constexpr const char* kClearBookmarksQuestion = "Are you SURE you want to clear all bookmarks?";

// Before a jump from `model`'s line `line`: the origin moves there, and
// where it stood is remembered as the previous origin.
void mark_found_line(FrameState& frame, SECEdit* model, int32_t line);
// After a jump that landed on `model`'s line `line`: when that is the
// origin itself, the origin goes back to the previous one.
void unmark_found_line(FrameState& frame, SECEdit* model, int32_t line);
// Mark at the caret, go to `entry` (nothing for a null one), unmark.
void jump_to_mark(FrameState& frame, MarkJumps& jumps, const LineMark* entry);

void next_bookmark(FrameState& frame, MarkJumps& jumps);
void previous_bookmark(FrameState& frame, MarkJumps& jumps);
// Asks first; true when the bookmarks were cleared.
bool clear_all_bookmarks(FrameState& frame, MessageBoxes& boxes);
void next_search_mark(FrameState& frame, MarkJumps& jumps);
void previous_search_mark(FrameState& frame, MarkJumps& jumps);
void clear_search_marks(FrameState& frame);
// "Where was I?": to the line of the recorded origin's model that carries
// the jump-origin mark (nothing without a recorded origin), then the
// after-jump check drops the reached origin and brings the one before back.
void where_was_i(FrameState& frame, MarkJumps& jumps);

// The view's commands of these walks.
inline constexpr int32_t kCmdNextBookmark = cmd::kNextBookmark;
inline constexpr int32_t kCmdPreviousBookmark = cmd::kPreviousBookmark;
inline constexpr int32_t kCmdClearAllBookmarks = cmd::kClearAllBookmarks;
inline constexpr int32_t kCmdNextSearchMark = cmd::kNextSearchMark;
inline constexpr int32_t kCmdPreviousSearchMark = cmd::kPreviousSearchMark;
inline constexpr int32_t kCmdClearSearchMarks = cmd::kClearSearchMarks;
inline constexpr int32_t kCmdWhereWasI = 1117;   // the editor command's id
// Runs one of the commands above; false for any other command.
bool run_mark_command(int32_t command, FrameState& frame, MarkJumps& jumps, MessageBoxes& boxes);

}  // namespace tv::ide
