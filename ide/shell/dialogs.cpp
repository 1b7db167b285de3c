// Message boxes and the later-version question.
#include "ide/shell/dialogs.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <cstring>

namespace tv::ide::shell {

void WindowPrompts::show_message(const std::string& text) {
  wxMessageBox(wxString::FromUTF8(text), "TVDEV", wxOK | wxICON_WARNING, parent_);
}

void WindowPrompts::report_file_error(std::string_view action, const std::string& path, int error) {
  show_message("Cannot " + std::string(action) + " " + path + ": " + std::strerror(error));
}

void WindowPrompts::begin_wait() { wxBeginBusyCursor(); }
void WindowPrompts::end_wait() { wxEndBusyCursor(); }

bool ask_yes_no(wxWindow* parent, const std::string& text) {
  return wxMessageBox(wxString::FromUTF8(text), "TVDEV", wxYES_NO | wxICON_QUESTION, parent) == wxYES;
}

int ask_later_version(wxWindow* parent, const std::string& path) {
  wxDialog dialog(parent, wxID_ANY, "Check for Later Versions");
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(new wxStaticText(&dialog, wxID_ANY, "A later version exists for "), 0, wxALL, 8);
  top->Add(new wxStaticText(&dialog, 1163, wxString::FromUTF8(path)), 0, wxLEFT | wxRIGHT, 8);
  top->Add(new wxStaticText(&dialog, wxID_ANY, "Do you want to get that version?"), 0, wxALL, 8);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  struct Choice {
    int code;
    const char* label;
  };
  for (const Choice& c : {Choice{1, "Yes"}, Choice{6, "Yes for all"}, Choice{7, "No"}, Choice{2, "No for all"}}) {
    auto* b = new wxButton(&dialog, wxID_HIGHEST + c.code, c.label);
    b->Bind(wxEVT_BUTTON, [&dialog, code = c.code](wxCommandEvent&) { dialog.EndModal(code); });
    if (c.code == 1) b->SetDefault();
    buttons->Add(b, 0, wxALL, 4);
  }
  top->Add(buttons, 0, wxALIGN_CENTER | wxALL, 4);
  dialog.SetSizerAndFit(top);
  dialog.SetEscapeId(wxID_NONE);
  dialog.Bind(wxEVT_CHAR_HOOK, [&dialog](wxKeyEvent& e) {
    if (e.GetKeyCode() == WXK_ESCAPE) dialog.EndModal(2);
    else if (e.GetKeyCode() == WXK_RETURN || e.GetKeyCode() == WXK_NUMPAD_ENTER) dialog.EndModal(1);
    else e.Skip();
  });
  dialog.Bind(wxEVT_CLOSE_WINDOW, [&dialog](wxCloseEvent&) { dialog.EndModal(2); });
  dialog.CentreOnParent();
  return dialog.ShowModal();
}

}  // namespace tv::ide::shell
