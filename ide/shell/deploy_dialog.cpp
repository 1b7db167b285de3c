#include "ide/shell/deploy_dialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace tv::ide::shell {

bool WindowDeployPrompt::ask(bool dont_show, std::string* typed, bool* dont_show_answer) {
  wxDialog dialog(parent_, wxID_ANY, "Deployment Password");
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(&dialog, wxID_ANY, "Enter Password:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
  auto* password = new wxTextCtrl(&dialog, 1456, wxString(), wxDefaultPosition, wxSize(200, -1), wxTE_PASSWORD);
  row->Add(password, 1, wxEXPAND);
  top->Add(row, 0, wxEXPAND | wxALL, 10);
  auto* check = new wxCheckBox(&dialog, 1455, "Don't show this dialog again");
  check->SetValue(dont_show);
  top->Add(check, 0, wxLEFT | wxRIGHT | wxBOTTOM, 10);
  top->Add(dialog.CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 10);
  dialog.SetSizerAndFit(top);
  dialog.CentreOnParent();
  password->SetFocus();
  if (dialog.ShowModal() != wxID_OK) return false;
  const wxString value = password->GetValue();   // the buffer below may point into it
  const wxScopedCharBuffer utf8 = value.utf8_str();
  typed->assign(utf8.data(), utf8.length());
  *dont_show_answer = check->GetValue();
  return true;
}

}  // namespace tv::ide::shell
