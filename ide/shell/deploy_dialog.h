// The Deployment Password dialog (Deploy asks it when [deployment] "noshow"
// is "no"): "Enter Password:" with the typed characters masked, "Don't show
// this dialog again", OK and Cancel. Window thread only.
#pragma once

#include <wx/window.h>

#include <string>

#include "ide/workbench/deploy.h"

namespace tv::ide::shell {

class WindowDeployPrompt : public DeployPasswordPrompt {
 public:
  explicit WindowDeployPrompt(wxWindow* parent) : parent_(parent) {}
  bool ask(bool dont_show, std::string* typed, bool* dont_show_answer) override;

 private:
  wxWindow* parent_;
};

}  // namespace tv::ide::shell
