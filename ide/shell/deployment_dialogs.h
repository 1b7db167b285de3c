// The deployment dialogs: "Deployment Password", which Deploy shows before
// its build when [deployment] "noshow" reads "no", and "Deployment
// Properties" (the Project menu's command), which sets "noshow" alone.
// Window thread only.
#pragma once

#include <wx/window.h>

#include <string>

#include "ide/workbench/profile.h"

namespace tv::ide::shell {

// The password dialog: an empty masked field beside "Enter Password:" and
// "Don't show this dialog again" (checked when "noshow" reads "yes"). OK
// writes "noshow" from the check box and answers true with *password the
// text as typed (the build's environment normalises it:
// ide/workbench/tv4gl_run.h deploy_environment); a text that would
// normalise to nothing is refused in the dialog, which stays open. Cancel
// (Esc, the close box) writes nothing and answers false: Deploy stops.
bool AskDeploymentPassword(wxWindow* parent, const Profile& profile, std::string* password);

// "Deployment Properties": the check box "Don't show deployment dialog
// again" (checked when "noshow" reads "yes"), button 1 with `ok_text`
// and "Cancel". OK writes "noshow"; answers whether OK was pressed.
bool RunDeploymentProperties(wxWindow* parent, const Profile& profile, const std::string& ok_text = "OK");

}  // namespace tv::ide::shell
