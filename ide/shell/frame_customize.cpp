// The Toolbar command's dialog and the Customize sheet: which toolbars show
// and which buttons each keeps.
#include <wx/button.h>
#include <wx/checklst.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>

#include "ide/shell/frame_bars.h"
#include "ide/shell/main_frame.h"
#include "ide/workbench/frame_commands.h"

namespace tv::ide::shell {

namespace {

// The Toolbar dialog's button that leads on to Customize Toolbars.
constexpr int kCustomizeButton = 43099;

// A check list of the four toolbars, each checked while it shows; a click
// shows or hides it at once. `bars` is the frame's own array (a rebuilt
// toolbar replaces its entry).
wxCheckListBox* toolbar_list(wxWindow* parent, CMainFrame* frame, const std::array<CCustToolBar*, 4>& bars,
                             wxAuiManager& aui) {
  auto* list = new wxCheckListBox(parent, wxID_ANY);
  for (size_t i = 0; i < bars.size(); ++i) {
    list->Append(wxString::FromUTF8(frame_toolbars()[i].title));
    list->Check(static_cast<unsigned>(i), aui.GetPane(bars[i]).IsShown());
  }
  list->Bind(wxEVT_CHECKLISTBOX, [list, &bars, &aui, frame](wxCommandEvent& e) {
    const auto i = static_cast<unsigned>(e.GetInt());
    aui.GetPane(bars[i]).Show(list->IsChecked(i));
    aui.Update();
    frame->Refresh();
  });
  return list;
}

}  // namespace

void CFrameBars::ShowToolbarsDialog() {
  wxDialog dialog(frame_, wxID_ANY, "Toolbars");
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(new wxStaticText(&dialog, wxID_ANY, "Toolbars:"), 0, wxLEFT | wxRIGHT | wxTOP, 8);
  top->Add(toolbar_list(&dialog, frame_, toolbars_, frame_->aui_), 1, wxEXPAND | wxALL, 8);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  auto* customize = new wxButton(&dialog, kCustomizeButton, "C&ustomize...");
  customize->Bind(wxEVT_BUTTON, [&dialog](wxCommandEvent&) { dialog.EndModal(kCustomizeButton); });
  row->Add(customize, 0, wxALL, 4);
  row->Add(new wxButton(&dialog, wxID_CANCEL, "Close"), 0, wxALL, 4);
  top->Add(row, 0, wxALIGN_RIGHT | wxALL, 4);
  dialog.SetSizerAndFit(top);
  dialog.CentreOnParent();
  if (dialog.ShowModal() == kCustomizeButton) ShowCustomizeDialog();
}

void CFrameBars::ShowCustomizeDialog() {
  wxDialog dialog(frame_, wxID_ANY, wxString::FromUTF8(kCustomizeTitle));
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* pages = new wxNotebook(&dialog, wxID_ANY);

  // The toolbars page.
  auto* bars_page = new wxPanel(pages);
  auto* bars_sizer = new wxBoxSizer(wxVERTICAL);
  wxCheckListBox* shown = toolbar_list(bars_page, frame_, toolbars_, frame_->aui_);
  bars_sizer->Add(shown, 1, wxEXPAND | wxALL, 8);
  auto* reset = new wxButton(bars_page, wxID_ANY, "&Reset");
  bars_sizer->Add(reset, 0, wxALIGN_RIGHT | wxALL, 8);
  bars_page->SetSizer(bars_sizer);
  pages->AddPage(bars_page, "Toolbars");

  // The commands page: the groups, and the chosen group's buttons, each
  // checked while its toolbar has it.
  auto* commands_page = new wxPanel(pages);
  auto* commands_sizer = new wxBoxSizer(wxHORIZONTAL);
  auto* groups = new wxListBox(commands_page, wxID_ANY, wxDefaultPosition, wxSize(100, 220));
  // The groups in the sheet's order: File, Edit, Find, Run.
  static constexpr size_t kGroupOrder[4] = {0, 2, 1, 3};
  for (size_t g : kGroupOrder) groups->Append(wxString::FromUTF8(frame_toolbars()[g].title));
  auto* buttons = new wxCheckListBox(commands_page, wxID_ANY, wxDefaultPosition, wxSize(260, 220));
  commands_sizer->Add(groups, 0, wxEXPAND | wxALL, 8);
  commands_sizer->Add(buttons, 1, wxEXPAND | wxALL, 8);
  commands_page->SetSizer(commands_sizer);
  pages->AddPage(commands_page, "Commands");

  auto fill = [this, groups, buttons] {
    buttons->Clear();
    const int chosen = groups->GetSelection();
    if (chosen == wxNOT_FOUND) return;
    const size_t index = kGroupOrder[chosen];
    const FrameToolbar& bar = frame_toolbars()[index];
    for (size_t b = 0; b < bar.buttons.size(); ++b) {
      const int32_t id = bar.buttons[b];
      const char* tip = toolbar_button_tip(id);
      wxString name = *tip != '\0' ? wxString::FromUTF8(tip)
                      : id == kFindComboSpec.button ? wxString("Find combo")
                      : id == kRoutineComboSpec.button ? wxString("Go to routine combo")
                                                       : wxString("Separator");
      buttons->Append(name);
      const auto& hidden = hidden_[index];
      buttons->Check(static_cast<unsigned>(b), std::find(hidden.begin(), hidden.end(), id) == hidden.end());
    }
  };
  groups->Bind(wxEVT_LISTBOX, [fill](wxCommandEvent&) { fill(); });
  buttons->Bind(wxEVT_CHECKLISTBOX, [this, groups, buttons](wxCommandEvent& e) {
    const int chosen = groups->GetSelection();
    if (chosen == wxNOT_FOUND) return;
    const size_t index = kGroupOrder[chosen];
    const auto b = static_cast<unsigned>(e.GetInt());
    const int32_t id = frame_toolbars()[index].buttons[b];
    auto& hidden = hidden_[index];
    hidden.erase(std::remove(hidden.begin(), hidden.end(), id), hidden.end());
    if (!buttons->IsChecked(b)) hidden.push_back(id);
    RebuildToolbar(index);
  });
  reset->Bind(wxEVT_BUTTON, [this, shown, fill](wxCommandEvent&) {
    if (frame_->boxes().message_box(kResetToolbarsQuestion, MessageButtons::kYesNo, MessageIcon::kQuestion) != kIdYes)
      return;
    ResetToolbars();
    for (unsigned i = 0; i < shown->GetCount(); ++i) shown->Check(i, true);
    fill();
  });
  groups->SetSelection(0);
  fill();

  top->Add(pages, 1, wxEXPAND | wxALL, 8);
  top->Add(new wxButton(&dialog, wxID_CANCEL, "Close"), 0, wxALIGN_RIGHT | wxALL, 8);
  dialog.SetSizerAndFit(top);
  dialog.CentreOnParent();
  (void)dialog.ShowModal();
}

void CFrameBars::RebuildToolbar(size_t index) {
  wxAuiPaneInfo info = frame_->aui_.GetPane(toolbars_[index]);
  frame_->aui_.DetachPane(toolbars_[index]);
  toolbars_[index]->Destroy();
  toolbars_[index] = BuildToolbar(index);
  info.Window(toolbars_[index]).BestSize(toolbars_[index]->GetBestSize());
  frame_->aui_.AddPane(toolbars_[index], info);
  frame_->aui_.Update();
}

}  // namespace tv::ide::shell
