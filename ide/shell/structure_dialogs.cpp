// The structure editor's dialogs: thin windows over ide/structure's
// StructureEditor, dictionary, field rules and data-file steps.
#include "ide/shell/structure_dialogs.h"

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/filedlg.h>
#include <wx/listbox.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/textdlg.h>

#include <ctime>
#include <memory>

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
  kAddKey = 1429, kDeleteKey = 1428 + 10000, kNewSize = 1507,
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
void RunCreateDataFile(wxWindow* parent, StructureEditor& editor) {
  MessageBoxes& boxes = editor.boxes();
  const std::vector<DictionaryField>& fields = editor.dictionary().fields;
  const int64_t size = dictionary_size(fields);
  const int64_t minimum = minimum_record_size(size);
  const bool fast = equal_ignoring_case(editor.values().engine, "FASTFILE");
  const std::string resolved = resolve_data_set(editor.values().data_set, editor.folder(), editor.source_folder());
  if (resolved.empty()) {
    (void)boxes.message_box(fill_message(kInvalidLogicalText, editor.values().data_set), MessageButtons::kOk,
                            MessageIcon::kWarning);
    return;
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
  auto* create = new wxButton(&dialog, wxID_OK, "&Create File");
  create->SetDefault();
  std_buttons->AddButton(create);
  std_buttons->AddButton(new wxButton(&dialog, wxID_CANCEL, "Cancel"));
  std_buttons->Realize();
  top->Add(std_buttons, 0, wxEXPAND | wxALL, 10);
  dialog.SetSizerAndFit(top);
  auto enable_keys = [&] {
    const bool on = indexed->GetValue();
    keys->Enable(on);
    choices->Enable(on);
  };
  enable_keys();
  indexed->Bind(wxEVT_RADIOBUTTON, [&](wxCommandEvent&) { enable_keys(); });
  sequential->Bind(wxEVT_RADIOBUTTON, [&](wxCommandEvent&) { enable_keys(); });
  auto add_key = [&] {
    const int at = choices->GetSelection();
    if (at == wxNOT_FOUND) return;
    if (equal_ignoring_case(editor.values().engine, "KDX") && keys->GetItemCount() >= kMaxKdxKeys) return;
    const int answer = boxes.message_box(kAllowDuplicatesText, MessageButtons::kYesNoCancel, MessageIcon::kQuestion);
    if (answer == kIdCancel) return;
    const long row = keys->InsertItem(keys->GetItemCount(), choices->GetString(at));
    keys->SetItem(row, 1, answer == kIdYes ? "Yes" : "No");
    choices->Delete(at);
  };
  auto delete_key = [&] {
    const long row = keys->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    if (row == -1) return;
    choices->Append(keys->GetItemText(row, 0));
    keys->DeleteItem(row);
  };
  add->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { add_key(); });
  choices->Bind(wxEVT_LISTBOX_DCLICK, [&](wxCommandEvent&) { add_key(); });
  remove->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { delete_key(); });
  keys->Bind(wxEVT_LIST_ITEM_ACTIVATED, [&](wxListEvent&) { delete_key(); });
  create->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) {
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
  dialog.ShowModal();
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

// ---- a rule text edited as text ------------------------------------------------------
// The semantic string's and the rule text's editor: the text is taken only
// when its parser accepts it ("Invalid semantic string", "Invalid validation string").
bool EditRuleText(wxWindow* parent, const char* title, std::string* text, bool semantics, bool new_format,
                  MessageBoxes& boxes) {
  wxTextEntryDialog dialog(parent, title, title, W(*text));
  while (dialog.ShowModal() == wxID_OK) {
    const std::string typed = U(dialog.GetValue());
    SemanticValues s;
    ValidationValues v;
    const bool ok = semantics ? parse_semantic_string(typed, new_format, &s) : parse_validation_string(typed, &v);
    if (ok) {
      *text = semantics ? build_semantic_string(s) : build_validation_string(v);
      return true;
    }
    (void)boxes.message_box(semantics ? kInvalidSemanticText : kInvalidValidationText, MessageButtons::kOk,
                            MessageIcon::kWarning);
  }
  return false;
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
  void change_semantics_enabled(bool on) {
    change_semantics_->Enable(on);
    semantics_field_->Enable(on);
  }
  FieldsDialog* list_;
  wxButton* change_semantics_ = nullptr;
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
    std::vector<std::vector<std::string>> rows;
    for (const size_t r : sorted_rows(d.fields, order_)) {
      std::vector<std::string> row;
      for (const int c : columns) row.push_back(cell_text(d.fields[r], c, d.format));
      rows.push_back(std::move(row));
    }
    list_->SetRows(std::move(rows));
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
    const std::vector<std::string> names = list_->SelectedNames();
    if (names.empty() || editor_.boxes().message_box(kDeleteFieldsText, MessageButtons::kYesNo,
                                                     MessageIcon::kQuestion) != kIdYes)
      return;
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
};

FieldDefinition::FieldDefinition(FieldsDialog* list, StructureEditor& editor, int index)
    : wxDialog(list, wxID_ANY, "Field Definition"), list_(list), editor_(editor), index_(index) {
  MessageBoxes& boxes = editor.boxes();
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* grid = new wxFlexGridSizer(2, 6, 8);
  name_ = Labelled(this, grid, kFieldName, "Name:", wxTE_CAPITALIZE);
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
  auto* change_semantics = new wxButton(this, kSemanticsChange, "Change");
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
    Filter(t, CharFilter::kAlpha, boxes);
  }
  access->Add(normal_, 0, wxRIGHT, 8);
  access->Add(levels_, 0, wxRIGHT, 8);
  access->Add(read_, 0, wxRIGHT, 4);
  access->Add(write_);
  grid->Add(access);
  rules_ = Labelled(this, grid, kRules, "Validation:");
  grid->AddSpacer(0);
  auto* change_rules = new wxButton(this, kRulesChange, "Change");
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
  change_semantics->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    if (EditRuleText(this, "Semantics", &semantics_, true, editor_.dictionary().format == DictionaryFormat::kNew,
                     editor_.boxes()))
      semantics_field_->ChangeValue(W(semantics_));
  });
  change_rules->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    std::string rules = U(rules_);
    if (EditRuleText(this, "Validation Rules", &rules, false, true, editor_.boxes())) rules_->ChangeValue(W(rules));
  });
  done->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Done(); });
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    list_->FieldCancelled();
    Destroy();
  }, wxID_CANCEL);
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) {
    list_->FieldCancelled();
    Destroy();
  });
  name_->SetFocus();
}

FieldDefinition::~FieldDefinition() = default;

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
    grid->Add(new wxStaticText(this, wxID_ANY, "Database:"), 0, wxALIGN_CENTER_VERTICAL);
    database_ = new wxComboBox(this, kDatabaseCombo);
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
    ReadAndShow();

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
    name_->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
      e.Skip();
      CallAfter([this] { NameLeft(); });
    });
    dictionary_->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
      e.Skip();
      CallAfter([this] { DictionaryLeft(); });
    });
  }
  ~StructureDefinition() override {
    if (g_open_editor == this) g_open_editor = nullptr;
  }

 private:
  wxTextCtrl* Level(int id) {
    auto* t = new wxTextCtrl(this, id, wxEmptyString, wxDefaultPosition, wxSize(30, -1));
    t->SetMaxLength(1);
    Filter(t, CharFilter::kAlpha, editor_.boxes());
    security_box_->Add(t);
    return t;
  }
  void ReadAndShow() {
    int load = 0;
    if (!editor_.name().empty()) (void)editor_.read(&load);
    if (load != 0) Recover(load);
    Show_();
    SetTitle(W("Structure definition for " + editor_.name()));
  }
  // The dictionary recovery: the reason shown, then a new name or "Create".
  void Recover(int load) {
    const std::string path = editor_.dictionary_path();
    const char* reason = load == -2 ? kNotDictionaryText : (path.empty() ? kNoFileSpecifiedText : kNoDefFileText);
    const int answer = editor_.boxes().message_box("Unable to open " + path + "\n" + reason +
                                                       "\n\nYes: create it with the first field saved. No: keep the "
                                                       "field list empty.",
                                                   MessageButtons::kYesNo, MessageIcon::kWarning);
    if (answer == kIdYes) (void)editor_.save();
    else CallAfter([this] { dictionary_->SetFocus(); dictionary_->SelectAll(); });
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
    v.dictionary = upper_ascii(U(dictionary_));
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
  void NameLeft() {
    const std::string name = upper_ascii(U(name_));
    if (name.empty() || name == shown_name_) return;
    editor_.set_path(editor_.folder() + name);
    ReadAndShow();
  }
  void DictionaryLeft() {
    std::string text = U(dictionary_);
    if (text.empty() || equal_ignoring_case(text, editor_.values().dictionary)) return;
    if (text.find('.') == std::string::npos) text += ".def";
    const std::string ext = text.substr(text.rfind('.') + 1);
    if (!equal_ignoring_case(ext, "def")) {
      (void)editor_.boxes().message_box(kDefExtensionText, MessageButtons::kOk, MessageIcon::kWarning);
      dictionary_->SetFocus();
      return;
    }
    dictionary_->ChangeValue(W(upper_ascii(text)));
    editor_.values().dictionary = upper_ascii(text);
    if (const int load = editor_.load_dictionary(); load != 0) Recover(load);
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
    return true;
  }
  void Finish() {
    status_->SetLabel("");
    const std::string name = upper_ascii(U(name_));
    if (name.empty()) {
      (void)editor_.boxes().message_box(kEnterStructureNameText, MessageButtons::kOk, MessageIcon::kWarning);
      name_->SetFocus();
      return;
    }
    if (name != shown_name_) {
      NameLeft();
      return;
    }
    if (SaveStructure()) CloseEditor();
  }
  void CloseBox() {
    const StructureValues before = editor_.values();
    Take();
    if (editor_.name().empty() || before == editor_.values()) {
      CloseEditor();
      return;
    }
    for (;;) {
      const int answer = editor_.boxes().message_box(kSaveStructureText, MessageButtons::kYesNoCancel,
                                                     MessageIcon::kQuestion);
      if (answer == kIdCancel) return;
      if (answer == kIdNo || SaveStructure()) break;
    }
    CloseEditor();
  }
  void Properties() {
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
    if (!SaveStructure()) return;
    RunCreateDataFile(this, editor_);
  }
  void Another() {
    if (editor_.boxes().message_box(kSaveChangesText, MessageButtons::kYesNoCancel, MessageIcon::kQuestion) == kIdYes)
      (void)SaveStructure();
    wxFileDialog dialog(this, "Open Structure", W(editor_.folder()), wxEmptyString, "Structure files *.str|*.str",
                        kOpenStructureStyle);
    if (dialog.ShowModal() != wxID_OK) return;
    editor_.set_path(U(dialog.GetPath()));
    ReadAndShow();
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
