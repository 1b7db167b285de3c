// CMainFrame: TVDEV's main window: one tab per document (wxAuiNotebook), the
// status bar with the caret's "Ln %d, Col %d", the frame state every
// document and view shares (ide/workbench/frame_state.h: the mark lists, the
// jump-origin record, the active controller), and the check for files
// changed on disk when the window is activated. Window thread only.
#pragma once

#include <wx/aui/auibook.h>
#include <wx/frame.h>

#include <cstdint>
#include <string>

#include "ide/workbench/frame_state.h"
#include "ide/workbench/startup.h"

namespace tv::ide::shell {

class CChildFrame;
class CTVDevView;

class CMainFrame : public wxFrame {
 public:
  CMainFrame(AppState& app, MessageBoxes& boxes, EditPrompts& prompts);
  ~CMainFrame() override;

  // Opens `path` in a new tab; main: it becomes the main source.
  CChildFrame* OpenDocument(const std::string& path, bool main);
  // Refreshes the tab label of a document.
  void UpdateTabLabel(CChildFrame* child);
  // The caret's "Ln %d, Col %d" (the controller's text) in the status bar.
  void SetCaretIndicator(const std::string& text);
  CTVDevView* activeController() const { return static_cast<CTVDevView*>(state_.active_controller); }
  void set_activeController(CTVDevView* view, uint64_t document);
  // A view going away: the frame forgets it.
  void ViewDestroyed(CTVDevView* view);

  FrameState& state() { return state_; }
  const FrameState& state() const { return state_; }
  MessageBoxes& boxes() { return boxes_; }
  bool mark_finds() const { return app_.settings.mark_finds; }

  // Marks the changed-files check as due and posts it (the window or a tab
  // was activated).
  void RequestChangedFilesCheck();

 private:
  void CheckChangedFiles();
  void OnActivate(wxActivateEvent& event);
  void OnPageChanged(wxAuiNotebookEvent& event);
  CChildFrame* child_at(size_t page) const;

  AppState& app_;
  MessageBoxes& boxes_;
  EditPrompts& prompts_;
  FrameState state_;
  wxAuiNotebook* notebook_;
};

}  // namespace tv::ide::shell
