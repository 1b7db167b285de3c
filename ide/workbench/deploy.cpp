#include "ide/workbench/deploy.h"

#include <cstdio>

#include "ide/workbench/settings_form.h"
#include "ide/workbench/tv4gl_run.h"

namespace tv::ide {

bool deploy_password_step(const Profile& profile, DeployPasswordPrompt& prompt, MessageBoxes& boxes,
                          std::vector<std::string>* environment) {
  if (const int error = deploy_password_forget(); error != 0) {
    char text[64];
    std::snprintf(text, sizeof text, kUnableToBuildText, error);
    (void)boxes.message_box(text, MessageButtons::kOk, MessageIcon::kError);
    return false;
  }
  std::string typed;
  if (deployment_password_asked(profile)) {
    bool dont_show = false;
    for (;;) {
      typed.clear();
      if (!prompt.ask(false, &typed, &dont_show)) return false;
      std::string refusal;
      std::vector<std::string> probe;
      if (deploy_environment(typed, &probe, &refusal)) break;
      (void)boxes.message_box(refusal, MessageButtons::kOk, MessageIcon::kError);
    }
    (void)set_deployment_noshow(profile, dont_show);
  }
  std::string refusal;
  return deploy_environment(typed, environment, &refusal);
}

}  // namespace tv::ide
