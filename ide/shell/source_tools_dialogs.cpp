// The source tools' dialogs (see source_tools_dialogs.h).
#include "ide/shell/source_tools_dialogs.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/listctrl.h>
#include <wx/msgdlg.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <utility>

namespace tv::ide::shell {

namespace {

wxString W(const std::string& s) { return wxString::FromUTF8(s); }
std::string U(const wxString& s) { return std::string(s.utf8_str()); }

// A labelled text field in a two-column grid.
wxTextCtrl* add_field(wxDialog* dialog, wxFlexGridSizer* grid, const char* label, const std::string& value,
                      long style = 0) {
  grid->Add(new wxStaticText(dialog, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
  auto* field = new wxTextCtrl(dialog, wxID_ANY, W(value), wxDefaultPosition, wxSize(280, -1), style);
  grid->Add(field, 1, wxEXPAND);
  return field;
}

void finish(wxDialog* dialog, wxSizer* body) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(body, 1, wxALL | wxEXPAND, 8);
  sizer->Add(dialog->CreateButtonSizer(wxOK | wxCANCEL), 0, wxALL | wxEXPAND, 8);
  dialog->SetSizerAndFit(sizer);
  if (auto* ok = dialog->FindWindow(wxID_OK)) static_cast<wxButton*>(ok)->SetDefault();
}

}  // namespace

bool ShowProgramInfoDialog(wxWindow* parent, std::string* program, std::string* name, std::string* company) {
  wxDialog dialog(parent, wxID_ANY, "Get Program Info");
  auto* grid = new wxFlexGridSizer(2, 6, 8);
  wxTextCtrl* p = add_field(&dialog, grid, "Program Name:", *program);
  wxTextCtrl* n = add_field(&dialog, grid, "Your Name:", *name);
  wxTextCtrl* c = add_field(&dialog, grid, "Company Name:", *company);
  finish(&dialog, grid);
  p->SetFocus();
  if (dialog.ShowModal() != wxID_OK) return false;
  *program = U(p->GetValue());
  *name = U(n->GetValue());
  *company = U(c->GetValue());
  return true;
}

bool ShowRoutineNameDialog(wxWindow* parent, RoutineNameFields* fields, std::string* statement) {
  wxDialog dialog(parent, wxID_ANY, "New Routine");
  auto* body = new wxBoxSizer(wxVERTICAL);
  auto* top = new wxFlexGridSizer(2, 6, 8);
  wxTextCtrl* name = add_field(&dialog, top, "Routine Name", "");
  body->Add(top, 0, wxEXPAND);
  auto* box = new wxStaticBoxSizer(wxVERTICAL, &dialog, "Optional Parameters");
  auto* grid = new wxFlexGridSizer(2, 6, 8);
  wxTextCtrl* with = add_field(&dialog, grid, "With", "");
  wxTextCtrl* returning = add_field(&dialog, grid, "Returning:", "");
  wxTextCtrl* priv = add_field(&dialog, grid, "Private", "");
  box->Add(grid, 1, wxALL | wxEXPAND, 6);
  body->Add(box, 1, wxTOP | wxEXPAND, 8);
  finish(&dialog, body);
  dialog.Bind(wxEVT_BUTTON, [&](wxCommandEvent& event) {
    if (event.GetId() != wxID_OK) {
      event.Skip();
      return;
    }
    RoutineNameFields f{U(name->GetValue()), U(with->GetValue()), U(returning->GetValue()), U(priv->GetValue())};
    std::string error;
    if (!BuildRoutineStatement(&f, statement, &error)) {
      wxMessageBox(W(error), "New Routine", wxOK | wxICON_EXCLAMATION, &dialog);
      name->SetFocus();
      return;   // the dialog stays open
    }
    *fields = std::move(f);
    dialog.EndModal(wxID_OK);
  });
  name->SetFocus();
  return dialog.ShowModal() == wxID_OK;
}

bool ShowIdentityDialog(wxWindow* parent, IdentityKind kind, std::string* value) {
  const char* title = kind == IdentityKind::kInitials ? "Get User's Initials"
                      : kind == IdentityKind::kAuthor ? "Your Name"
                                                      : "Get Company Name";
  const char* label = kind == IdentityKind::kInitials ? "Enter Your Initials:"
                      : kind == IdentityKind::kAuthor ? "Enter your name:"
                                                      : "Enter the name of your company:";
  wxDialog dialog(parent, wxID_ANY, title);
  auto* grid = new wxFlexGridSizer(2, 6, 8);
  wxTextCtrl* field = add_field(&dialog, grid, label, "");
  finish(&dialog, grid);
  field->SetFocus();
  if (dialog.ShowModal() != wxID_OK) return false;
  *value = U(field->GetValue());
  return true;
}

bool ShowOrganizeDialog(wxWindow* parent, bool* calling_order) {
  wxDialog dialog(parent, wxID_ANY, "Organize Code");
  auto* body = new wxBoxSizer(wxVERTICAL);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(&dialog, wxID_ANY, "Order routines "), 0, wxALIGN_CENTER_VERTICAL);
  auto* alpha = new wxRadioButton(&dialog, wxID_ANY, "Alphabetically", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  auto* call = new wxRadioButton(&dialog, wxID_ANY, "in calling order");
  row->Add(alpha, 0, wxLEFT, 4);
  row->Add(call, 0, wxLEFT, 8);
  body->Add(row);
  body->Add(new wxStaticText(&dialog, wxID_ANY, "Click \"OK\" to proceed with code organization"), 0, wxTOP, 10);
  finish(&dialog, body);
  (*calling_order ? call : alpha)->SetValue(true);
  if (dialog.ShowModal() != wxID_OK) return false;
  *calling_order = call->GetValue();
  return true;
}

bool ShowDocRoutineDialog(wxWindow* parent, std::vector<DocVariable>* rows) {
  wxDialog dialog(parent, wxID_ANY, "Document Routine Variables");
  auto* body = new wxBoxSizer(wxVERTICAL);
  body->Add(new wxStaticText(&dialog, wxID_ANY,
                             "Click on a variable in the list to change its definition and choose the section(s) in "
                             "which it belongs."));
  auto* list = new wxListCtrl(&dialog, wxID_ANY, wxDefaultPosition, wxSize(520, 220), wxLC_REPORT | wxLC_SINGLE_SEL);
  list->AppendColumn("name", wxLIST_FORMAT_LEFT, 104);
  list->AppendColumn("definition", wxLIST_FORMAT_LEFT, 312);
  list->AppendColumn("section", wxLIST_FORMAT_LEFT, 104);
  body->Add(list, 1, wxTOP | wxEXPAND, 6);
  auto* grid = new wxFlexGridSizer(2, 6, 8);
  wxTextCtrl* name = add_field(&dialog, grid, "Variable Name", "");
  name->SetEditable(false);
  // Enter in the definition takes it over instead of closing the dialog.
  wxTextCtrl* definition = add_field(&dialog, grid, "Variable Definition", "", wxTE_PROCESS_ENTER);
  body->Add(grid, 0, wxTOP | wxEXPAND, 6);
  auto* box = new wxStaticBoxSizer(wxHORIZONTAL, &dialog, "Section");
  const char* names[] = {"Expected", "Local", "Result", "Ignore"};
  const char* sections[] = {"Expected", "Local", "Results", "-ignore-"};
  wxCheckBox* boxes[4];
  for (int i = 0; i < 4; ++i) {
    boxes[i] = new wxCheckBox(&dialog, wxID_ANY, names[i]);
    box->Add(boxes[i], 0, wxALL, 4);
  }
  body->Add(box, 0, wxTOP | wxEXPAND, 6);
  body->Add(new wxStaticText(&dialog, wxID_ANY, "Click \"OK\" when you're done."), 0, wxTOP, 6);
  finish(&dialog, body);
  std::vector<DocVariable>& r = *rows;
  long current = -1;
  auto show_row = [&](long i) {
    list->SetItem(i, 1, W(r[static_cast<size_t>(i)].definition));
    list->SetItem(i, 2, W(r[static_cast<size_t>(i)].sections));
  };
  for (size_t i = 0; i < r.size(); ++i) {
    const long at = list->InsertItem(static_cast<long>(i), W(r[i].name));
    show_row(at);
  }
  auto sections_of_boxes = [&] {
    if (boxes[3]->GetValue()) return std::string("-ignore-");
    std::string s;
    for (int i = 0; i < 3; ++i)
      if (boxes[i]->GetValue()) s += (s.empty() ? "" : ",") + std::string(sections[i]);
    return s;
  };
  auto take = [&] {
    if (current < 0) return;
    r[static_cast<size_t>(current)].definition = U(definition->GetValue());
    r[static_cast<size_t>(current)].sections = sections_of_boxes();
    show_row(current);
  };
  auto load = [&](long i) {
    take();
    current = i;
    const DocVariable& v = r[static_cast<size_t>(i)];
    name->SetValue(W(v.name));
    definition->SetValue(W(v.definition));
    for (wxCheckBox* b : boxes) b->SetValue(false);
    if (v.sections != "-ignore-")
      for (int k = 0; k < 3; ++k)
        if (("," + v.sections + ",").find("," + std::string(sections[k]) + ",") != std::string::npos) boxes[k]->SetValue(true);
    definition->SetFocus();
  };
  list->Bind(wxEVT_LIST_ITEM_SELECTED, [&](wxListEvent& e) { load(e.GetIndex()); });
  // Enter on the list loads the selected row; Enter elsewhere (the
  // definition) takes the row's definition and sections over and gives the
  // list the focus again; Enter on OK is OK.
  list->Bind(wxEVT_LIST_ITEM_ACTIVATED, [&](wxListEvent& e) { load(e.GetIndex()); });
  definition->Bind(wxEVT_TEXT_ENTER, [&](wxCommandEvent&) {
    take();
    list->SetFocus();
  });
  for (int i = 0; i < 4; ++i)
    boxes[i]->Bind(wxEVT_CHECKBOX, [&, i](wxCommandEvent&) {
      if (boxes[i]->GetValue()) {
        if (i == 3)
          for (int k = 0; k < 3; ++k) boxes[k]->SetValue(false);
        else
          boxes[3]->SetValue(false);
      }
      take();
    });
  definition->Bind(wxEVT_KILL_FOCUS, [&](wxFocusEvent& e) {
    take();
    e.Skip();
  });
  if (!r.empty()) list->SetItemState(0, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
  if (dialog.ShowModal() != wxID_OK) return false;
  take();
  return true;
}

void ShowDocStatisticsDialog(wxWindow* parent, const std::string& title, const DocumentCounts& counts) {
  wxDialog dialog(parent, wxID_ANY, W(title));
  auto* grid = new wxFlexGridSizer(2, 6, 12);
  for (auto [label, value] : {std::pair<const char*, int32_t>{"Lines", counts.lines}, {"Words", counts.words},
                              {"Characters", counts.characters}}) {
    grid->Add(new wxStaticText(&dialog, wxID_ANY, label));
    grid->Add(new wxStaticText(&dialog, wxID_ANY, wxString::Format("%d", value)));
  }
  finish(&dialog, grid);
  (void)dialog.ShowModal();
}

void ShowFunctionUsageDialog(wxWindow* parent, const CommandUsage& usage) {
  // The labels of the dialog's count fields, by command id.
  static const std::pair<int32_t, const char*> kLabels[] = {
      {1104, "cut"}, {1103, "paste"}, {1166, "Trim/paste"}, {1106, "Convert to Lower Case"},
      {1107, "Convert to Upper Case"}, {1108, "Reverse Case"}, {1109, "Delete to Beginning of Line"},
      {1105, "Delete to End of Line"}, {1111, "Delete Line"}, {1110, "Paste Line"}, {1112, "Delete Word"},
      {1113, "Paste Word"}, {1114, "Delete to End of Word"}, {1164, "Delete to Word to Right"},
      {1115, "Delete Character"}, {1116, "Paste Character"}, {1117, "Go back to last point"}, {1150, "Sort Text"},
      {1148, "Highlight line"}, {1159, "Copy Line"}, {1118, "Highlight paragraph"}, {1160, "Copy paragraph"},
      {1119, "Restore Selection"}, {1120, "Program template"}, {1121, "Routine Template"},
      {1122, "Document Routine"}, {1123, "Align equal signs"}, {1124, "Generate debug trace"},
      {1125, "Go down N lines"}, {1149, "Go up N lines"}, {1126, "Record macro"}, {1127, "Repeat key"},
      {1128, "Comment"}, {1129, "Substitute Expansion"}, {1130, "Insert blank line prior to current line"},
      {1131, "Find Next"}, {1132, "Find Previous"}, {1133, "Move to beginning of next line"},
      {1134, "Move to beginning of current line"}, {1135, "Move to end or beginning of current line"},
      {1136, "Move to top of file"}, {1137, "Move to bottom of file"}, {1138, "Move right 1 character"},
      {1139, "Move left 1 character"}, {1140, "Move down 1 line"}, {1141, "Move up 1 line"},
      {1142, "Move down 1 page"}, {1143, "Move up 1 page"}, {1144, "Move left 1 word"},
      {1145, "Move right 1 word"}, {1146, "Move to End of Line"}, {1147, "Move To Beginning of Line"}};
  wxDialog dialog(parent, wxID_ANY, "Function Usage Statistics");
  auto* grid = new wxFlexGridSizer(6, 4, 12);
  for (const auto& [id, label] : kLabels) {
    grid->Add(new wxStaticText(&dialog, id, wxString::Format("%5d", usage.count(id))));
    grid->Add(new wxStaticText(&dialog, wxID_ANY, label));
  }
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(grid, 1, wxALL | wxEXPAND, 8);
  sizer->Add(dialog.CreateButtonSizer(wxOK), 0, wxALL | wxEXPAND, 8);
  dialog.SetSizerAndFit(sizer);
  (void)dialog.ShowModal();
}

}  // namespace tv::ide::shell
