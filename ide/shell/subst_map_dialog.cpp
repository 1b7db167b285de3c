// The two maintenance dialogs (see subst_map_dialog.h).
#include "ide/shell/subst_map_dialog.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/listctrl.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "ide/shell/source_tools_shell.h"
#include "ide/sourcetools/subst_map.h"

namespace tv::ide::shell {

namespace {

wxString W(const std::string& s) { return wxString::FromUTF8(s); }
std::string U(const wxString& s) { return std::string(s.utf8_str()); }

class CSubstMap final : public wxDialog {
 public:
  CSubstMap(wxWindow* parent, AppState& app, MessageBoxes& boxes, bool abbreviations)
      : wxDialog(parent, wxID_ANY, abbreviations ? "Maintain User Abbreviations" : "Maintain User Expansions"),
        boxes_(boxes),
        abbreviations_(abbreviations),
        model_(abbreviations) {
    SourceToolsState& tools = app_source_tools();
    path_ = tools.user_tools;
    auto* top = new wxBoxSizer(wxVERTICAL);
    list_ = new wxListCtrl(this, abbreviations ? 1096 : 1044, wxDefaultPosition, wxSize(320, 240),
                           wxLC_REPORT | wxLC_SINGLE_SEL);
    list_->AppendColumn(abbreviations ? "abbrev" : "code", wxLIST_FORMAT_LEFT, 50);
    list_->AppendColumn("expansion", wxLIST_FORMAT_LEFT, 250);
    top->Add(list_, 1, wxALL | wxEXPAND, 8);
    if (!abbreviations) {
      auto* radios = new wxBoxSizer(wxHORIZONTAL);
      project_ = new wxRadioButton(this, 1100, "Project", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
      system_ = new wxRadioButton(this, 1101, "System");
      radios->Add(project_, 0, wxRIGHT, 10);
      radios->Add(system_);
      top->Add(radios, 0, wxLEFT | wxRIGHT, 8);
      tools.folder_tools = FolderToolsPath(app.source_folder, tools.user);
      const bool folder = !tools.folder_tools.empty();
      project_->Enable(folder);
      system_->Enable(folder);
      system_->SetValue(true);
      project_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { Switch(true); });
      system_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { Switch(false); });
    }
    auto* fields = new wxFlexGridSizer(2, 6, 8);
    fields->Add(new wxStaticText(this, wxID_ANY, abbreviations ? "abbreviation" : "code"), 0, wxALIGN_CENTER_VERTICAL);
    key_ = new wxTextCtrl(this, 1092);
    fields->Add(key_, 1, wxEXPAND);
    fields->Add(new wxStaticText(this, wxID_ANY, "expansion"), 0, wxALIGN_CENTER_VERTICAL);
    value_ = new wxTextCtrl(this, 1058, wxEmptyString, wxDefaultPosition, wxSize(250, -1));
    fields->Add(value_, 1, wxEXPAND);
    top->Add(fields, 0, wxALL | wxEXPAND, 8);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    add_ = new wxButton(this, 1429, "Add");
    change_ = new wxButton(this, 1102, "Change");
    delete_ = new wxButton(this, 1428, "Delete");
    for (wxButton* b : {add_, change_, delete_}) buttons->Add(b, 0, wxRIGHT, 6);
    top->Add(buttons, 0, wxLEFT | wxRIGHT, 8);
    top->Add(CreateButtonSizer(wxOK | wxCANCEL), 0, wxALL | wxEXPAND, 8);
    SetSizerAndFit(top);
    add_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Edit(true); });
    change_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Edit(false); });
    delete_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
      model_.Delete();
      Refill();
    });
    list_->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent& e) {
      model_.Select(static_cast<int>(e.GetIndex()));
      const SubstRow& r = model_.rows()[static_cast<size_t>(model_.selected())];
      key_->SetValue(W(r.key));
      value_->SetValue(W(r.value));
      change_->Enable();
      delete_->Enable();
      add_->Disable();
    });
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); }, wxID_OK);
    model_.Load(path_);
    Refill();
  }

 private:
  void Refill() {
    list_->DeleteAllItems();
    for (size_t i = 0; i < model_.rows().size(); ++i) {
      const long at = list_->InsertItem(static_cast<long>(i), W(model_.rows()[i].key));
      list_->SetItem(at, 1, W(model_.rows()[i].value));
    }
    key_->Clear();
    value_->Clear();
    change_->Disable();
    delete_->Disable();
    add_->Enable();
  }

  void Edit(bool add) {
    const std::string key = U(key_->GetValue()), value = U(value_->GetValue());
    const bool before = model_.modified();
    const SubstMapModel::Check c = add ? model_.Add(key, value) : model_.Change(key, value);
    if (!c.message.empty()) {
      (void)boxes_.message_box(c.message, MessageButtons::kOk, MessageIcon::kWarning);
      (c.focus == 0 ? key_ : value_)->SetFocus();
      return;
    }
    if (model_.modified() != before || model_.selected() < 0) Refill();
  }

  void Save() {
    if (model_.Save(path_) != 0) return;
    SourceToolsState& tools = app_source_tools();
    if (abbreviations_)
      ReloadAbbreviations(&tools);
    else
      ReloadExpansions(&tools, editing_folder_);
  }

  void Switch(bool to_folder) {
    if (to_folder == editing_folder_) return;
    SubstMapModel::LeaveAnswer answer = SubstMapModel::LeaveAnswer::kKeep;
    if (const std::string question = model_.LeaveQuestion(editing_folder_); !question.empty()) {
      const int reply = boxes_.message_box(question, MessageButtons::kYesNoCancel, MessageIcon::kQuestion);
      answer = reply == kIdYes  ? SubstMapModel::LeaveAnswer::kSave
               : reply == kIdNo ? SubstMapModel::LeaveAnswer::kDrop
                                : SubstMapModel::LeaveAnswer::kKeep;
    }
    const std::string from = path_;
    const bool from_folder = editing_folder_;
    editing_folder_ = to_folder;
    path_ = to_folder ? app_source_tools().folder_tools : app_source_tools().user_tools;
    if (model_.SwitchList(from, path_, answer) == 0 && answer == SubstMapModel::LeaveAnswer::kSave)
      ReloadExpansions(&app_source_tools(), from_folder);
    Refill();
  }

  void OnOK() {
    Save();
    EndModal(wxID_OK);
  }

  MessageBoxes& boxes_;
  bool abbreviations_;
  SubstMapModel model_;
  std::string path_;
  bool editing_folder_ = false;
  wxListCtrl* list_;
  wxTextCtrl* key_;
  wxTextCtrl* value_;
  wxButton* add_;
  wxButton* change_;
  wxButton* delete_;
  wxRadioButton* project_ = nullptr;
  wxRadioButton* system_ = nullptr;
};

}  // namespace

void ShowMaintainAbbreviations(wxWindow* parent, AppState& app, MessageBoxes& boxes) {
  CSubstMap dialog(parent, app, boxes, true);
  (void)dialog.ShowModal();
}

void ShowMaintainExpansions(wxWindow* parent, AppState& app, MessageBoxes& boxes) {
  CSubstMap dialog(parent, app, boxes, false);
  (void)dialog.ShowModal();
}

}  // namespace tv::ide::shell
