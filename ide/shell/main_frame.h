// CMainFrame: TVDEV's main window: one tab per document (wxAuiNotebook), the
// status bar with the caret's "Ln %d, Col %d", the bookmark and search-mark
// lists and the jump-origin record shared by every document, and the check
// for files changed on disk when the window is activated. Window thread only.
#pragma once

#include <wx/aui/auibook.h>
#include <wx/frame.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ide/editor/tvdev_edit.h"

namespace tv::ide::shell {

class CChildFrame;
class CTVDevView;

// One entry of the bookmark or search-mark list.
struct MarkEntry {
  CChildFrame* frame = nullptr;   // the document it was made in
  SECEdit* model = nullptr;       // never a destroyed model: model_destroyed drops the entry
  int32_t line = 0;
  int32_t word = -1;
};

// The jump-origin record. The models it names are cleared when they are
// destroyed (both the current and the previous one), so it never names a
// destroyed model.
struct JumpOrigin {
  CChildFrame* originFrame = nullptr;
  SECEdit* originModel = nullptr;
  CChildFrame* previousOriginFrame = nullptr;
  SECEdit* previousOriginModel = nullptr;
  int32_t previousOriginLine = -1;
};

class CMainFrame : public wxFrame, public BookmarkLists {
 public:
  CMainFrame();
  ~CMainFrame() override;

  // Opens `path` in a new tab (main: the main source, marked "*").
  CChildFrame* OpenDocument(const std::string& path, bool main);
  // Refreshes the tab label of a document (modified state, name).
  void UpdateTabLabel(CChildFrame* child);
  // "Ln %d, Col %d" in the status bar.
  void SetCaretIndicator(int32_t line, int32_t col);
  CTVDevView* activeController() const { return activeController_; }
  void set_activeController(CTVDevView* view) { activeController_ = view; }
  // A view going away: the frame forgets it.
  void ViewDestroyed(CTVDevView* view);

  // BookmarkLists.
  void line_mark_changed(SECEdit* model, int32_t line, int bit, bool adding) override;
  void model_destroyed(SECEdit* model) override;
  const std::vector<MarkEntry>& bookmarks() const { return bookmarks_; }
  const JumpOrigin& jump_origin() const { return origin_; }

  // The documents changed on disk since they were read or saved: offered for
  // reloading, one question each ("Yes", "Yes for all", "No", "No for all").
  void CheckChangedFiles();
  // Marks the check as due and posts it (the window was activated).
  void RequestChangedFilesCheck();

  // The edit mode's answer file ("/edit PROGRAM ANSWER"): written when the
  // frame closes.
  void set_edit_answer(const std::string& program, const std::string& answer) {
    editProgram_ = program;
    editAnswer_ = answer;
  }

 private:
  void OnActivate(wxActivateEvent& event);
  void OnClose(wxCloseEvent& event);
  void OnPageChanged(wxAuiNotebookEvent& event);
  void OnPageClose(wxAuiNotebookEvent& event);
  CChildFrame* child_at(size_t page) const;

  wxAuiNotebook* notebook_;
  CTVDevView* activeController_ = nullptr;
  std::vector<MarkEntry> bookmarks_;
  std::vector<MarkEntry> searchMarks_;
  JumpOrigin origin_;
  bool checkFiles_ = false;     // the changed-files check is due
  bool checking_ = false;       // a question is on the screen
  std::string editProgram_;
  std::string editAnswer_;
};

}  // namespace tv::ide::shell
