// A document in its tab: reading, writing and the file's times.
#include "ide/shell/child_frame.h"

#include <wx/sizer.h>

#include <cerrno>

#include "ide/shell/editor_view.h"
#include "ide/shell/main_frame.h"
#include "ide/shell/source_language.h"
#include "platform/dir.h"

namespace tv::ide::shell {

CChildFrame::CChildFrame(wxWindow* parent, CMainFrame* frame)
    : wxPanel(parent, wxID_ANY), frame_(frame), model_(std::make_unique<TVDevEdit>()) {
  model_->set_bookmark_lists(frame_);
  model_->InitModel("NonTV");
}

CChildFrame::~CChildFrame() {
  // The view goes first: it is an observer of the model.
  if (view_ != nullptr) view_->Destroy();
  view_ = nullptr;
  DestroyChildren();
}

int CChildFrame::Open(const std::string& path) {
  path_ = path;
  (void)model_->SetLanguage(language_for_file(path));
  model_->SetFileKind(path);
  int rc = 0;
  platform::PathInfo info;
  if (platform::path_stat(path.c_str(), &info) == 0) {
    rc = model_->ReadFile(path) == 1 ? 0 : EIO;   // the model has told the user why
  } else {
    model_->ResetModel();
  }
  loadedTime_ = FileTimeNow();
  askedTime_ = 0;
  if (view_ == nullptr) {
    view_ = new CTVDevView(this, frame_, model_.get());
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(view_, 1, wxEXPAND);
    SetSizer(sizer);
  } else {
    view_->ModelReloaded();
  }
  return rc;
}

int CChildFrame::Save() {
  if (model_->WriteFile(path_) != 1) return EIO;   // the model has told the user why
  loadedTime_ = FileTimeNow();
  return 0;
}

wxString CChildFrame::TabLabel() const {
  const size_t slash = path_.rfind('/');
  std::string name = slash == std::string::npos ? path_ : path_.substr(slash + 1);
  if (mainSource_) name = "*" + name;
  if (model_->IsModified()) name += " *";
  return wxString::FromUTF8(name);
}

int64_t CChildFrame::FileTimeNow() const {
  platform::PathInfo info;
  if (path_.empty() || platform::path_stat(path_.c_str(), &info) != 0) return 0;
  return info.mtime_ns;
}

}  // namespace tv::ide::shell
