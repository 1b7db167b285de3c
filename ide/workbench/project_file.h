// Project files (".tvprj"): a title, a description and the member files that
// TVDEV opens together, with head comment lines kept as read. The project
// dialog's reader and writer, the member list Open Project opens, and the
// texts of the project commands. Without the toolkit; window thread only.
//
// The file, in the order it is written (each line ended by CR LF; every
// reader also accepts LF):
//   head comments   lines beginning "//", written back as read
//   "[name]"        then the title            (when the title is not empty)
//   "[description]" then its lines            (when it is not empty)
//   "[open]"        then one member per line  (always)
//
// The dialog's reader (read_project_text) has four states:
//
//   Head --"[name]"--------> Name --other line (the title)--> Head
//   Head --"[description]"-> Description --"[name]"--> Name
//   Head, Name, Description --"[open]"--> Members (no section line after it)
//
// Section lines are recognised at a line's start without regard to case; in
// Head a "//" line is a head comment and any other line a member.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tv::ide {

inline constexpr const char* kProjectTitle = "Project Properties";
inline constexpr const char* kProjectCaption = "%s project";     // "Creating" / "Editing"
inline constexpr const char* kProjectCreateFailed = "Unable to create %s";
inline constexpr const char* kProjectExists = "%s already exists. Do you want to open it?";
inline constexpr const char* kDefaultProjectTitle = "default is %s; set new default";
inline constexpr const char* kNoDefaultProjectTitle = "no default project - choose a default";
inline constexpr const char* kSetDefaultLabel = "Set Default";
inline constexpr const char* kNoDefaultLabel = "No Default";
inline constexpr const char* kAddToProjectTitle = "Add to Project";
inline constexpr const char* kNewProjectTitle = "New Project";
inline constexpr const char* kOpenProjectTitle = "Open Project";
inline constexpr const char* kEditProjectTitle = "Edit Project";
inline constexpr const char* kProjectFilter = "project files *.tvprj|*.tvprj||";
inline constexpr const char* kAddProjectFilter = "Tarvex files|*.tvsrc;*.int;*.tvinc;*.inc|All Files (*.*)|*.*||";
// The profile's keys.
inline constexpr const char* kRecentProjectsSection = "Recent Projects";
inline constexpr const char* kRecentProjectKey = "Project%d";   // 1..9

// What the project dialog edits.
struct ProjectContents {
  std::vector<std::string> head_comments;   // each with its "\n"
  std::string title;
  std::string description;                  // lines separated by CR LF
  std::vector<std::string> members;         // in list order (the dialog keeps them sorted)
};

// The dialog's reader over a whole file's text (states above). Lines are
// whole lines of any length; a CR before the LF is dropped.
[[nodiscard]] ProjectContents read_project_text(std::string_view text);

// The file's text as the dialog writes it: CR LF line ends; the description
// cut at CR and LF with its empty lines left out.
[[nodiscard]] std::string project_text(const ProjectContents& contents);

// Reads the project file at `path` for the dialog. False when it cannot be
// read (the dialog then creates it; `out` left empty).
bool read_project_file(const std::string& path, ProjectContents* out);

// Writes the project file at `path` through a fresh file renamed over it, so
// a failed write leaves the old file as it was. 0 or an errno value.
[[nodiscard]] int write_project_file(const std::string& path, const ProjectContents& contents);

// OpenProject's reading: the member lines after the first line beginning
// with "[open]" (exact case), "//" lines skipped, empty lines left out.
[[nodiscard]] std::vector<std::string> project_members_to_open(std::string_view text);

// Set Default Project's preview of a project file: the line after the first
// line beginning "[description]" (any case), unless that line begins with
// "[open]"; empty otherwise.
[[nodiscard]] std::string project_preview(std::string_view text);

// A recent project's path as the File menu shows it: at most 30 characters,
// a longer one as "..." and its last 27. A UTF-8 sequence is one character
// and is never cut (a cut one would leave the label no valid text).
[[nodiscard]] std::string recent_project_label(std::string_view path);

// The caption of the dialog: "Creating project" or "Editing project".
[[nodiscard]] std::string project_caption(bool creating);
// Set Default Project's dialog title for the current default (a path or "").
[[nodiscard]] std::string default_project_title(const std::string& current_default);

}  // namespace tv::ide
