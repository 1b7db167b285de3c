// The frame's run commands: Run (Alt+R), Deploy with its password step, and
// the enabling of Run, Validate and Deploy (a main source to act on, no run
// under way). Validate and the run itself are CMainFrame::RunTV4GL's.
#include <wx/menu.h>
#include <wx/menuitem.h>

#include "ide/shell/deploy_dialog.h"
#include "ide/shell/main_frame.h"
#include "ide/workbench/frame_commands.h"

namespace tv::ide::shell {

void CMainFrame::BindRunCommands() {
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { OnRun(); }, cmd::kRun);
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { OnDeploy(); }, cmd::kDeploy);
  if (GetMenuBar() == nullptr) {
    // Until the frame has its menu bar (which replaces this one), Deploy,
    // which has no key, is reached from a menu of its own.
    // (wx menu items take ids below 0x7FFF: this one has its own.)
    auto* project = new wxMenu;
    const wxMenuItem* deploy = project->Append(wxID_ANY, "&Deploy");
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { OnDeploy(); }, deploy->GetId());
    auto* bar = new wxMenuBar;
    bar->Append(project, "&Project");
    SetMenuBar(bar);
  }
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
