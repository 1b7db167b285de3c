// The frame's run commands: Run (Alt+R), Deploy with its password step, and
// the enabling of Run, Validate and Deploy (a main source to act on, no run
// under way). Validate and the run itself are CMainFrame::RunTV4GL's.
#include "ide/shell/deployment_dialogs.h"
#include "ide/shell/main_frame.h"
#include "ide/workbench/frame_commands.h"

namespace tv::ide::shell {

void CMainFrame::BindRunCommands() {
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { OnRun(); }, cmd::kRun);
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { OnDeploy(); }, cmd::kDeploy);
  for (const int id : {cmd::kRun, cmd::kValidate, cmd::kDeploy}) {
    Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& event) { event.Enable(RunCommandsEnabled()); }, id);
  }
}

void CMainFrame::OnRun() { RunTV4GL(kVerbRun); }

void CMainFrame::OnDeploy() {
  if (running_) return;
  if (app_.edit_mode()) {
    // The tv4gl waiting for this editor takes the program back and builds
    // nothing of it: there is no run file to protect, so nothing is asked.
    RunTV4GL(kVerbBuild);
    return;
  }
  WindowDeployPrompt prompt(this);
  std::vector<std::string> environment;
  if (!deploy_password_step(app_.profile, prompt, boxes_, &environment)) return;
  RunTV4GL(kVerbBuild, std::move(environment));
  deploying_ = running_;
}

}  // namespace tv::ide::shell
