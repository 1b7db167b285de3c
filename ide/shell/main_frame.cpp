// The main frame: tabs, the status bar, the mark lists and the changed-files
// check.
#include "ide/shell/main_frame.h"

#include <wx/statusbr.h>

#include <algorithm>

#include "ide/shell/child_frame.h"
#include "ide/shell/dialogs.h"
#include "ide/shell/editor_view.h"
#include "ide/shell/tvdev_app.h"

namespace tv::ide::shell {

CMainFrame::CMainFrame() : wxFrame(nullptr, wxID_ANY, "TVDEV", wxDefaultPosition, wxSize(1000, 700)) {
  notebook_ = new wxAuiNotebook(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                wxAUI_NB_TOP | wxAUI_NB_TAB_MOVE | wxAUI_NB_SCROLL_BUTTONS | wxAUI_NB_CLOSE_ON_ACTIVE_TAB);
  CreateStatusBar(2);
  const int widths[2] = {-1, 160};
  GetStatusBar()->SetStatusWidths(2, widths);
  Bind(wxEVT_ACTIVATE, &CMainFrame::OnActivate, this);
  Bind(wxEVT_CLOSE_WINDOW, &CMainFrame::OnClose, this);
  notebook_->Bind(wxEVT_AUINOTEBOOK_PAGE_CHANGED, &CMainFrame::OnPageChanged, this);
  notebook_->Bind(wxEVT_AUINOTEBOOK_PAGE_CLOSE, &CMainFrame::OnPageClose, this);
}

CMainFrame::~CMainFrame() {
  // Pages (and their models) go before the lists they report to.
  while (notebook_->GetPageCount() > 0) notebook_->DeletePage(0);
}

CChildFrame* CMainFrame::child_at(size_t page) const { return static_cast<CChildFrame*>(notebook_->GetPage(page)); }

CChildFrame* CMainFrame::OpenDocument(const std::string& path, bool main) {
  auto* child = new CChildFrame(notebook_, this);
  child->set_main_source(main);
  child->model()->set_prompts(&tvdev_prompts());
  (void)child->Open(path);   // a failure was shown; the tab stays with an empty text
  notebook_->AddPage(child, child->TabLabel(), true);
  child->view()->SetFocus();
  activeController_ = child->view();
  return child;
}

void CMainFrame::UpdateTabLabel(CChildFrame* child) {
  const int page = notebook_->GetPageIndex(child);
  if (page == wxNOT_FOUND) return;
  const wxString label = child->TabLabel();
  if (notebook_->GetPageText(page) != label) notebook_->SetPageText(page, label);
}

void CMainFrame::SetCaretIndicator(int32_t line, int32_t col) {
  SetStatusText(wxString::Format("Ln %d, Col %d", line, col), 1);
}

void CMainFrame::ViewDestroyed(CTVDevView* view) {
  if (activeController_ == view) activeController_ = nullptr;
}

// ---- the mark lists ----------------------------------------------------------

void CMainFrame::line_mark_changed(SECEdit* model, int32_t line, int bit, bool adding) {
  std::vector<MarkEntry>& list = bit == kAttrBookmark ? bookmarks_ : searchMarks_;
  if (adding) {
    CChildFrame* frame = nullptr;
    for (size_t i = 0; i < notebook_->GetPageCount(); ++i)
      if (child_at(i)->model() == model) frame = child_at(i);
    list.push_back({frame, model, line, -1});
    return;
  }
  list.erase(std::remove_if(list.begin(), list.end(), [&](const MarkEntry& e) { return e.model == model && e.line == line; }),
             list.end());
}

void CMainFrame::model_destroyed(SECEdit* model) {
  for (std::vector<MarkEntry>* list : {&bookmarks_, &searchMarks_})
    list->erase(std::remove_if(list->begin(), list->end(), [&](const MarkEntry& e) { return e.model == model; }),
                list->end());
  // Both the current and the previous origin are forgotten, so a later
  // after-jump check can never bring back a record of a destroyed model.
  if (origin_.originModel == model) {
    origin_.originModel = nullptr;
    origin_.originFrame = nullptr;
  }
  if (origin_.previousOriginModel == model) {
    origin_.previousOriginModel = nullptr;
    origin_.previousOriginFrame = nullptr;
    origin_.previousOriginLine = -1;
  }
}

// ---- activation and the changed-files check ----------------------------------

void CMainFrame::OnActivate(wxActivateEvent& event) {
  if (event.GetActive()) RequestChangedFilesCheck();
  event.Skip();
}

void CMainFrame::RequestChangedFilesCheck() {
  checkFiles_ = true;
  CallAfter([this] { CheckChangedFiles(); });
}

void CMainFrame::CheckChangedFiles() {
  if (!checkFiles_ || checking_) return;
  checking_ = true;
  int all = 0;   // 6 yes for all, 2 no for all in this pass
  for (size_t i = 0; i < notebook_->GetPageCount(); ++i) {
    CChildFrame* child = child_at(i);
    if (child->path().empty()) continue;
    const int64_t now = child->FileTimeNow();
    if (now == 0 || now <= child->loaded_time()) continue;
    int answer = all;
    if (answer == 0) {
      if (now <= child->asked_time()) continue;
      answer = ask_later_version(this, child->path());
      if (answer == 6 || answer == 2) all = answer;
    }
    if (answer == 1 || answer == 6) {
      (void)child->Open(child->path());
      UpdateTabLabel(child);
    }
    child->set_asked_time(now);
  }
  checkFiles_ = false;
  checking_ = false;
}

void CMainFrame::OnPageChanged(wxAuiNotebookEvent& event) {
  const int page = event.GetSelection();
  if (page != wxNOT_FOUND) {
    CChildFrame* child = child_at(static_cast<size_t>(page));
    activeController_ = child->view();
    child->view()->SetFocus();
    RequestChangedFilesCheck();
  }
  event.Skip();
}

void CMainFrame::OnPageClose(wxAuiNotebookEvent& event) { event.Skip(); }

void CMainFrame::OnClose(wxCloseEvent& event) {
  tvdev_app_closing(this);
  event.Skip();
}

}  // namespace tv::ide::shell
