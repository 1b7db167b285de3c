// The frame's Purge, Purge Current File and Project commands with their
// dialogs, and Sort Text's dialog (see frame_projects.h).
#include "ide/shell/frame_projects.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/dirctrl.h>
#include <wx/filedlg.h>
#include <wx/listbox.h>
#include <wx/msgdlg.h>
#include <wx/radiobox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cstdio>

#include "ide/shell/child_frame.h"
#include "ide/shell/frame_documents.h"
#include "ide/shell/main_frame.h"
#include "ide/shell/output_bar.h"
#include "ide/workbench/frame_bars.h"
#include "ide/workbench/frame_commands.h"
#include "ide/workbench/settings_form.h"
#include "platform/dir.h"

namespace tv::ide::shell {

namespace {

constexpr int32_t kRecentProjectLast = cmd::kRecentProjectFirst + int32_t(kRecentFileCount) - 1;
constexpr int32_t kCommands[] = {cmd::kPurge,       cmd::kPurgeCurrentFile, cmd::kNewProject,
                                 cmd::kOpenProject, cmd::kEditProject,      cmd::kSetDefaultProject};

wxString wx(const std::string& s) { return wxString::FromUTF8(s); }
std::string utf8(const wxString& s) { return s.utf8_string(); }

bool is_folder(const std::string& path) {
  platform::PathInfo info;
  return platform::path_stat(path.c_str(), &info) == 0 && info.is_dir;
}

// "Purge Versions": a tree of folders and files (several may be chosen),
// "&Purge Now" (1008), "Purge SubFolders" (1505), OK (enabled while exactly
// one folder is chosen) and Cancel. Both Purge Now and OK ask the question
// that names the files to be deleted; Yes ends the dialog with the chosen
// paths, No keeps it open, Cancel ends it.
class PurgeDialog final : public wxDialog {
 public:
  PurgeDialog(wxWindow* parent, MessageBoxes& boxes, const std::string& folder)
      : wxDialog(parent, wxID_ANY, kPurgeTitle, wxDefaultPosition, wxSize(520, 480),
                 wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
        boxes_(boxes) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    tree_ = new wxGenericDirCtrl(this, wxID_ANY, wx(folder), wxDefaultPosition, wxSize(500, 360),
                                 wxDIRCTRL_MULTIPLE | wxDIRCTRL_SHOW_FILTERS,
                                 "All Files (*.*)|*|Tarvex files|*.tvsrc;*.int;*.tvinc;*.inc");
    if (!folder.empty()) tree_->ExpandPath(wx(folder));
    sizer->Add(tree_, 1, wxALL | wxEXPAND, 8);
    subfolders_ = new wxCheckBox(this, kPurgeSubfoldersId, kPurgeSubfoldersLabel);
    sizer->Add(subfolders_, 0, wxLEFT | wxRIGHT, 8);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxButton(this, kPurgeNowId, kPurgeNowLabel), 0, wxRIGHT, 8);
    ok_ = new wxButton(this, wxID_OK, "OK");
    buttons->Add(ok_, 0, wxRIGHT, 8);
    buttons->Add(new wxButton(this, wxID_CANCEL, "Cancel"));
    sizer->Add(buttons, 0, wxALL | wxALIGN_RIGHT, 8);
    SetSizer(sizer);
    Bind(wxEVT_BUTTON, &PurgeDialog::OnPurgeNow, this, kPurgeNowId);
    Bind(wxEVT_BUTTON, &PurgeDialog::OnOk, this, wxID_OK);
    ok_->Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) {
      const std::vector<std::string> s = Selected();
      e.Enable(s.size() == 1 && is_folder(s.front()));
    });
  }

  const std::vector<std::string>& chosen() const { return chosen_; }
  bool subfolders() const { return subfolders_->GetValue(); }

 private:
  std::vector<std::string> Selected() const {
    wxArrayString paths;
    tree_->GetPaths(paths);
    std::vector<std::string> out;
    for (const wxString& p : paths) out.push_back(utf8(p));
    return out;
  }

  // The folder shown: the selected item's folder (a file's own), or the
  // start folder.
  std::string CurrentFolder() const {
    std::string p = utf8(tree_->GetPath());
    if (p.empty()) p = utf8(tree_->GetDefaultPath());
    if (!is_folder(p)) p = p.substr(0, p.rfind('/'));
    return p;
  }

  void Ask(std::vector<std::string> chosen) {
    const std::vector<std::string> plan = purge_plan(chosen, subfolders());
    switch (boxes_.message_box(purge_question(chosen, plan), MessageButtons::kYesNoCancel, MessageIcon::kQuestion)) {
      case kIdYes:
        chosen_ = std::move(chosen);
        EndModal(wxID_OK);
        break;
      case kIdNo: chosen_.clear(); break;
      default: EndModal(wxID_CANCEL); break;
    }
  }

  void OnPurgeNow(wxCommandEvent&) {
    std::vector<std::string> chosen = Selected();
    if (chosen.empty()) chosen.push_back(CurrentFolder());
    Ask(std::move(chosen));
  }

  void OnOk(wxCommandEvent&) {
    const std::vector<std::string> s = Selected();
    if (s.size() == 1 && is_folder(s.front())) Ask(s);
  }

  MessageBoxes& boxes_;
  wxGenericDirCtrl* tree_;
  wxCheckBox* subfolders_;
  wxButton* ok_;
  std::vector<std::string> chosen_;
};

// "Purge Results" (217): the report's lines in a list box (1300) and OK.
void ShowPurgeResults(wxWindow* parent, const std::string& report) {
  wxDialog dialog(parent, wxID_ANY, kPurgeResultsTitle, wxDefaultPosition, wxDefaultSize,
                  wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  wxArrayString lines;
  for (const std::string& l : purge_result_lines(report)) lines.Add(wx(l));
  auto* list = new wxListBox(&dialog, 1300, wxDefaultPosition, wxSize(560, 240), lines, wxLB_HSCROLL);
  list->Bind(wxEVT_LISTBOX, [list](wxCommandEvent&) { list->SetSelection(wxNOT_FOUND); });   // cannot select
  sizer->Add(list, 1, wxALL | wxEXPAND, 8);
  sizer->Add(dialog.CreateButtonSizer(wxOK), 0, wxALL | wxEXPAND, 8);
  dialog.SetSizerAndFit(sizer);
  dialog.ShowModal();
}

}  // namespace

// ---- the frame's commands -----------------------------------------------------

FrameProjects::FrameProjects(CMainFrame* frame, AppState& app, MessageBoxes& boxes, FileDialogs& files)
    : frame_(frame), app_(app), boxes_(boxes), commands_(app, boxes, files, *this, frame->documents()) {
  for (const int32_t id : kCommands) frame_->Bind(wxEVT_MENU, &FrameProjects::OnCommand, this, id);
  frame_->Bind(wxEVT_MENU, &FrameProjects::OnRecentProject, this, cmd::kRecentProjectFirst, kRecentProjectLast);
  frame_->Bind(wxEVT_MENU, &FrameProjects::OnRecentProject, this, toolkit_menu_id(cmd::kRecentProjectFirst),
               toolkit_menu_id(kRecentProjectLast));
  // An entry of the list is enabled while it exists ("Recent Projects"
  // stands disabled without a list).
  frame_->Bind(
      wxEVT_UPDATE_UI,
      [this](wxUpdateUIEvent& e) {
        e.Enable(size_t(e.GetId() - cmd::kRecentProjectFirst) < commands_.recent().entries().size());
      },
      cmd::kRecentProjectFirst, kRecentProjectLast);
  frame_->CallAfter([this] { AdoptMenus(); });
}

FrameProjects::~FrameProjects() {
  for (const int32_t id : kCommands) frame_->Unbind(wxEVT_MENU, &FrameProjects::OnCommand, this, id);
  frame_->Unbind(wxEVT_MENU, &FrameProjects::OnRecentProject, this, cmd::kRecentProjectFirst, kRecentProjectLast);
  frame_->Unbind(wxEVT_MENU, &FrameProjects::OnRecentProject, this, toolkit_menu_id(cmd::kRecentProjectFirst),
                 toolkit_menu_id(kRecentProjectLast));
}

void FrameProjects::OnCommand(wxCommandEvent& event) {
  switch (event.GetId()) {
    case cmd::kPurge: Purge(); break;
    case cmd::kPurgeCurrentFile: PurgeCurrentFile(); break;
    case cmd::kNewProject: commands_.new_project(); break;
    case cmd::kOpenProject: commands_.open_project_command(); break;
    case cmd::kEditProject: commands_.edit_project_command(); break;
    case cmd::kSetDefaultProject: commands_.set_default_project(); break;
    default: event.Skip(); return;
  }
  UpdateRecentMenu();
}

void FrameProjects::OnRecentProject(wxCommandEvent& event) {
  int id = event.GetId();
  if (id < cmd::kRecentProjectFirst) id += kToolkitMenuIdShift;
  commands_.open_recent(size_t(id - cmd::kRecentProjectFirst));
  UpdateRecentMenu();
}

void FrameProjects::AdoptMenus() {
  wxMenuBar* bar = frame_->GetMenuBar();
  if (bar != nullptr) {
    for (size_t m = 0; m < bar->GetMenuCount() && fileMenu_ == nullptr; ++m)
      if (bar->GetMenu(m)->FindItem(toolkit_menu_id(cmd::kRecentProjectFirst)) != nullptr) fileMenu_ = bar->GetMenu(m);
  }
  UpdateRecentMenu();
  // The default project opens once the frame stands (start-up's last steps).
  commands_.open_default_project();
  UpdateRecentMenu();
}

void FrameProjects::UpdateRecentMenu() {
  if (fileMenu_ == nullptr) return;
  const int first = toolkit_menu_id(cmd::kRecentProjectFirst);
  size_t at = 0;
  if (fileMenu_->FindChildItem(first, &at) == nullptr) return;
  for (int id = first + 1; id <= toolkit_menu_id(kRecentProjectLast); ++id)
    if (wxMenuItem* item = fileMenu_->FindChildItem(id); item != nullptr) fileMenu_->Destroy(item);
  const auto& entries = commands_.recent().entries();
  wxMenuItem* head = fileMenu_->FindChildItem(first);
  if (entries.empty()) {
    head->SetItemLabel("Recent Projects");
    head->Enable(false);
    return;
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    // Shown shortened to 30 characters; an "&" of the name doubled.
    wxString name = wx(recent_project_label(entries[i]));
    name.Replace("&", "&&", true);
    const wxString label = wxString::Format("&%d ", int(i + 1)) + name;
    if (i == 0) {
      head->SetItemLabel(label);
      head->Enable(true);
    } else {
      fileMenu_->Insert(at + i, first + int(i), label);
    }
  }
}

// ---- purge --------------------------------------------------------------------

void FrameProjects::Purge() {
  PurgeDialog dialog(frame_, boxes_, app_.settings.open_path);
  if (dialog.ShowModal() != wxID_OK) return;
  PurgeReport report;
  for (const std::string& path : dialog.chosen())
    if (!path.empty()) purge_path(path, dialog.subfolders(), &report);
  FinishPurge(&report);
}

void FrameProjects::PurgeCurrentFile() {
  CTVDevView* view = frame_->activeController();
  if (view == nullptr || !frame_->state().active_pane.empty()) return;
  std::string path;
  const int page = frame_->notebook()->GetSelection();
  if (page != wxNOT_FOUND) path = static_cast<CChildFrame*>(frame_->notebook()->GetPage(size_t(page)))->doc().path();
  PurgeReport report;
  purge_path(path, false, &report);
  FinishPurge(&report);
}

void FrameProjects::FinishPurge(PurgeReport* report) {
  purge_finish(report);
  if (COutputBar* bar = frame_->output_bar(); bar != nullptr) {
    bar->ActivateTab(kPurgePaneIndex);
    bar->pane(kPurgePaneIndex)->SetText(report->text);
  }
  ShowPurgeResults(frame_, report->text);
}

// ---- the project dialogs --------------------------------------------------------

bool FrameProjects::edit(ProjectEditor* editor) {
  wxDialog dialog(frame_, wxID_ANY, wx(editor->caption()), wxDefaultPosition, wxDefaultSize,
                  wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
  dialog.SetName(kProjectTitle);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(new wxStaticText(&dialog, wxID_ANY, "Title"), 0, wxLEFT | wxTOP, 8);
  auto* title = new wxTextCtrl(&dialog, 1433, wx(editor->contents.title));
  sizer->Add(title, 0, wxLEFT | wxRIGHT | wxEXPAND, 8);
  sizer->Add(new wxStaticText(&dialog, wxID_ANY, "Description"), 0, wxLEFT | wxTOP, 8);
  auto* description = new wxTextCtrl(&dialog, 1450, wx(editor->contents.description), wxDefaultPosition,
                                     wxSize(420, 70), wxTE_MULTILINE);
  sizer->Add(description, 0, wxLEFT | wxRIGHT | wxEXPAND, 8);
  sizer->Add(new wxStaticText(&dialog, wxID_ANY, "Include"), 0, wxLEFT | wxTOP, 8);
  auto* members = new wxListBox(&dialog, 1431, wxDefaultPosition, wxSize(420, 160), 0, nullptr,
                                wxLB_EXTENDED | wxLB_HSCROLL);
  auto fill = [&] {
    members->Clear();
    for (const std::string& m : editor->contents.members) members->Append(wx(m));
  };
  fill();
  sizer->Add(members, 1, wxLEFT | wxRIGHT | wxEXPAND, 8);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  auto* add = new wxButton(&dialog, 1429, "+");
  auto* remove = new wxButton(&dialog, 1428, "-");
  remove->Enable(false);
  row->Add(add, 0, wxRIGHT, 8);
  row->Add(remove, 0, wxRIGHT, 8);
  auto* open_now = new wxCheckBox(&dialog, 1434, "Open Project Now");
  auto* set_default = new wxCheckBox(&dialog, 1435, "Set as default project");
  row->Add(open_now, 0, wxRIGHT | wxALIGN_CENTER_VERTICAL, 8);
  row->Add(set_default, 0, wxALIGN_CENTER_VERTICAL);
  sizer->Add(row, 0, wxALL, 8);
  sizer->Add(dialog.CreateButtonSizer(wxOK | wxCANCEL), 0, wxALL | wxEXPAND, 8);
  dialog.SetSizerAndFit(sizer);
  members->Bind(wxEVT_LISTBOX, [&](wxCommandEvent&) {
    wxArrayInt selected;
    remove->Enable(members->GetSelections(selected) > 0);
  });
  add->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) {
    wxFileDialog files(&dialog, kAddToProjectTitle, "", "",
                       "Tarvex files|*.tvsrc;*.int;*.tvinc;*.inc|All Files (*.*)|*", wxFD_OPEN | wxFD_MULTIPLE);
    if (files.ShowModal() != wxID_OK) return;
    wxArrayString paths;
    files.GetPaths(paths);
    std::vector<std::string> chosen;
    for (const wxString& p : paths) chosen.push_back(utf8(p));
    editor->add_members(chosen);
    fill();
  });
  remove->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) {
    wxArrayInt selected;
    members->GetSelections(selected);
    std::vector<size_t> indexes;
    for (const int i : selected) indexes.push_back(size_t(i));
    editor->remove_members(indexes);
    fill();
    remove->Enable(false);
  });
  if (dialog.ShowModal() != wxID_OK) return false;
  editor->contents.title = utf8(title->GetValue());
  std::string text = utf8(description->GetValue());
  // The multi-line field's lines come back separated by "\n"; the project
  // keeps CR LF between them.
  std::string crlf;
  for (const char c : text) {
    if (c == '\n') crlf += '\r';
    if (c != '\r') crlf += c;
  }
  editor->contents.description = crlf;
  editor->open_now = open_now->GetValue();
  editor->set_default = set_default->GetValue();
  return true;
}

int FrameProjects::choose_default(const std::string& title, const std::string& folder, std::string* chosen) {
  wxDialog dialog(frame_, wxID_ANY, wx(title), wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* tree = new wxGenericDirCtrl(&dialog, wxID_ANY, wx(folder), wxDefaultPosition, wxSize(460, 300),
                                    wxDIRCTRL_SHOW_FILTERS, "project files *.tvprj|*.tvprj");
  sizer->Add(tree, 1, wxALL | wxEXPAND, 8);
  auto* preview = new wxTextCtrl(&dialog, wxID_ANY, "", wxDefaultPosition, wxSize(460, -1), wxTE_READONLY);
  sizer->Add(preview, 0, wxLEFT | wxRIGHT | wxEXPAND, 8);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(new wxButton(&dialog, wxID_OK, kSetDefaultLabel), 0, wxRIGHT, 8);
  buttons->Add(new wxButton(&dialog, wxID_CANCEL, "Cancel"), 0, wxRIGHT, 8);
  buttons->Add(new wxButton(&dialog, wxID_NO, kNoDefaultLabel));
  sizer->Add(buttons, 0, wxALL | wxALIGN_RIGHT, 8);
  dialog.SetSizerAndFit(sizer);
  tree->Bind(wxEVT_DIRCTRL_SELECTIONCHANGED, [&](wxTreeEvent&) {
    preview->Clear();
    const std::string path = utf8(tree->GetFilePath());
    if (path.empty()) return;
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb"); f != nullptr) {
      char buf[4096];
      const size_t n = std::fread(buf, 1, sizeof buf, f);
      std::fclose(f);
      text.assign(buf, n);
    }
    preview->SetValue(wx(project_preview(text)));
  });
  dialog.Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { dialog.EndModal(wxID_NO); }, wxID_NO);
  switch (dialog.ShowModal()) {
    case wxID_OK: *chosen = utf8(tree->GetFilePath()); return 1;
    case wxID_NO: return 2;
    default: return 0;
  }
}

// ---- Sort Text's dialog ---------------------------------------------------------

std::optional<SortTextChoice> AskSortText(wxWindow* parent, int32_t start_column) {
  wxDialog dialog(parent, wxID_ANY, kSortTextTitle);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  const wxString orders[] = {"Ascending", "Descending"};
  auto* order = new wxRadioBox(&dialog, 1307, "Sort Order:", wxDefaultPosition, wxDefaultSize, 2, orders, 1);
  sizer->Add(order, 0, wxALL | wxEXPAND, 8);
  sizer->Add(new wxStaticText(&dialog, wxID_ANY, "start sort from column"), 0, wxLEFT | wxRIGHT, 8);
  auto* column = new wxTextCtrl(&dialog, 1309, wxString::Format("%d", start_column));
  sizer->Add(column, 0, wxLEFT | wxRIGHT | wxEXPAND, 8);
  const wxString cases[] = {"Sensitive", "Insensitive"};
  auto* letter_case = new wxRadioBox(&dialog, 1310, "Case Sensitivity:", wxDefaultPosition, wxDefaultSize, 2, cases, 1);
  letter_case->SetSelection(1);
  sizer->Add(letter_case, 0, wxALL | wxEXPAND, 8);
  sizer->Add(dialog.CreateButtonSizer(wxOK | wxCANCEL), 0, wxALL | wxEXPAND, 8);
  dialog.SetSizerAndFit(sizer);
  SortTextChoice choice;
  dialog.Bind(wxEVT_BUTTON, [&](wxCommandEvent& event) {
    if (event.GetId() != wxID_OK) {
      event.Skip();
      return;
    }
    int value = 0;
    std::string message;
    if (!parse_setting_number(utf8(column->GetValue()), 1, kSortColumnMax, &value, &message)) {
      wxMessageBox(wx(message), kSortTextTitle, wxOK | wxICON_EXCLAMATION, &dialog);
      column->SetFocus();
      return;   // the dialog stays open
    }
    choice.descending = order->GetSelection() == 1;
    choice.start_column = int32_t(value);
    choice.insensitive = letter_case->GetSelection() == 1;
    dialog.EndModal(wxID_OK);
  });
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  return choice;
}

}  // namespace tv::ide::shell
