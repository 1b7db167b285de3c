// The main frame: tabs, the output bar, Validate, the status bar and the
// changed-files check.
#include "ide/shell/main_frame.h"

#include <wx/statusbr.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <thread>

#include "common/app_support.h"
#include "ide/shell/child_frame.h"
#include "ide/shell/editor_view.h"
#include "ide/shell/frame_dialogs.h"
#include "ide/shell/frame_documents.h"
#include "ide/shell/frame_journal.h"
#include "ide/shell/frame_projects.h"
#include "ide/shell/frame_bars.h"
#include "ide/shell/frame_find_in_files.h"
#include "ide/shell/frame_routines.h"
#include "ide/shell/output_bar.h"
#include "ide/shell/tvdev_host.h"
#include "ide/workbench/document.h"
#include "ide/workbench/mark_navigation.h"
#include "ide/workbench/tv4gl_start.h"
#include "platform/child_process.h"
#include "platform/file.h"
#include "platform/file_times.h"

namespace tv::ide::shell {

CMainFrame::CMainFrame(AppState& app, MessageBoxes& boxes, EditPrompts& prompts)
    : wxFrame(nullptr, wxID_ANY, "TVDEV", wxDefaultPosition, wxSize(1000, 700)),
      app_(app),
      boxes_(boxes),
      prompts_(prompts) {
  notebook_ = new wxAuiNotebook(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                wxAUI_NB_TOP | wxAUI_NB_TAB_MOVE | wxAUI_NB_SCROLL_BUTTONS | wxAUI_NB_CLOSE_ON_ACTIVE_TAB);
  output_ = new COutputBar(this, this);
  aui_.SetManagedWindow(this);
  aui_.AddPane(notebook_, wxAuiPaneInfo().Name("documents").CenterPane());
  aui_.AddPane(output_, wxAuiPaneInfo()
                            .Name("output")
                            .Caption("Output Window")
                            .Bottom()
                            .BestSize(750, 130)
                            .MinSize(100, 60)
                            .CloseButton(false));
  bars_ = std::make_unique<CFrameBars>(this);
  Bind(wxEVT_ACTIVATE, &CMainFrame::OnActivate, this);
  Bind(wxEVT_CHAR_HOOK, &CMainFrame::OnCharHook, this);
  caretTimer_.Bind(wxEVT_TIMER, &CMainFrame::OnCaretTimer, this);
  autosaveTimer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
    // Not under a modal dialog (the frame is then not the active window).
    if (IsActive()) tvdev_host(this).check_autosave();
  });
  autosaveTimer_.Start(1000);
  notebook_->Bind(wxEVT_AUINOTEBOOK_PAGE_CHANGED, &CMainFrame::OnPageChanged, this);
  documents_ = std::make_unique<FrameDocuments>(this, app_, boxes_);
  journal_ = std::make_unique<FrameJournal>(this, boxes_, app_.paths.journal);
  BindDialogCommands(this);
  BindControllerCommands(this);
  BindRunCommands();
  findInFiles_ = std::make_unique<FrameFindInFiles>(this);
  routines_ = std::make_unique<FrameRoutines>(this);
}

CMainFrame::~CMainFrame() {
  if (link_) {
    // A waiter still blocked on tv4gl posts nothing once the frame is gone.
    std::lock_guard<std::mutex> hold(link_->lock);
    link_->frame = nullptr;
  }
  journal_.reset();
  projects_.reset();
  findInFiles_.reset();
  routines_.reset();
  documents_.reset();
  aui_.UnInit();
  // The documents (and their models) and the output panes go while the
  // state they report to lives.
  while (notebook_->GetPageCount() > 0) notebook_->DeletePage(0);
  delete output_;
  output_ = nullptr;
}

void CMainFrame::set_file_dialogs(FileDialogs* dialogs) {
  documents_->set_file_dialogs(dialogs);
  projects_ = std::make_unique<FrameProjects>(this, app_, boxes_, *dialogs);
}

CChildFrame* CMainFrame::child_at(size_t page) const { return static_cast<CChildFrame*>(notebook_->GetPage(page)); }

CChildFrame* CMainFrame::OpenDocument(const std::string& path, bool main) {
  auto doc = std::make_unique<SourceDocument>(app_, &state_, boxes_, prompts_);
  auto* child = new CChildFrame(notebook_, this, std::move(doc));
  const bool opened = child->Open(path);   // a failure was shown; the tab stays with an empty text
  if (main) state_.main_source_path = child->doc().path();
  notebook_->AddPage(child, child->TabLabel(state_.main_source_path), true);
  child->view()->SetFocus();
  set_activeController(child->view(), child->doc().id());
  if (opened) documents_->Opened(child->doc());
  // A source file's routines join the toolbar's routine combo at once.
  if (opened && child->doc().edit().is_source_file() && routines_ != nullptr) routines_->RefreshRoutineCombo(false);
  // The on-open macro ("on open do") plays in the new window after every open.
  if (opened && !app_.on_open_macro.empty()) child->view()->controller().StartMacroPlayback(app_.on_open_macro);
  return child;
}

void CMainFrame::UpdateTabLabel(CChildFrame* child) {
  const int page = notebook_->GetPageIndex(child);
  if (page == wxNOT_FOUND) return;
  const wxString label = child->TabLabel(state_.main_source_path);
  if (notebook_->GetPageText(page) != label) notebook_->SetPageText(page, label);
}

void CMainFrame::SetCaretIndicator(const std::string& text) {
  // Redrawing the status bar in the same frame as a typed character held
  // the character back by most of a frame (about 10 ms of 11 under load), so
  // the pane follows a little later, once per burst of keys.
  caretText_ = text;
  if (!caretTimer_.IsRunning()) caretTimer_.StartOnce(kCaretTextDelayMs);
}

void CMainFrame::OnCaretTimer(wxTimerEvent&) {
  const wxString text = wxString::FromUTF8(caretText_);
  if (GetStatusBar()->GetStatusText(1) != text) SetStatusText(text, 1);
}

void CMainFrame::set_activeController(CTVDevView* view, uint64_t document) {
  state_.active_controller = view;
  state_.active_document = document;
  state_.active_pane.clear();
}

void CMainFrame::ViewFocused(CTVDevView* view, const SourceDocument& doc) {
  set_activeController(view, doc.id());
  const std::string& path = doc.path();
  if (path.empty() || path == app_.source_folder_from || !sets_source_folder(path)) return;
  app_.source_folder = path.substr(0, path.rfind('/') + 1);
  app_.source_folder_from = path;
}

void CMainFrame::ViewDestroyed(CTVDevView* view) {
  if (state_.active_controller == view) {
    state_.active_controller = nullptr;
    state_.active_document = 0;
  }
}

void CMainFrame::OnActivate(wxActivateEvent& event) {
  if (event.GetActive()) RequestChangedFilesCheck();
  event.Skip();
}

void CMainFrame::RequestChangedFilesCheck() {
  state_.check_changed_files = true;
  CallAfter([this] { CheckChangedFiles(); });
}

void CMainFrame::CheckChangedFiles() {
  if (check_changed_files(state_, boxes_) == 0) return;
  for (size_t i = 0; i < notebook_->GetPageCount(); ++i) {
    child_at(i)->view()->ModelReloaded();
    UpdateTabLabel(child_at(i));
  }
}

void CMainFrame::OnPageChanged(wxAuiNotebookEvent& event) {
  const int page = event.GetSelection();
  if (page != wxNOT_FOUND) {
    CChildFrame* child = child_at(static_cast<size_t>(page));
    set_activeController(child->view(), child->doc().id());
    child->view()->SetFocus();
    RequestChangedFilesCheck();
  }
  event.Skip();
}

void CMainFrame::PaneFocused(CTVDevView* view, const std::string& pane_name) {
  state_.active_controller = view;
  state_.active_document = 0;
  state_.active_pane = pane_name;
}

CChildFrame* CMainFrame::FindDocument(const std::string& path) const {
  for (size_t i = 0; i < notebook_->GetPageCount(); ++i)
    if (child_at(i)->doc().path() == path) return child_at(i);
  return nullptr;
}

void CMainFrame::OnCharHook(wxKeyEvent& event) {
  if (FramePreTranslateKey(this, event)) return;   // GOLD and GOLD+Alt outside the editors
  event.Skip();
}

void CMainFrame::RunTV4GL(std::string_view verb, std::vector<std::string> environment) {
  if (running_) return;
  CChildFrame* child = nullptr;
  const int page = notebook_->GetSelection();
  if (page != wxNOT_FOUND) child = child_at(static_cast<size_t>(page));
  std::string main = child != nullptr && !child->doc().path().empty() ? child->doc().path() : state_.main_source_path;
  if (main.empty()) return;
  if (child == nullptr || child->doc().path() != main) child = FindDocument(main);
  state_.autosave_armed = true;   // the save before a run arms the idle save ("autosave")
  if (child != nullptr && child->model()->IsModified()) {
    (void)child->Save();   // a failure was shown; the run goes on with the file as it is on disk
    UpdateTabLabel(child);
  }
  output_->build()->SetText("");
  if (app_.edit_mode()) {
    // The tv4gl that started this editor waits for it: the verb goes back to
    // it through the status file, and it does the work.
    (void)write_edit_status(&app_, verb);
    Close();
    return;
  }
  // The empty result file; a name that cannot be had is not reported.
  static int32_t counter = 0;
  std::string result;
  (void)common::make_numbered_temp_file("build", result, ++counter, "tv4gl");
  if (environment.empty()) environment = process_environment();
  const platform::ChildStart start = tv4gl_start(verb, tv4gl_path(), main, result, std::move(environment));
  int32_t pid = 0;
  const int error = platform::child_spawn(start, &pid);
  if (error != 0) {
    char text[64];
    std::snprintf(text, sizeof text, "Unable to run TV4GL - error code %d", error);
    (void)boxes_.message_box(text, MessageButtons::kOk, MessageIcon::kError);
    if (!result.empty()) (void)platform::file_remove(result.c_str());
    return;
  }
  running_ = true;
  resultFile_ = result;
  runFolder_ = start.folder;
  link_ = std::make_shared<WaiterLink>();
  link_->frame = this;
  std::thread([link = link_, pid] {
    int32_t code = 0;
    const int waited = platform::child_wait(pid, -1, &code);
    std::lock_guard<std::mutex> hold(link->lock);
    if (link->frame != nullptr) {
      CMainFrame* frame = link->frame;
      frame->CallAfter([frame, waited, code] { frame->OnTV4GLDone(waited, code); });
    }
  }).detach();
}

void CMainFrame::OnTV4GLDone(int wait_result, int32_t exit_code) {
  running_ = false;
  if (deploying_) (void)deploy_password_forget();
  deploying_ = false;
  link_.reset();
  const std::string result = resultFile_;
  resultFile_.clear();
  if (wait_result != 1) {
    (void)boxes_.message_box("TV4GL did not complete!", MessageButtons::kOk, MessageIcon::kError);
  } else {
    ClearErrorMark();
    BuildResults results;
    (void)read_build_results_file(result, &results);   // unreadable: the end alone decides
    // The wait gives 128 + the signal for a child a signal ended.
    RunEnd end;
    end.signalled = exit_code > 128 && exit_code < 128 + 65;
    end.code = end.signalled ? exit_code - 128 : exit_code;
    const bool ok = settle_run_outcome(end, &results);
    output_->build()->SetText(results.text);
    output_->ActivateTab(COutputBar::kBuildTab);
    // Painted now: left to the toolkit's next frame the filled pane showed
    // 10 to 75 ms later (measured by bench/ide_latency.py validate).
    output_->build()->Update();
    sounds_->play(ok ? "SUCCESSSOUND" : "ERRORSOUND");
  }
  if (!result.empty()) (void)platform::file_remove(result.c_str());
  if (CTVDevView* view = activeController(); view != nullptr && state_.active_pane.empty()) view->SetFocus();
  else if (notebook_->GetSelection() != wxNOT_FOUND)
    child_at(static_cast<size_t>(notebook_->GetSelection()))->view()->SetFocus();
}

void CMainFrame::ClearErrorMark() {
  if (state_.error_mark_line < 0) return;
  if (CChildFrame* child = FindDocument(state_.error_mark_file)) {
    if (state_.error_mark_line < child->model()->GetLineCount())
      child->model()->SetLineHighlight(state_.error_mark_line, false);
    child->view()->Refresh(false);
  }
  state_.error_mark_file.clear();
  state_.error_mark_line = -1;
}

namespace {

// The jumps of the mark commands: the caret is the one of the view that has
// it now (the view the command came from, then the one a jump went to).
class FrameJumps : public MarkJumps {
 public:
  FrameJumps(CMainFrame* frame, CTVDevView* view, std::function<CChildFrame*(SECEdit*)> child_of)
      : frame_(frame), view_(view), child_of_(std::move(child_of)) {}
  SECEdit* caret_model() override { return view_->model(); }
  int32_t caret_line() override { return view_->controller().GetCaretPos().line; }
  void go_to(SECEdit* model, int32_t line) override {
    CChildFrame* child = child_of_(model);
    if (child == nullptr) return;
    CTVDevView* view = child->view();
    const int32_t to = std::clamp(line, 0, std::max(0, child->model()->GetLastLine()));
    view->controller().MoveCaretTo(to, 0, false);
    view->controller().ScrollLineToCenter(to);
    view->controller().EnsureCaretVisible();   // column 0 when scrolled sideways
    if (view != view_) {
      view->SetFocus();
      frame_->set_activeController(view, child->doc().id());
    }
    view_ = view;
    view->Refresh(false);
  }

 private:
  CMainFrame* frame_;
  CTVDevView* view_;
  std::function<CChildFrame*(SECEdit*)> child_of_;
};

}  // namespace

bool CMainFrame::RunMarkCommand(CTVDevView* view, int32_t command) {
  FrameJumps jumps(this, view, [this](SECEdit* model) -> CChildFrame* {
    for (size_t i = 0; i < notebook_->GetPageCount(); ++i) {
      if (child_at(i)->model() != model) continue;
      const int page = static_cast<int>(i);
      if (notebook_->GetSelection() != page) notebook_->SetSelection(i);
      return child_at(i);
    }
    return nullptr;
  });
  if (!run_mark_command(command, state_, jumps, boxes_)) return false;
  for (size_t i = 0; i < notebook_->GetPageCount(); ++i) child_at(i)->view()->Refresh(false);
  return true;
}

bool CMainFrame::JumpToResult(const ResultJump& jump) {
  ClearErrorMark();
  std::string path = jump.file;
  if (path.empty()) return false;
  if (path[0] != '/' && !runFolder_.empty()) path = runFolder_ + (runFolder_.back() == '/' ? "" : "/") + path;
  CChildFrame* child = FindDocument(path);
  if (child == nullptr) {
    if (!platform::path_exists(path.c_str())) return false;
    child = OpenDocument(path, false);
  }
  const int page = notebook_->GetPageIndex(child);
  if (page != wxNOT_FOUND && notebook_->GetSelection() != page) notebook_->SetSelection(static_cast<size_t>(page));
  CTVDevView* view = child->view();
  const int32_t line = std::min(jump.line, std::max(0, child->model()->GetLastLine()));
  view->controller().MoveCaretTo(line, jump.column, false);
  view->controller().EnsureCaretVisible();
  view->SetFocus();
  set_activeController(view, child->doc().id());
  state_.error_mark_file = child->doc().path();
  state_.error_mark_line = line;
  child->model()->SetLineHighlight(line, true);
  view->Refresh(false);
  return true;
}

}  // namespace tv::ide::shell
