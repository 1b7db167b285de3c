// FrameDocuments: the main frame's document commands and the output panes'
// walks. New, Open, Scratchpad and the Recent Files entries (through the
// toolkit-free ide/workbench/file_commands.h and recent_files.h), Save All,
// Save As, Close, Save and Exit, the save questions when a tab or the frame closes, F4 and
// Shift+F4 over the active output pane, the Find panes' jump and "Clear
// Window". Bound to the frame's wxEVT_MENU for the ids of
// ide/workbench/frame_commands.h; the frame owns one. Window thread only.
#pragma once

#include <wx/aui/auibook.h>
#include <wx/event.h>
#include <wx/menu.h>

#include <cstdint>
#include <string>

#include "ide/workbench/file_commands.h"
#include "ide/workbench/recent_files.h"

namespace tv::ide::shell {

class CMainFrame;
class CChildFrame;
class COutputPane;

class FrameDocuments final : public DocumentHost {
 public:
  FrameDocuments(CMainFrame* frame, AppState& app, MessageBoxes& boxes);
  ~FrameDocuments() override;
  FrameDocuments(const FrameDocuments&) = delete;
  FrameDocuments& operator=(const FrameDocuments&) = delete;

  // The file dialogs New and Open show (until set they are cancelled).
  void set_file_dialogs(FileDialogs* dialogs) { dialogs_.target = dialogs; }
  FileCommands& commands() { return commands_; }
  RecentFiles& recent() { return recent_; }

  // A document was opened into a tab: it heads the recent files (a
  // temporary "tmp" file does not).
  void Opened(const SourceDocument& doc);
  // The menu that lists the recent files (the File menu's "Recent Files");
  // its entries are kept in step with the list, under the toolkit's ids
  // wxID_FILE1 ... wxID_FILE9 (the command ids 57616... are above the ids a
  // menu item may have; both run the entry).
  void SetRecentMenu(wxMenu* menu);

  // F4 (shifted false) and Shift+F4: the next or previous result line of the
  // active output pane, with its jump (no column).
  void WalkResults(bool shifted);
  // An output pane's result-line jump from its line `line`: the Build pane's
  // to the line (and, with `with_column`, the column) and error mark, a Find
  // pane's to the hit's line and its search mark. The pane's highlight moves
  // to `line` when the jump is made.
  void PaneJump(COutputPane* pane, int32_t line, bool with_column);
  // "Clear Window": empties the pane.
  void ClearPane(COutputPane* pane);
  // Closes a document's tab as its close button does (the save question
  // first); false when the user kept it open.
  bool CloseDocument(CChildFrame* child);
  // "Save &As..." (57604) of a document's tab: the document's Save As; on
  // success its new name heads the recent files and labels the tab. False
  // when cancelled or failed.
  bool SaveAs(CChildFrame* child);

  // After a save of the document `doc_id`, once the current event is over:
  // the base file's document a version file's save asked to close goes
  // (without saving, unless it was edited since); with `reopen` (Save) the
  // base file is opened again and the saved document's tab closed.
  void FinishSaveLater(uint64_t doc_id, bool reopen);
  // Save All (32796): every modified document that has a file (also the
  // idle save's).
  void SaveAll();

  // DocumentHost: opens a full path into a new tab or activates its tab.
  SourceDocument* open_document(const std::string& path) override;
  // DocumentHost: the program template in a new source (source_tools_shell.cpp).
  void insert_program_template(SourceDocument& doc, const std::string& new_file_title) override;

 private:
  // The dialogs behind a pointer that may still be unset.
  struct DialogsProxy final : FileDialogs {
    bool run(const FileDialogRequest& request, std::vector<std::string>* chosen, int* filter_index) override {
      return target != nullptr && target->run(request, chosen, filter_index);
    }
    FileDialogs* target = nullptr;
  };

  void OnCommand(wxCommandEvent& event);
  // Runs one of the commands; false for a command that is not one of them.
  bool Dispatch(int32_t command);
  void OnRecentFile(wxCommandEvent& event);
  // Save As and Close: enabled while a document's tab is selected.
  void OnUpdateDocument(wxUpdateUIEvent& event);
  CChildFrame* ActiveChild() const;
  void OpenRecent(size_t index);
  void OnCharHook(wxKeyEvent& event);
  void OnClose(wxCloseEvent& event);
  void OnPageClose(wxAuiNotebookEvent& event);
  void FinishSave(CChildFrame* child, bool reopen);
  // The routine combo refreshed without a closed document.
  void RefreshRoutinesLater();
  void UpdateRecentMenu();
  void AdoptMenus();

  CMainFrame* frame_;
  AppState& app_;
  MessageBoxes& boxes_;
  DialogsProxy dialogs_;
  FileCommands commands_;
  RecentFiles recent_;
  wxMenu* recentMenu_ = nullptr;
  bool closing_ = false;   // the frame's close was accepted
};

}  // namespace tv::ide::shell
