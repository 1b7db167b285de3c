#include "ide/workbench/deploy.h"

#include <cstdio>

#include "ide/workbench/tv4gl_run.h"

namespace tv::ide {

namespace {

bool equal_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

bool deploy_password_step(const Profile& profile, DeployPasswordPrompt& prompt, MessageBoxes& boxes,
                          std::vector<std::string>* environment) {
  if (const int error = deploy_password_forget(); error != 0) {
    char text[64];
    std::snprintf(text, sizeof text, kUnableToBuildText, error);
    (void)boxes.message_box(text, MessageButtons::kOk, MessageIcon::kError);
    return false;
  }
  std::string noshow = profile.read(kDeploymentSection, kNoShowKey, "no");
  if (noshow.size() > 9) noshow.resize(9);
  std::string typed;
  if (equal_nocase(noshow, "no")) {
    bool dont_show = false;
    for (;;) {
      typed.clear();
      if (!prompt.ask(false, &typed, &dont_show)) return false;
      std::string refusal;
      std::vector<std::string> probe;
      if (deploy_environment(typed, &probe, &refusal)) break;
      (void)boxes.message_box(refusal, MessageButtons::kOk, MessageIcon::kError);
    }
    (void)profile.write(kDeploymentSection, kNoShowKey, dont_show ? "yes" : "no");
  }
  std::string refusal;
  return deploy_environment(typed, environment, &refusal);
}

}  // namespace tv::ide
