// Find in Files in the main frame: the modeless "Find In Files" dialog, the
// command that opens it or stops a running search, and the search itself on
// a worker thread (ide/workbench/find_in_files.h) whose batches reach the
// chosen Find pane through the application's queue. The open documents are
// copied here, on the window thread, when the search starts. Window thread
// only.
#pragma once

#include <wx/dialog.h>
#include <wx/timer.h>

#include <cstdint>
#include <memory>
#include <string>

#include "ide/workbench/find_in_files.h"
#include "ide/workbench/find_in_files_form.h"

class wxCheckBox;
class wxComboBox;
class wxEditableListBox;
class wxListBox;
class wxRadioButton;
class wxTextCtrl;

namespace tv::ide::shell {

class CMainFrame;
class FrameFindInFiles;

// CFindInFiles: the dialog; "Find Now" hands its values to the frame's
// search and closes, "Cancel" closes.
class CFindInFiles : public wxDialog {
 public:
  CFindInFiles(CMainFrame* frame, FrameFindInFiles* owner, FindForm form);

 private:
  void LookInChanged();
  void OnFindNow(wxCommandEvent& event);
  void OnCancel(wxCommandEvent& event);
  void OnBrowse(wxCommandEvent& event);
  void OnPreviousChosen(wxCommandEvent& event);
  void FormFromControls();

  FrameFindInFiles* owner_;
  FindForm form_;
  wxTextCtrl* what_;
  wxComboBox* filter_;
  wxRadioButton* open_;
  wxRadioButton* included_;
  wxRadioButton* selected_;
  wxEditableListBox* paths_;
  wxCheckBox* match_case_;
  wxCheckBox* match_word_;
  wxCheckBox* subfolders_;
  wxCheckBox* output2_;
  wxListBox* previous_;
};

class FrameFindInFiles final : public FindReceiver {
 public:
  explicit FrameFindInFiles(CMainFrame* frame);
  ~FrameFindInFiles() override;
  FrameFindInFiles(const FrameFindInFiles&) = delete;
  FrameFindInFiles& operator=(const FrameFindInFiles&) = delete;

  // Command 32826: the dialog when none is open and no search runs; else
  // the stop flag is set.
  void OnCommand();
  // A dialog is open or a search runs.
  bool busy() const { return dialog_ != nullptr || (run_ != nullptr && run_->running()); }
  // From the dialog: "Find Now" (the dialog is closing) and "Cancel".
  void FindNow(FindForm form);
  void DialogCancelled();

  // FindReceiver.
  void find_append(std::string batch) override;
  void find_done(const FindCounts& counts) override;

 private:
  std::string InitialText() const;
  void Flush();
  void Finish();

  // The timer that moves the batches into the pane.
  class FlushTimer final : public wxTimer {
   public:
    explicit FlushTimer(FrameFindInFiles* owner) : owner_(owner) {}
    void Notify() override { owner_->Flush(); }

   private:
    FrameFindInFiles* owner_;
  };
  void SetRunning(bool running);

  static constexpr size_t kFlushBytes = 64 * 1024;
  static constexpr int kFlushBudgetMs = 8;

  CMainFrame* frame_;
  CFindInFiles* dialog_ = nullptr;
  std::unique_ptr<FindInFilesRun> run_;
  int tab_ = 0;               // the Find pane the search writes to
  FindForm form_;             // the running search's values, written to the profile at its end
  std::string pending_;       // batches not yet in the pane, from sent_ on
  size_t sent_ = 0;
  bool done_ = false;          // the worker has ended; the pane still fills
  FlushTimer flushTimer_;
};

}  // namespace tv::ide::shell
