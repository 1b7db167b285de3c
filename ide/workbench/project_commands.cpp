// The Project menu's commands (see project_commands.h).
#include "ide/workbench/project_commands.h"

#include <algorithm>
#include <cstring>

#include "common/settings_file.h"
#include "ide/workbench/file_access.h"
#include "platform/file.h"
#include "platform/file_times.h"

namespace tv::ide {

namespace {

std::string fill(const char* form, const std::string& value) {
  std::string out = form;
  out.replace(out.find("%s"), 2, value);
  return out;
}


}  // namespace

void ProjectEditor::add_members(const std::vector<std::string>& paths) {
  for (const std::string& p : paths) {
    if (p.empty()) continue;
    auto& m = contents.members;
    const auto at = std::lower_bound(m.begin(), m.end(), p);
    if (at == m.end() || *at != p) m.insert(at, p);
  }
}

void ProjectEditor::remove_members(std::vector<size_t> indexes) {
  std::sort(indexes.begin(), indexes.end());
  indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
  for (auto it = indexes.rbegin(); it != indexes.rend(); ++it)
    if (*it < contents.members.size()) contents.members.erase(contents.members.begin() + std::ptrdiff_t(*it));
}

ProjectCommands::ProjectCommands(AppState& app, MessageBoxes& boxes, FileDialogs& files, ProjectDialogs& dialogs,
                                 DocumentHost& host)
    : app_(app), boxes_(boxes), files_(files), dialogs_(dialogs), host_(host),
      recent_(kRecentProjectsSection, "Project") {
  recent_.read(app_.profile);
}

bool ProjectCommands::open_project(const std::string& path_in) {
  const std::string path = resolve_file_name(path_in, app_.source_folder);
  std::string text;
  if (path.empty() || read_file_bytes(path, &text) != 0) return false;
  for (const std::string& member : project_members_to_open(text)) {
    const std::string file = resolve_file_name(member, app_.source_folder);
    if (!file.empty()) (void)host_.open_document(file);   // a failure was shown; the next is tried
  }
  recent_.add(path);
  (void)recent_.write(app_.profile);
  return true;
}

bool ProjectCommands::edit_project(const std::string& path) {
  ProjectEditor editor;
  editor.path = path;
  editor.creating = !read_project_file(path, &editor.contents);
  std::sort(editor.contents.members.begin(), editor.contents.members.end());
  if (!dialogs_.edit(&editor)) return false;
  std::sort(editor.contents.members.begin(), editor.contents.members.end());
  if (write_project_file(path, editor.contents) != 0)
    (void)boxes_.message_box(fill(kProjectCreateFailed, path), MessageButtons::kOk, MessageIcon::kError);
  if (editor.set_default) {
    app_.settings.default_project = path;
    if (!app_.profile.path().empty())
      (void)common::profile_write_values(app_.profile.path(), {{"files", "default project", path}});
  }
  if (editor.open_now) (void)open_project(path);
  return true;
}

void ProjectCommands::new_project() {
  for (;;) {
    FileDialogRequest request;
    request.save = true;
    request.title = kNewProjectTitle;
    request.filter = kProjectFilter;
    request.folder = app_.settings.open_path;
    std::vector<std::string> chosen;
    int filter_index = 0;
    if (!files_.run(request, &chosen, &filter_index) || chosen.empty()) return;
    const std::string path = chosen.front();
    if (platform::path_exists(path.c_str()) &&
        boxes_.message_box(fill(kProjectExists, path), MessageButtons::kYesNo, MessageIcon::kQuestion) != kIdYes)
      continue;
    (void)edit_project(path);
    return;
  }
}

void ProjectCommands::open_project_command() {
  FileDialogRequest request;
  request.title = kOpenProjectTitle;
  request.filter = kProjectFilter;
  request.folder = app_.settings.open_path;
  std::vector<std::string> chosen;
  int filter_index = 0;
  if (!files_.run(request, &chosen, &filter_index) || chosen.empty()) return;
  std::string path = chosen.front();
  if (path.substr(path.rfind('/') + 1).find('.') == std::string::npos) path += ".tvprj";   // the default extension
  (void)open_project(path);
}

void ProjectCommands::edit_project_command() {
  FileDialogRequest request;
  request.title = kEditProjectTitle;
  request.filter = kProjectFilter;
  request.folder = app_.settings.open_path;
  std::vector<std::string> chosen;
  int filter_index = 0;
  if (!files_.run(request, &chosen, &filter_index) || chosen.empty()) return;
  (void)edit_project(chosen.front());
}

void ProjectCommands::set_default_project() {
  std::string chosen;
  const int answer =
      dialogs_.choose_default(default_project_title(app_.settings.default_project), app_.settings.open_path, &chosen);
  if (answer == 0 || (answer == 1 && chosen.empty())) return;
  app_.settings.default_project = answer == 1 ? chosen : std::string();
  if (!app_.profile.path().empty())
    (void)common::profile_write_values(app_.profile.path(),
                                       {{"files", "default project", app_.settings.default_project}});
}

void ProjectCommands::open_recent(size_t index) {
  if (index >= recent_.entries().size()) return;
  if (!open_project(recent_.entries()[index])) {
    recent_.remove(index);
    (void)recent_.write(app_.profile);
  }
}

void ProjectCommands::open_default_project() {
  // Edit mode (tv4gl's EDIT) opens only the program it was handed.
  if (!app_.edit_mode() && !app_.settings.default_project.empty()) (void)open_project(app_.settings.default_project);
}

}  // namespace tv::ide
