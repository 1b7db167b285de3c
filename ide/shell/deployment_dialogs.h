// The deployment dialogs: "Deployment Password", which Deploy shows before
// its build when [deployment] "noshow" reads "no", and "Deployment
// Properties" (the Project menu's command), which sets "noshow" alone.
// Window thread only.
#pragma once

#include <wx/window.h>

#include <string>

#include "ide/workbench/deploy.h"
#include "ide/workbench/profile.h"

namespace tv::ide::shell {

// The password dialog Deploy asks (ide/workbench/deploy.h): an empty masked
// field beside "Enter Password:" and "Don't show this dialog again"
// (checked when `dont_show`). OK answers true with *typed the text as typed
// and *dont_show_answer the check box; Cancel (Esc, the close box) answers
// false. The refusal of a password that normalises to nothing and the
// profile's "noshow" are Deploy's steps.
class WindowDeployPrompt : public DeployPasswordPrompt {
 public:
  explicit WindowDeployPrompt(wxWindow* parent) : parent_(parent) {}
  bool ask(bool dont_show, std::string* typed, bool* dont_show_answer) override;

 private:
  wxWindow* parent_;
};

// "Deployment Properties": the check box "Don't show deployment dialog
// again" (checked when "noshow" reads "yes"), button 1 with `ok_text`
// and "Cancel". OK writes "noshow"; answers whether OK was pressed.
bool RunDeploymentProperties(wxWindow* parent, const Profile& profile, const std::string& ok_text = "OK");

}  // namespace tv::ide::shell
