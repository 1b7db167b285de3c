// Message boxes, the later-version question and the file dialogs.
#include "ide/shell/dialogs.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <cstring>

namespace tv::ide::shell {

void WindowDialogs::show_message(const std::string& text) {
  (void)message_box(text, MessageButtons::kOk, MessageIcon::kWarning);
}

void WindowDialogs::report_file_error(std::string_view action, const std::string& path, int error) {
  (void)message_box("Cannot " + std::string(action) + " " + path + ": " + std::strerror(error), MessageButtons::kOk,
                    MessageIcon::kError);
}

void WindowDialogs::begin_wait() { wxBeginBusyCursor(); }
void WindowDialogs::end_wait() { wxEndBusyCursor(); }

int WindowDialogs::message_box(const std::string& text, MessageButtons buttons, MessageIcon icon) {
  long style = 0;
  switch (buttons) {
    case MessageButtons::kOk: style = wxOK; break;
    case MessageButtons::kOkCancel: style = wxOK | wxCANCEL; break;
    case MessageButtons::kYesNo: style = wxYES_NO; break;
    case MessageButtons::kYesNoCancel: style = wxYES_NO | wxCANCEL; break;
  }
  switch (icon) {
    case MessageIcon::kInformation: style |= wxICON_INFORMATION; break;
    case MessageIcon::kWarning: style |= wxICON_WARNING; break;
    case MessageIcon::kError: style |= wxICON_ERROR; break;
    case MessageIcon::kQuestion: style |= wxICON_QUESTION; break;
  }
  wxMessageDialog box(parent_, wxString::FromUTF8(text), "TVDEV", style);
  switch (box.ShowModal()) {
    case wxID_OK: return kIdOk;
    case wxID_YES: return kIdYes;
    case wxID_NO: return kIdNo;
    default: return buttons == MessageButtons::kYesNo ? kIdNo : buttons == MessageButtons::kOk ? kIdOk : kIdCancel;
  }
}

int WindowDialogs::later_version(const std::string& path) {
  wxDialog dialog(parent_, wxID_ANY, "Check for Later Versions");
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(new wxStaticText(&dialog, wxID_ANY, "A later version exists for "), 0, wxALL, 8);
  top->Add(new wxStaticText(&dialog, 1163, wxString::FromUTF8(path)), 0, wxLEFT | wxRIGHT, 8);
  top->Add(new wxStaticText(&dialog, wxID_ANY, "Do you want to get that version?"), 0, wxALL, 8);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  struct Choice {
    int code;
    const char* label;
  };
  for (const Choice& c : {Choice{kLaterYes, "Yes"}, Choice{kLaterYesForAll, "Yes for all"}, Choice{kLaterNo, "No"},
                          Choice{kLaterNoForAll, "No for all"}}) {
    auto* b = new wxButton(&dialog, wxID_ANY, c.label);
    b->Bind(wxEVT_BUTTON, [&dialog, code = c.code](wxCommandEvent&) { dialog.EndModal(code); });
    if (c.code == kLaterYes) b->SetDefault();
    row->Add(b, 0, wxALL, 4);
  }
  top->Add(row, 0, wxALIGN_CENTER | wxALL, 4);
  dialog.SetSizerAndFit(top);
  dialog.SetEscapeId(wxID_NONE);
  dialog.Bind(wxEVT_CHAR_HOOK, [&dialog](wxKeyEvent& e) {
    if (e.GetKeyCode() == WXK_ESCAPE) dialog.EndModal(kLaterNoForAll);
    else if (e.GetKeyCode() == WXK_RETURN || e.GetKeyCode() == WXK_NUMPAD_ENTER) dialog.EndModal(kLaterYes);
    else e.Skip();
  });
  dialog.Bind(wxEVT_CLOSE_WINDOW, [&dialog](wxCloseEvent&) { dialog.EndModal(kLaterNoForAll); });
  dialog.CentreOnParent();
  return dialog.ShowModal();
}

bool WindowDialogs::run(const FileDialogRequest& request, std::vector<std::string>* chosen, int* filter_index) {
  // The application's "label|pattern|...||" filter is the toolkit's form once
  // the closing "||" is gone.
  std::string filter;
  for (const auto& [label, pattern] : split_filter(request.filter)) {
    if (!filter.empty()) filter += "|";
    filter += label + "|" + pattern;
  }
  long style = request.save ? wxFD_SAVE : wxFD_OPEN;
  if (request.save && request.overwrite_prompt) style |= wxFD_OVERWRITE_PROMPT;
  if (!request.save) style |= wxFD_FILE_MUST_EXIST;
  if (request.multiple) style |= wxFD_MULTIPLE;
  wxFileDialog dialog(parent_, wxString::FromUTF8(request.title), wxString::FromUTF8(request.folder),
                      wxString::FromUTF8(request.file_name), wxString::FromUTF8(filter), style);
  dialog.SetFilterIndex(request.filter_index);
  if (dialog.ShowModal() != wxID_OK) return false;
  chosen->clear();
  wxArrayString paths;
  if (request.multiple) dialog.GetPaths(paths);
  else paths.Add(dialog.GetPath());
  for (const wxString& p : paths) chosen->push_back(p.utf8_string());
  if (filter_index) *filter_index = dialog.GetFilterIndex();
  return !chosen->empty();
}

}  // namespace tv::ide::shell
