// The main window's shared state and the changed-files check (see
// frame_state.h).
#include "ide/workbench/frame_state.h"

#include <algorithm>

#include "common/debug_log.h"
#include "ide/workbench/document.h"

namespace tv::ide {

namespace {

// Removes the marks `drop` selects, keeping `current` on the same entry (or
// -1 when that one went).
template <typename Pred>
void drop_marks(std::vector<LineMark>* marks, int32_t* current, Pred drop) {
  std::vector<LineMark> kept;
  int32_t now = -1;
  for (size_t i = 0; i < marks->size(); ++i) {
    if (drop((*marks)[i])) continue;
    if (static_cast<int32_t>(i) == *current) now = static_cast<int32_t>(kept.size());
    kept.push_back((*marks)[i]);
  }
  *marks = std::move(kept);
  *current = now;
}

}  // namespace

SourceDocument* FrameState::find_document(uint64_t id) const {
  for (SourceDocument* doc : documents)
    if (doc->id() == id) return doc;
  return nullptr;
}

void FrameState::line_mark_changed(SECEdit* model, int32_t line, int bit, bool adding) {
  std::vector<LineMark>* marks = bit == kAttrBookmark ? &bookmarks : bit == kAttrSearchMark ? &search_marks : nullptr;
  if (marks == nullptr) return;
  int32_t* current = bit == kAttrBookmark ? &current_bookmark : &current_search_mark;
  const LineMark mark{model, line};
  if (adding) {
    if (std::find(marks->begin(), marks->end(), mark) == marks->end()) marks->push_back(mark);
  } else {
    drop_marks(marks, current, [&](const LineMark& m) { return m == mark; });
  }
}

void FrameState::model_destroyed(SECEdit* model) {
  auto of_model = [&](const LineMark& m) { return m.model == model; };
  drop_marks(&bookmarks, &current_bookmark, of_model);
  drop_marks(&search_marks, &current_search_mark, of_model);
  if (jump_origin.model == model) clear_jump_origin();
  // The previous origin is forgotten too, so that a later jump back to the
  // origin never brings a dead model back.
  if (previous_origin.model == model) previous_origin = {nullptr, -1};
}

namespace {

// Where a line of the model stands after `change`; -1 when it is gone.
int32_t moved_line(int32_t line, const LineSlotChange& change) {
  switch (change.kind) {
    case LineSlotChange::kInserted:
      return line >= change.first ? line + change.count : line;
    case LineSlotChange::kJoined: {
      const int32_t last = change.first + change.count;
      if (line < change.first) return line;
      if (line == change.first || line == last) return change.first;   // the ends' bits merged
      if (line < last) return -1;
      return line - change.count;
    }
    case LineSlotChange::kReset:
      return -1;
    case LineSlotChange::kBitCleared:
      return line;
  }
  return line;
}

// The entries of `model` follow their lines; an entry whose line went, or
// that now names a line listed before it, is dropped.
void move_marks(std::vector<LineMark>* marks, int32_t* current, SECEdit* model, const LineSlotChange& change,
                int bit) {
  const bool cleared = change.kind == LineSlotChange::kBitCleared && change.bit == bit;
  for (LineMark& m : *marks)
    if (m.model == model) m.line = cleared ? -1 : moved_line(m.line, change);
  std::vector<LineMark> seen;
  drop_marks(marks, current, [&](const LineMark& m) {
    if (m.line < 0) return true;
    if (m.model != model) return false;
    if (std::find(seen.begin(), seen.end(), m) != seen.end()) return true;
    seen.push_back(m);
    return false;
  });
}

void move_origin(LineMark* origin, SECEdit* model, const LineSlotChange& change, bool drop_record) {
  if (origin->model != model || origin->line < 0) return;
  const bool cleared = change.kind == LineSlotChange::kBitCleared && change.bit == kAttrJumpOrigin;
  origin->line = cleared ? -1 : moved_line(origin->line, change);
  if (origin->line < 0 && drop_record) *origin = {};
  else if (origin->line < 0) *origin = {nullptr, -1};
}

}  // namespace

void FrameState::line_slots_changed(SECEdit* model, const LineSlotChange& change) {
  move_marks(&bookmarks, &current_bookmark, model, change, kAttrBookmark);
  move_marks(&search_marks, &current_search_mark, model, change, kAttrSearchMark);
  move_origin(&jump_origin, model, change, true);
  move_origin(&previous_origin, model, change, false);
}

int check_changed_files(FrameState& frame, MessageBoxes& boxes) {
  if (!frame.check_changed_files) return 0;
  // Cleared while a question is on the screen and while a document reloads,
  // so the activation those cause does not start a second pass.
  frame.check_changed_files = false;
  enum { kAsk, kYesAll, kNoAll } all = kAsk;
  int reloaded = 0;
  const std::vector<SourceDocument*> docs = frame.documents;   // a reload may not change the list
  for (SourceDocument* doc : docs) {
    if (doc->path().empty() || doc->is_temporary) continue;
    const FileStatus now = read_file_status(doc->path());
    if (!now.known || now.written <= doc->file_status.written) continue;
    bool reload = false;
    if (all == kYesAll) {
      reload = true;
    } else if (all == kAsk && now.written > doc->asked_about_time) {
      const int answer = boxes.later_version(doc->path());
      reload = answer == kLaterYes || answer == kLaterYesForAll;
      if (answer == kLaterYesForAll) all = kYesAll;
      if (answer != kLaterYes && answer != kLaterYesForAll && answer != kLaterNo) all = kNoAll;
    } else if (all == kAsk) {
      continue;   // asked about this file time already
    }
    doc->asked_about_time = now.written;
    if (reload && doc->open(doc->path())) {
      ++reloaded;
      common::debug_log_printf("%s...update complete", doc->path().c_str());
    }
  }
  frame.check_changed_files = false;
  return reloaded;
}

}  // namespace tv::ide
