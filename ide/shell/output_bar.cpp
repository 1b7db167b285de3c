// The output bar and its panes.
#include "ide/shell/output_bar.h"

#include <wx/sizer.h>

#include "ide/shell/editor_view.h"
#include "ide/shell/frame_documents.h"
#include "ide/shell/main_frame.h"
#include "ide/workbench/frame_commands.h"
#include "ide/workbench/tv4gl_run.h"

namespace tv::ide::shell {

COutputPane::COutputPane(wxWindow* parent, CMainFrame* frame, std::string name)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxSize(750, 100)), frame_(frame), name_(std::move(name)) {
  (void)model_.InitModel("outbar");
  // Made at a size that holds its scroll bars: a hidden tab's pane is not
  // laid out before it is first shown, and GTK refuses a smaller one.
  view_ = new CTVDevView(this, frame_, &model_, GetSize());
  if (name_ != "purge") view_->set_double_click_hook([this](int32_t line) { DoubleClicked(line); });
  view_->controller().set_source_window(false);
  view_->set_context_menu_extra({{0, "", true}, {cmd::kClearWindow, "Clear Window", true}},
                                [this](int32_t) { frame_->documents().ClearPane(this); });
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(view_, 1, wxEXPAND);
  SetSizer(sizer);
}

COutputPane::~COutputPane() {
  // The view goes before the model it observes.
  delete view_;
  view_ = nullptr;
}

void COutputPane::SetText(const std::string& text) {
  if (name_ == "purge") {
    // Each purge report follows the ones before it.
    AppendText(text);
    SetHighlight(-1);
    return;
  }
  model_.SetText(text);
  model_.SetModifiedFlag(false);
  view_->controller().Reset();
  highlighted_ = -1;
  if (name_ == "build") {
    const int32_t count = model_.GetLineCount();
    for (int32_t line = 0; line < count; ++line) {
      std::string s;
      (void)model_.GetText(&s, line, 0, line, model_.GetLineLength(line));
      const PaneMark mark = build_pane_mark(s);
      if (mark == PaneMark::kError) model_.SetLineAttribute(line, kAttrError, true);
      else if (mark == PaneMark::kSuccess) model_.SetLineAttribute(line, kAttrSuccess, true);
    }
  }
  view_->ModelReloaded();
}

void COutputPane::AppendText(const std::string& text) {
  const SECEditLineCol at = view_->controller().GetCaretPos();
  SECEditLineColPair range;
  (void)model_.InsertTextAt(at.line, at.col, text, &range);
  model_.SetModifiedFlag(false);
  view_->controller().MoveCaretTo(range.end.line, range.end.col, false);
  view_->ModelReloaded();
}

void COutputPane::AppendAtEnd(const std::string& text) {
  const SECEditLineCol end = model_.GetEndPos();
  view_->controller().MoveCaretTo(end.line, end.col, false);
  AppendText(text);
  // A search's output is not undone line by line: no history of it is
  // kept (a million hits would be held twice and freed twice).
  model_.ClearHistory();
}

void COutputPane::Clear() {
  model_.SetText("");
  model_.SetModifiedFlag(false);
  view_->controller().Reset();
  highlighted_ = -1;
  view_->ModelReloaded();
}

std::vector<std::string> COutputPane::Lines() const {
  std::vector<std::string> lines;
  const int32_t count = model_.GetLineCount();
  for (int32_t line = 0; line < count; ++line) {
    std::string s;
    (void)model_.GetText(&s, line, 0, line, model_.GetLineLength(line));
    lines.push_back(std::move(s));
  }
  return lines;
}

void COutputPane::SetHighlight(int32_t line) {
  if (highlighted_ != -1 && highlighted_ < model_.GetLineCount()) model_.SetLineHighlight(highlighted_, false);
  if (line != -1) model_.SetLineHighlight(line, true);
  highlighted_ = line;
  view_->Refresh(false);
}

void COutputPane::DoubleClicked(int32_t line) {
  if (line < 0 || line >= model_.GetLineCount()) return;
  // After the toolkit's double-click has run its course, so the focus the
  // jump gives the document stays there.
  frame_->CallAfter([this, line] { frame_->documents().PaneJump(this, line, true); });
}

COutputBar::COutputBar(wxWindow* parent, CMainFrame* frame) : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxSize(750, 130)) {
  tabs_ = new wxNotebook(this, wxID_ANY, wxDefaultPosition, wxSize(750, 130), wxNB_BOTTOM);
  static const char* const kLabels[4] = {"Find 1", "Find 2", "Build", "Purge"};
  static const char* const kNames[4] = {"find1", "find2", "build", "purge"};
  for (int i = 0; i < 4; ++i) {
    panes_[i] = new COutputPane(tabs_, frame, kNames[i]);
    tabs_->AddPage(panes_[i], kLabels[i], i == 0);
  }
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(tabs_, 1, wxEXPAND);
  SetSizer(sizer);
}

}  // namespace tv::ide::shell
