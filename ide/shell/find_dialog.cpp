// The Find and Replace dialogs.
#include "ide/shell/find_dialog.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

namespace tv::ide::shell {

namespace {

void fill_history(wxComboBox* combo, const std::vector<std::string>& history) {
  const wxString keep = combo->GetValue();
  combo->Clear();
  for (const std::string& s : history) combo->Append(wxString::FromUTF8(s));
  combo->ChangeValue(keep);
}

}  // namespace

CTVDevFindReplace::CTVDevFindReplace(wxWindow* parent, bool find_only, FindReplaceNotify* owner,
                                     FindReplaceState& state, const std::optional<std::string>& initial,
                                     FindDialogHooks hooks)
    : wxDialog(parent, wxID_ANY, find_only ? "Find" : "Replace"),
      findOnly_(find_only),
      owner_(owner),
      state_(state),
      hooks_(std::move(hooks)) {
  auto* top = new wxBoxSizer(wxHORIZONTAL);
  auto* left = new wxBoxSizer(wxVERTICAL);
  auto* grid = new wxFlexGridSizer(2, 4, 6);
  grid->AddGrowableCol(1);
  findWhat_ = new wxComboBox(this, kFindWhat, "", wxDefaultPosition, wxSize(240, -1), 0, nullptr, wxTE_PROCESS_ENTER);
  grid->Add(new wxStaticText(this, wxID_ANY, "Fi&nd what:"), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(findWhat_, 1, wxEXPAND);
  if (!findOnly_) {
    replaceWith_ = new wxComboBox(this, kReplaceWith, "", wxDefaultPosition, wxSize(240, -1));
    grid->Add(new wxStaticText(this, wxID_ANY, "Re&place with:"), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(replaceWith_, 1, wxEXPAND);
  }
  left->Add(grid, 0, wxEXPAND | wxALL, 8);

  auto* options = new wxBoxSizer(wxHORIZONTAL);
  auto* checks = new wxBoxSizer(wxVERTICAL);
  wholeWord_ = new wxCheckBox(this, kWholeWord, "Match &whole word only");
  matchCase_ = new wxCheckBox(this, kMatchCase, "Match &case");
  checks->Add(wholeWord_, 0, wxBOTTOM, 4);
  checks->Add(matchCase_, 0, wxBOTTOM, 4);
  if (findOnly_) {
    regex_ = new wxCheckBox(this, kRegularExpression, "Regular &expression");
    checks->Add(regex_, 0, wxBOTTOM, 4);
    if (!state_.regex_available) regex_->Hide();
  } else {
    preserveCase_ = new wxCheckBox(this, kPreserveCase, "Preserve Case");
    checks->Add(preserveCase_, 0, wxBOTTOM, 4);
    regex_ = new wxCheckBox(this, kRegularExpression, "Regular Expression");
    regex_->Hide();
    checks->Add(regex_, 0);
  }
  options->Add(checks, 0, wxRIGHT, 12);
  if (findOnly_) {
    auto* box = new wxStaticBoxSizer(wxHORIZONTAL, this, "Direction");
    up_ = new wxRadioButton(box->GetStaticBox(), kDirectionUp, "&Up", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    down_ = new wxRadioButton(box->GetStaticBox(), kDirectionDown, "&Down");
    box->Add(up_, 0, wxALL, 4);
    box->Add(down_, 0, wxALL, 4);
    options->Add(box, 0);
  } else {
    auto* box = new wxStaticBoxSizer(wxVERTICAL, this, "Replace In");
    selection_ = new wxRadioButton(box->GetStaticBox(), kDirectionUp, "&Selection", wxDefaultPosition, wxDefaultSize,
                                   wxRB_GROUP);
    wholeFile_ = new wxRadioButton(box->GetStaticBox(), kDirectionDown, "Wh&ole file");
    fromCursor_ = new wxRadioButton(box->GetStaticBox(), kFromCursor, "From cursor to end of file");
    selection_->Disable();
    box->Add(selection_, 0, wxALL, 2);
    box->Add(wholeFile_, 0, wxALL, 2);
    box->Add(fromCursor_, 0, wxALL, 2);
    options->Add(box, 0);
  }
  left->Add(options, 0, wxLEFT | wxRIGHT | wxBOTTOM, 8);
  top->Add(left, 1, wxEXPAND);

  auto* buttons = new wxBoxSizer(wxVERTICAL);
  findNext_ = new wxButton(this, kFindNextButton, "&Find Next");
  buttons->Add(findNext_, 0, wxEXPAND | wxBOTTOM, 4);
  if (findOnly_) {
    markAll_ = new wxButton(this, kMarkAllButton, "&Mark All");
    buttons->Add(markAll_, 0, wxEXPAND | wxBOTTOM, 4);
  } else {
    replace_ = new wxButton(this, kReplaceButton, "&Replace");
    replaceAll_ = new wxButton(this, kReplaceAllButton, "Replace &All");
    buttons->Add(replace_, 0, wxEXPAND | wxBOTTOM, 4);
    buttons->Add(replaceAll_, 0, wxEXPAND | wxBOTTOM, 4);
  }
  buttons->Add(new wxButton(this, kFindCancel, "Cancel"), 0, wxEXPAND);
  top->Add(buttons, 0, wxALL, 8);
  SetSizerAndFit(top);
  findNext_->SetDefault();
  SetEscapeId(kFindCancel);
  SetAffirmativeId(wxID_NONE);

  // The state's histories and options.
  fill_history(findWhat_, state_.find_history);
  if (replaceWith_) {
    fill_history(replaceWith_, state_.replace_history);
    replaceWith_->ChangeValue(wxString::FromUTF8(state_.replace_text));
  }
  wholeWord_->SetValue(state_.whole_word);
  matchCase_->SetValue(state_.match_case);
  // The Replace dialog's box is hidden: it follows what the Find dialog set.
  regex_->SetValue(state_.regular_expression && state_.regex_available);
  if (preserveCase_) preserveCase_->SetValue(state_.preserve_case);
  if (findOnly_) {
    (state_.search_down ? down_ : up_)->SetValue(true);
  } else {
    wholeFile_->SetValue(state_.scope != ReplaceScope::kFromCursor);
    fromCursor_->SetValue(state_.scope == ReplaceScope::kFromCursor);
  }
  if (initial) {
    findWhat_->ChangeValue(wxString::FromUTF8(*initial));
    findWhat_->SelectAll();
    initialized_ = true;
  }
  UpdateButtons();

  findWhat_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { UpdateButtons(); });
  findWhat_->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent&) { UpdateButtons(); });
  for (wxRadioButton* r : {wholeFile_, fromCursor_})
    if (r) r->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { UpdateButtons(); });
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { if (UpdateButtons() && findNext_->IsEnabled()) Request(FindRequest::kFindNext); },
       kFindNextButton);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { if (UpdateButtons()) Request(FindRequest::kMarkAll); }, kMarkAllButton);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { if (UpdateButtons() && replace_->IsEnabled()) Request(FindRequest::kReplace); },
       kReplaceButton);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { if (UpdateButtons()) Request(FindRequest::kReplaceAll); },
       kReplaceAllButton);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCancel(); }, kFindCancel);
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { OnCancel(); });
  Bind(wxEVT_ACTIVATE, &CTVDevFindReplace::OnActivate, this);
  // Enter in the find box: Find Next (or, in the Replace dialog without a
  // scope, nothing).
  findWhat_->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) {
    if (UpdateButtons() && findNext_->IsEnabled()) Request(FindRequest::kFindNext);
  });
  CentreOnParent();
}

ReplaceScope CTVDevFindReplace::scope() const {
  if (findOnly_) return ReplaceScope::kNone;
  if (fromCursor_->GetValue()) return ReplaceScope::kFromCursor;
  if (wholeFile_->GetValue()) return ReplaceScope::kWholeFile;
  return ReplaceScope::kNone;
}

FindDialogValues CTVDevFindReplace::values() const {
  FindDialogValues v;
  v.find_text = findWhat_->GetValue().utf8_string();
  if (replaceWith_) v.replace_text = replaceWith_->GetValue().utf8_string();
  v.match_case = matchCase_->GetValue();
  v.whole_word = wholeWord_->GetValue();
  v.regular_expression = regex_->GetValue();
  v.preserve_case = preserveCase_ && preserveCase_->GetValue();
  v.search_down = findOnly_ ? down_->GetValue() : state_.search_down;
  v.scope = scope();
  v.find_only = findOnly_;
  return v;
}

bool CTVDevFindReplace::UpdateButtons() {
  const bool empty = findWhat_->GetValue().empty();
  const FindDialogButtons b = find_dialog_buttons(empty, findOnly_, scope());
  findNext_->Enable(b.find_next);
  if (markAll_) markAll_->Enable(b.mark_all);
  if (replace_) replace_->Enable(b.replace);
  if (replaceAll_) replaceAll_->Enable(b.replace_all);
  return !empty;
}

void CTVDevFindReplace::UpdateHistory() {
  const FindDialogValues v = values();
  update_find_history(&state_.find_history, v.find_text);
  fill_history(findWhat_, state_.find_history);
  if (replaceWith_) {
    update_find_history(&state_.replace_history, v.replace_text);
    fill_history(replaceWith_, state_.replace_history);
  }
}

void CTVDevFindReplace::Request(FindRequest request) {
  UpdateHistory();
  if (request == FindRequest::kFindNext && findOnly_ && hooks_.set_search_down) hooks_.set_search_down(down_->GetValue());
  if (owner_) owner_->OnFindReplace(request, values());
  // The keys go on to the dialog (a message box of the request took the
  // focus away from it).
  if (IsShown()) findWhat_->SetFocus();
}

void CTVDevFindReplace::OnCancel() {
  const ReplaceScope s = scope();
  if (s != ReplaceScope::kNone && hooks_.remember_scope) hooks_.remember_scope(s);
  FindReplaceNotify* owner = owner_;
  owner_ = nullptr;
  if (isModal_) {
    if (owner) owner->OnFindReplace(FindRequest::kClose, values());
    EndModal(kFindCancel);
    return;
  }
  Hide();
  if (owner) owner->OnFindReplace(FindRequest::kClose, values());
  Destroy();
}

void CTVDevFindReplace::OnActivate(wxActivateEvent& event) {
  event.Skip();
  if (!event.GetActive() || findOnly_) return;
  const bool start = hooks_.replace_from_start ? hooks_.replace_from_start() : false;
  const bool has_selection = owner_ && owner_->owner_has_selection();
  if (scope_on_activate(scope(), has_selection, start) == ReplaceScope::kFromCursor) {
    fromCursor_->SetValue(true);
    wholeFile_->SetValue(false);
    UpdateButtons();
  }
}

CTVDevFindReplace::~CTVDevFindReplace() {
  // However the window goes (its frame closing first included), the state
  // no longer names it.
  if (state_.dialog == this) {
    state_.dialog = nullptr;
    state_.owner = nullptr;
  }
}

void CTVDevFindReplace::owner_gone() {
  owner_ = nullptr;
  if (isModal_) {
    EndModal(kFindCancel);
    return;
  }
  // The frame going deletes its children itself.
  if (GetParent() != nullptr && GetParent()->IsBeingDeleted()) return;
  Destroy();
}

void CTVDevFindReplace::activate() {
  Show();
  Raise();
  findWhat_->SetFocus();
}

int CTVDevFindReplace::DoModal() {
  isModal_ = true;
  return ShowModal();
}

}  // namespace tv::ide::shell
