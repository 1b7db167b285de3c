// The main frame's routine combo, Go to routine, Open Include and Close
// Includes over the include list and routine index of ide/workbench/
// source_index.h, and the language controller's jumps and definition
// lookups (the host's side of tvdev_controller_marks.cpp). Window thread
// only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ide/workbench/source_index.h"

namespace tv::ide::shell {

class CMainFrame;
class CTVDevView;

class FrameRoutines {
 public:
  explicit FrameRoutines(CMainFrame* frame);

  // FillRoutineCombo: the routine index of every open document (and its
  // includes) rebuilt, the combo filled with "--- Go to a routine ---" first.
  void FillRoutineCombo();
  // RefreshRoutineCombo: rebuilt when an open document's text changed since
  // the last scan (every document looked at when `force`).
  void RefreshRoutineCombo(bool force);
  // GoToRoutine: to the routine `name` (Resolve Ambiguity between files).
  void GoToRoutine(const std::string& name);
  // Open Include (32840) and Close Includes (32922).
  void OpenInclude();
  void CloseIncludes();
  // A jump command of the language controller from `view` (1083, 1084, 1117).
  void RunJumpCommand(CTVDevView* view, int32_t id);
  // "Resolve Ambiguity" over `entries`: their files sorted, the active
  // editor's file preselected; false on Cancel, an empty *path after OK
  // with nothing selected.
  bool ChooseFile(const std::vector<RoutineEntry>& entries, std::string* path);
  SourceIndex& index() { return index_; }

 private:
  CMainFrame* frame_;
  SourceIndex index_;
  std::map<uint64_t, size_t> scanned_;   // document id -> hash of the text last scanned
};

}  // namespace tv::ide::shell
