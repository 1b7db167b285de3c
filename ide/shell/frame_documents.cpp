// The frame's document commands and the output panes' walks (see
// frame_documents.h).
#include "ide/shell/frame_documents.h"

#include <wx/frame.h>
#include <wx/menu.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "ide/shell/child_frame.h"
#include "ide/shell/editor_view.h"
#include "ide/shell/frame_routines.h"
#include "ide/shell/main_frame.h"
#include "ide/shell/output_bar.h"
#include "ide/workbench/frame_commands.h"
#include "ide/workbench/result_walk.h"
#include "platform/file_times.h"

namespace tv::ide::shell {

namespace {

constexpr int kRecentLast = cmd::kRecentFileFirst + static_cast<int>(kRecentFileCount) - 1;
constexpr int32_t kCommands[] = {cmd::kNew,         cmd::kOpen,       cmd::kScratchpad,     cmd::kSaveAll,
                                 cmd::kSaveAndExit, cmd::kNextResult, cmd::kPreviousResult, cmd::kClearWindow,
                                 cmd::kSaveAs,      cmd::kClose};
// The commands of the active document: enabled while a tab is selected.
constexpr int32_t kDocumentCommands[] = {cmd::kSaveAs, cmd::kClose};

bool file_exists(const std::string& path) { return platform::path_exists(path.c_str()); }

}  // namespace

FrameDocuments::FrameDocuments(CMainFrame* frame, AppState& app, MessageBoxes& boxes)
    : frame_(frame), app_(app), boxes_(boxes), commands_(app, boxes, dialogs_, *this) {
  recent_.read(app_.profile);
  for (const int32_t id : kCommands) frame_->Bind(wxEVT_MENU, &FrameDocuments::OnCommand, this, id);
  for (const int32_t id : kDocumentCommands) frame_->Bind(wxEVT_UPDATE_UI, &FrameDocuments::OnUpdateDocument, this, id);
  frame_->Bind(wxEVT_MENU, &FrameDocuments::OnRecentFile, this, cmd::kRecentFileFirst, kRecentLast);
  frame_->Bind(wxEVT_MENU, &FrameDocuments::OnRecentFile, this, wxID_FILE1, wxID_FILE9);
  frame_->Bind(wxEVT_CHAR_HOOK, &FrameDocuments::OnCharHook, this);
  frame_->Bind(wxEVT_CLOSE_WINDOW, &FrameDocuments::OnClose, this);
  frame_->notebook()->Bind(wxEVT_AUINOTEBOOK_PAGE_CLOSE, &FrameDocuments::OnPageClose, this);
  // Once the frame is built: its menu bar lends its "Recent Files" menu.
  frame_->CallAfter([this] { AdoptMenus(); });
}

FrameDocuments::~FrameDocuments() {
  for (const int32_t id : kCommands) frame_->Unbind(wxEVT_MENU, &FrameDocuments::OnCommand, this, id);
  for (const int32_t id : kDocumentCommands)
    frame_->Unbind(wxEVT_UPDATE_UI, &FrameDocuments::OnUpdateDocument, this, id);
  frame_->Unbind(wxEVT_MENU, &FrameDocuments::OnRecentFile, this, cmd::kRecentFileFirst, kRecentLast);
  frame_->Unbind(wxEVT_MENU, &FrameDocuments::OnRecentFile, this, wxID_FILE1, wxID_FILE9);
  frame_->Unbind(wxEVT_CHAR_HOOK, &FrameDocuments::OnCharHook, this);
  frame_->Unbind(wxEVT_CLOSE_WINDOW, &FrameDocuments::OnClose, this);
  frame_->notebook()->Unbind(wxEVT_AUINOTEBOOK_PAGE_CLOSE, &FrameDocuments::OnPageClose, this);
}

// ---- menus ---------------------------------------------------------------------

void FrameDocuments::AdoptMenus() {
  wxMenuBar* bar = frame_->GetMenuBar();
  if (bar == nullptr) return;
  for (size_t m = 0; m < bar->GetMenuCount() && recentMenu_ == nullptr; ++m) {
    for (wxMenuItem* item : bar->GetMenu(m)->GetMenuItems()) {
      if (item->GetSubMenu() != nullptr && item->GetItemLabelText() == "Recent Files") {
        SetRecentMenu(item->GetSubMenu());
        break;
      }
    }
  }
}

void FrameDocuments::SetRecentMenu(wxMenu* menu) {
  recentMenu_ = menu;
  UpdateRecentMenu();
}

void FrameDocuments::UpdateRecentMenu() {
  if (recentMenu_ == nullptr) return;
  while (recentMenu_->GetMenuItemCount() > 0) recentMenu_->Destroy(recentMenu_->FindItemByPosition(0));
  const auto& entries = recent_.entries();
  for (size_t i = 0; i < entries.size(); ++i) {
    // The number is the mnemonic; an "&" of the name is doubled to show as one.
    wxString name = wxString::FromUTF8(entries[i]);
    name.Replace("&", "&&", true);
    const wxString label = wxString::Format("&%d ", static_cast<int>(i + 1)) + name;
    recentMenu_->Append(wxID_FILE1 + static_cast<int>(i), label);
  }
}

void FrameDocuments::Opened(const SourceDocument& doc) {
  const std::string& path = doc.path();
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash) && path.compare(dot, 4, ".tmp") == 0 &&
      dot + 4 == path.size())
    return;
  recent_.add(path);
  UpdateRecentMenu();
}

// ---- commands --------------------------------------------------------------------

void FrameDocuments::OnCommand(wxCommandEvent& event) {
  if (!Dispatch(event.GetId())) event.Skip();
}

bool FrameDocuments::Dispatch(int32_t command) {
  switch (command) {
    case cmd::kNew: (void)commands_.file_new(); break;
    case cmd::kOpen: (void)commands_.file_open(); break;
    case cmd::kScratchpad:
      // A scratch-pad file arms the idle save ("autosave").
      if (commands_.scratchpad() != nullptr) frame_->state().autosave_armed = true;
      break;
    case cmd::kSaveAll: SaveAll(); break;
    case cmd::kSaveAs:
      if (CChildFrame* child = ActiveChild(); child != nullptr) (void)SaveAs(child);   // a failure was shown
      break;
    case cmd::kClose:
      if (CChildFrame* child = ActiveChild(); child != nullptr) {
        // After the menu's event: closing deletes the window the focus is in.
        const uint64_t id = child->doc().id();
        frame_->CallAfter([this, id] {
          wxAuiNotebook* book = frame_->notebook();
          for (size_t i = 0; i < book->GetPageCount(); ++i)
            if (auto* c = static_cast<CChildFrame*>(book->GetPage(i)); c->doc().id() == id) {
              (void)CloseDocument(c);
              return;
            }
        });
      }
      break;
    case cmd::kSaveAndExit:
      // The documents save without a question while the frame closes.
      frame_->state().save_on_close = true;
      frame_->CallAfter([frame = frame_] { frame->Close(); });
      break;
    case cmd::kNextResult: WalkResults(false); break;
    case cmd::kPreviousResult: WalkResults(true); break;
    case cmd::kClearWindow: {
      COutputBar* bar = frame_->output_bar();
      if (bar != nullptr && bar->ActiveTab() >= 0) ClearPane(bar->pane(bar->ActiveTab()));
      break;
    }
    default:
      if (command >= cmd::kRecentFileFirst && command <= kRecentLast) {
        OpenRecent(static_cast<size_t>(command - cmd::kRecentFileFirst));
        break;
      }
      return false;
  }
  return true;
}

void FrameDocuments::OnUpdateDocument(wxUpdateUIEvent& event) { event.Enable(ActiveChild() != nullptr); }

CChildFrame* FrameDocuments::ActiveChild() const {
  wxAuiNotebook* book = frame_->notebook();
  const int page = book->GetSelection();
  if (page == wxNOT_FOUND) return nullptr;
  return static_cast<CChildFrame*>(book->GetPage(static_cast<size_t>(page)));
}

bool FrameDocuments::SaveAs(CChildFrame* child) {
  // The routine index takes the text as it stands before the save, as Save does.
  frame_->routines().RefreshRoutineCombo(false);
  SourceDocument& doc = child->doc();
  if (!doc.save_as(dialogs_)) return false;   // cancelled, or the failure was shown
  Opened(doc);                // the new name heads the recent files
  frame_->UpdateTabLabel(child);
  child->view()->SetFocus();
  frame_->set_activeController(child->view(), doc.id());
  FinishSaveLater(doc.id(), false);
  return true;
}

void FrameDocuments::OnRecentFile(wxCommandEvent& event) {
  // The menu's entries carry the toolkit's own ids of recent files.
  const int id = event.GetId();
  if (id >= wxID_FILE1 && id <= wxID_FILE9) OpenRecent(static_cast<size_t>(id - wxID_FILE1));
  else OpenRecent(static_cast<size_t>(id - cmd::kRecentFileFirst));
}

void FrameDocuments::OpenRecent(size_t index) {
  const std::string wanted = index < recent_.entries().size() ? recent_.entries()[index] : std::string();
  if (wanted.empty()) return;
  const std::string path = recent_.take(index, file_exists);
  if (path.empty()) {
    // A file that is gone leaves the list.
    UpdateRecentMenu();
    (void)boxes_.message_box("Cannot open " + wanted + ": " + std::strerror(ENOENT), MessageButtons::kOk,
                             MessageIcon::kError);
    return;
  }
  (void)commands_.open_document_file(path);
}

void FrameDocuments::SaveAll() {
  wxAuiNotebook* book = frame_->notebook();
  for (size_t i = 0; i < book->GetPageCount(); ++i) {
    auto* child = static_cast<CChildFrame*>(book->GetPage(i));
    if (!child->doc().is_modified() || child->doc().path().empty()) continue;
    (void)child->Save();   // a failure was shown by the model
    frame_->UpdateTabLabel(child);
    FinishSaveLater(child->doc().id(), false);
  }
}

void FrameDocuments::FinishSaveLater(uint64_t doc_id, bool reopen) {
  // The save may come from a key in a window this closes: the closing waits
  // until that window's event is over.
  frame_->CallAfter([this, doc_id, reopen] {
    wxAuiNotebook* book = frame_->notebook();
    for (size_t i = 0; i < book->GetPageCount(); ++i)
      if (auto* child = static_cast<CChildFrame*>(book->GetPage(i)); child->doc().id() == doc_id) {
        FinishSave(child, reopen);
        return;
      }
  });
}

void FrameDocuments::FinishSave(CChildFrame* child, bool reopen) {
  wxAuiNotebook* book = frame_->notebook();
  SourceDocument& doc = child->doc();
  if (const uint64_t base = std::exchange(doc.base_document_to_close, 0); base != 0) {
    for (size_t i = 0; i < book->GetPageCount(); ++i) {
      auto* other = static_cast<CChildFrame*>(book->GetPage(i));
      if (other == child || other->doc().id() != base) continue;
      // Edited since the save that asked for this: kept, edits and all.
      if (other->doc().is_modified()) break;
      other->doc().close();
      (void)book->DeletePage(i);
      RefreshRoutinesLater();
      break;
    }
  }
  const std::string path = std::exchange(doc.reopen_path, std::string());
  if (!reopen || path.empty()) return;
  (void)commands_.open_document_file(path);
  const int page = book->GetPageIndex(child);
  if (page == wxNOT_FOUND) return;
  doc.close();
  (void)book->DeletePage(static_cast<size_t>(page));
  RefreshRoutinesLater();
}

void FrameDocuments::OnCharHook(wxKeyEvent& event) {
  // F4 and Shift+F4 as the frame's accelerators: from any window of the frame.
  if (event.GetKeyCode() == WXK_F4 && (event.GetModifiers() == wxMOD_NONE || event.GetModifiers() == wxMOD_SHIFT)) {
    WalkResults(event.GetModifiers() == wxMOD_SHIFT);
    return;
  }
  event.Skip();
}

// ---- closing -----------------------------------------------------------------------

void FrameDocuments::OnClose(wxCloseEvent& event) {
  if (closing_) {
    event.Skip();
    return;
  }
  wxAuiNotebook* book = frame_->notebook();
  FileDialogs& dialogs = dialogs_;
  for (size_t i = 0; i < book->GetPageCount(); ++i) {
    auto* child = static_cast<CChildFrame*>(book->GetPage(i));
    if (!child->doc().save_modified(dialogs) && event.CanVeto()) {
      frame_->state().save_on_close = false;
      event.Veto();
      return;
    }
    frame_->UpdateTabLabel(child);
  }
  closing_ = true;
  for (size_t i = 0; i < book->GetPageCount(); ++i) static_cast<CChildFrame*>(book->GetPage(i))->doc().close();
  (void)recent_.write(app_.profile);   // a failure loses the list, nothing else
  event.Skip();
}

void FrameDocuments::OnPageClose(wxAuiNotebookEvent& event) {
  const int page = event.GetSelection();
  if (page != wxNOT_FOUND) {
    auto* child = static_cast<CChildFrame*>(frame_->notebook()->GetPage(static_cast<size_t>(page)));
    if (!child->doc().save_modified(dialogs_)) {
      event.Veto();
      return;
    }
    child->doc().close();
    RefreshRoutinesLater();
  }
  event.Skip();
}

bool FrameDocuments::CloseDocument(CChildFrame* child) {
  const int page = frame_->notebook()->GetPageIndex(child);
  if (page == wxNOT_FOUND) return true;
  if (!child->doc().save_modified(dialogs_)) return false;
  child->doc().close();
  (void)frame_->notebook()->DeletePage(static_cast<size_t>(page));
  RefreshRoutinesLater();
  return true;
}

void FrameDocuments::RefreshRoutinesLater() {
  // Once the closed document is gone from the open ones.
  frame_->CallAfter([frame = frame_] { frame->routines().RefreshRoutineCombo(false); });
}

// ---- opening -----------------------------------------------------------------------

SourceDocument* FrameDocuments::open_document(const std::string& path) {
  wxAuiNotebook* book = frame_->notebook();
  CChildFrame* child = frame_->FindDocument(path);
  if (child == nullptr) {
    child = frame_->OpenDocument(path, false);
    if (!child->doc().file_status.known) {
      // The file could not be read (the user was told): no tab is left for it.
      const int page = book->GetPageIndex(child);
      if (page != wxNOT_FOUND) (void)book->DeletePage(static_cast<size_t>(page));
      return nullptr;
    }
    return &child->doc();
  }
  const int page = book->GetPageIndex(child);
  if (page != wxNOT_FOUND && book->GetSelection() != page) book->SetSelection(static_cast<size_t>(page));
  child->view()->SetFocus();
  frame_->set_activeController(child->view(), child->doc().id());
  return &child->doc();
}

// ---- the output panes ----------------------------------------------------------------

void FrameDocuments::WalkResults(bool shifted) {
  COutputBar* bar = frame_->output_bar();
  if (bar == nullptr || bar->ActiveTab() < 0) return;
  COutputPane* pane = bar->pane(bar->ActiveTab());
  const int32_t caret = pane->view()->controller().GetCaretPos().line;
  const int32_t line = next_result_line(pane->Lines(), caret, result_walk_forward(frame_->state().search_down, shifted));
  if (line < 0) return;
  SECEditController& ctl = pane->view()->controller();
  ctl.ClearSelection(true);
  ctl.MoveCaretTo(line, 0, false);
  ctl.EnsureCaretVisible();
  pane->view()->Refresh(false);
  PaneJump(pane, line, false);
}

void FrameDocuments::PaneJump(COutputPane* pane, int32_t line, bool with_column) {
  const std::vector<std::string> lines = pane->Lines();
  if (line < 0 || static_cast<size_t>(line) >= lines.size()) return;
  ResultJump jump;
  if (pane->name() == "build") {
    if (!parse_result_jump(lines, static_cast<size_t>(line), &jump)) return;
    if (!with_column) jump.column = 0;
    if (frame_->JumpToResult(jump)) pane->SetHighlight(line);
    return;
  }
  if (pane->name() != "find1" && pane->name() != "find2") return;
  // A Find pane moves its highlight first, then goes to the hit's line.
  if (!is_result_line(lines[static_cast<size_t>(line)]) || lines[static_cast<size_t>(line)].size() <= 5) return;
  pane->SetHighlight(line);
  if (!parse_find_jump(lines, static_cast<size_t>(line), &jump)) return;
  SourceDocument* doc = commands_.open_document_file(jump.file);
  if (doc == nullptr) return;
  CChildFrame* child = frame_->FindDocument(doc->path());
  if (child == nullptr) return;
  CTVDevView* view = child->view();
  TVDevEdit* model = child->model();
  const int32_t to = std::min(jump.line, std::max(0, model->GetLastLine()));
  view->controller().MoveCaretTo(to, 0, false);
  view->controller().EnsureCaretVisible();
  view->SetFocus();
  frame_->set_activeController(view, child->doc().id());
  if (can_record_location(frame_->state(), model, to)) model->ToggleLineAttribute(to, kAttrSearchMark);
  view->Refresh(false);
}

void FrameDocuments::ClearPane(COutputPane* pane) {
  if (pane == nullptr) return;
  pane->SetHighlight(-1);
  pane->Clear();
}

}  // namespace tv::ide::shell
