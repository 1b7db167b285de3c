// The deployment password and deployment properties dialogs.
#include "ide/shell/deployment_dialogs.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "ide/workbench/settings_form.h"

namespace tv::ide::shell {

namespace {

constexpr int kPasswordField = 1456;
constexpr int kNoShowBox = 1455;

}  // namespace

bool WindowDeployPrompt::ask(bool dont_show, std::string* typed, bool* dont_show_answer) {
  wxDialog dialog(parent_, wxID_ANY, kDeploymentPasswordTitle);
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(&dialog, wxID_ANY, kDeploymentPasswordLabel), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
  auto* field = new wxTextCtrl(&dialog, kPasswordField, wxEmptyString, wxDefaultPosition, wxSize(220, -1),
                               wxTE_PASSWORD);
  row->Add(field, 1, wxEXPAND);
  top->Add(row, 0, wxEXPAND | wxALL, 10);
  auto* noshow = new wxCheckBox(&dialog, kNoShowBox, kDeploymentPasswordDontShow);
  noshow->SetValue(dont_show);
  top->Add(noshow, 0, wxLEFT | wxRIGHT, 10);
  top->Add(dialog.CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 10);
  dialog.SetSizerAndFit(top);
  field->SetFocus();
  dialog.CentreOnParent();
  if (dialog.ShowModal() != wxID_OK) return false;
  *typed = field->GetValue().utf8_string();
  *dont_show_answer = noshow->GetValue();
  return true;
}

bool RunDeploymentProperties(wxWindow* parent, const Profile& profile, const std::string& ok_text) {
  wxDialog dialog(parent, wxID_ANY, kDeploymentPropertiesTitle);
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* noshow = new wxCheckBox(&dialog, kNoShowBox, kDeploymentPropertiesDontShow);
  noshow->SetValue(deployment_noshow_checked(profile));
  top->Add(noshow, 0, wxALL, 10);
  auto* buttons = new wxStdDialogButtonSizer();
  auto* ok = new wxButton(&dialog, wxID_OK, wxString::FromUTF8(ok_text));
  ok->SetDefault();
  buttons->AddButton(ok);
  buttons->AddButton(new wxButton(&dialog, wxID_CANCEL, "Cancel"));
  buttons->Realize();
  top->Add(buttons, 0, wxEXPAND | wxALL, 10);
  dialog.SetSizerAndFit(top);
  dialog.CentreOnParent();
  if (dialog.ShowModal() != wxID_OK) return false;
  (void)set_deployment_noshow(profile, noshow->GetValue());
  return true;
}

}  // namespace tv::ide::shell
