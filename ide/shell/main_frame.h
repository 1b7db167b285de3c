// CMainFrame: TVDEV's main window: one tab per document (wxAuiNotebook), the
// output bar docked below them (wxAUI), Validate (Alt+V), Run (Alt+R) and
// Deploy (frame_run.cpp) through the tv4gl beside tvdev with a waiter thread
// that posts its end back, the status bar with the caret's "Ln %d, Col %d", the frame state every
// document and view shares (ide/workbench/frame_state.h: the mark lists, the
// jump-origin record, the active controller), and the check for files
// changed on disk when the window is activated. Window thread only.
#pragma once

#include <wx/aui/auibook.h>
#include <wx/aui/framemanager.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ide/workbench/file_access.h"
#include "ide/workbench/frame_state.h"
#include "ide/workbench/startup.h"
#include "ide/workbench/tv4gl_run.h"

namespace tv::ide {
class SourceDocument;
}

namespace tv::ide::shell {

class CChildFrame;
class CFrameBars;
class COutputBar;
class CTVDevView;
class FrameDocuments;
class FrameProjects;
class FrameJournal;
class FrameFindInFiles;
class FrameRoutines;

class CMainFrame : public wxFrame {
 public:
  CMainFrame(AppState& app, MessageBoxes& boxes, EditPrompts& prompts);
  ~CMainFrame() override;

  // Opens `path` in a new tab; main: it becomes the main source.
  CChildFrame* OpenDocument(const std::string& path, bool main);
  // The tab of the document open on `path`, or null.
  CChildFrame* FindDocument(const std::string& path) const;
  wxAuiNotebook* notebook() const { return notebook_; }
  // New, Open, Scratchpad, recent files, Save All, Save and Exit, the
  // output panes' walks (frame_documents.h).
  FrameDocuments& documents() { return *documents_; }
  // Purge, Purge Current File and the Project menu (frame_projects.h); set
  // once the file dialogs are known.
  void set_file_dialogs(FileDialogs* dialogs);
  FrameProjects* projects() { return projects_.get(); }
  // Refreshes the tab label of a document.
  void UpdateTabLabel(CChildFrame* child);
  // The caret's "Ln %d, Col %d" (the controller's text) in the status bar.
  void SetCaretIndicator(const std::string& text);
  CTVDevView* activeController() const { return static_cast<CTVDevView*>(state_.active_controller); }
  void set_activeController(CTVDevView* view, uint64_t document);
  // A view got the focus: it becomes the active controller, and a source's
  // folder becomes the current source folder when the source folder came
  // from another file.
  void ViewFocused(CTVDevView* view, const SourceDocument& doc);
  // The profile's caret style: a block one cell wide (else a bar).
  bool block_caret() const { return app_.settings.block_caret; }
  // A view going away: the frame forgets it.
  void ViewDestroyed(CTVDevView* view);
  // The bookmark and search-mark commands (Next, Previous, Clear All of
  // each) run from `view`; false for any other command.
  bool RunMarkCommand(CTVDevView* view, int32_t command);

  // The application's state (settings, profile, folders).
  AppState& app() { return app_; }
  FrameState& state() { return state_; }
  const FrameState& state() const { return state_; }
  MessageBoxes& boxes() { return boxes_; }
  bool mark_finds() const { return app_.settings.mark_finds; }

  // Marks the changed-files check as due and posts it (the window or a tab
  // was activated).
  void RequestChangedFilesCheck();

  // An output pane's view got the focus: it is the text target, no document.
  void PaneFocused(CTVDevView* view, const std::string& pane_name);
  COutputBar* output_bar() const { return output_; }
  // The sounds of a run's end (silent unless set).
  void set_sounds(Sounds* sounds) { sounds_ = sounds; }
  Sounds& sounds() { return *sounds_; }

  // Hands the active document (else the main source) to tv4gl with `verb`:
  // saves it when modified, empties the Build pane, starts tv4gl in the
  // source's folder (in `environment`, else this process's) and returns; the
  // end is handled when the waiter posts it.
  void RunTV4GL(std::string_view verb, std::vector<std::string> environment = {});
  // Run (Alt+R) and Deploy with its password dialog (frame_run.cpp).
  void OnRun();
  void OnDeploy();
  bool run_in_progress() const { return running_; }
  // Run, Validate and Deploy are enabled: a main source, no run under way.
  bool RunCommandsEnabled() const { return !running_ && !state_.main_source_path.empty(); }
  // A Build-pane result line's jump: opens (or activates) the file, puts the
  // caret at the line and column and marks the line. False when the file
  // could not be had.
  bool JumpToResult(const ResultJump& jump);
  // The menus, toolbars, status panes and command routing (frame_bars.h).
  CFrameBars* bars() const { return bars_.get(); }
  // The routine index and its commands (frame_routines.h).
  FrameRoutines& routines() { return *routines_; }

 private:
  friend class CFrameBars;
  void CheckChangedFiles();
  void BindRunCommands();
  void OnTV4GLDone(int wait_result, int32_t exit_code);
  void ClearErrorMark();
  void OnCharHook(wxKeyEvent& event);
  void OnActivate(wxActivateEvent& event);
  void OnCaretTimer(wxTimerEvent& event);
  void OnPageChanged(wxAuiNotebookEvent& event);
  CChildFrame* child_at(size_t page) const;

  AppState& app_;
  MessageBoxes& boxes_;
  EditPrompts& prompts_;
  FrameState state_;
  wxAuiManager aui_;
  wxAuiNotebook* notebook_;
  COutputBar* output_;
  Sounds* sounds_ = &silent_sounds();
  std::unique_ptr<FrameDocuments> documents_;
  std::unique_ptr<FrameProjects> projects_;
  std::unique_ptr<FrameJournal> journal_;   // the keystroke journal (frame_journal.h)
  // A run: the result file, the folder tv4gl runs in; the waiter's way back
  // to the frame, cut when the frame goes first (tv4gl itself goes on).
  struct WaiterLink {
    std::mutex lock;
    CMainFrame* frame = nullptr;
  };
  bool running_ = false;
  bool deploying_ = false;   // the run is Deploy's build: the logical is deleted again at its end
  std::string resultFile_;
  std::string runFolder_;
  std::shared_ptr<WaiterLink> link_;
  static constexpr int kCaretTextDelayMs = 40;
  std::string caretText_;   // the position pane's text to show
  wxTimer caretTimer_;      // shows it kCaretTextDelayMs after the first change of a burst
  // The idle save's look once a second: a window here gets no messages
  // while nobody touches it, so the editors' own messages alone would wait
  // for the next key or mouse move.
  wxTimer autosaveTimer_;
  std::unique_ptr<CFrameBars> bars_;
  std::unique_ptr<FrameFindInFiles> findInFiles_;   // Find in Files' dialog and search (frame_find_in_files.h)
  std::unique_ptr<FrameRoutines> routines_;         // the routine combo, Go to routine, includes (frame_routines.h)
};

}  // namespace tv::ide::shell
