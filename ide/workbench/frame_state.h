// The main window's state that documents and views use, without the
// toolkit: the active controller, the bookmark and search-mark lists, the
// jump-origin record, the Build pane's error mark, the save-on-close and
// saving-for-a-run flags, and the changed-files check. The window side's
// frame holds one FrameState. Models are named by pointer only while they
// live: a model that dies is dropped from every list and record
// (BookmarkLists::model_destroyed), and documents by their serial ids, so
// no record ever points at a destroyed model. Window thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ide/editor/tvdev_edit.h"
#include "ide/workbench/prompts.h"

namespace tv::ide {

class SourceDocument;

// A marked line of a model.
struct LineMark {
  SECEdit* model = nullptr;
  int32_t line = 0;
  bool operator==(const LineMark&) const = default;
};

struct FrameState : public BookmarkLists {
  FrameState() = default;
  FrameState(const FrameState&) = delete;
  FrameState& operator=(const FrameState&) = delete;

  // The main source path (Run, Validate, Open Include work on it).
  std::string main_source_path;
  // The keystroke journal records or plays ("J/R", "J/P").
  bool journal_recording = false;
  bool journal_playing = false;

  // The editor controller that last had the focus (opaque to this library:
  // the window side's controller), the document it belongs to, and the name
  // of the output pane that has the focus ("" when an editor has it).
  void* active_controller = nullptr;
  uint64_t active_document = 0;
  std::string active_pane;

  // Bookmarks and search marks, in the order they were made.
  std::vector<LineMark> bookmarks;
  int32_t current_bookmark = -1;
  std::vector<LineMark> search_marks;
  int32_t current_search_mark = -1;
  bool search_mark_stop = false;   // no further search mark can be reached

  // The jump-origin record: the model and line a jump left from (the line
  // carries attribute 14), and where the origin stood before (line -1 when
  // it stood nowhere), for a jump that comes back to its origin.
  LineMark jump_origin;
  LineMark previous_origin{nullptr, -1};
  bool has_jump_origin() const { return jump_origin.model != nullptr; }
  void set_jump_origin(SECEdit* model, int32_t line) { jump_origin = {model, line}; }
  void clear_jump_origin() { jump_origin = {}; }

  // The Build pane's error mark: the file and line of its last jump.
  std::string error_mark_file;
  int32_t error_mark_line = -1;

  bool search_down = true;         // the search direction (32849): down at start; F4 follows it
  bool save_on_close = false;      // "Save and Exit" in progress
  bool saving_for_run = false;     // saving every document before a run
  // The idle save may run: set by the first save before a run and by the
  // first scratch-pad file, never cleared.
  bool autosave_armed = false;
  bool check_changed_files = false;   // a view asked for the check

  // The documents open, in opening order (SourceDocument adds and removes
  // itself).
  std::vector<SourceDocument*> documents;
  [[nodiscard]] SourceDocument* find_document(uint64_t id) const;

  // BookmarkLists.
  void line_mark_changed(SECEdit* model, int32_t line, int bit, bool adding) override;
  void model_destroyed(SECEdit* model) override;
  void line_slots_changed(SECEdit* model, const LineSlotChange& change) override;
};

// The idle save's clock: the time of the last key press in any editor
// window (milliseconds of a steady clock). due() answers whether the
// modified documents are to be saved now: the "autosave" setting on, the
// idle save armed and kIdleMs passed since the last key press; a save
// restarts the wait. The first call with no key press noted only notes the
// time.
class AutoSaveClock {
 public:
  static constexpr int64_t kIdleMs = 10000;
  void note_key_press(int64_t now_ms) {
    last_ = now_ms;
    noted_ = true;
  }
  [[nodiscard]] bool due(int64_t now_ms, bool setting_on, bool armed) {
    if (!setting_on || !armed) return false;
    if (!noted_) {
      note_key_press(now_ms);
      return false;
    }
    if (now_ms - last_ < kIdleMs) return false;
    last_ = now_ms;
    return true;
  }

 private:
  int64_t last_ = 0;
  bool noted_ = false;
};

// OnCheckChangedFiles: when the check flag is set, every document with a
// path whose file is later than its loaded-or-saved time is reloaded or
// kept as the later-version question answers (1 Yes, 6 Yes for all, 7 No,
// 2 No for all); "No" is not asked again for the same file time. The flag
// is cleared at the end. Returns the number of documents reloaded.
int check_changed_files(FrameState& frame, MessageBoxes& boxes);

}  // namespace tv::ide
