// A document in its tab.
#include "ide/shell/child_frame.h"

#include <strings.h>

#include <wx/sizer.h>

#include "ide/shell/editor_view.h"
#include "ide/shell/frame_routines.h"
#include "ide/shell/main_frame.h"

namespace tv::ide::shell {

CChildFrame::CChildFrame(wxWindow* parent, CMainFrame* frame, std::unique_ptr<SourceDocument> doc)
    : wxPanel(parent, wxID_ANY), frame_(frame), doc_(std::move(doc)) {
  view_ = new CTVDevView(this, frame_, &doc_->edit());
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(view_, 1, wxEXPAND);
  SetSizer(sizer);
}

CChildFrame::~CChildFrame() {
  // The view goes before the document: it observes the model.
  delete view_;
  view_ = nullptr;
}

bool CChildFrame::Open(const std::string& path) {
  const bool ok = doc_->open(path);
  if (!ok) doc_->set_path_name(path);
  view_->ModelReloaded();
  return ok;
}

bool CChildFrame::Save() {
  // The routine index takes the text as it stands before the save (a saved
  // document is no longer modified, and a refresh passes over it).
  frame_->routines().RefreshRoutineCombo(false);
  return doc_->save();
}

namespace {
std::string file_name_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}
}  // namespace

wxString CChildFrame::TabLabel(const std::string& main_source_path) const {
  std::string name = file_name_of(doc_->path());
  if (!main_source_path.empty() && strcasecmp(name.c_str(), file_name_of(main_source_path).c_str()) == 0)
    name = "*" + name;
  return wxString::FromUTF8(name);
}

}  // namespace tv::ide::shell
