// The Project menu's commands without the toolkit: New, Open, Edit and Set
// Default Project, the recent projects, opening a project's members, and the
// project dialog's model ("Project Properties"). The dialogs come through
// FileDialogs, MessageBoxes and ProjectDialogs; documents open through the
// DocumentHost. Window thread only.
#pragma once

#include <string>
#include <vector>

#include "ide/workbench/file_commands.h"
#include "ide/workbench/project_file.h"
#include "ide/workbench/recent_files.h"

namespace tv::ide {

// The project dialog's state: what it shows and what OK does with it.
struct ProjectEditor {
  std::string path;
  bool creating = false;     // the file could not be read when the dialog started
  ProjectContents contents;  // members kept sorted
  bool open_now = false;     // "Open Project Now"
  bool set_default = false;  // "Set as default project"

  // "+": adds paths, keeping the list sorted (a path already listed is
  // listed once).
  void add_members(const std::vector<std::string>& paths);
  // "-": removes the members at `indexes` (any order), from the highest down.
  void remove_members(std::vector<size_t> indexes);
  // The dialog's caption ("Creating project" / "Editing project").
  [[nodiscard]] std::string caption() const { return project_caption(creating); }
};

// The project dialog and Set Default Project's dialog, as the window shows
// them.
class ProjectDialogs {
 public:
  virtual ~ProjectDialogs() = default;
  // "Project Properties" over `editor`; true on OK (the editor then holds
  // the values to write).
  virtual bool edit(ProjectEditor* editor) = 0;
  // Set Default Project's dialog titled `title`: 1 "Set Default" with the
  // chosen path in *chosen, 2 "No Default", 0 Cancel.
  virtual int choose_default(const std::string& title, const std::string& folder, std::string* chosen) = 0;
};

class ProjectCommands {
 public:
  ProjectCommands(AppState& app, MessageBoxes& boxes, FileDialogs& files, ProjectDialogs& dialogs,
                  DocumentHost& host);

  // OpenProject: opens every member of the project at `path` as a document
  // and puts the path first among the recent projects. False when the file
  // cannot be read.
  bool open_project(const std::string& path);
  // 32913 New Project, 32912 Open Project, 32915 Edit Project, 32914 Set
  // Default Project.
  void new_project();
  void open_project_command();
  void edit_project_command();
  void set_default_project();
  // The recent project `index` chosen from the menu: opened, or dropped from
  // the list when it cannot be.
  void open_recent(size_t index);
  // Start-up: the default project ([files] "default project") is opened,
  // except in edit mode.
  void open_default_project();
  // The project dialog for `path`: read, shown, and on OK written (through a
  // fresh file renamed over the old one; "Unable to create %s" when that
  // fails, the old file kept), the default set and the project opened as
  // asked. True on OK.
  bool edit_project(const std::string& path);

  RecentFiles& recent() { return recent_; }

 private:
  AppState& app_;
  MessageBoxes& boxes_;
  FileDialogs& files_;
  ProjectDialogs& dialogs_;
  DocumentHost& host_;
  RecentFiles recent_;
};

}  // namespace tv::ide
