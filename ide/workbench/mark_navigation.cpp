// Bookmark and search-mark walks and the jump origin (see mark_navigation.h).
#include "ide/workbench/mark_navigation.h"

namespace tv::ide {

namespace {

int32_t origin_line_of(const SECEdit* model) { return model->FindLineWithAttribute(0, kAttrJumpOrigin, true); }

int32_t size_of(const std::vector<LineMark>& marks) { return static_cast<int32_t>(marks.size()); }

void jump_to(FrameState& frame, MarkJumps& jumps, const std::vector<LineMark>& marks, int32_t index) {
  // A copy: the jump may change the list.
  if (index < 0 || index >= size_of(marks)) {
    jump_to_mark(frame, jumps, nullptr);
    return;
  }
  const LineMark entry = marks[static_cast<size_t>(index)];
  jump_to_mark(frame, jumps, &entry);
}

}  // namespace

void mark_found_line(FrameState& frame, SECEdit* model, int32_t line) {
  frame.previous_origin = {frame.jump_origin.model, -1};
  if (SECEdit* before = frame.previous_origin.model) {
    frame.previous_origin.line = origin_line_of(before);
    if (frame.previous_origin.line >= 0) before->SetLineAttribute(frame.previous_origin.line, kAttrJumpOrigin, false);
  }
  frame.set_jump_origin(model, line);
  if (model != nullptr) model->SetLineAttribute(line, kAttrJumpOrigin, true);
}

void unmark_found_line(FrameState& frame, SECEdit* model, int32_t line) {
  if (model == nullptr || model != frame.jump_origin.model) return;
  const int32_t at = origin_line_of(model);
  if (at < 0 || at != line) return;
  model->SetLineAttribute(at, kAttrJumpOrigin, false);
  SECEdit* previous = frame.previous_origin.model;
  const int32_t previous_line = frame.previous_origin.line;
  frame.set_jump_origin(previous, -1);
  if (previous != nullptr && previous_line >= 0 && previous_line < previous->GetLineCount() &&
      origin_line_of(previous) < 0) {
    previous->SetLineAttribute(previous_line, kAttrJumpOrigin, true);
    frame.jump_origin.line = previous_line;
  }
}

void jump_to_mark(FrameState& frame, MarkJumps& jumps, const LineMark* entry) {
  mark_found_line(frame, jumps.caret_model(), jumps.caret_line());
  if (entry != nullptr && entry->model != nullptr) jumps.go_to(entry->model, entry->line);
  unmark_found_line(frame, jumps.caret_model(), jumps.caret_line());
}

void next_bookmark(FrameState& frame, MarkJumps& jumps) {
  const int32_t n = size_of(frame.bookmarks);
  if (n == 0) return;
  frame.current_bookmark = frame.current_bookmark < 0 || frame.current_bookmark + 1 >= n ? 0 : frame.current_bookmark + 1;
  jump_to(frame, jumps, frame.bookmarks, frame.current_bookmark);
}

void previous_bookmark(FrameState& frame, MarkJumps& jumps) {
  const int32_t n = size_of(frame.bookmarks);
  if (n == 0) return;
  if (frame.current_bookmark < 0 || frame.current_bookmark >= n) {
    frame.current_bookmark = n - 1;
    const LineMark& last = frame.bookmarks.back();
    if (last.model != jumps.caret_model() || last.line != jumps.caret_line()) {
      jump_to(frame, jumps, frame.bookmarks, frame.current_bookmark);
      return;
    }
  }
  // Before the first entry there is none, and nothing moves; the next
  // Previous starts again from the last.
  if (--frame.current_bookmark < 0) return;
  jump_to(frame, jumps, frame.bookmarks, frame.current_bookmark);
}

bool clear_all_bookmarks(FrameState& frame, MessageBoxes& boxes) {
  if (boxes.message_box(kClearBookmarksQuestion, MessageButtons::kYesNo, MessageIcon::kQuestion) != kIdYes)
    return false;
  for (const LineMark& mark : frame.bookmarks)
    if (mark.model != nullptr) mark.model->SetLineAttribute(mark.line, kAttrBookmark, false);
  frame.bookmarks.clear();
  frame.current_bookmark = -1;
  return true;
}

void next_search_mark(FrameState& frame, MarkJumps& jumps) {
  const int32_t n = size_of(frame.search_marks);
  if (n == 0) return;
  if (frame.current_search_mark < 0 || frame.current_search_mark >= n) {
    frame.current_search_mark = 0;
  } else {
    if (frame.search_mark_stop) return;
    frame.current_search_mark = frame.current_search_mark + 1 < n ? frame.current_search_mark + 1 : -1;
  }
  jump_to(frame, jumps, frame.search_marks, frame.current_search_mark);
}

void previous_search_mark(FrameState& frame, MarkJumps& jumps) {
  const int32_t n = size_of(frame.search_marks);
  if (n == 0) return;
  if (frame.current_search_mark < 0 || frame.current_search_mark >= n) {
    frame.current_search_mark = n - 1;
  } else if (frame.search_mark_stop) {
    frame.search_mark_stop = false;
  } else {
    --frame.current_search_mark;
  }
  jump_to(frame, jumps, frame.search_marks, frame.current_search_mark);
}

void clear_search_marks(FrameState& frame) {
  for (const LineMark& mark : frame.search_marks)
    if (mark.model != nullptr) mark.model->SetLineAttribute(mark.line, kAttrSearchMark, false);
  frame.search_marks.clear();
  frame.current_search_mark = -1;
}

void where_was_i(FrameState& frame, MarkJumps& jumps) {
  SECEdit* model = frame.jump_origin.model;
  if (model == nullptr) return;
  const int32_t line = model->TestLineAttribute(0, kAttrJumpOrigin) ? 0 : origin_line_of(model);
  if (line < 0) return;
  jumps.go_to(model, line);
  unmark_found_line(frame, jumps.caret_model(), jumps.caret_line());
}

bool run_mark_command(int32_t command, FrameState& frame, MarkJumps& jumps, MessageBoxes& boxes) {
  switch (command) {
    case kCmdNextBookmark: next_bookmark(frame, jumps); return true;
    case kCmdPreviousBookmark: previous_bookmark(frame, jumps); return true;
    case kCmdClearAllBookmarks: (void)clear_all_bookmarks(frame, boxes); return true;
    case kCmdNextSearchMark: next_search_mark(frame, jumps); return true;
    case kCmdPreviousSearchMark: previous_search_mark(frame, jumps); return true;
    case kCmdClearSearchMarks: clear_search_marks(frame); return true;
    case kCmdWhereWasI: where_was_i(frame, jumps); return true;
    default: return false;
  }
}

}  // namespace tv::ide
