// CChildFrame: one document in its tab of the main frame: the edit model of
// one file, its path, the file times the changed-on-disk check compares, and
// the view on it. Window thread only.
#pragma once

#include <wx/panel.h>

#include <ctime>
#include <memory>
#include <string>

#include "ide/editor/tvdev_edit.h"

namespace tv::ide::shell {

class CMainFrame;
class CTVDevView;

class CChildFrame : public wxPanel {
 public:
  CChildFrame(wxWindow* parent, CMainFrame* frame);
  ~CChildFrame() override;

  // Reads `path` into the model (a missing file gives an empty text under
  // that name). 0, or the errno of the read.
  int Open(const std::string& path);
  // Writes the model to its path. 0 or an errno value.
  int Save();

  TVDevEdit* model() { return model_.get(); }
  CTVDevView* view() { return view_; }
  const std::string& path() const { return path_; }
  // The tab's text: the file's name, "*" before it for the main source and
  // after it while the text differs from the file.
  wxString TabLabel() const;
  void set_main_source(bool on) { mainSource_ = on; }

  // The modification time of the file now (0 when it cannot be read).
  int64_t FileTimeNow() const;
  int64_t loaded_time() const { return loadedTime_; }
  int64_t asked_time() const { return askedTime_; }
  void set_asked_time(int64_t t) { askedTime_ = t; }

 private:
  CMainFrame* frame_;
  std::unique_ptr<TVDevEdit> model_;
  CTVDevView* view_ = nullptr;
  std::string path_;
  bool mainSource_ = false;
  int64_t loadedTime_ = 0;   // nanoseconds since the epoch: the file as last read or written
  int64_t askedTime_ = 0;    // the file's time when the user was last asked about it
};

}  // namespace tv::ide::shell
