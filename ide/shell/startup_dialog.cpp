// The start-up dialog.
#include "ide/shell/startup_dialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "ide/workbench/settings_form.h"

namespace tv::ide::shell {

void ShowStartupDialogIfWanted(wxWindow* parent, AppState& app, const std::function<void()>& open_help) {
  if (!startup_dialog_wanted(app)) return;
  wxDialog dialog(parent, wxID_ANY, kStartupTitle);
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(new wxStaticText(&dialog, wxID_ANY, kStartupText), 0, wxALL, 12);
  auto* box = new wxCheckBox(&dialog, 1458, kStartupDontShowText);
  top->Add(box, 0, wxLEFT | wxRIGHT, 12);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  auto* yes = new wxButton(&dialog, wxID_YES, "Yes");
  auto* no = new wxButton(&dialog, wxID_NO, "No");
  yes->SetDefault();
  row->Add(yes, 0, wxALL, 4);
  row->Add(no, 0, wxALL, 4);
  top->Add(row, 0, wxALIGN_CENTER | wxALL, 8);
  dialog.SetSizerAndFit(top);
  yes->Bind(wxEVT_BUTTON, [&dialog](wxCommandEvent&) { dialog.EndModal(wxID_YES); });
  no->Bind(wxEVT_BUTTON, [&dialog](wxCommandEvent&) { dialog.EndModal(wxID_NO); });
  dialog.SetEscapeId(wxID_NO);
  dialog.CentreOnParent();
  yes->SetFocus();
  const int answer = dialog.ShowModal();
  (void)remember_startup_choice(&app, box->GetValue());
  if (answer == wxID_YES) open_help();
}

}  // namespace tv::ide::shell
