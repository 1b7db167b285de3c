// FrameProjects: the main frame's Purge and Purge Current File (the purge
// dialog over a folder tree, the confirmation naming the files that go, the
// report in the Purge pane and the "Purge Results" dialog), the Project
// menu's commands with the "Project Properties" and Set Default Project
// dialogs, the recent projects, and the default project opened at start-up.
// The rules are ide/workbench/purge.h and project_commands.h; this adapts
// them to windows. Bound to the frame's wxEVT_MENU; the frame owns one.
// Window thread only.
#pragma once

#include <wx/event.h>
#include <wx/menu.h>

#include <optional>
#include <string>
#include <vector>

#include "ide/editor/sort_text.h"
#include "ide/workbench/project_commands.h"
#include "ide/workbench/purge.h"

namespace tv::ide::shell {

class CMainFrame;

class FrameProjects final : public ProjectDialogs {
 public:
  FrameProjects(CMainFrame* frame, AppState& app, MessageBoxes& boxes, FileDialogs& files);
  ~FrameProjects() override;
  FrameProjects(const FrameProjects&) = delete;
  FrameProjects& operator=(const FrameProjects&) = delete;

  ProjectCommands& commands() { return commands_; }
  // Purge's last steps: "Nothing was purged!" when nothing went, the Purge
  // tab shown with the report, then the "Purge Results" dialog.
  void FinishPurge(PurgeReport* report);

  // ProjectDialogs.
  bool edit(ProjectEditor* editor) override;
  int choose_default(const std::string& title, const std::string& folder, std::string* chosen) override;

 private:
  void OnCommand(wxCommandEvent& event);
  void OnRecentProject(wxCommandEvent& event);
  void Purge();
  void PurgeCurrentFile();
  void UpdateRecentMenu();
  void AdoptMenus();

  CMainFrame* frame_;
  AppState& app_;
  MessageBoxes& boxes_;
  ProjectCommands commands_;
  wxMenu* fileMenu_ = nullptr;   // holds "Recent Projects"
};

// Sort Text's dialog ("Sort Text"): the order, the start column (1..9999,
// the range message keeps it open) and the letter case; nullopt on Cancel.
std::optional<SortTextChoice> AskSortText(wxWindow* parent, int32_t start_column);

}  // namespace tv::ide::shell
