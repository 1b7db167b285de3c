// The deployment password and deployment properties dialogs.
#include "ide/shell/deployment_dialogs.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <vector>

#include "ide/workbench/settings_form.h"
#include "ide/workbench/tv4gl_run.h"

namespace tv::ide::shell {

namespace {

constexpr int kPasswordField = 1456;
constexpr int kNoShowBox = 1455;

}  // namespace

bool AskDeploymentPassword(wxWindow* parent, const Profile& profile, std::string* password) {
  wxDialog dialog(parent, wxID_ANY, kDeploymentPasswordTitle);
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(&dialog, wxID_ANY, kDeploymentPasswordLabel), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
  auto* field = new wxTextCtrl(&dialog, kPasswordField, wxEmptyString, wxDefaultPosition, wxSize(220, -1),
                               wxTE_PASSWORD);
  row->Add(field, 1, wxEXPAND);
  top->Add(row, 0, wxEXPAND | wxALL, 10);
  auto* noshow = new wxCheckBox(&dialog, kNoShowBox, kDeploymentPasswordDontShow);
  noshow->SetValue(deployment_noshow_checked(profile));
  top->Add(noshow, 0, wxLEFT | wxRIGHT, 10);
  top->Add(dialog.CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 10);
  dialog.SetSizerAndFit(top);
  field->SetFocus();
  dialog.Bind(
      wxEVT_BUTTON,
      [&](wxCommandEvent&) {
        // A text of punctuation alone would protect nothing once normalised.
        std::vector<std::string> environment;
        std::string refusal;
        if (!deploy_environment(field->GetValue().utf8_string(), &environment, &refusal)) {
          wxMessageBox(wxString::FromUTF8(refusal), "TVDEV", wxOK | wxICON_WARNING, &dialog);
          field->SetFocus();
          return;
        }
        dialog.EndModal(wxID_OK);
      },
      wxID_OK);
  dialog.CentreOnParent();
  if (dialog.ShowModal() != wxID_OK) return false;
  *password = field->GetValue().utf8_string();
  (void)set_deployment_noshow(profile, noshow->GetValue());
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
