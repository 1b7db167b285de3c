// Check for Updates: the dialogs.
#include "ide/shell/update_dialogs.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <cstring>
#include <vector>

#include "common/debug_log.h"
#include "ide/workbench/desktop.h"
#include "ide/workbench/file_access.h"
#include "ide/workbench/update_check.h"

namespace tv::ide::shell {

namespace {

std::string open_failed(const std::string& what, int error) {
  std::string out(kOpenFailedText);
  out.replace(out.find("%s"), 2, what);
  out.replace(out.find("%s"), 2, std::strerror(error));
  return out;
}

// CChooseURL: the addresses, the first selected; the chosen one or "".
std::string ChooseUrl(wxWindow* parent, const std::vector<std::string>& addresses) {
  wxDialog dialog(parent, wxID_ANY, kChooseUrlTitle);
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* list = new wxListBox(&dialog, 1502, wxDefaultPosition, wxSize(360, 160));
  for (const std::string& a : addresses) list->Append(wxString::FromUTF8(a));
  list->SetSelection(0);
  list->Bind(wxEVT_LISTBOX_DCLICK, [&dialog](wxCommandEvent&) { dialog.EndModal(wxID_OK); });
  top->Add(list, 1, wxEXPAND | wxALL, 10);
  top->Add(dialog.CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 10);
  dialog.SetSizerAndFit(top);
  dialog.CentreOnParent();
  if (dialog.ShowModal() != wxID_OK) return std::string();
  const int chosen = list->GetSelection();
  return chosen == wxNOT_FOUND ? std::string() : addresses[static_cast<size_t>(chosen)];
}

// CNewerVersion, with its notes (CURLText): a click (the button up where it
// went down) on notes that hold addresses opens one.
class CNewerVersion : public wxDialog {
 public:
  CNewerVersion(wxWindow* parent, MessageBoxes& boxes, const ProgramVersion& current, const VersionText& latest,
                bool current_mode)
      : wxDialog(parent, wxID_ANY, current_mode ? kLatestVersionTitle : kNewerVersionTitle),
        boxes_(boxes),
        addresses_(find_note_addresses(latest.notes)) {
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* grid = new wxFlexGridSizer(4, 6, 10);
    auto text = [&](int id, const std::string& value) {
      return new wxStaticText(this, id, wxString::FromUTF8(value));
    };
    grid->Add(new wxStaticText(this, wxID_ANY, "Current version:"));
    grid->Add(text(1460, current.version));
    grid->Add(new wxStaticText(this, wxID_ANY, "Build:"));
    grid->Add(text(1461, current.build));
    grid->Add(new wxStaticText(this, wxID_ANY, "Latest version:"));
    grid->Add(text(1462, latest.version));
    grid->Add(new wxStaticText(this, wxID_ANY, "Build:"));
    grid->Add(text(1463, latest.build));
    top->Add(grid, 0, wxALL, 10);
    top->Add(text(1464, latest.urgency.empty() ? std::string() : kUrgencyPrefix + latest.urgency + ")"), 0,
             wxLEFT | wxRIGHT, 10);
    notes_ = new wxTextCtrl(this, 1457, wxString::FromUTF8(latest.notes), wxDefaultPosition, wxSize(420, 160),
                            wxTE_MULTILINE | wxTE_READONLY);
    top->Add(notes_, 1, wxEXPAND | wxALL, 10);
    if (!addresses_.empty()) notes_->SetCursor(wxCursor(wxCURSOR_HAND));
    notes_->Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) {
      down_ = e.GetPosition();
      e.Skip();
    });
    notes_->Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) {
      if (!addresses_.empty() && e.GetPosition() == down_) CallAfter([this] { OpenNotesAddress(); });
      e.Skip();
    });
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    auto* ok = new wxButton(this, wxID_OK, current_mode ? kCurrentOkayText : kUpdateNowText);
    ok->SetDefault();
    buttons->Add(ok, 0, wxALL, 4);
    if (!current_mode) buttons->Add(new wxButton(this, wxID_CANCEL, kRemindLaterText), 0, wxALL, 4);
    // The current mode's one button stands centred, 20 pixels above the bottom.
    top->Add(buttons, 0, current_mode ? (wxALIGN_CENTER | wxBOTTOM) : (wxALIGN_RIGHT | wxALL), current_mode ? 20 : 6);
    SetSizerAndFit(top);
    SetEscapeId(current_mode ? wxID_OK : wxID_CANCEL);
  }

 private:
  void OpenNotesAddress() {
    std::string address = addresses_.size() == 1 ? addresses_.front() : ChooseUrl(this, addresses_);
    if (address.empty()) return;
    if (const int error = open_address(address); error != 0)
      (void)boxes_.message_box(open_failed(address, error), MessageButtons::kOk, MessageIcon::kError);
  }

  MessageBoxes& boxes_;
  std::vector<std::string> addresses_;
  wxTextCtrl* notes_;
  wxPoint down_;
};

}  // namespace

void CheckForUpdates(wxFrame* frame, AppState& app, MessageBoxes& boxes, const std::string& main_source) {
  static VersionText latest;   // the values a check's text leaves stand for the next
  const ProgramVersion current = running_program_version();
  bool newer = false;
  {
    wxBusyCursor busy;
    newer = check_for_newer_version(update_source(app.profile), current, &latest);
  }
  CNewerVersion dialog(frame, boxes, current, latest, !newer);
  dialog.CentreOnParent();
  if (dialog.ShowModal() != wxID_OK || !newer) return;
  // Update Now: the local update page, then the normal exit.
  common::debug_log_printf("DoLaterVersion: about to translate %s, main Source Path=%s", kUpdatePage,
                           main_source.c_str());
  std::string page = resolve_file_name(kUpdatePage, main_source);
  if (page.empty()) page = kUpdatePage;
  common::debug_log_printf("...translated to %s", page.c_str());
  if (const int error = open_document(page); error != 0)
    (void)boxes.message_box(open_failed(page, error), MessageButtons::kOk, MessageIcon::kError);
  frame->Close();
}

}  // namespace tv::ide::shell
