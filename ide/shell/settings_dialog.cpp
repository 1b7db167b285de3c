// The Settings dialog.
#include "ide/shell/settings_dialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstring>
#include <string>

#include "ide/shell/key_map_dialogs.h"
#include "ide/workbench/settings_form.h"

namespace tv::ide::shell {

namespace {

class CConfigure : public wxDialog {
 public:
  CConfigure(wxWindow* parent, AppState& app, MessageBoxes& boxes)
      : wxDialog(parent, wxID_ANY, "Settings"), app_(app), boxes_(boxes), edited_(app.settings) {
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* left = new wxBoxSizer(wxVERTICAL);
    auto* right = new wxBoxSizer(wxVERTICAL);

    // Who the user is.
    auto* who = new wxStaticBoxSizer(wxVERTICAL, this, "Identification");
    wxWindow* box = who->GetStaticBox();
    auto* grid = new wxFlexGridSizer(2, 6, 8);
    grid->AddGrowableCol(1);
    auto field = [&](int id, const char* label, const std::string& value) {
      grid->Add(new wxStaticText(box, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
      auto* text = new wxTextCtrl(box, id, wxString::FromUTF8(value), wxDefaultPosition, wxSize(200, -1));
      grid->Add(text, 1, wxEXPAND);
      return text;
    };
    name_ = field(1078, "Name", edited_.name);
    initials_ = field(1079, "Initials", edited_.initials);
    initials_->SetMaxLength(kMaxInitials);
    company_ = field(1058, "Company", edited_.company);
    // The default project is chosen with Set Default Project; the field is
    // neither filled nor read.
    project_ = field(1436, "Default Project", std::string());
    who->Add(grid, 0, wxEXPAND | wxALL, 6);
    left->Add(who, 0, wxEXPAND | wxALL, 6);

    // The editor.
    auto* editor = new wxStaticBoxSizer(wxVERTICAL, this, "Editor");
    box = editor->GetStaticBox();

    auto* caret = new wxBoxSizer(wxHORIZONTAL);
    caret->Add(new wxStaticText(box, wxID_ANY, "Cursor style:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
    block_ = new wxRadioButton(box, 1080, "Block", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    line_ = new wxRadioButton(box, 1081, "Line");
    (edited_.block_caret ? block_ : line_)->SetValue(true);
    caret->Add(block_, 0, wxRIGHT, 8);
    caret->Add(line_);
    editor->Add(caret, 0, wxALL, 4);
    auto check = [&](wxSizer* sizer, wxWindow* parent_box, int id, const char* label, bool value) {
      auto* c = new wxCheckBox(parent_box, id, label);
      c->SetValue(value);
      sizer->Add(c, 0, wxALL, 4);
      return c;
    };
    auto* wrap = new wxBoxSizer(wxHORIZONTAL);
    autowrap_ = new wxCheckBox(box, 1158, "Word Wrap");
    autowrap_->SetValue(edited_.autowrap);
    wrap->Add(autowrap_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
    wrap->Add(new wxStaticText(box, wxID_ANY, "at column"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    margin_ = new wxTextCtrl(box, 1305, std::to_string(edited_.right_margin), wxDefaultPosition, wxSize(60, -1));
    wrap->Add(margin_);
    editor->Add(wrap, 0, wxALL, 4);
    fillstop_ = check(editor, box, 1509, "End fill when indent changes", edited_.fillstop);
    smartselect_ = check(editor, box, 1165, "Smart Selection", edited_.smartselect);
    capslock_ = check(editor, box, 1312, "Shift+Caps Lock   toggle Caps Lock", edited_.ignore_caps_lock);
    headers_ = check(editor, box, 1484, "Suppress Program Headers", edited_.suppress_program_headers);
    shiftins_ = check(editor, box, 1483, "Shift+Ins    toggle Insert/Overstrike ", edited_.shift_insert);
    keypad_ = check(editor, box, 1487, "Disable Keypad Editing", edited_.disable_keypad_editing);
    coloring_ = check(editor, box, 1501, "Disable Keyword Coloring", !edited_.keyword_coloring);
    marks_ = check(editor, box, 1168, "Mark Finds", edited_.mark_finds);
    left->Add(editor, 0, wxEXPAND | wxALL, 6);

    // Files.
    auto* files = new wxStaticBoxSizer(wxVERTICAL, this, "Files");
    box = files->GetStaticBox();

    versions_shown_ = check(files, box, 1087, "Show versions in open-file dialog", edited_.show_versions);
    temps_ = check(files, box, 1086, "Clean up temp files", edited_.clean_up_temps);
    versions_made_ = check(files, box, 1088, "Create file versions", edited_.create_versions);
    auto* backups = new wxBoxSizer(wxHORIZONTAL);
    backups->Add(new wxStaticText(box, wxID_ANY, "Number of Backup Versions (0-10)"), 0,
                 wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    backups_ = new wxTextCtrl(box, 1486, std::to_string(edited_.backup_count), wxDefaultPosition, wxSize(50, -1));
    backups->Add(backups_);
    files->Add(backups, 0, wxALL, 4);
    update_ = check(files, box, 1465, "Automatically check for updates on startup", edited_.auto_update_check);
    right->Add(files, 0, wxEXPAND | wxALL, 6);

    // The on-open macro ("Assign Macro..." chooses it), abbreviations and
    // expansions (their dialogs come with the abbreviations; until then
    // those buttons stand disabled).
    auto* macro = new wxBoxSizer(wxHORIZONTAL);
    macro->Add(new wxStaticText(this, wxID_ANY, "On File Open:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    on_open_ = new wxStaticText(this, 1489, wxString::FromUTF8(edited_.on_open_do));
    macro->Add(on_open_, 1, wxALIGN_CENTER_VERTICAL);
    right->Add(macro, 0, wxEXPAND | wxALL, 10);
    auto* tools = new wxBoxSizer(wxHORIZONTAL);
    for (const auto& [id, label] : {std::pair{1089, "Expansions..."}, std::pair{1091, "Abbreviations..."},
                                    std::pair{1491, "Assign Macro..."}}) {
      auto* b = new wxButton(this, id, label);
      if (id != 1491) b->Disable();
      tools->Add(b, 0, wxRIGHT, 6);
    }
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) {
          if (const auto text = SpecifyFileOpenInstructions(this, on_open_->GetLabel().utf8_string(), app_.macros))
            on_open_->SetLabel(wxString::FromUTF8(*text));
        },
        1491);
    right->Add(tools, 0, wxALL, 10);

    // One column: the toolkit's Tab order follows the controls' places (by
    // rows, then left to right), and so walks them in the order above.
    top->Add(left, 0, wxEXPAND | wxALL, 4);
    top->Add(right, 0, wxEXPAND | wxALL, 4);
    top->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 10);
    SetSizerAndFit(top);
    Bind(wxEVT_BUTTON, &CConfigure::OnOK, this, wxID_OK);
    name_->SetFocus();
  }

  bool restart() const { return restart_; }

 private:
  // A field's check failed: its message, the field focused, the dialog open.
  void Refuse(wxTextCtrl* field, const std::string& message) {
    (void)boxes_.message_box(message, MessageButtons::kOk, MessageIcon::kWarning);
    field->SetFocus();
    field->SelectAll();
  }

  void OnOK(wxCommandEvent&) {
    IdeSettings s = edited_;
    std::string message;
    const std::string initials = initials_->GetValue().utf8_string();
    if (!initials_fit(initials)) return Refuse(initials_, kInitialsTooLongText);
    if (!parse_setting_number(margin_->GetValue().utf8_string(), kRightMarginMin, kRightMarginMax, &s.right_margin,
                              &message))
      return Refuse(margin_, message);
    if (!parse_setting_number(backups_->GetValue().utf8_string(), kBackupCountMin, kBackupCountMax, &s.backup_count,
                              &message))
      return Refuse(backups_, message);
    s.name = name_->GetValue().utf8_string();
    s.initials = initials;
    s.company = company_->GetValue().utf8_string();
    s.block_caret = block_->GetValue();
    s.autowrap = autowrap_->GetValue();
    s.fillstop = fillstop_->GetValue();
    s.smartselect = smartselect_->GetValue();
    s.ignore_caps_lock = capslock_->GetValue();
    s.suppress_program_headers = headers_->GetValue();
    s.shift_insert = shiftins_->GetValue();
    s.show_versions = versions_shown_->GetValue();
    s.clean_up_temps = temps_->GetValue();
    s.create_versions = versions_made_->GetValue();
    s.disable_keypad_editing = keypad_->GetValue();
    s.auto_update_check = update_->GetValue();
    s.keyword_coloring = !coloring_->GetValue();
    s.mark_finds = marks_->GetValue();
    s.on_open_do = on_open_->GetLabel().utf8_string();
    if (coloring_restart_asked(app_, s))
      restart_ = boxes_.message_box(kColoringRestartText, MessageButtons::kYesNo, MessageIcon::kQuestion) == kIdYes;
    if (const int error = store_settings(s, &app_); error != 0)
      (void)boxes_.message_box("Cannot write the settings to " + app_.profile.path() + ": " + std::strerror(error),
                               MessageButtons::kOk, MessageIcon::kError);
    EndModal(wxID_OK);
  }

  AppState& app_;
  MessageBoxes& boxes_;
  IdeSettings edited_;
  bool restart_ = false;
  wxTextCtrl *name_, *initials_, *company_, *project_, *margin_, *backups_;
  wxRadioButton *block_, *line_;
  wxCheckBox *autowrap_, *fillstop_, *smartselect_, *capslock_, *headers_, *shiftins_, *keypad_, *coloring_, *marks_;
  wxCheckBox *versions_shown_, *temps_, *versions_made_, *update_;
  wxStaticText* on_open_;
};

}  // namespace

bool RunSettingsDialog(wxWindow* parent, AppState& app, MessageBoxes& boxes) {
  CConfigure dialog(parent, app, boxes);
  dialog.CentreOnParent();
  if (dialog.ShowModal() != wxID_OK) return false;
  return dialog.restart();
}

}  // namespace tv::ide::shell
