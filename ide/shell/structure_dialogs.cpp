// The structure editor's dialogs: thin windows over ide/structure's
// StructureEditor, dictionary, field rules and data-file steps.
#include "ide/shell/structure_dialogs.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/filedlg.h>
#include <wx/listbox.h>
#include <wx/radiobut.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <array>
#include <ctime>
#include <functional>
#include <memory>
#include <numeric>

#include "ide/shell/sortable_list_ctrl.h"
#include "ide/structure/char_filters.h"
#include "ide/structure/data_file.h"
#include "ide/structure/field_list.h"
#include "ide/structure/field_rules.h"
#include "ide/structure/field_types.h"
#include "ide/structure/semantics.h"
#include "ide/structure/structure_editor.h"

namespace tv::ide::shell {

namespace {

// Control ids of the dialogs' resources.
enum : int {
  kMoreButton = 1291, kNameField = 1171, kDatabaseCombo = 1005, kDataSetField = 1058, kDictionaryField = 1173,
  kStatusLine = 1208, kSortName = 1301, kSortPosition = 1302, kSortDescription = 1303, kShort = 1010,
  kMedium = 1011, kFull = 1012, kProperties = 1206, kDataFile = 1207, kSecurity = 1190, kSecurityLevel = 1191,
  kFieldList = 1210, kAdd = 1211, kModify = 1213, kDelete = 1428, kViewPrint = 4307,   // the resource's 43075 is above the toolkit's ids
  kFieldName = 1174, kClassification = 1058 + 10000, kDescription = 1175, kDataType = 1000, kStart = 1176,
  kLength = 1177, kOccurs = 1178, kPrompt = 1180, kSemantics = 1192 + 10000, kSemanticsChange = 1220,
  kHeading = 1182, kPrintMask = 1181, kScreenMask = 1183, kHelp = 1185, kNormal = 1243, kLevels = 1244,
  kReadLevel = 1245, kWriteLevel = 1246, kRules = 1179, kRulesChange = 1221,
  kRecordSize = 1292, kIndexed = 1295, kSequential = 1296, kPreallocated = 1304, kKeys = 1297, kChoices = 1206 + 10000,
  kAddKey = 1429, kDeleteKey = 1428 + 10000, kNewSize = 1507, kCreateButton = 1313,
};

wxString W(const std::string& s) { return wxString::FromUTF8(s); }
std::string U(const wxString& s) { return s.utf8_string(); }
std::string U(const wxTextCtrl* t) { return t->GetValue().utf8_string(); }
int32_t number_of(const wxTextCtrl* t) {
  const std::string s = U(t);
  return s.empty() ? 0 : static_cast<int32_t>(std::strtol(s.c_str(), nullptr, 10));
}

// Gives a text field one of the four character filters: a refused key is
// dropped and its message shown.
void Filter(wxTextCtrl* field, CharFilter filter, MessageBoxes& boxes) {
  field->Bind(wxEVT_CHAR, [filter, &boxes](wxKeyEvent& e) {
    const int key = e.GetKeyCode();
    const wxChar uc = e.GetUnicodeKey();
    if (uc == WXK_NONE || key == WXK_TAB || key == WXK_RETURN || key == WXK_DELETE || (key < 32 && key != 8) ||
        e.ControlDown() || e.AltDown()) {
      e.Skip();
      return;
    }
    if (const char* refusal = char_filter_refusal(filter, static_cast<uint32_t>(uc))) {
      (void)boxes.message_box(refusal, MessageButtons::kOk, MessageIcon::kWarning);
      return;
    }
    e.Skip();
  });
}

// Shows what is typed into `field` in upper case, the caret where it was.
// (The toolkit's own forced upper case puts each typed letter before the
// last on GTK.)
template <class Field>
void UpperCase(Field* field) {
  field->Bind(wxEVT_TEXT, [field](wxCommandEvent& e) {
    e.Skip();
    const std::string text = U(field->GetValue());
    const std::string upper = upper_ascii(text);
    if (upper == text) return;
    const long at = field->GetInsertionPoint();
    field->ChangeValue(W(upper));
    field->SetInsertionPoint(at);
  });
}

wxTextCtrl* Labelled(wxWindow* parent, wxFlexGridSizer* grid, int id, const char* label, long style = 0,
                     int width = 260) {
  grid->Add(new wxStaticText(parent, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
  auto* field = new wxTextCtrl(parent, id, wxEmptyString, wxDefaultPosition, wxSize(width, -1), style);
  field->SetName(label);
  grid->Add(field, 1, wxEXPAND);
  return field;
}

class StructureDefinition;
StructureDefinition* g_open_editor = nullptr;

// "Open Structure" also takes the name of a structure that has no file yet,
// which GTK's chooser takes only in its save form (never asking to replace).
constexpr long kOpenStructureStyle = wxFD_SAVE;

// ---- Create Data File -----------------------------------------------------------
// What "Create Data File" ended with: OK after a creation attempt, Cancel,
// or the data set's logical name did not resolve.
constexpr int kInvalidLogicalEnd = 3;

int RunCreateDataFile(wxWindow* parent, StructureEditor& editor) {
  MessageBoxes& boxes = editor.boxes();
  const std::vector<DictionaryField>& fields = editor.dictionary().fields;
  const int64_t size = dictionary_size(fields);
  const int64_t minimum = minimum_record_size(size);
  const bool fast = equal_ignoring_case(editor.values().engine, "FASTFILE");
  const std::string resolved = resolve_data_set(editor.values().data_set, editor.folder(), editor.source_folder());
  if (resolved.empty()) {
    (void)boxes.message_box(fill_message(kInvalidLogicalText, editor.values().data_set), MessageButtons::kOk,
                            MessageIcon::kWarning);
    return kInvalidLogicalEnd;
  }
  wxDialog dialog(parent, wxID_ANY, "Create Data File");
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* grid = new wxFlexGridSizer(2, 6, 8);
  wxTextCtrl* record = Labelled(&dialog, grid, kRecordSize, "Record size:", 0, 100);
  record->SetValue(std::to_string(proposed_record_size(size)));
  Filter(record, CharFilter::kNumeric, boxes);
  grid->AddSpacer(0);
  grid->Add(new wxStaticText(&dialog, wxID_ANY, W(fill_message(kActualSizeText, "", static_cast<int>(size)))));
  wxTextCtrl* prealloc = Labelled(&dialog, grid, kPreallocated, "Preallocated records:", 0, 100);
  prealloc->SetValue("1000");
  Filter(prealloc, CharFilter::kNumeric, boxes);
  top->Add(grid, 0, wxALL, 10);
  auto* org = new wxBoxSizer(wxHORIZONTAL);
  auto* indexed = new wxRadioButton(&dialog, kIndexed, "Indexed", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  auto* sequential = new wxRadioButton(&dialog, kSequential, "Sequential");
  org->Add(indexed, 0, wxRIGHT, 10);
  org->Add(sequential);
  (fast ? sequential : indexed)->SetValue(true);
  indexed->Enable(!fast);
  sequential->Enable(!fast);
  top->Add(org, 0, wxLEFT | wxRIGHT, 10);
  auto* lists = new wxBoxSizer(wxHORIZONTAL);
  auto* keys = new wxListCtrl(&dialog, kKeys, wxDefaultPosition, wxSize(240, 160), wxLC_REPORT | wxLC_SINGLE_SEL);
  keys->InsertColumn(0, "field name", wxLIST_FORMAT_LEFT, 160);
  keys->InsertColumn(1, "duplicates?", wxLIST_FORMAT_LEFT, 80);
  auto* buttons = new wxBoxSizer(wxVERTICAL);
  auto* add = new wxButton(&dialog, kAddKey, "< &Add");
  auto* remove = new wxButton(&dialog, kDeleteKey, "Delete >");
  buttons->Add(add, 0, wxBOTTOM, 6);
  buttons->Add(remove);
  auto* choices = new wxListBox(&dialog, kChoices, wxDefaultPosition, wxSize(180, 160), 0, nullptr, wxLB_SORT);
  for (const DictionaryField& f : fields) choices->Append(W(f.name));
  lists->Add(keys, 1, wxEXPAND);
  lists->Add(buttons, 0, wxLEFT | wxRIGHT, 8);
  auto* right = new wxBoxSizer(wxVERTICAL);
  right->Add(new wxStaticText(&dialog, wxID_ANY, "Choose keys from this list:"));
  right->Add(choices, 1, wxEXPAND);
  lists->Add(right, 1, wxEXPAND);
  top->Add(lists, 1, wxEXPAND | wxALL, 10);
  auto* std_buttons = new wxStdDialogButtonSizer();
  auto* create = new wxButton(&dialog, wxID_OK, "C&reate File");   // GTK gives Cancel the "c"
  create->SetDefault();
  std_buttons->AddButton(create);
  std_buttons->AddButton(new wxButton(&dialog, wxID_CANCEL, "Cancel"));
  std_buttons->Realize();
  top->Add(std_buttons, 0, wxEXPAND | wxALL, 10);
  dialog.SetSizerAndFit(top);
  // "< Add" follows a name chosen in the list box (never past the engine's
  // 256 keys of a KDX data set), "Delete >" a key row chosen; after either
  // has acted both wait for the next choice.
  auto arrows = [&](bool add_on, bool delete_on) {
    add->Enable(add_on);
    remove->Enable(delete_on);
  };
  auto at_key_limit = [&] {
    return equal_ignoring_case(editor.values().engine, "KDX") && keys->GetItemCount() >= kMaxKdxKeys;
  };
  arrows(false, false);
  choices->Bind(wxEVT_LISTBOX, [&](wxCommandEvent&) {
    arrows(choices->GetSelection() != wxNOT_FOUND && !at_key_limit(), false);
  });
  keys->Bind(wxEVT_LIST_ITEM_SELECTED, [&](wxListEvent&) { arrows(false, true); });
  auto enable_keys = [&] {
    const bool on = indexed->GetValue();
    keys->Enable(on);
    choices->Enable(on);
    arrows(false, false);
  };
  enable_keys();
  // The record size is checked against the minimum once the focus has left
  // it (not for "Cancel"); a check still waiting when "Create File" acts
  // runs first, so its message shows once.
  bool size_waiting = false;
  auto size_check = [&]() -> bool {
    if (!size_waiting) return true;
    size_waiting = false;
    if (number_of(record) >= minimum) return true;
    (void)boxes.message_box(fill_message(kMinimumSizeText, "", static_cast<int>(minimum)), MessageButtons::kOk,
                            MessageIcon::kWarning);
    record->SetFocus();
    return false;
  };
  record->Bind(wxEVT_KILL_FOCUS, [&](wxFocusEvent& e) {
    e.Skip();
    if (e.GetWindow() != nullptr && e.GetWindow()->GetId() == wxID_CANCEL) return;
    size_waiting = true;
    dialog.CallAfter([&] { (void)size_check(); });   // dropped with the dialog's other pending events
  });
  indexed->Bind(wxEVT_RADIOBUTTON, [&](wxCommandEvent&) { enable_keys(); });
  sequential->Bind(wxEVT_RADIOBUTTON, [&](wxCommandEvent&) { enable_keys(); });
  auto add_key = [&] {
    const int at = choices->GetSelection();
    if (at == wxNOT_FOUND || at_key_limit()) return;
    const int answer = boxes.message_box(kAllowDuplicatesText, MessageButtons::kYesNoCancel, MessageIcon::kQuestion);
    if (answer == kIdCancel) return;
    const long row = keys->InsertItem(keys->GetItemCount(), choices->GetString(at));
    keys->SetItem(row, 1, answer == kIdYes ? "Yes" : "No");
    choices->Delete(at);
    arrows(false, false);
  };
  auto delete_key = [&] {
    if (keys->GetSelectedItemCount() != 1) return;
    const long row = keys->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    choices->Append(keys->GetItemText(row, 0));
    keys->DeleteItem(row);
    arrows(false, false);
  };
  add->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { add_key(); });
  choices->Bind(wxEVT_LISTBOX_DCLICK, [&](wxCommandEvent&) { add_key(); });
  remove->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { delete_key(); });
  keys->Bind(wxEVT_LIST_ITEM_ACTIVATED, [&](wxListEvent&) { delete_key(); });
  create->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) {
    if (!size_check()) return;
    CreateRequest r;
    r.data_set = editor.values().data_set;
    r.resolved = resolved;
    r.fdl_path = editor.folder() + editor.name() + ".fdl";
    r.indexed = indexed->GetValue();
    r.record_size = number_of(record);
    r.preallocated = std::clamp(number_of(prealloc), 1, kMaxPreallocated);
    for (long i = 0; i < keys->GetItemCount(); ++i)
      r.keys.push_back({U(keys->GetItemText(i, 0)), keys->GetItemText(i, 1) == "Yes"});
    if (const std::string problem = create_problem(r, minimum); !problem.empty()) {
      (void)boxes.message_box(problem, MessageButtons::kOk, MessageIcon::kWarning);
      return;
    }
    wxBeginBusyCursor();
    const int created = fast ? create_fast_file(r, boxes) : create_record_file(r, fields, boxes);
    wxEndBusyCursor();
    if (created == 1) (void)boxes.message_box(fill_message(kCreatedText, r.data_set), MessageButtons::kOk,
                                              MessageIcon::kInformation);
    dialog.EndModal(wxID_OK);
  });
  dialog.CentreOnParent();
  return dialog.ShowModal();
}

// ---- Expand KDX File --------------------------------------------------------------
void RunExpandKdx(wxWindow* parent, MessageBoxes& boxes, const std::string& path, int64_t file_size,
                  int64_t dictionary_bytes) {
  wxDialog dialog(parent, wxID_ANY, "Expand KDX File");
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(new wxStaticText(&dialog, wxID_ANY, "The data dictionary is too large for the existing kdx file."), 0,
           wxALL, 8);
  top->Add(new wxStaticText(&dialog, 1508, W(fill_message(kExistingSizeText, std::to_string(file_size)))), 0,
           wxLEFT | wxRIGHT, 8);
  top->Add(new wxStaticText(&dialog, 1509, W(fill_message(kDictionaryUsesText, std::to_string(dictionary_bytes)))), 0,
           wxLEFT | wxRIGHT, 8);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(&dialog, wxID_ANY, "Would you like to expand the kdx file now to "), 0,
           wxALIGN_CENTER_VERTICAL);
  const int64_t minimum = minimum_expand_size(dictionary_bytes);
  auto* size = new wxTextCtrl(&dialog, kNewSize, std::to_string(recommended_expand_size(dictionary_bytes)));
  Filter(size, CharFilter::kNumeric, boxes);
  row->Add(size, 0, wxLEFT | wxRIGHT, 4);
  row->Add(new wxStaticText(&dialog, wxID_ANY, "bytes?"), 0, wxALIGN_CENTER_VERTICAL);
  top->Add(row, 0, wxALL, 8);
  top->Add(new wxStaticText(&dialog, wxID_ANY, "(You can use the recommended size or override with a larger value)"),
           0, wxLEFT | wxRIGHT, 8);
  auto* buttons = new wxStdDialogButtonSizer();
  auto* expand = new wxButton(&dialog, wxID_OK, "&Expand Now");
  expand->SetDefault();
  buttons->AddButton(expand);
  buttons->AddButton(new wxButton(&dialog, wxID_CANCEL, "Cancel"));
  buttons->Realize();
  top->Add(buttons, 0, wxEXPAND | wxALL, 8);
  dialog.SetSizerAndFit(top);
  expand->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) {
    bool stay = false;
    (void)expand_record_file(path, file_size, number_of(size), minimum, boxes, &stay);
    if (stay) {
      size->SetValue(std::to_string(minimum));
      return;
    }
    dialog.EndModal(wxID_OK);
  });
  dialog.CentreOnParent();
  dialog.ShowModal();
}

// ---- Semantics ------------------------------------------------------------------------
// The semantic string of one field, modeless: the string on top (typing in it
// updates the boxes), the boxes under it (changing one rebuilds the string).
// `done` gets OK with the string and whether "Money" was used, or Cancel.
class SemanticsDialog : public wxDialog {
 public:
  using Done = std::function<void(bool ok, const std::string& text, bool money)>;
  SemanticsDialog(wxWindow* parent, const SemanticValues& parsed, bool numeric_type, bool new_format,
                  MessageBoxes& boxes, Done done)
      : wxDialog(parent, wxID_ANY, "Semantics"), form_(semantic_form_of(parsed)), numeric_type_(numeric_type),
        new_format_(new_format), done_(std::move(done)) {
    auto* top = new wxBoxSizer(wxVERTICAL);
    text_ = new wxTextCtrl(this, kSemanticsText, W(build_semantic_string(form_.values)), wxDefaultPosition,
                           wxSize(360, -1));
    text_->SetName("Semantics");
    top->Add(text_, 0, wxEXPAND | wxALL, 10);
    auto* grid = new wxFlexGridSizer(2, 6, 8);
    auto box = [&](SemanticBox which, const char* label, wxWindow* beside) {
      auto* b = new wxCheckBox(this, wxID_ANY, label);
      boxes_[static_cast<int>(which)] = b;
      grid->Add(b, 0, wxALIGN_CENTER_VERTICAL);
      if (beside != nullptr) grid->Add(beside, 0, wxEXPAND);
      else grid->AddSpacer(0);
      b->Bind(wxEVT_CHECKBOX, [this, which, b](wxCommandEvent&) {
        set_semantic_box(&form_, which, b->GetValue());
        ShowForm();
        Rebuild();
      });
    };
    digits_ = new wxTextCtrl(this, kDigitsField, wxEmptyString, wxDefaultPosition, wxSize(60, -1));
    digits_->SetMaxLength(2);
    Filter(digits_, CharFilter::kNumeric, boxes);
    box(SemanticBox::kNumeric, "&Numeric", digits_);
    auto* orders = new wxBoxSizer(wxHORIZONTAL);
    const char* order_names[] = {"YMD", "MDY", "DMY"};
    for (int i = 0; i < 3; ++i) {
      orders_[i] = new wxRadioButton(this, wxID_ANY, order_names[i], wxDefaultPosition, wxDefaultSize,
                                     i == 0 ? wxRB_GROUP : 0);
      orders->Add(orders_[i], 0, wxRIGHT, 6);
      orders_[i]->Bind(wxEVT_RADIOBUTTON, [this, i](wxCommandEvent&) {
        form_.values.date_order = std::array<const char*, 3>{"YMD", "MDY", "DMY"}[static_cast<size_t>(i)];
        Rebuild();
      });
    }
    auto* date = new wxCheckBox(this, wxID_ANY, "&Date");
    boxes_[static_cast<int>(SemanticBox::kDate)] = date;
    grid->Add(date, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(orders);
    date->Bind(wxEVT_CHECKBOX, [this, date](wxCommandEvent&) {
      set_semantic_box(&form_, SemanticBox::kDate, date->GetValue());
      ShowForm();
      Rebuild();
    });
    box(SemanticBox::kRj, "&RJ", nullptr);
    box(SemanticBox::kZf, "&ZF", nullptr);
    box(SemanticBox::kZs, "Z&S", nullptr);
    box(SemanticBox::kUc, "&UC", nullptr);
    box(SemanticBox::kFulltime, "&FullTime", nullptr);
    dbfld_ = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(240, -1));
    dbfld_->SetMaxLength(32);
    box(SemanticBox::kDbfld, "D&BFLD", dbfld_);
    application_ = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(160, -1));
    application_->SetMaxLength(15);
    box(SemanticBox::kApplication, "&Application", application_);
    top->Add(grid, 0, wxLEFT | wxRIGHT, 10);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    auto* money = new wxButton(this, wxID_ANY, "Mone&y");
    auto* ok = new wxButton(this, wxID_OK, "&OK");
    ok->SetDefault();
    buttons->Add(money, 0, wxRIGHT, 16);
    buttons->Add(ok, 0, wxRIGHT, 6);
    buttons->Add(new wxButton(this, wxID_CANCEL, "Cancel"));
    top->Add(buttons, 0, wxALL, 10);
    SetSizerAndFit(top);
    ShowForm();

    text_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
      SemanticValues v;
      if (!parse_semantic_string(U(text_), new_format_, &v)) return;
      const bool money = form_.money;
      form_ = semantic_form_of(v);
      form_.money = money;
      ShowForm();
    });
    digits_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
      form_.values.digits = number_of(digits_);
      Rebuild();
    });
    dbfld_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
      form_.values.dbfld = trim_blanks(U(dbfld_));
      Rebuild();
    });
    application_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
      const std::string upper = upper_ascii(U(application_));
      if (upper != U(application_)) {
        const long at = application_->GetInsertionPoint();
        application_->ChangeValue(W(upper));
        application_->SetInsertionPoint(at);
      }
      form_.values.application = trim_blanks(upper);
      Rebuild();
    });
    money->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
      choose_money(&form_);
      ShowForm();
      Rebuild();
    });
    ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { End(true); });
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { End(false); }, wxID_CANCEL);
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { End(false); });
    text_->SetFocus();
  }

 private:
  enum : int { kSemanticsText = 1193, kDigitsField = 1194 };
  void End(bool ok) {
    if (done_) {
      Done done = std::move(done_);
      done_ = nullptr;
      done(ok, build_semantic_string(form_.values), form_.money);
    }
    Destroy();
  }
  // The boxes and texts from the form, each enabled as the rules say.
  void ShowForm() {
    for (int i = 0; i <= static_cast<int>(SemanticBox::kApplication); ++i)
      boxes_[i]->SetValue(semantic_box(form_, static_cast<SemanticBox>(i)));
    const SemanticValues& v = form_.values;
    if (!v.numeric) {
      if (!U(digits_).empty()) digits_->ChangeValue(wxString());
    } else if (number_of(digits_) != v.digits) {
      digits_->ChangeValue(std::to_string(v.digits));
    }
    digits_->Enable(v.numeric);
    for (int i = 0; i < 3; ++i) {
      orders_[i]->Enable(v.date);
      if (v.date_order == orders_[i]->GetLabel().utf8_string()) orders_[i]->SetValue(true);
    }
    if (trim_blanks(U(dbfld_)) != v.dbfld) dbfld_->ChangeValue(W(v.dbfld));
    if (trim_blanks(U(application_)) != v.application) application_->ChangeValue(W(v.application));
    boxes_[static_cast<int>(SemanticBox::kZf)]->Enable(numeric_type_);
    boxes_[static_cast<int>(SemanticBox::kZs)]->Enable(numeric_type_);
    for (SemanticBox b : {SemanticBox::kFulltime, SemanticBox::kDbfld, SemanticBox::kApplication})
      boxes_[static_cast<int>(b)]->Enable(new_format_);
    dbfld_->Enable(new_format_ && form_.dbfld_box);
    application_->Enable(new_format_ && form_.application_box);
  }
  void Rebuild() { text_->ChangeValue(W(build_semantic_string(form_.values))); }

  SemanticForm form_;
  bool numeric_type_, new_format_;
  Done done_;
  wxTextCtrl *text_, *digits_, *dbfld_, *application_;
  wxCheckBox* boxes_[9] = {};
  wxRadioButton* orders_[3] = {};
};

// ---- Validation Rules -----------------------------------------------------------------
// The rule text of one field, modal: the text on top (typing in it updates
// the boxes), a box per rule and a value control beside each rule that
// takes one. True with *text the rules built again from the boxes.
bool RunValidationRules(wxWindow* parent, std::string* text, MessageBoxes& boxes) {
  ValidationValues values;
  if (!parse_validation_string(*text, &values)) {
    (void)boxes.message_box(kInvalidValidationText, MessageButtons::kOk, MessageIcon::kWarning);
    return false;
  }
  // The value controls' ids, by rule (0 for a rule without a value).
  static constexpr int kValueIds[kValidationRuleCount] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                          0, 0, 1287, 1288, 1258, 1260, 1286, 1058, 1231, 1290,
                                                          1269, 1252, 1254};
  // Mnemonics that do not repeat ("&OK" and "Cancel" keep O and C).
  static constexpr const char* kLabels[kValidationRuleCount] = {
      "&Required", "&Digits", "&Letters", "LC&ase", "&UCase", "&Number", "&Integer", "Integer&Word", "&FullTime",
      "&Yes/No", "&VRules", "&PrintMask", "&Expression", "Code", "&Menu", "Rou&tine", "Allow", "Di&sallow",
      "C&haracters", "NoCharacters", "Filter", "Pattern", "Date", "Len&gth", "Decimals", "MinLength", "Ma&xLength"};
  wxDialog dialog(parent, wxID_ANY, "Validation Rules");
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* field = new wxTextCtrl(&dialog, 1247, W(*text), wxDefaultPosition, wxSize(420, -1));
  field->SetName("Validation Rules");
  top->Add(field, 0, wxEXPAND | wxALL, 10);
  auto* plain = new wxGridSizer(4, 4, 12);
  auto* valued = new wxFlexGridSizer(4, 4, 12);
  std::array<wxCheckBox*, kValidationRuleCount> checks{};
  std::array<wxWindow*, kValidationRuleCount> controls{};
  const auto& rules = validation_rules();
  for (int i = 0; i < kValidationRuleCount; ++i) {
    checks[static_cast<size_t>(i)] = new wxCheckBox(&dialog, wxID_ANY, kLabels[i]);
    if (rules[static_cast<size_t>(i)].value == RuleValue::kNone) {
      plain->Add(checks[static_cast<size_t>(i)]);
      continue;
    }
    valued->Add(checks[static_cast<size_t>(i)], 0, wxALIGN_CENTER_VERTICAL);
    wxWindow* control = nullptr;
    if (rules[static_cast<size_t>(i)].value == RuleValue::kDateOrder) {
      const wxString orders[] = {"YMD", "DMY", "MDY", "MDCY"};
      control = new wxComboBox(&dialog, kValueIds[i], wxEmptyString, wxDefaultPosition, wxSize(100, -1), 4, orders,
                               wxCB_READONLY);
    } else {
      const bool integer = rules[static_cast<size_t>(i)].value == RuleValue::kInteger;
      auto* t = new wxTextCtrl(&dialog, kValueIds[i], wxEmptyString, wxDefaultPosition, wxSize(integer ? 60 : 160, -1));
      if (integer) Filter(t, CharFilter::kNumeric, boxes);
      else if (rules[static_cast<size_t>(i)].value == RuleValue::kLettersDigits) Filter(t, CharFilter::kAlphNum, boxes);
      control = t;
    }
    controls[static_cast<size_t>(i)] = control;
    valued->Add(control, 0, wxEXPAND);
  }
  top->Add(plain, 0, wxLEFT | wxRIGHT, 10);
  top->AddSpacer(10);
  top->Add(valued, 0, wxLEFT | wxRIGHT, 10);
  auto* buttons = new wxStdDialogButtonSizer();
  auto* ok = new wxButton(&dialog, wxID_OK, "&OK");
  ok->SetDefault();
  buttons->AddButton(ok);
  buttons->AddButton(new wxButton(&dialog, wxID_CANCEL, "Cancel"));
  buttons->Realize();
  top->Add(buttons, 0, wxEXPAND | wxALL, 10);
  dialog.SetSizerAndFit(top);

  // The boxes and value controls from the values.
  auto show = [&] {
    for (size_t i = 0; i < checks.size(); ++i) {
      checks[i]->SetValue(values.checked[i]);
      wxWindow* c = controls[i];
      if (c == nullptr) continue;
      c->Enable(values.checked[i]);
      if (auto* t = dynamic_cast<wxTextCtrl*>(c)) {
        const std::string want = rules[i].value == RuleValue::kInteger
                                     ? (values.checked[i] ? std::to_string(values.number[i]) : std::string())
                                     : values.text[i];
        if (rules[i].value == RuleValue::kInteger ? number_of(t) != values.number[i] || !values.checked[i]
                                                  : U(t) != want)
          t->ChangeValue(W(want));
      } else if (auto* combo = dynamic_cast<wxComboBox*>(c)) {
        // A read-only combo box takes only one of its orders; none for an empty one.
        if (combo->FindString(W(values.text[i])) == wxNOT_FOUND) combo->SetSelection(wxNOT_FOUND);
        else combo->SetStringSelection(W(values.text[i]));
      }
    }
  };
  auto rebuild = [&] { field->ChangeValue(W(build_validation_string(values))); };
  show();
  field->Bind(wxEVT_TEXT, [&](wxCommandEvent&) {
    ValidationValues v;
    if (!parse_validation_string(U(field), &v)) return;
    values = v;
    show();
  });
  for (size_t i = 0; i < checks.size(); ++i) {
    checks[i]->Bind(wxEVT_CHECKBOX, [&, i](wxCommandEvent&) {
      set_validation_box(&values, static_cast<int>(i), checks[i]->GetValue());
      show();
      rebuild();
    });
    if (auto* t = dynamic_cast<wxTextCtrl*>(controls[i]))
      t->Bind(wxEVT_TEXT, [&, i, t](wxCommandEvent&) {
        if (rules[i].value == RuleValue::kInteger) values.number[i] = number_of(t);
        else values.text[i] = U(t);
        rebuild();
      });
    else if (auto* combo = dynamic_cast<wxComboBox*>(controls[i]))
      combo->Bind(wxEVT_COMBOBOX, [&, i, combo](wxCommandEvent&) {
        values.text[i] = U(combo->GetValue());
        rebuild();
      });
  }
  ok->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) {
    ValidationValues v;
    if (!parse_validation_string(U(field), &v)) {
      (void)boxes.message_box(kInvalidValidationText, MessageButtons::kOk, MessageIcon::kWarning);
      field->SetFocus();
      return;
    }
    *text = build_validation_string(v);
    dialog.EndModal(wxID_OK);
  });
  field->SetFocus();
  dialog.CentreOnParent();
  return dialog.ShowModal() == wxID_OK;
}

// ---- Delete field ---------------------------------------------------------------------
// The question before selected fields are deleted, modeless: made once by
// the field list and shown again; "Yes" or "No" (the default) is handed to
// `answer`, and the dialog hides.
class DeleteFieldDialog : public wxDialog {
 public:
  DeleteFieldDialog(wxWindow* parent, std::function<void(bool)> answer)
      : wxDialog(parent, wxID_ANY, "Delete field"), answer_(std::move(answer)) {
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(new wxStaticText(this, wxID_ANY, kDeleteFieldsText), 0, wxALL, 14);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    auto* yes = new wxButton(this, wxID_YES, "&Yes");
    auto* no = new wxButton(this, wxID_NO, "&No");
    no->SetDefault();
    buttons->Add(yes, 0, wxRIGHT, 8);
    buttons->Add(no);
    top->Add(buttons, 0, wxALIGN_CENTER | wxBOTTOM, 12);
    SetSizerAndFit(top);
    SetEscapeId(wxID_NO);
    yes->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Answer(true); });
    no->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Answer(false); });
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Answer(false); });
  }
  void Ask() {
    Show();
    Raise();
    FindWindow(wxID_NO)->SetFocus();
  }

 private:
  void Answer(bool yes) {
    Hide();
    answer_(yes);
  }
  std::function<void(bool)> answer_;
};

// ---- Bad Def File ---------------------------------------------------------------------
// The dictionary recovery's question, modal: the path that did not load and
// the reason; "Browse for file" ("Find Def file"), "Create" or "Cancel".
DefFileAnswer RunBadDefFile(wxWindow* parent, const std::string& path, const char* reason, std::string* chosen) {
  wxDialog dialog(parent, wxID_ANY, "Bad Def File");
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(new wxStaticText(&dialog, wxID_ANY, "Unable to open "), 0, wxALIGN_CENTER | wxTOP | wxLEFT | wxRIGHT, 12);
  top->Add(new wxStaticText(&dialog, 1127, W(path)), 0, wxALIGN_CENTER | wxLEFT | wxRIGHT, 12);
  top->Add(new wxStaticText(&dialog, 1306, reason), 0, wxALIGN_CENTER | wxALL, 12);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  auto* browse = new wxButton(&dialog, wxID_ANY, "&Browse for file");
  buttons->Add(browse, 0, wxRIGHT, 8);
  buttons->Add(new wxButton(&dialog, kCreateButton, "C&reate"), 0, wxRIGHT, 8);
  buttons->Add(new wxButton(&dialog, wxID_CANCEL, "Cancel"));
  top->Add(buttons, 0, wxALIGN_CENTER | wxBOTTOM | wxLEFT | wxRIGHT, 12);
  dialog.SetSizerAndFit(top);
  browse->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) {
    const size_t slash = path.rfind('/');
    wxFileDialog files(&dialog, "Find Def file", slash == std::string::npos ? wxString() : W(path.substr(0, slash)),
                       W(slash == std::string::npos ? path : path.substr(slash + 1)),
                       "Def files *.def|*.def|all files *.*|*.*", wxFD_OPEN);
    if (files.ShowModal() != wxID_OK || files.GetPath().empty()) {
      dialog.EndModal(wxID_CANCEL);
      return;
    }
    *chosen = U(files.GetPath());
    dialog.EndModal(wxID_OK);
  });
  dialog.Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { dialog.EndModal(kCreateButton); }, kCreateButton);
  dialog.CentreOnParent();
  switch (dialog.ShowModal()) {
    case wxID_OK: return DefFileAnswer::kBrowsed;
    case kCreateButton: return DefFileAnswer::kCreate;
    default: return DefFileAnswer::kCancelled;
  }
}

// ---- Fields and Field Definition ------------------------------------------------------
class FieldsDialog;

class FieldDefinition : public wxDialog {
 public:
  FieldDefinition(FieldsDialog* list, StructureEditor& editor, int index);
  ~FieldDefinition() override;

 private:
  void Load(const DictionaryField& f);
  void Take(DictionaryField* f) const;
  void Done();
  void CloseBox();
  void ChangeSemantics();
  void change_semantics_enabled(bool on) {
    change_semantics_->Enable(on);
    semantics_field_->Enable(on);
  }
  FieldsDialog* list_;
  wxButton* change_semantics_ = nullptr;
  wxDialog* semantics_dialog_ = nullptr;   // the open Semantics dialog, a child of this one
  StructureEditor& editor_;
  int index_;   // -1 for a new field
  DictionaryField field_;
  std::string semantics_;
  wxTextCtrl *name_, *classification_, *description_, *start_, *length_, *occurs_, *prompt_, *semantics_field_,
      *heading_, *print_mask_, *screen_mask_, *help_, *read_, *write_, *rules_;
  wxComboBox* type_;
  wxRadioButton *normal_, *levels_;
};

class FieldsDialog : public wxDialog {
 public:
  FieldsDialog(wxWindow* parent, StructureEditor& editor, ViewLength view, SortOrder order,
               std::function<void()> on_close)
      : wxDialog(parent, wxID_ANY, W("Fields for " + editor.dictionary_path()), wxDefaultPosition, wxDefaultSize,
                 wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
        editor_(editor), view_(view), order_(order), on_close_(std::move(on_close)) {
    auto* top = new wxBoxSizer(wxHORIZONTAL);
    list_ = new SortableListCtrl(this, kFieldList, wxSize(560, 300));
    top->Add(list_, 1, wxEXPAND | wxALL, 8);
    auto* buttons = new wxBoxSizer(wxVERTICAL);
    for (auto [id, text] : {std::pair<int, const char*>{kAdd, "&Add"}, {kModify, "&Modify"}, {kDelete, "&Delete"},
                            {kViewPrint, "&view/print"}, {wxID_OK, "&Finish"}})
      buttons->Add(new wxButton(this, id, text), 0, wxEXPAND | wxBOTTOM, 6);
    top->Add(buttons, 0, wxALL, 8);
    SetSizerAndFit(top);
    Refresh_();
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Add(); }, kAdd);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Modify(); }, kModify);
    Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent&) { Modify(); });
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Delete(); }, kDelete);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ViewPrint(); }, kViewPrint);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Close(); }, wxID_OK);
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) {
      if (definition_ != nullptr) definition_->Destroy();
      if (delete_check_ != nullptr) delete_check_->Destroy();
      Destroy();
      if (on_close_) on_close_();
    });
    Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { e.Enable(list_->GetSelectedItemCount() == 1); }, kModify);
    Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { e.Enable(list_->GetSelectedItemCount() > 0); }, kDelete);
  }

  // A field was saved (7040 with 1): the dictionary written again, the list refreshed.
  void FieldSaved() {
    definition_ = nullptr;
    (void)editor_.save_dictionary();
    Refresh_();
  }
  void FieldCancelled() {
    definition_ = nullptr;
    editor_.dictionary().recompute_record_end();
  }

 private:
  void Refresh_() {
    Dictionary& d = editor_.dictionary();
    const std::vector<int> columns = view_columns(view_, d.format);
    const std::vector<size_t> chars = column_widths(columns, d.fields, d.format);
    std::vector<std::string> headings;
    std::vector<bool> right;
    std::vector<int> widths;
    const int cw = GetCharWidth();
    for (size_t i = 0; i < columns.size(); ++i) {
      headings.push_back(dictionary_columns()[static_cast<size_t>(columns[i])].heading);
      right.push_back(is_integer_column(columns[i]));
      widths.push_back(static_cast<int>(chars[i]) * cw + 20);
    }
    list_->SetColumns(headings, right, widths, 1);
    FitList(widths);
    std::vector<std::vector<std::string>> rows;
    for (const size_t r : sorted_rows(d.fields, order_)) {
      std::vector<std::string> row;
      for (const int c : columns) row.push_back(cell_text(d.fields[r], c, d.format));
      rows.push_back(std::move(row));
    }
    list_->SetRows(std::move(rows));
  }
  // The list as wide as its columns, a scroll bar and its two edges: a
  // narrower list, or a wider one whose dialog widens, never past the right
  // edge of the screen.
  void FitList(const std::vector<int>& widths) {
    const int edge = std::max(0, wxSystemSettings::GetMetric(wxSYS_EDGE_X, this));
    int wanted = std::accumulate(widths.begin(), widths.end(), 0) +
                 std::max(0, wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this)) + 2 * edge;
    const int at = wxDisplay::GetFromWindow(this);
    const wxRect screen = wxDisplay(at == wxNOT_FOUND ? 0U : static_cast<unsigned>(at)).GetClientArea();
    const int others = GetSize().x - list_->GetSize().x;   // the buttons and borders beside the list
    const int room = screen.GetRight() + 1 - std::max(GetPosition().x, screen.GetLeft()) - others;
    wanted = std::max(std::min(wanted, room), 100);
    list_->SetMinSize(wxSize(wanted, list_->GetMinSize().y));
    list_->SetSize(wxSize(wanted, list_->GetSize().y));
    Fit();
  }
  void Add() {
    if (definition_ != nullptr) {
      definition_->Raise();
      return;
    }
    if (!editor_.dictionary().can_add()) {
      (void)editor_.boxes().message_box(fill_message(kAddLimitText, editor_.structure_path()), MessageButtons::kOk,
                                        MessageIcon::kWarning);
      return;
    }
    definition_ = new FieldDefinition(this, editor_, -1);
    definition_->Show();
  }
  void Modify() {
    if (definition_ != nullptr) {
      definition_->Raise();
      return;
    }
    const std::vector<std::string> names = list_->SelectedNames();
    if (names.size() != 1) return;
    const int index = editor_.dictionary().find(names[0]);
    if (index < 0) return;
    definition_ = new FieldDefinition(this, editor_, index);
    definition_->Show();
  }
  void Delete() {
    if (list_->SelectedNames().empty()) return;
    if (delete_check_ == nullptr)
      delete_check_ = new DeleteFieldDialog(this, [this](bool yes) { DeleteAnswered(yes); });
    delete_check_->Ask();
  }
  // "Delete field" answered: with Yes the rows selected now go, each the first field of its name.
  void DeleteAnswered(bool yes) {
    const std::vector<std::string> names = list_->SelectedNames();
    if (!yes || names.empty()) return;
    editor_.dictionary().remove_named(names);
    (void)editor_.save_dictionary();
    Refresh_();
  }
  void ViewPrint() {
    char when[64];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(when, sizeof when, "%B %d, %Y %H:%M", &local);
    Dictionary& d = editor_.dictionary();
    const std::string text = field_list_text(editor_.structure_path(), when, view_, d, sorted_rows(d.fields, order_));
    std::string path;
    (void)view_print_field_list(editor_.name(), text, editor_.boxes(), &path);
  }

  StructureEditor& editor_;
  ViewLength view_;
  SortOrder order_;
  std::function<void()> on_close_;
  SortableListCtrl* list_ = nullptr;
  FieldDefinition* definition_ = nullptr;
  DeleteFieldDialog* delete_check_ = nullptr;   // made at the first "Delete", a child of this dialog
};

FieldDefinition::FieldDefinition(FieldsDialog* list, StructureEditor& editor, int index)
    : wxDialog(list, wxID_ANY, "Field Definition"), list_(list), editor_(editor), index_(index) {
  MessageBoxes& boxes = editor.boxes();
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* grid = new wxFlexGridSizer(2, 6, 8);
  name_ = Labelled(this, grid, kFieldName, "Name:");
  UpperCase(name_);
  Filter(name_, CharFilter::kField, boxes);
  classification_ = Labelled(this, grid, kClassification, "Classification:");
  description_ = Labelled(this, grid, kDescription, "Description:");
  description_->SetMaxLength(60);
  grid->Add(new wxStaticText(this, wxID_ANY, "Data type:"), 0, wxALIGN_CENTER_VERTICAL);
  type_ = new wxComboBox(this, kDataType);
  for (const FieldDataType& t : field_data_types()) type_->Append(t.description);
  grid->Add(type_, 1, wxEXPAND);
  start_ = Labelled(this, grid, kStart, "Start:", 0, 80);
  length_ = Labelled(this, grid, kLength, "Length:", 0, 80);
  occurs_ = Labelled(this, grid, kOccurs, "Occurs:", 0, 80);
  for (wxTextCtrl* t : {start_, length_, occurs_}) Filter(t, CharFilter::kNumeric, boxes);
  prompt_ = Labelled(this, grid, kPrompt, "Prompt:");
  prompt_->SetMaxLength(30);
  semantics_field_ = Labelled(this, grid, kSemantics, "Semantics:", wxTE_READONLY);
  grid->AddSpacer(0);
  auto* change_semantics = new wxButton(this, kSemanticsChange, "C&hange");
  change_semantics_ = change_semantics;
  grid->Add(change_semantics);
  heading_ = Labelled(this, grid, kHeading, "Heading:");
  heading_->SetMaxLength(30);
  print_mask_ = Labelled(this, grid, kPrintMask, "Print mask:");
  screen_mask_ = Labelled(this, grid, kScreenMask, "Screen mask:");
  help_ = Labelled(this, grid, kHelp, "Help:");
  help_->SetMaxLength(60);
  grid->Add(new wxStaticText(this, wxID_ANY, "Access:"), 0, wxALIGN_CENTER_VERTICAL);
  auto* access = new wxBoxSizer(wxHORIZONTAL);
  normal_ = new wxRadioButton(this, kNormal, "Normal", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  levels_ = new wxRadioButton(this, kLevels, "Levels");
  read_ = new wxTextCtrl(this, kReadLevel, "N", wxDefaultPosition, wxSize(30, -1));
  write_ = new wxTextCtrl(this, kWriteLevel, "N", wxDefaultPosition, wxSize(30, -1));
  for (wxTextCtrl* t : {read_, write_}) {
    t->SetMaxLength(1);
    UpperCase(t);
    Filter(t, CharFilter::kAlpha, boxes);
  }
  access->Add(normal_, 0, wxRIGHT, 8);
  access->Add(levels_, 0, wxRIGHT, 8);
  access->Add(read_, 0, wxRIGHT, 4);
  access->Add(write_);
  grid->Add(access);
  rules_ = Labelled(this, grid, kRules, "Validation:");
  grid->AddSpacer(0);
  auto* change_rules = new wxButton(this, kRulesChange, "Chan&ge");
  grid->Add(change_rules);
  top->Add(grid, 0, wxALL, 10);
  auto* buttons = new wxStdDialogButtonSizer();
  auto* done = new wxButton(this, wxID_OK, "&Done");
  done->SetDefault();
  buttons->AddButton(done);
  buttons->AddButton(new wxButton(this, wxID_CANCEL, "Cancel"));
  buttons->Realize();
  top->Add(buttons, 0, wxEXPAND | wxALL, 10);
  SetSizerAndFit(top);

  Dictionary& d = editor.dictionary();
  if (index_ >= 0) {
    field_ = d.fields[static_cast<size_t>(index_)];
    classification_->Enable(false);
  } else {
    field_ = new_field_defaults("", d.record_end);
  }
  Load(field_);
  auto levels_follow = [this] {
    read_->Enable(levels_->GetValue());
    write_->Enable(levels_->GetValue());
  };
  levels_follow();
  normal_->Bind(wxEVT_RADIOBUTTON, [levels_follow](wxCommandEvent&) { levels_follow(); });
  levels_->Bind(wxEVT_RADIOBUTTON, [levels_follow](wxCommandEvent&) { levels_follow(); });
  // The checks when a field loses the focus run after the focus has moved.
  name_->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
    e.Skip();
    CallAfter([this] {
      const std::string name = upper_ascii(U(name_));
      if (name.empty() || name == field_.name) return;
      if (const char* p = field_name_problem(name, editor_.dictionary().fields, index_)) {
        (void)editor_.boxes().message_box(fill_message(p, name), MessageButtons::kOk, MessageIcon::kWarning);
        name_->SetFocus();
        return;
      }
      name_->ChangeValue(W(name));
      if (U(description_).empty()) description_->ChangeValue(W(description_from_name(name)));
    });
  });
  description_->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
    e.Skip();
    if (U(prompt_).empty()) prompt_->ChangeValue(description_->GetValue());
    if (U(heading_).empty()) heading_->ChangeValue(description_->GetValue());
  });
  length_->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
    e.Skip();
    const FieldDataType* t = data_type_of_text(U(type_->GetValue()));
    if (const char* p = length_problem(t == nullptr ? "" : t->code, number_of(length_)))
      CallAfter([this, p] {
        (void)editor_.boxes().message_box(p, MessageButtons::kOk, MessageIcon::kWarning);
        length_->SetFocus();
      });
  });
  auto type_changed = [this] {
    const FieldDataType* t = data_type_of_text(U(type_->GetValue()));
    if (t == nullptr) return;
    if (type_->GetValue() != t->description) type_->SetValue(t->description);
    DictionaryField f;
    Take(&f);
    apply_type_change(&f, t->code);
    length_->ChangeValue(std::to_string(f.length));
    length_->Enable(!type_fixes_length(t->code));
    semantics_ = semantic_string_of(f, editor_.dictionary().format == DictionaryFormat::kNew);
    semantics_field_->ChangeValue(W(semantics_));
    change_semantics_enabled(std::string(t->code) != "UN");
  };
  type_->Bind(wxEVT_COMBOBOX, [type_changed](wxCommandEvent&) { type_changed(); });
  type_->Bind(wxEVT_KILL_FOCUS, [type_changed](wxFocusEvent& e) {
    e.Skip();
    type_changed();
  });
  classification_->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
    e.Skip();
    const std::string text = U(classification_);
    if (index_ >= 0 || text.empty() || text == field_.classification) return;
    DictionaryField f;
    Take(&f);
    if (!apply_classification(&f, text, editor_.classifications())) {
      f = new_field_defaults(f.name, editor_.dictionary().record_end);
      f.classification = text.substr(0, kFieldNameColumns);
    }
    Load(f);
  });
  for (wxTextCtrl* mask : {print_mask_, screen_mask_})
    mask->Bind(wxEVT_KILL_FOCUS, [mask](wxFocusEvent& e) {
      e.Skip();
      mask->ChangeValue(W(mask_with_tildes(U(mask))));
    });
  change_semantics->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ChangeSemantics(); });
  change_rules->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    std::string rules = U(rules_);
    if (RunValidationRules(this, &rules, editor_.boxes())) rules_->ChangeValue(W(rules));
  });
  done->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Done(); });
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    list_->FieldCancelled();
    Destroy();
  }, wxID_CANCEL);
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { CloseBox(); });
  name_->SetFocus();
}

FieldDefinition::~FieldDefinition() = default;

// "Change" of the semantics: an open Semantics dialog comes to the front;
// else one opens on the string, unless it does not parse.
void FieldDefinition::ChangeSemantics() {
  if (semantics_dialog_ != nullptr) {
    semantics_dialog_->Raise();
    return;
  }
  const bool new_format = editor_.dictionary().format == DictionaryFormat::kNew;
  SemanticValues parsed;
  if (!parse_semantic_string(semantics_, new_format, &parsed)) {
    (void)editor_.boxes().message_box(kInvalidSemanticText, MessageButtons::kOk, MessageIcon::kWarning);
    return;
  }
  const FieldDataType* t = data_type_of_text(U(type_->GetValue()));
  auto done = [this](bool ok, const std::string& text, bool money) {
    semantics_dialog_ = nullptr;
    if (!ok) return;
    semantics_ = text;
    semantics_field_->ChangeValue(W(semantics_));
    if (money) print_mask_->ChangeValue(W(money_print_mask(number_of(length_))));
  };
  semantics_dialog_ =
      new SemanticsDialog(this, parsed, t != nullptr && t->numeric, new_format, editor_.boxes(), std::move(done));
  semantics_dialog_->Show();
}

void FieldDefinition::Load(const DictionaryField& f) {
  name_->ChangeValue(W(f.name));
  classification_->ChangeValue(W(f.classification));
  description_->ChangeValue(W(f.description));
  const FieldDataType* t = find_data_type(f.type);
  type_->SetValue(t == nullptr ? W(f.type) : wxString(t->description));
  start_->ChangeValue(std::to_string(f.first));
  length_->ChangeValue(std::to_string(f.length));
  length_->Enable(!type_fixes_length(f.type));
  occurs_->ChangeValue(std::to_string(f.occurs));
  prompt_->ChangeValue(W(f.prompt));
  semantics_ = semantic_string_of(f, editor_.dictionary().format == DictionaryFormat::kNew);
  semantics_field_->ChangeValue(W(semantics_));
  heading_->ChangeValue(W(f.heading));
  print_mask_->ChangeValue(W(f.print_mask));
  screen_mask_->ChangeValue(W(f.screen_mask));
  help_->ChangeValue(W(f.help));
  rules_->ChangeValue(W(f.rules));
  const bool normal = (f.read_level == 'N' || f.read_level == ' ') && (f.write_level == 'N' || f.write_level == ' ');
  (normal ? normal_ : levels_)->SetValue(true);
  read_->ChangeValue(std::string(1, f.read_level == ' ' ? 'N' : f.read_level));
  write_->ChangeValue(std::string(1, f.write_level == ' ' ? 'N' : f.write_level));
  change_semantics_enabled(!equal_ignoring_case(f.type, "UN"));
}

void FieldDefinition::Take(DictionaryField* f) const {
  *f = field_;
  f->name = upper_ascii(U(name_));
  f->classification = U(classification_).substr(0, kFieldNameColumns);
  const FieldDataType* t = data_type_of_text(U(type_->GetValue()));
  f->type = t == nullptr ? upper_ascii(U(type_->GetValue()).substr(0, 2)) : t->code;
  f->first = number_of(start_);
  f->length = number_of(length_);
  f->occurs = number_of(occurs_);
  f->description = U(description_).substr(0, 30);
  f->print_mask = U(print_mask_).substr(0, 30);
  f->prompt = U(prompt_).substr(0, 30);
  f->heading = U(heading_).substr(0, 30);
  f->screen_mask = U(screen_mask_).substr(0, 40);
  f->rules = U(rules_).substr(0, 100);
  f->help = U(help_).substr(0, 70);
  (void)set_semantics_from_string(f, semantics_, editor_.dictionary().format == DictionaryFormat::kNew);
  const std::string r = U(read_), w = U(write_);
  f->read_level = normal_->GetValue() || r.empty() ? 'N' : upper_ascii(r)[0];
  f->write_level = normal_->GetValue() || w.empty() ? 'N' : upper_ascii(w)[0];
}

// The close box: a field edited in what the stored one holds is offered a
// save (Yes saves as "Done" does, which also closes an open Semantics
// dialog; No closes; Cancel stays).
void FieldDefinition::CloseBox() {
  DictionaryField taken;
  Take(&taken);
  const DictionaryField& stored = index_ >= 0 ? editor_.dictionary().fields[static_cast<size_t>(index_)] : field_;
  if (field_edits_differ(stored, taken, editor_.dictionary().format == DictionaryFormat::kNew)) {
    const int answer =
        editor_.boxes().message_box(kSaveChangesText, MessageButtons::kYesNoCancel, MessageIcon::kQuestion);
    if (answer == kIdCancel) return;
    if (answer == kIdYes) {
      Done();
      return;
    }
  }
  list_->FieldCancelled();
  Destroy();
}

void FieldDefinition::Done() {
  DictionaryField f;
  Take(&f);
  MessageBoxes& boxes = editor_.boxes();
  if (const char* p = f.name.empty() ? nullptr : field_name_problem(f.name, editor_.dictionary().fields, index_)) {
    (void)boxes.message_box(fill_message(p, f.name), MessageButtons::kOk, MessageIcon::kWarning);
    name_->SetFocus();
    return;
  }
  if (const std::string p = field_save_problem(f); !p.empty()) {
    (void)boxes.message_box(p, MessageButtons::kOk, MessageIcon::kWarning);
    (f.name.empty() ? name_ : length_)->SetFocus();
    return;
  }
  std::vector<DictionaryField>& fields = editor_.dictionary().fields;
  if (index_ >= 0) fields[static_cast<size_t>(index_)] = f;
  else fields.push_back(f);
  list_->FieldSaved();
  Destroy();
}


// ---- Structure Definition ------------------------------------------------------------
class StructureDefinition : public wxDialog {
 public:
  StructureDefinition(wxWindow* frame, AppState& app, MessageBoxes& boxes, const std::string& path)
      : wxDialog(frame, wxID_ANY, "Structure Definition", wxDefaultPosition, wxDefaultSize,
                 wxDEFAULT_DIALOG_STYLE),
        app_(app), editor_(boxes, app.source_folder, app.settings.backup_count) {
    editor_.set_path(path);
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* grid = new wxFlexGridSizer(2, 6, 8);
    name_ = Labelled(this, grid, kNameField, "Name:");
    UpperCase(name_);
    grid->Add(new wxStaticText(this, wxID_ANY, "Database:"), 0, wxALIGN_CENTER_VERTICAL);
    database_ = new wxComboBox(this, kDatabaseCombo);
    UpperCase(database_);
    for (const std::string_view e : kEditorEngines) database_->Append(wxString(e.data(), e.size()));
    grid->Add(database_, 1, wxEXPAND);
    data_set_ = Labelled(this, grid, kDataSetField, "Data Set:");
    dictionary_ = Labelled(this, grid, kDictionaryField, "Data Dictionary:");
    top->Add(grid, 0, wxALL, 10);
    status_ = new wxStaticText(this, kStatusLine, wxEmptyString);
    top->Add(status_, 0, wxLEFT | wxRIGHT | wxEXPAND, 10);
    auto* radios = new wxBoxSizer(wxHORIZONTAL);
    sort_[0] = new wxRadioButton(this, kSortName, "name", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    sort_[1] = new wxRadioButton(this, kSortDescription, "description");
    sort_[2] = new wxRadioButton(this, kSortPosition, "position");
    for (wxRadioButton* r : sort_) radios->Add(r, 0, wxRIGHT, 6);
    radios->AddSpacer(16);
    length_[0] = new wxRadioButton(this, kShort, "short", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    length_[1] = new wxRadioButton(this, kMedium, "medium");
    length_[2] = new wxRadioButton(this, kFull, "full");
    for (wxRadioButton* r : length_) radios->Add(r, 0, wxRIGHT, 6);
    top->Add(radios, 0, wxALL, 10);
    // Shown read, write, update, delete; stored read, update, write, delete.
    security_box_ = new wxFlexGridSizer(5, 4, 4);
    security_box_->Add(new wxStaticText(this, 1196, "Access Levels"));
    const int label_ids[] = {1197, 1198, 1199, 1200};
    const char* labels[] = {"Read:", "Write:", "Update:", "Delete:"};
    for (int i = 0; i < 4; ++i) security_box_->Add(new wxStaticText(this, label_ids[i], labels[i]));
    const int stored[] = {0, 2, 1, 3};
    security_box_->Add(new wxStaticText(this, wxID_ANY, "Data Set"));
    for (int i = 0; i < 4; ++i) data_levels_[stored[i]] = Level(1192 + i);
    security_box_->Add(new wxStaticText(this, wxID_ANY, "Data Dictionary"));
    for (int i = 0; i < 4; ++i) dictionary_levels_[stored[i]] = Level(1186 + i);
    security_box_->Add(new wxStaticText(this, 1201, "Security"));
    security_level_ = Level(kSecurityLevel);
    top->Add(security_box_, 0, wxALL, 10);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    for (auto [id, text] : {std::pair<int, const char*>{kMoreButton, "..."}, {kProperties, "&Properties"}, {kDataFile, "Data F&ile"},
                            {kSecurity, "&Security"}, {wxID_CANCEL, "Cancel"}, {wxID_OK, "&Finish"}})
      buttons->Add(new wxButton(this, id, text), 0, wxRIGHT, 6);
    top->Add(buttons, 0, wxALL, 10);
    SetSizerAndFit(top);
    top->Show(security_box_, false);
    Layout();
    Fit();

    order_ = sort_order_of_profile(app_.profile.read("settings", "sort structure by", "firstpos"));
    order_at_start_ = order_;
    sort_[static_cast<int>(order_)]->SetValue(true);
    length_[0]->SetValue(true);
    (void)ReadAndShow();

    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ToggleSecurity(); }, kSecurity);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Finish(); }, wxID_OK);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { CloseEditor(); }, wxID_CANCEL);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Properties(); }, kProperties);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { DataFile(); }, kDataFile);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Another(); }, kMoreButton);
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { CloseBox(); });
    database_->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent&) { DatabaseChosen(); });
    for (int i = 0; i < 3; ++i) {
      sort_[i]->Bind(wxEVT_RADIOBUTTON, [this, i](wxCommandEvent&) { order_ = static_cast<SortOrder>(i); });
      length_[i]->Bind(wxEVT_RADIOBUTTON, [this, i](wxCommandEvent&) { view_ = static_cast<ViewLength>(i); });
    }
    CheckWhenLeft(name_, [this] { return NameLeft(); });
    CheckWhenLeft(data_set_, [this] {
      DataSetLeft();
      return true;
    });
    CheckWhenLeft(dictionary_, [this] { return DictionaryLeft(); });
    // A changed level marks the structure changed.
    for (wxTextCtrl* level : {security_level_, data_levels_[0], data_levels_[1], data_levels_[2], data_levels_[3],
                              dictionary_levels_[0], dictionary_levels_[1], dictionary_levels_[2],
                              dictionary_levels_[3]})
      level->Bind(wxEVT_TEXT, [this](wxCommandEvent& e) {
        e.Skip();
        changed_ = true;
      });
  }
  ~StructureDefinition() override {
    if (g_open_editor == this) g_open_editor = nullptr;
  }

 private:
  wxTextCtrl* Level(int id) {
    auto* t = new wxTextCtrl(this, id, wxEmptyString, wxDefaultPosition, wxSize(30, -1));
    t->SetMaxLength(1);
    UpperCase(t);
    Filter(t, CharFilter::kAlpha, editor_.boxes());
    security_box_->Add(t);
    return t;
  }
  // Reads the structure named and shows it; a dictionary that does not
  // load is recovered over the dialog once it is on the screen.
  // False when the recovery was cancelled.
  bool ReadAndShow() {
    int load = 0;
    if (!editor_.name().empty()) (void)editor_.read(&load);
    Show_();
    SetTitle(W("Structure definition for " + editor_.name()));
    if (load == 0) return true;
    if (IsShown()) return Recover(load);
    CallAfter([this, load] {
      if (!closed_) (void)Recover(load);
    });
    return true;
  }
  // The dictionary recovery through "Bad Def File"; cancelled, the focus
  // goes to the Data Dictionary field with its text selected.
  bool Recover(int load) {
    const int result = editor_.recover_dictionary(load, [this](const std::string& path, const char* reason,
                                                                std::string* chosen) {
      return RunBadDefFile(this, path, reason, chosen);
    });
    dictionary_->ChangeValue(W(editor_.values().dictionary));
    if (result == 0) return true;
    CallAfter([this] {
      if (closed_) return;
      dictionary_->SetFocus();
      dictionary_->SelectAll();
    });
    return false;
  }
  // The checks when a field loses the focus run once the focus has moved,
  // and not when it went to "Cancel". A check still waiting when a button
  // acts runs first, as it would have had the button come after it: one
  // that fails (its message shown, or the recovery cancelled) stops the
  // button. A closed editor runs none.
  void CheckWhenLeft(wxWindow* field, std::function<bool()> check) {
    const size_t slot = checks_.size();
    checks_.push_back({std::move(check), false});
    field->Bind(wxEVT_KILL_FOCUS, [this, slot](wxFocusEvent& e) {
      e.Skip();
      if (e.GetWindow() != nullptr && e.GetWindow()->GetId() == wxID_CANCEL && e.GetWindow()->GetParent() == this)
        return;
      checks_[slot].waiting = true;
      CallAfter([this, slot] { (void)RunCheck(slot); });
    });
  }
  bool RunCheck(size_t slot) {
    if (closed_ || !checks_[slot].waiting) return true;
    checks_[slot].waiting = false;
    return checks_[slot].check();
  }
  // The waiting checks, in the order of the fields; false when one failed.
  bool RunWaitingChecks() {
    for (size_t i = 0; i < checks_.size(); ++i)
      if (!RunCheck(i)) return false;
    return !closed_;
  }
  void Show_() {
    StructureValues& v = editor_.values();
    name_->ChangeValue(W(editor_.name()));
    database_->SetValue(W(v.engine));
    data_set_->ChangeValue(W(v.data_set));
    dictionary_->ChangeValue(W(v.dictionary));
    dictionary_->Enable(!equal_ignoring_case(v.engine, "ODBC"));
    status_->SetLabel(W(editor_.status()));
    security_level_->ChangeValue(std::string(1, v.security));
    for (int i = 0; i < 4; ++i) {
      data_levels_[i]->ChangeValue(std::string(1, v.data_levels[static_cast<size_t>(i)]));
      dictionary_levels_[i]->ChangeValue(std::string(1, v.dictionary_levels[static_cast<size_t>(i)]));
    }
    shown_name_ = editor_.name();
  }
  void Take() {
    StructureValues& v = editor_.values();
    v.engine = upper_ascii(U(database_->GetValue()));
    v.data_set = U(data_set_);
    v.dictionary = dictionary_text_as_stored(U(dictionary_));
    auto level = [](wxTextCtrl* t) {
      const std::string s = upper_ascii(U(t));
      return s.empty() ? 'N' : s[0];
    };
    v.security = level(security_level_);
    for (int i = 0; i < 4; ++i) {
      v.data_levels[static_cast<size_t>(i)] = level(data_levels_[i]);
      v.dictionary_levels[static_cast<size_t>(i)] = level(dictionary_levels_[i]);
    }
  }
  bool NameLeft() {
    const std::string name = upper_ascii(U(name_));
    if (name == shown_name_) return true;
    changed_ = true;
    if (name.empty()) return true;
    editor_.set_path(editor_.folder() + name);
    return ReadAndShow();
  }
  // A changed data set marks the structure changed; it is resolved again
  // wherever it is used (resolved_data_set()).
  void DataSetLeft() {
    const std::string text = U(data_set_);
    if (text == editor_.values().data_set) return;
    editor_.values().data_set = text;
    changed_ = true;
  }
  bool DictionaryLeft() {
    std::string text = U(dictionary_);
    if (text.empty() || text == editor_.values().dictionary) return true;
    if (text.find('.') == std::string::npos) text += ".def";
    const std::string ext = text.substr(text.rfind('.') + 1);
    if (!equal_ignoring_case(ext, "def")) {
      (void)editor_.boxes().message_box(kDefExtensionText, MessageButtons::kOk, MessageIcon::kWarning);
      dictionary_->SetFocus();
      return false;
    }
    text = dictionary_text_as_stored(text);
    dictionary_->ChangeValue(W(text));
    const bool same = text == editor_.values().dictionary;
    editor_.values().dictionary = text;
    if (same) return true;
    changed_ = true;
    const int load = editor_.load_dictionary();
    return load == 0 || Recover(load);
  }
  void DatabaseChosen() {
    const bool odbc = equal_ignoring_case(U(database_->GetValue()), "ODBC");
    if (odbc) dictionary_->ChangeValue("NONE");
    dictionary_->Enable(!odbc);
  }
  void ToggleSecurity() {
    security_shown_ = !security_shown_;
    GetSizer()->Show(security_box_, security_shown_);
    Layout();
    Fit();
  }
  void SaveSortOrder() {
    if (order_ != order_at_start_)
      (void)app_.profile.write("settings", "sort structure by", kSortProfileValues[static_cast<int>(order_)]);
  }
  void CloseEditor() {
    closed_ = true;
    SaveSortOrder();
    if (fields_ != nullptr) fields_->Destroy();
    fields_ = nullptr;
    Destroy();
  }
  bool SaveStructure() {
    Take();
    if (!editor_.save()) {
      data_set_->SetFocus();
      return false;
    }
    changed_ = false;
    return true;
  }
  void Finish() {
    if (!RunWaitingChecks()) return;
    status_->SetLabel("");
    const std::string name = upper_ascii(U(name_));
    if (name.empty()) {
      (void)editor_.boxes().message_box(kEnterStructureNameText, MessageButtons::kOk, MessageIcon::kWarning);
      name_->SetFocus();
      return;
    }
    if (name != shown_name_) {
      (void)NameLeft();
      return;
    }
    if (SaveStructure()) CloseEditor();
  }
  // The close box: a structure with a name that was changed, in a field
  // still holding the focus or in one already left, is offered a save; Yes
  // asks again while the data set check fails.
  void CloseBox() {
    const StructureValues before = editor_.values();
    Take();
    if (!(before == editor_.values())) changed_ = true;   // still changed after a Cancel
    if (editor_.name().empty() || !changed_) {
      CloseEditor();
      return;
    }
    for (;;) {
      const int answer = editor_.boxes().message_box(kSaveStructureText, MessageButtons::kYesNoCancel,
                                                     MessageIcon::kQuestion);
      if (answer == kIdCancel) return;
      if (answer == kIdNo) break;
      if (SaveStructure()) break;
    }
    CloseEditor();
  }
  void Properties() {
    if (!RunWaitingChecks()) return;
    if (fields_ != nullptr) {
      fields_->Raise();
      return;
    }
    Take();
    fields_ = new FieldsDialog(this, editor_, view_, order_, [this] { FieldsClosed(); });
    fields_->Show();
  }
  // The field list closed: a record file smaller than the dictionary needs is offered an expansion.
  void FieldsClosed() {
    fields_ = nullptr;
    const std::string resolved = editor_.resolved_data_set();
    int64_t file_size = 0;
    const int64_t bytes = editor_.dictionary().record_size();
    if (needs_expansion(resolved, bytes, &file_size)) RunExpandKdx(this, editor_.boxes(), resolved, file_size, bytes);
    Raise();
  }
  void DataFile() {
    if (!RunWaitingChecks() || !SaveStructure()) return;
    if (RunCreateDataFile(this, editor_) == kInvalidLogicalEnd) {
      data_set_->SetFocus();
      data_set_->SelectAll();
    }
  }
  // "...": a changed structure with a name is offered a save first (Yes
  // saves when the name is the one shown; a failing save stays here).
  void Another() {
    if (!RunWaitingChecks()) return;
    DataSetLeft();   // "..." reached by its mnemonic leaves the focus in the field
    if (changed_ && !upper_ascii(U(name_)).empty()) {
      const int answer =
          editor_.boxes().message_box(kSaveChangesText, MessageButtons::kYesNoCancel, MessageIcon::kQuestion);
      if (answer == kIdCancel) return;
      if (answer == kIdYes && upper_ascii(U(name_)) == shown_name_ && !SaveStructure()) return;
      changed_ = false;
    }
    wxFileDialog dialog(this, "Open Structure", W(editor_.folder()), wxEmptyString, "Structure files *.str|*.str",
                        kOpenStructureStyle);
    if (dialog.ShowModal() != wxID_OK) return;
    editor_.set_path(U(dialog.GetPath()));
    (void)ReadAndShow();
  }

  AppState& app_;
  StructureEditor editor_;
  wxTextCtrl *name_, *data_set_, *dictionary_, *security_level_;
  wxTextCtrl* data_levels_[4];
  wxTextCtrl* dictionary_levels_[4];
  wxComboBox* database_;
  wxStaticText* status_;
  wxRadioButton* sort_[3];
  wxRadioButton* length_[3];
  wxFlexGridSizer* security_box_ = nullptr;
  bool security_shown_ = false;
  SortOrder order_ = SortOrder::kPosition, order_at_start_ = SortOrder::kPosition;
  ViewLength view_ = ViewLength::kShort;
  std::string shown_name_;
  FieldsDialog* fields_ = nullptr;
  bool changed_ = false;   // a field was changed since the structure was read or saved
  bool closed_ = false;    // the editor is closing: no deferred check or recovery runs
  struct DeferredCheck {
    std::function<bool()> check;   // true when the field's text passed
    bool waiting;                  // the field lost the focus and its check has not run
  };
  std::vector<DeferredCheck> checks_;   // by field, in the order of the fields
};

}  // namespace

void SetupDataStructures(wxWindow* frame, AppState& app, MessageBoxes& boxes) {
  if (g_open_editor != nullptr) {
    g_open_editor->Raise();
    return;
  }
  static wxString last_folder;
  std::string path;
  for (;;) {
    wxFileDialog dialog(frame, "Open Structure", last_folder.empty() ? W(app.source_folder) : last_folder,
                        wxEmptyString, "Structure files *.str|*.str", kOpenStructureStyle);
    if (dialog.ShowModal() != wxID_OK) return;
    last_folder = dialog.GetDirectory();
    const int go = check_chosen_structure_path(U(dialog.GetPath()), boxes, &path);
    if (go < 0) return;
    if (go > 0) break;
  }
  g_open_editor = new StructureDefinition(frame, app, boxes, path);
  g_open_editor->Show();
}

}  // namespace tv::ide::shell
