// The routine combo, Go to routine, Open Include, Close Includes and the
// controller's jumps (see frame_routines.h).
#include "ide/shell/frame_routines.h"

#include <wx/choicdlg.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/sizer.h>

#include <algorithm>
#include <functional>
#include <strings.h>

#include "ide/editor/tvdev_controller.h"
#include "ide/shell/child_frame.h"
#include "ide/shell/editor_view.h"
#include "ide/shell/frame_bars.h"
#include "ide/shell/frame_documents.h"
#include "ide/shell/main_frame.h"
#include "ide/shell/source_tools_shell.h"
#include "ide/shell/tvdev_host.h"
#include "ide/workbench/document.h"
#include "ide/workbench/frame_bars.h"
#include "ide/workbench/frame_commands.h"
#include "ide/workbench/mark_navigation.h"
#include "ide/workbench/open_documents.h"
#include "platform/std_stream.h"

namespace tv::ide::shell {

namespace {

wxString u8(const std::string& s) { return wxString::FromUTF8(s); }

bool is_include_path(const std::string& path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
  const char* ext = path.c_str() + dot + 1;
  return strcasecmp(ext, "inc") == 0 || strcasecmp(ext, "tvinc") == 0;
}

// The window side of Go to routine.
class FrameRoutineJumps final : public RoutineJumps {
 public:
  FrameRoutineJumps(CMainFrame* frame, FrameRoutines* routines) : frame_(frame), routines_(routines) {}
  bool editor_active() override {
    return frame_->activeController() != nullptr && frame_->state().active_pane.empty();
  }
  void record_origin() override {
    CTVDevView* view = frame_->activeController();
    mark_found_line(frame_->state(), view->model(), view->controller().GetCaretPos().line);
  }
  bool choose_file(const std::vector<RoutineEntry>& entries, std::string* path) override {
    return routines_->ChooseFile(entries, path);
  }
  bool open_at(const RoutineEntry& entry, std::string* line_text) override {
    SourceDocument* doc = frame_->documents().commands().open_document_file(entry.path);
    if (doc == nullptr) return false;
    CChildFrame* child = frame_->FindDocument(doc->path());
    if (child == nullptr) return false;
    const int page = frame_->notebook()->GetPageIndex(child);
    if (page != wxNOT_FOUND && frame_->notebook()->GetSelection() != page)
      frame_->notebook()->SetSelection(static_cast<size_t>(page));
    CTVDevView* view = child->view();
    const int32_t line = std::clamp(entry.line - 1, 0, std::max(0, child->model()->GetLastLine()));
    view->controller().ClearSelection(true);
    view->controller().MoveCaretTo(line, 0, false);
    view->controller().EnsureCaretVisible();
    view->SetFocus();
    frame_->set_activeController(view, child->doc().id());
    view->Refresh(false);
    *line_text = std::string(child->model()->line_text(line));
    return true;
  }
  void refresh(SourceIndex&) override { routines_->RefreshRoutineCombo(false); }

 private:
  CMainFrame* frame_;
  FrameRoutines* routines_;
};

// The documents to scan: each under its path (an unnamed one under its title).
std::vector<ScanDocument> scan_documents(const FrameState& state) {
  std::vector<ScanDocument> docs;
  for (const FindDocumentCopy& c : copy_open_documents(state)) docs.push_back({c.path, c.text});
  return docs;
}

}  // namespace

FrameRoutines::FrameRoutines(CMainFrame* frame) : frame_(frame) {
  frame_->Bind(wxEVT_MENU, [this](wxCommandEvent&) { OpenInclude(); }, cmd::kOpenInclude);
  frame_->Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { e.Enable(!frame_->state().main_source_path.empty()); },
               cmd::kOpenInclude);
  frame_->Bind(wxEVT_MENU, [this](wxCommandEvent&) { CloseIncludes(); }, cmd::kCloseIncludes);
  frame_->Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) {
    const auto& docs = frame_->state().documents;
    e.Enable(std::any_of(docs.begin(), docs.end(), [](SourceDocument* d) { return is_include_path(d->path()); }));
  }, cmd::kCloseIncludes);
  // The toolbar's Go to routine and Show Definition: the active source
  // window's commands.
  for (int32_t id : {cmd::kGoToRoutine, cmd::kShowDefinition}) {
    frame_->Bind(wxEVT_MENU, [this, id](wxCommandEvent&) {
      CTVDevView* view = frame_->activeController();
      if (view == nullptr || !frame_->state().active_pane.empty()) return;
      if (auto* c = dynamic_cast<TVDevController*>(&view->controller())) (void)c->ExecuteCommand(id);
    }, id);
  }
}

void FrameRoutines::FillRoutineCombo() {
  const FrameState& state = frame_->state();
  OpenDocumentTexts texts(state);
  index_.rebuild_routines(scan_documents(state), frame_->app().source_folder, texts);
  scanned_.clear();
  for (SourceDocument* doc : state.documents) scanned_[doc->id()] = std::hash<std::string>{}(doc->edit().GetAllText());
  wxComboBox* combo = frame_->bars() != nullptr ? frame_->bars()->routine_combo() : nullptr;
  if (combo == nullptr) return;
  combo->Freeze();
  combo->Clear();
  for (const std::string& name : index_.routine_names()) combo->Append(u8(name));
  // The list sorts itself; the entry's dashes put it first.
  const int entry = combo->Append(u8(kGoToRoutineEntry));
  combo->SetSelection(entry);
  combo->Thaw();
}

void FrameRoutines::RefreshRoutineCombo(bool force) {
  const std::vector<SourceDocument*>& docs = frame_->state().documents;
  // A document opened or closed since the last scan changes the index too.
  bool same_set = docs.size() == scanned_.size();
  for (SourceDocument* doc : docs) same_set = same_set && scanned_.count(doc->id()) != 0;
  if (!same_set) {
    FillRoutineCombo();
    return;
  }
  for (SourceDocument* doc : docs) {
    if (!force && !doc->is_modified()) continue;
    const auto it = scanned_.find(doc->id());
    if (it == scanned_.end() || it->second != std::hash<std::string>{}(doc->edit().GetAllText())) {
      FillRoutineCombo();
      return;
    }
  }
}

void FrameRoutines::GoToRoutine(const std::string& name) {
  FrameRoutineJumps jumps(frame_, this);
  (void)go_to_routine(index_, name, jumps);
}

void FrameRoutines::OpenInclude() {
  const FrameState& state = frame_->state();
  if (state.main_source_path.empty()) return;
  OpenDocumentTexts texts(state);
  index_.rebuild_include_list(state.main_source_path, frame_->app().source_folder, texts);
  const std::vector<std::string>& includes = index_.include_list();
  if (includes.empty()) return;
  std::vector<std::string> chosen;
  if (includes.size() == 1) {
    chosen = includes;
  } else {
    wxArrayString names;
    for (const std::string& p : includes) names.Add(u8(p));
    wxMultiChoiceDialog dialog(frame_, wxEmptyString, "Open Include Files", names);
    if (dialog.ShowModal() != wxID_OK) return;
    for (int i : dialog.GetSelections()) chosen.push_back(includes[static_cast<size_t>(i)]);
  }
  for (const std::string& path : chosen) (void)frame_->documents().commands().open_document_file(path);
}

void FrameRoutines::CloseIncludes() {
  for (size_t i = frame_->notebook()->GetPageCount(); i-- > 0;) {
    auto* child = static_cast<CChildFrame*>(frame_->notebook()->GetPage(i));
    if (is_include_path(child->doc().path()) && !frame_->documents().CloseDocument(child)) return;
  }
}

bool FrameRoutines::ChooseFile(const std::vector<RoutineEntry>& entries, std::string* path) {
  std::string active;
  if (CTVDevView* view = frame_->activeController()) {
    for (size_t i = 0; i < frame_->notebook()->GetPageCount(); ++i) {
      auto* child = static_cast<CChildFrame*>(frame_->notebook()->GetPage(i));
      if (child->view() == view) active = child->doc().path();
    }
  }
  const AmbiguityChoices choices = ambiguity_choices(entries, active);
  wxArrayString files;
  for (const std::string& p : choices.paths) files.Add(u8(p));
  // The list box 1474 with OK and Cancel; nothing is selected unless the
  // active editor's file is a candidate, and OK without a selection takes
  // no file.
  wxDialog dialog(frame_, wxID_ANY, "Resolve Ambiguity", wxDefaultPosition, wxDefaultSize,
                  wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* list = new wxListBox(&dialog, 1474, wxDefaultPosition, wxSize(420, 160), files, wxLB_SINGLE | wxLB_HSCROLL);
  if (choices.selected >= 0) list->SetSelection(choices.selected);
  // A double-click (or Return) on a file chooses it.
  list->Bind(wxEVT_LISTBOX_DCLICK, [&dialog](wxCommandEvent&) { dialog.EndModal(wxID_OK); });
  sizer->Add(list, 1, wxALL | wxEXPAND, 8);
  sizer->Add(dialog.CreateButtonSizer(wxOK | wxCANCEL), 0, wxALL | wxEXPAND, 8);
  dialog.SetSizerAndFit(sizer);
  list->SetFocus();
  if (dialog.ShowModal() != wxID_OK) return false;
  const int chosen = list->GetSelection();
  *path = chosen == wxNOT_FOUND ? std::string() : choices.paths[static_cast<size_t>(chosen)];
  return true;
}

void FrameRoutines::RunJumpCommand(CTVDevView* view, int32_t id) {
  if (view == nullptr) return;
  const int32_t command = id == 1083 ? cmd::kNextBookmark : id == 1084 ? cmd::kPreviousBookmark : kCmdWhereWasI;
  (void)frame_->RunMarkCommand(view, command);
}

// ---- the toolbar's combo -------------------------------------------------------

void CFrameBars::OnRoutineComboDropdown(wxCommandEvent& event) {
  frame_->routines().FillRoutineCombo();
  event.Skip();
}

void CFrameBars::OnRoutineComboSelected(wxCommandEvent& event) {
  const int chosen = routineCombo_ != nullptr ? routineCombo_->GetSelection() : wxNOT_FOUND;
  if (chosen == wxNOT_FOUND) return;
  const std::string name(routineCombo_->GetString(static_cast<unsigned>(chosen)).utf8_str());
  if (name == kGoToRoutineEntry) return;
  routineCombo_->SetSelection(routineCombo_->FindString(u8(kGoToRoutineEntry), true));
  // Once the combo's own handling is over, so the focus the jump gives the
  // document stays there.
  frame_->CallAfter([frame = frame_, name] { frame->routines().GoToRoutine(name); });
  event.Skip();
}

// ---- the host's side of the controller's marks and definitions ---------------

void ShellTVDevHost::run_jump_command(TVDevController*, int32_t id) {
  frame_->routines().RunJumpCommand(frame_->activeController(), id);
}

bool ShellTVDevHost::definition_known(const std::string& word, bool* builtin) {
  frame_->routines().RefreshRoutineCombo(false);
  *builtin = false;
  if (frame_->routines().index().has_routine_name(word)) return true;
  // The built-in names: those "tvdev_builtins_doc.txt" documents.
  *builtin = source_tools_of(frame_).is_documented_builtin(word);
  return *builtin;
}

std::string ShellTVDevHost::found_include_file(const std::string& line) {
  const std::string& folder = frame_->app().source_folder;
  std::string name;
  if (!parse_include_line(line, folder, &name)) return {};
  const std::string path = merge_include_path(name, folder);
  if (path.empty()) return {};
  if (platform::file_readable(path.c_str()) || frame_->FindDocument(path) != nullptr) return path;
  return {};
}

bool ShellTVDevHost::run_frame_command(int32_t id) {
  if (id != cmd::kResetToolbars) return false;
  // After the menu has gone: the frame asks before it resets.
  frame_->CallAfter([frame = frame_] {
    wxCommandEvent run(wxEVT_MENU, cmd::kResetToolbars);
    frame->ProcessWindowEvent(run);
  });
  return true;
}

void ShellTVDevHost::show_definition(const std::string&) {
  // The source tools' definition window serves F12 (TVDevController::
  // OnShowDefinition); this is reached only without them.
  play_sound("BADGOLDSOUND");
}

void ShellTVDevHost::go_to_routine(const std::string& word) { frame_->routines().GoToRoutine(word); }

void ShellTVDevHost::show_definition_text(const std::string& text) {
  frame_->SetStatusText(u8(text), 0);
}

}  // namespace tv::ide::shell
