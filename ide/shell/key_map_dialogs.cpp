// The key-map dialogs in windows (key_map_dialogs.h).
#include "ide/shell/key_map_dialogs.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>

#include <string>
#include <vector>

#include "ide/editor/key_map_dialogs.h"
#include "ide/shell/main_frame.h"
#include "ide/shell/tvdev_host.h"
#include "ide/shell/virtual_keys.h"
#include "ide/workbench/key_map_file.h"

namespace tv::ide::shell {

namespace {

// The key buttons row by row, as on a PC keyboard: the main block, the
// navigation keys and the numeric keypad ("" leaves a gap).
const std::vector<std::vector<const char*>> kLayout = {
    {"escape", "", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12"},
    {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "equal", "Backspace", "", "insert", "home", "prior", "",
     "divide", "multiply", "subtract"},
    {"tab", "Q", "W", "E", "R", "T", "Y", "U", "I", "O", "P", "", "", "delete", "end", "next", "", "KP7", "KP8",
     "KP9", "add"},
    {"A", "S", "D", "F", "G", "H", "J", "K", "L", "enter", "", "", "", "", "", "", "", "KP4", "KP5", "KP6"},
    {"Z", "X", "C", "V", "B", "N", "M", "period", "slash", "", "", "", "", "", "up", "", "", "KP1", "KP2", "KP3",
     "KPEnter"},
    {"", "", "", "", "", "", "", "", "", "", "", "", "", "left", "down", "right", "", "KP0", "KPPeriod"},
};

const KeyName* row_named(std::string_view name) {
  for (const KeyName& row : KeyNameTable)
    if (key_text_equal(row.name, name)) return &row;
  return nullptr;
}

// "Type a key": one keystroke captured into `entry`; false on Cancel.
bool TypeAKey(wxWindow* parent, const TVDevHost& host, KeyMapEntry* entry) {
  wxDialog dialog(parent, wxID_ANY, "Type a key");
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(new wxStaticText(&dialog, wxID_ANY, "Type a keystroke to map to the function"), 0, wxALL, 8);
  sizer->Add(new wxStaticText(&dialog, wxID_ANY, "(press \"Cancel\" to cancel)"), 0, wxLEFT | wxRIGHT, 8);
  auto* cancel = new wxButton(&dialog, wxID_CANCEL, "Cancel");
  sizer->Add(cancel, 0, wxALL | wxALIGN_CENTER, 8);
  dialog.SetSizerAndFit(sizer);
  KeyMapEntry captured;
  // Every key of the dialog comes here first; all are consumed.
  dialog.Bind(wxEVT_CHAR_HOOK, [&](wxKeyEvent& event) {
    // The modifiers are those held with the key (a modifier pressed and
    // let go before it counts for nothing); the GOLD key arms the gold flag.
    const VirtualKey v = virtual_key_of(event.GetKeyCode(), event.GetRawKeyFlags());
    if (v.key == 0 || v.key == vk::kShift || v.key == vk::kControl || v.key == vk::kMenu) return;
    if (IsGoldKey(host.key_map(), v.key, v.extended ? kExtendedKeyBit : 0, false) && !event.HasAnyModifiers()) {
      captured.gold = 1;
      return;
    }
    captured.key = v.key;
    captured.extended = v.extended ? 1 : 0;
    captured.alt = event.AltDown() ? 1 : 0;
    captured.control = event.ControlDown() ? 1 : 0;
    captured.shift = event.ShiftDown() ? 1 : 0;
    dialog.EndModal(wxID_OK);
  });
  if (dialog.ShowModal() != wxID_OK) return false;
  *entry = captured;
  return true;
}

// "Map this key": binds `entry` as chosen; false on Cancel.
bool MapThisKey(wxWindow* parent, const MacroMap& macros, KeyMapEntry* entry) {
  wxDialog dialog(parent, wxID_ANY, "Map this key");
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(new wxStaticText(&dialog, wxID_ANY, wxString::FromUTF8("mapping " + FormatKeyName(*entry))), 0, wxALL,
             8);
  sizer->Add(new wxStaticText(&dialog, wxID_ANY, "to function:"), 0, wxLEFT | wxRIGHT, 8);
  wxArrayString names;
  for (const std::string& n : SortedCommandNames()) names.Add(wxString::FromUTF8(n));
  auto* list = new wxListBox(&dialog, wxID_ANY, wxDefaultPosition, wxSize(360, 220), names, wxLB_SINGLE);
  sizer->Add(list, 1, wxALL | wxEXPAND, 8);
  sizer->Add(new wxStaticText(&dialog, wxID_ANY, "or text string:"), 0, wxLEFT | wxRIGHT, 8);
  auto* text = new wxTextCtrl(&dialog, wxID_ANY);
  sizer->Add(text, 0, wxALL | wxEXPAND, 8);
  sizer->Add(new wxStaticText(&dialog, wxID_ANY, "or macro number:"), 0, wxLEFT | wxRIGHT, 8);
  auto* macro = new wxTextCtrl(&dialog, wxID_ANY);
  sizer->Add(macro, 0, wxALL, 8);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  auto* map_it = new wxButton(&dialog, wxID_OK, "Map it");
  map_it->Enable(false);
  buttons->Add(map_it, 0, wxALL, 4);
  buttons->Add(new wxButton(&dialog, wxID_CANCEL, "Cancel"), 0, wxALL, 4);
  sizer->Add(buttons, 0, wxALL | wxALIGN_CENTER, 4);
  dialog.SetSizerAndFit(sizer);
  bool quiet = false;   // the dialog's own changes of a field
  auto set_quietly = [&](wxTextCtrl* field, const wxString& value) {
    quiet = true;
    field->ChangeValue(value);
    quiet = false;
  };
  list->Bind(wxEVT_LISTBOX, [&](wxCommandEvent&) {
    set_quietly(text, "");
    set_quietly(macro, "");
    map_it->Enable(list->GetSelection() != wxNOT_FOUND);
  });
  text->Bind(wxEVT_SET_FOCUS, [&](wxFocusEvent& event) {
    list->SetSelection(wxNOT_FOUND);
    set_quietly(macro, "");
    map_it->Enable(!text->GetValue().empty());
    event.Skip();
  });
  macro->Bind(wxEVT_SET_FOCUS, [&](wxFocusEvent& event) {
    list->SetSelection(wxNOT_FOUND);
    set_quietly(text, "");
    map_it->Enable(false);
    event.Skip();
  });
  text->Bind(wxEVT_TEXT, [&](wxCommandEvent&) {
    if (!quiet) map_it->Enable(!text->GetValue().empty());
  });
  std::string last_macro;
  macro->Bind(wxEVT_TEXT, [&](wxCommandEvent&) {
    if (quiet) return;
    const std::string typed = macro->GetValue().utf8_string();
    if (const char* refusal = CheckMacroNumber(typed, macros)) {
      wxMessageBox(refusal, "Map this key", wxOK | wxICON_EXCLAMATION, &dialog);
      set_quietly(macro, wxString::FromUTF8(last_macro));
      macro->SetInsertionPointEnd();
      map_it->Enable(!last_macro.empty());
      return;
    }
    last_macro = typed;
    map_it->Enable(!typed.empty());
  });
  if (dialog.ShowModal() != wxID_OK) return false;
  MapChoice choice;
  if (list->GetSelection() != wxNOT_FOUND) choice.command = list->GetStringSelection().utf8_string();
  choice.text = text->GetValue().utf8_string();
  choice.macro = macro->GetValue().utf8_string();
  return ApplyMapChoice(choice, macros, entry);
}

class ChooseAKey {
 public:
  ChooseAKey(CMainFrame* frame) : frame_(frame), model_(frame->app().key_map), dialog_(frame, wxID_ANY, "Choose a key") {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    for (const auto& row : kLayout) {
      auto* line = new wxBoxSizer(wxHORIZONTAL);
      for (const char* name : row) {
        const KeyName* key = *name != '\0' ? row_named(name) : nullptr;
        if (key == nullptr || key->button_id == 0) {
          line->AddSpacer(44);
          continue;
        }
        auto* button = new wxToggleButton(&dialog_, key->button_id, wxString::FromUTF8(key->name), wxDefaultPosition,
                                          wxSize(44, -1), wxBU_EXACTFIT);
        button->Bind(wxEVT_TOGGLEBUTTON, [this](wxCommandEvent& event) { OnKeyButton(event.GetId()); });
        buttons_.push_back(button);
        line->Add(button, 0, wxALL, 1);
      }
      sizer->Add(line, 0, wxLEFT | wxRIGHT, 6);
    }
    auto* boxes = new wxBoxSizer(wxHORIZONTAL);
    gold_ = new wxCheckBox(&dialog_, wxID_ANY, "Gold");
    control_ = new wxCheckBox(&dialog_, wxID_ANY, "Control");
    shift_ = new wxCheckBox(&dialog_, wxID_ANY, "Shift");
    alt_ = new wxCheckBox(&dialog_, wxID_ANY, "Alt");
    for (wxCheckBox* box : {gold_, control_, shift_, alt_}) {
      box->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnBoxes(); });
      boxes->Add(box, 0, wxALL, 6);
    }
    sizer->Add(boxes, 0, wxALL, 4);
    caption_ = new wxStaticText(&dialog_, wxID_ANY, "");
    binding_ = new wxStaticText(&dialog_, wxID_ANY, "", wxDefaultPosition, wxSize(600, -1));
    wxFont bold = binding_->GetFont();
    bold.SetWeight(wxFONTWEIGHT_BOLD);
    binding_->SetFont(bold);
    sizer->Add(caption_, 0, wxLEFT | wxRIGHT | wxTOP, 8);
    sizer->Add(binding_, 0, wxALL | wxEXPAND, 8);
    auto* actions = new wxBoxSizer(wxHORIZONTAL);
    mapThis_ = new wxButton(&dialog_, wxID_ANY, "Map this key...");
    resetKey_ = new wxButton(&dialog_, wxID_ANY, "Reset key");
    auto* map_a = new wxButton(&dialog_, wxID_ANY, "Map a key...");
    auto* reset_all = new wxButton(&dialog_, wxID_ANY, "Reset All");
    auto* save = new wxButton(&dialog_, wxID_OK, "Save and Exit");
    auto* cancel = new wxButton(&dialog_, wxID_CANCEL, "Cancel");
    for (wxButton* b : {mapThis_, resetKey_, map_a, reset_all, save, cancel}) actions->Add(b, 0, wxALL, 4);
    sizer->Add(actions, 0, wxALL, 4);
    mapThis_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnMapThis(); });
    resetKey_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
      model_.ResetKey();
      Refresh();
    });
    map_a->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnMapAKey(); });
    reset_all->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
      if (wxMessageBox(kResetAllQuestion, "Choose a key", wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION, &dialog_) ==
          wxYES) {
        model_.ResetAll();
        Refresh();
      }
    });
    dialog_.SetSizerAndFit(sizer);
    Refresh();
  }

  void Run() {
    if (dialog_.ShowModal() != wxID_OK) return;   // Cancel: nothing changes
    AppState& app = frame_->app();
    app.key_map = model_.working();
    (void)SaveKeyMap(app.paths.user_tools, frame_->boxes(), app.key_map);   // a refusal was shown
  }

 private:
  void OnKeyButton(int id) {
    model_.SelectButton(id);
    Refresh();
  }
  void OnBoxes() {
    model_.SetModifiers(gold_->GetValue(), control_->GetValue(), shift_->GetValue(), alt_->GetValue());
    Refresh();
  }
  void OnMapThis() {
    if (const char* refusal = model_.MapRefusal()) {
      wxMessageBox(refusal, "Choose a key", wxOK | wxICON_EXCLAMATION, &dialog_);
      return;
    }
    KeyMapEntry bound = model_.entry();
    if (!MapThisKey(&dialog_, frame_->app().macros, &bound)) return;
    model_.Map(bound);
    Refresh();
  }
  void OnMapAKey() {
    KeyMapEntry captured;
    if (!TypeAKey(&dialog_, tvdev_host(frame_), &captured)) return;
    if (!model_.SelectCaptured(captured)) return;
    gold_->SetValue(model_.gold());
    control_->SetValue(model_.control());
    shift_->SetValue(model_.shift());
    alt_->SetValue(model_.alt());
    Refresh();
  }
  void Refresh() {
    for (wxToggleButton* b : buttons_) b->SetValue(b->GetId() == model_.button());
    const KeyboardDialogModel::Display d = model_.display();
    caption_->SetLabel(wxString::FromUTF8(d.caption));
    binding_->SetLabel(wxString::FromUTF8(d.binding));
    mapThis_->Enable(d.map_enabled);
    resetKey_->Enable(d.reset_enabled);
  }

  CMainFrame* frame_;
  KeyboardDialogModel model_;
  wxDialog dialog_;
  std::vector<wxToggleButton*> buttons_;
  wxCheckBox* gold_;
  wxCheckBox* control_;
  wxCheckBox* shift_;
  wxCheckBox* alt_;
  wxStaticText* caption_;
  wxStaticText* binding_;
  wxButton* mapThis_;
  wxButton* resetKey_;
};

}  // namespace

void ShowKeyMappingsDialog(CMainFrame* frame) { ChooseAKey(frame).Run(); }

std::optional<std::string> SpecifyFileOpenInstructions(wxWindow* parent, const std::string& current,
                                                       const std::map<std::string, std::string>& macros) {
  wxDialog dialog(parent, wxID_ANY, "Specify File Open Instructions");
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* shown = new wxStaticText(&dialog, wxID_ANY, wxString::FromUTF8(current), wxDefaultPosition, wxSize(360, -1));
  sizer->Add(shown, 0, wxALL | wxEXPAND, 8);
  auto* line = new wxBoxSizer(wxHORIZONTAL);
  line->Add(new wxStaticText(&dialog, wxID_ANY, kFileOpenMacroPrompt), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  auto* number = new wxTextCtrl(&dialog, wxID_ANY, "0", wxDefaultPosition, wxSize(40, -1));
  line->Add(number, 0);
  sizer->Add(line, 0, wxALL, 8);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  auto* look_up = new wxButton(&dialog, wxID_ANY, "Look Up");
  buttons->Add(look_up, 0, wxALL, 4);
  buttons->Add(new wxButton(&dialog, wxID_OK, "Apply"), 0, wxALL, 4);
  buttons->Add(new wxButton(&dialog, wxID_CANCEL, "Cancel"), 0, wxALL, 4);
  sizer->Add(buttons, 0, wxALL | wxALIGN_CENTER, 4);
  dialog.SetSizerAndFit(sizer);
  look_up->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) {
    long n = -1;
    if (!number->GetValue().Trim().Trim(false).ToLong(&n) || n < 0 || n > 9) {
      wxMessageBox("Please enter an integer between 0 and 9.", dialog.GetTitle(), wxOK | wxICON_EXCLAMATION,
                   &dialog);
      return;
    }
    shown->SetLabel(wxString::FromUTF8(LookUpFileOpenMacro(static_cast<int32_t>(n), macros)));
  });
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  return shown->GetLabel().utf8_string();
}

}  // namespace tv::ide::shell
