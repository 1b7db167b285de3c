// Find in Files: the dialog and the frame's side of the search (see
// frame_find_in_files.h).
#include "ide/shell/frame_find_in_files.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/dirdlg.h>
#include <wx/editlbox.h>
#include <wx/listbox.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "ide/shell/editor_view.h"
#include "ide/shell/frame_bars.h"
#include "ide/shell/main_frame.h"
#include "ide/shell/output_bar.h"
#include "ide/workbench/frame_commands.h"
#include "ide/workbench/open_documents.h"
#include "ide/workbench/source_index.h"

#include <chrono>

namespace tv::ide::shell {

namespace {

wxString u8(const std::string& s) { return wxString::FromUTF8(s); }
std::string from(const wxString& s) { return std::string(s.utf8_str()); }

// Window ids of the controls: the resource's numbers.
constexpr int kIdWhat = 1058;
constexpr int kIdFilter = 1000;
constexpr int kIdOpenFiles = 1049;
constexpr int kIdSelectedPaths = 1050;
constexpr int kIdIncludedFiles = 1051;
constexpr int kIdPaths = 1001;
constexpr int kIdMatchCase = 1053;
constexpr int kIdMatchWord = 1054;
constexpr int kIdSubfolders = 1055;
constexpr int kIdPattern = 1056;
constexpr int kIdOutput2 = 1063;
constexpr int kIdPrevious = 1044;

}  // namespace

CFindInFiles::CFindInFiles(CMainFrame* frame, FrameFindInFiles* owner, FindForm form)
    : wxDialog(frame, wxID_ANY, u8(kFindInFilesTitle)), owner_(owner), form_(std::move(form)) {
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(new wxStaticText(this, wxID_ANY, u8(kFindWhatLabel)), 0, wxLEFT | wxRIGHT | wxTOP, 8);
  what_ = new wxTextCtrl(this, kIdWhat, u8(form_.find_what), wxDefaultPosition, wxSize(360, -1), wxTE_PROCESS_ENTER);
  top->Add(what_, 0, wxEXPAND | wxALL, 8);
  top->Add(new wxStaticText(this, wxID_ANY, u8(kFindFilesLabel)), 0, wxLEFT | wxRIGHT, 8);
  filter_ = new wxComboBox(this, kIdFilter, u8(form_.filter));
  for (const char* f : kFindFilters) filter_->Append(f);
  top->Add(filter_, 0, wxEXPAND | wxALL, 8);

  auto* look = new wxStaticBoxSizer(wxHORIZONTAL, this, u8(kFindLookInLabel));
  open_ = new wxRadioButton(look->GetStaticBox(), kIdOpenFiles, u8(kFindOpenFilesLabel), wxDefaultPosition,
                            wxDefaultSize, wxRB_GROUP);
  included_ = new wxRadioButton(look->GetStaticBox(), kIdIncludedFiles, u8(kFindIncludedFilesLabel));
  selected_ = new wxRadioButton(look->GetStaticBox(), kIdSelectedPaths, u8(kFindSelectedPathsLabel));
  for (wxRadioButton* b : {open_, included_, selected_}) {
    look->Add(b, 0, wxALL, 4);
    b->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { LookInChanged(); });
  }
  top->Add(look, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);

  paths_ = new wxEditableListBox(this, kIdPaths, u8(kFindPathsLabel), wxDefaultPosition, wxSize(360, 120));
  wxArrayString paths;
  for (const std::string& p : form_.paths) paths.Add(u8(p));
  paths_->SetStrings(paths);
  top->Add(paths_, 1, wxEXPAND | wxALL, 8);
  auto* browse = new wxButton(this, wxID_ANY, "Browse...");
  browse->Bind(wxEVT_BUTTON, &CFindInFiles::OnBrowse, this);
  top->Add(browse, 0, wxLEFT | wxRIGHT, 8);

  auto* checks = new wxBoxSizer(wxHORIZONTAL);
  match_case_ = new wxCheckBox(this, kIdMatchCase, u8(kFindMatchCaseLabel));
  match_word_ = new wxCheckBox(this, kIdMatchWord, u8(kFindMatchWordLabel));
  subfolders_ = new wxCheckBox(this, kIdSubfolders, u8(kFindSubfoldersLabel));
  auto* pattern = new wxCheckBox(this, kIdPattern, u8(kFindPatternLabel));
  pattern->Disable();
  match_case_->SetValue(form_.match_case);
  match_word_->SetValue(form_.match_word);
  subfolders_->SetValue(form_.search_subs);
  for (wxCheckBox* c : {match_case_, match_word_, subfolders_, pattern}) checks->Add(c, 0, wxALL, 4);
  top->Add(checks, 0, wxLEFT | wxRIGHT, 4);
  output2_ = new wxCheckBox(this, kIdOutput2, u8(kFindOutputLabel));
  output2_->SetValue(form_.output_find2);
  top->Add(output2_, 0, wxALL, 8);

  top->Add(new wxStaticText(this, wxID_ANY, u8(kFindPreviousLabel)), 0, wxLEFT | wxRIGHT, 8);
  previous_ = new wxListBox(this, kIdPrevious, wxDefaultPosition, wxSize(360, 80));
  for (const std::string& p : form_.previous) previous_->Append(u8(p));
  previous_->Bind(wxEVT_LISTBOX_DCLICK, &CFindInFiles::OnPreviousChosen, this);
  top->Add(previous_, 0, wxEXPAND | wxALL, 8);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  auto* find = new wxButton(this, wxID_OK, u8(kFindNowLabel));
  auto* cancel = new wxButton(this, wxID_CANCEL, "Cancel");
  buttons->Add(find, 0, wxALL, 4);
  buttons->Add(cancel, 0, wxALL, 4);
  top->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 4);
  find->SetDefault();
  find->Bind(wxEVT_BUTTON, &CFindInFiles::OnFindNow, this);
  cancel->Bind(wxEVT_BUTTON, &CFindInFiles::OnCancel, this);
  what_->Bind(wxEVT_TEXT_ENTER, &CFindInFiles::OnFindNow, this);
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) {
    wxCommandEvent e;
    OnCancel(e);
  });
  SetSizerAndFit(top);

  open_->Enable(form_.open_files_enabled);
  included_->Enable(form_.included_files_enabled);
  (form_.look_in == FindLookIn::kSelectedPaths   ? selected_
   : form_.look_in == FindLookIn::kIncludedFiles ? included_
                                                 : open_)
      ->SetValue(true);
  LookInChanged();
  CentreOnParent();
  what_->SetFocus();
  what_->SelectAll();
}

void CFindInFiles::LookInChanged() {
  // Open Files searches neither paths nor filter; Included Files leaves the
  // filter on, though it does not apply it.
  paths_->Enable(selected_->GetValue());
  filter_->Enable(!open_->GetValue());
}

void CFindInFiles::FormFromControls() {
  form_.find_what = from(what_->GetValue());
  form_.filter = from(filter_->GetValue());
  form_.look_in = selected_->GetValue()   ? FindLookIn::kSelectedPaths
                  : included_->GetValue() ? FindLookIn::kIncludedFiles
                                          : FindLookIn::kOpenFiles;
  form_.match_case = match_case_->GetValue();
  form_.match_word = match_word_->GetValue();
  form_.search_subs = subfolders_->GetValue();
  form_.output_find2 = output2_->GetValue();
  wxArrayString paths;
  paths_->GetStrings(paths);
  form_.paths.clear();
  for (const wxString& p : paths) form_.paths.push_back(from(p));
}

void CFindInFiles::OnFindNow(wxCommandEvent&) {
  FormFromControls();
  FindForm form = std::move(form_);
  FrameFindInFiles* owner = owner_;
  Destroy();
  owner->FindNow(std::move(form));
}

void CFindInFiles::OnCancel(wxCommandEvent&) {
  FrameFindInFiles* owner = owner_;
  Destroy();
  owner->DialogCancelled();
}

void CFindInFiles::OnBrowse(wxCommandEvent&) {
  wxDirDialog chooser(this, u8(kFindPathsLabel));
  if (chooser.ShowModal() != wxID_OK) return;
  wxArrayString paths;
  paths_->GetStrings(paths);
  paths.Add(chooser.GetPath());
  paths_->SetStrings(paths);
}

void CFindInFiles::OnPreviousChosen(wxCommandEvent& event) {
  FormFromControls();
  add_previous_path(&form_, from(event.GetString()));
  wxArrayString paths;
  for (const std::string& p : form_.paths) paths.Add(u8(p));
  paths_->SetStrings(paths);
}

FrameFindInFiles::FrameFindInFiles(CMainFrame* frame) : frame_(frame), flushTimer_(this) {
  frame_->Bind(wxEVT_MENU, [this](wxCommandEvent&) { OnCommand(); }, cmd::kFindInFiles);
}

FrameFindInFiles::~FrameFindInFiles() {
  flushTimer_.Stop();
  // The worker is stopped and waited for; what it still posted finds the
  // run gone and delivers nothing.
  run_.reset();
  // An open dialog goes with the frame, its parent.
}

std::string FrameFindInFiles::InitialText() const {
  if (wxComboBox* combo = frame_->bars()->find_combo(); combo != nullptr) {
    for (wxWindow* w = wxWindow::FindFocus(); w != nullptr; w = w->GetParent()) {
      if (w != combo) continue;
      long from_pos = 0, to_pos = 0;
      combo->GetSelection(&from_pos, &to_pos);
      const wxString text = combo->GetValue();
      return from(from_pos < to_pos ? text.Mid(static_cast<size_t>(from_pos), static_cast<size_t>(to_pos - from_pos))
                                    : text);
    }
  }
  CTVDevView* view = frame_->activeController();
  if (view == nullptr || !frame_->state().active_pane.empty()) return std::string();
  TVDevEdit* model = view->model();
  int32_t l1 = 0, c1 = 0, l2 = 0, c2 = 0;
  std::string text;
  if (view->controller().GetSelectionBounds(&l1, &c1, &l2, &c2)) {
    (void)model->GetText(&text, l1, c1, l2, c2);
    return text;
  }
  const SECEditLineCol at = view->controller().GetCaretPos();
  int32_t start = 0, end = 0;
  if (model->GetWordSpan(at.line, at.col, &start, &end)) (void)model->GetText(&text, at.line, start, at.line, end);
  return text;
}

void FrameFindInFiles::OnCommand() {
  if (busy()) {
    if (run_) run_->stop();
    return;
  }
  FindForm form = load_find_form(frame_->app().profile, InitialText(), !frame_->state().documents.empty(),
                                 !frame_->state().main_source_path.empty());
  dialog_ = new CFindInFiles(frame_, this, std::move(form));
  dialog_->Show();
}

void FrameFindInFiles::DialogCancelled() { dialog_ = nullptr; }

void FrameFindInFiles::FindNow(FindForm form) {
  dialog_ = nullptr;
  tab_ = form.output_find2 ? 1 : 0;
  COutputPane* pane = frame_->output_bar()->pane(tab_);
  frame_->output_bar()->ActivateTab(tab_);
  pane->SetText(find_header(form.find_what));
  FindJob job = make_find_job(form);
  const FrameState& state = frame_->state();
  if (form.look_in == FindLookIn::kOpenFiles) {
    job.documents = copy_open_documents(state);
  } else if (form.look_in == FindLookIn::kIncludedFiles) {
    OpenDocumentTexts texts(state);
    SourceIndex index;
    index.rebuild_include_list(state.main_source_path, frame_->app().source_folder, texts);
    job.files.push_back(state.main_source_path);
    for (const std::string& f : index.include_list()) job.files.push_back(f);
  }
  flushTimer_.Stop();
  pending_.clear();
  sent_ = 0;
  done_ = false;
  // The settings are written once the search has ended: the profile's
  // replacement waits for the disk, which the pane's batches should not.
  form_ = std::move(form);
  run_ = std::make_unique<FindInFilesRun>([](std::function<void()> f) { wxTheApp->CallAfter(std::move(f)); }, this);
  run_->start(std::move(job));
  SetRunning(true);
}

void FrameFindInFiles::find_append(std::string batch) {
  // The batches wait here and reach the pane in slices on the timer: the
  // keys typed meanwhile go between two slices.
  pending_ += batch;
  if (!flushTimer_.IsRunning()) flushTimer_.StartOnce(1);
}

void FrameFindInFiles::Flush() {
  const auto start = std::chrono::steady_clock::now();
  COutputPane* pane = frame_->output_bar()->pane(tab_);
  while (sent_ < pending_.size()) {
    // Whole lines, at most kFlushBytes an append, for at most
    // kFlushBudgetMs a tick.
    size_t cut = pending_.size();
    if (cut - sent_ > kFlushBytes) {
      cut = pending_.rfind('\n', sent_ + kFlushBytes);
      cut = cut == std::string::npos || cut < sent_ ? pending_.size() : cut + 1;
    }
    pane->AppendAtEnd(pending_.substr(sent_, cut - sent_));
    sent_ = cut;
    if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(kFlushBudgetMs)) break;
  }
  if (sent_ < pending_.size()) {
    flushTimer_.StartOnce(1);
    return;
  }
  pending_.clear();
  sent_ = 0;
  if (done_) Finish();
}

void FrameFindInFiles::find_done(const FindCounts&) {
  done_ = true;
  if (sent_ >= pending_.size()) Finish();
  else if (!flushTimer_.IsRunning()) flushTimer_.StartOnce(1);
}

void FrameFindInFiles::Finish() {
  done_ = false;
  frame_->output_bar()->pane(tab_)->Update();
  SetRunning(false);
  (void)save_find_form(frame_->app().profile, &form_);   // an unwritable profile is no reason to stop
  // Not from inside its own closure: the run goes once this one returns.
  frame_->CallAfter([this] {
    if (run_ && !run_->running()) run_.reset();
  });
  frame_->sounds().play("DONESOUND");
}

void FrameFindInFiles::SetRunning(bool running) { frame_->bars()->SetFindInFilesRunning(running); }

}  // namespace tv::ide::shell
