// CChildFrame: one document in its tab of the main frame: the source
// document (its model, path and file status, ide/workbench/document.h) and
// the view on it. Window thread only.
#pragma once

#include <wx/panel.h>

#include <memory>
#include <string>

#include "ide/workbench/document.h"

namespace tv::ide::shell {

class CMainFrame;
class CTVDevView;

class CChildFrame : public wxPanel {
 public:
  CChildFrame(wxWindow* parent, CMainFrame* frame, std::unique_ptr<SourceDocument> doc);
  ~CChildFrame() override;

  // Opens `path` into the document and makes the view. False when the file
  // could not be read (the user was told; the tab shows an empty text).
  bool Open(const std::string& path);
  // Save: false on failure (the user was told).
  bool Save();

  SourceDocument& doc() { return *doc_; }
  TVDevEdit* model() { return &doc_->edit(); }
  CTVDevView* view() { return view_; }
  // The tab's text: the file name of the document's path, with "*" in front
  // when it equals the main source's file name (any case).
  wxString TabLabel(const std::string& main_source_path) const;

 private:
  CMainFrame* frame_;
  std::unique_ptr<SourceDocument> doc_;
  CTVDevView* view_ = nullptr;
};

}  // namespace tv::ide::shell
