// COutputBar: the output bar at the bottom of the main frame, "Output
// Window": four text panes on tabs ("Find 1", "Find 2", "Build", "Purge"),
// each an edit model with the "outbar" colours shown by an editor view. The
// Build pane marks its error and success lines after each new text and
// turns a double-click on a result line into a jump to its file. Window
// thread only.
#pragma once

#include <wx/notebook.h>
#include <wx/panel.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ide/editor/tvdev_edit.h"

namespace tv::ide::shell {

class CMainFrame;
class CTVDevView;

// One pane: its name ("build", "find1", "find2", "purge"), its model and
// the view on it. Find in Files fills a Find pane with SetText (its header)
// and AppendText (batches of hit lines); a purge adds its report with
// SetText. A double-click on a result line of the Build or a Find pane, and
// F4/Shift+F4, jump through the frame's FrameDocuments::PaneJump.
class COutputPane : public wxPanel {
 public:
  COutputPane(wxWindow* parent, CMainFrame* frame, std::string name);
  ~COutputPane() override;

  const std::string& name() const { return name_; }
  TVDevEdit* model() { return &model_; }
  CTVDevView* view() { return view_; }
  // Replaces the text (the Purge pane instead inserts it at its caret),
  // clears the pane's highlight; the Build pane then marks its lines.
  void SetText(const std::string& text);
  // Inserts `text` at the pane's caret and repaints (a Find pane's hits).
  void AppendText(const std::string& text);
  // Adds `text` after the pane's last line, wherever its caret stands (Find
  // in Files' batches), the caret left at the end.
  void AppendAtEnd(const std::string& text);
  // Empties the pane ("Clear Window").
  void Clear();
  // The pane's lines, without their line ends.
  std::vector<std::string> Lines() const;
  // Moves the pane's highlight (attribute 19) to `line` (-1: none).
  void SetHighlight(int32_t line);

 private:
  void DoubleClicked(int32_t line);

  CMainFrame* frame_;
  std::string name_;
  TVDevEdit model_;
  CTVDevView* view_ = nullptr;
  int32_t highlighted_ = -1;
};

class COutputBar : public wxPanel {
 public:
  COutputBar(wxWindow* parent, CMainFrame* frame);

  // The panes by tab: 0 Find 1, 1 Find 2, 2 Build, 3 Purge.
  static constexpr int kBuildTab = 2;
  COutputPane* pane(int tab) const { return panes_[tab]; }
  COutputPane* build() const { return panes_[kBuildTab]; }
  void ActivateTab(int tab) {
    if (tabs_->GetSelection() != tab) tabs_->SetSelection(static_cast<size_t>(tab));
  }
  // The tab shown (-1 for none).
  int ActiveTab() const { return tabs_->GetSelection(); }

 private:
  wxNotebook* tabs_;
  COutputPane* panes_[4] = {};
};

}  // namespace tv::ide::shell
