// Deploy's password step: the logical "DEPLOY$PASSWORD" deleted, the
// profile's [deployment] "noshow" read, the Deployment Password dialog asked
// when it says "no", the answer's check box written back, and the build's
// environment made with the password in it. No toolkit: the dialog is behind
// DeployPasswordPrompt, the boxes behind MessageBoxes.
#pragma once

#include <string>
#include <vector>

#include "ide/workbench/profile.h"
#include "ide/workbench/prompts.h"

namespace tv::ide {

// The Deployment Password dialog.
class DeployPasswordPrompt {
 public:
  virtual ~DeployPasswordPrompt() = default;
  // Shows the dialog: the password field empty, "Don't show this dialog
  // again" checked when `dont_show`. True for OK with the typed text and the
  // check box; false for Cancel.
  virtual bool ask(bool dont_show, std::string* typed, bool* dont_show_answer) = 0;
};

// The text of a failed deletion of the logical.
inline constexpr const char* kUnableToBuildText = "TVDev error %d - unable to build";

// Deploy's steps before the build. The logical "DEPLOY$PASSWORD" is deleted
// (when that fails, "TVDev error %d - unable to build" is shown and false
// returned: a logical left behind would be taken before the password given
// here). With "noshow" reading "no" (any case; at most 9 characters read)
// the dialog is asked; Cancel gives false. A typed password without a letter
// or digit is refused with kPasswordRefused and the dialog asked again. OK
// writes "noshow" as "yes" or "no". *environment is then the build's
// environment: this process's, with "DEPLOY$PASSWORD" holding the normalised
// password (empty when none was asked or typed: the run file is not
// protected). True when the build may start.
bool deploy_password_step(const Profile& profile, DeployPasswordPrompt& prompt, MessageBoxes& boxes,
                          std::vector<std::string>* environment);

}  // namespace tv::ide
