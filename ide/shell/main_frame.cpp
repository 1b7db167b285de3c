// The main frame: tabs, the status bar and the changed-files check.
#include "ide/shell/main_frame.h"

#include <wx/statusbr.h>

#include "ide/shell/child_frame.h"
#include "ide/shell/editor_view.h"

namespace tv::ide::shell {

CMainFrame::CMainFrame(AppState& app, MessageBoxes& boxes, EditPrompts& prompts)
    : wxFrame(nullptr, wxID_ANY, "TVDEV", wxDefaultPosition, wxSize(1000, 700)),
      app_(app),
      boxes_(boxes),
      prompts_(prompts) {
  notebook_ = new wxAuiNotebook(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                wxAUI_NB_TOP | wxAUI_NB_TAB_MOVE | wxAUI_NB_SCROLL_BUTTONS | wxAUI_NB_CLOSE_ON_ACTIVE_TAB);
  CreateStatusBar(2);
  const int widths[2] = {-1, 160};
  GetStatusBar()->SetStatusWidths(2, widths);
  Bind(wxEVT_ACTIVATE, &CMainFrame::OnActivate, this);
  notebook_->Bind(wxEVT_AUINOTEBOOK_PAGE_CHANGED, &CMainFrame::OnPageChanged, this);
}

CMainFrame::~CMainFrame() {
  // The documents (and their models) go while the state they report to lives.
  while (notebook_->GetPageCount() > 0) notebook_->DeletePage(0);
}

CChildFrame* CMainFrame::child_at(size_t page) const { return static_cast<CChildFrame*>(notebook_->GetPage(page)); }

CChildFrame* CMainFrame::OpenDocument(const std::string& path, bool main) {
  auto doc = std::make_unique<SourceDocument>(app_, &state_, boxes_, prompts_);
  auto* child = new CChildFrame(notebook_, this, std::move(doc));
  (void)child->Open(path);   // a failure was shown; the tab stays with an empty text
  if (main) state_.main_source_path = child->doc().path();
  notebook_->AddPage(child, child->TabLabel(state_.main_source_path), true);
  child->view()->SetFocus();
  set_activeController(child->view(), child->doc().id());
  return child;
}

void CMainFrame::UpdateTabLabel(CChildFrame* child) {
  const int page = notebook_->GetPageIndex(child);
  if (page == wxNOT_FOUND) return;
  const wxString label = child->TabLabel(state_.main_source_path);
  if (notebook_->GetPageText(page) != label) notebook_->SetPageText(page, label);
}

void CMainFrame::SetCaretIndicator(const std::string& text) { SetStatusText(wxString::FromUTF8(text), 1); }

void CMainFrame::set_activeController(CTVDevView* view, uint64_t document) {
  state_.active_controller = view;
  state_.active_document = document;
  state_.active_pane.clear();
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

}  // namespace tv::ide::shell
