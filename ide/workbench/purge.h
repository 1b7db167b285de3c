// Purge: deleting the numbered versions of files (prog.tvsrc-1 ...) chosen in
// the Purge dialog (files or folders, optionally with their subfolders) or of
// the active document, with the report the Purge pane and the results dialog
// show. Without the toolkit; the dialog and the message box are the window
// side's. Window thread only.
//
// Rules the purge keeps:
//  1. A file path purges only that file's own versions (its name, "-" and
//     digits or nothing): prog.tvsrc.bak-1 beside prog.tvsrc is not one.
//  2. A folder purges every version file in it (the version test of
//     common::has_numbered_extension); the confirmation lists those files
//     before anything is deleted (purge_plan).
//  3. A symbolic link to a folder is never entered.
#pragma once

#include <string>
#include <vector>

namespace tv::ide {

inline constexpr const char* kPurgeTitle = "Purge Versions";
inline constexpr const char* kPurgeNowLabel = "&Purge Now";
inline constexpr const char* kPurgeSubfoldersLabel = "Purge SubFolders";
inline constexpr int kPurgeNowId = 1008;
inline constexpr int kPurgeSubfoldersId = 1505;
inline constexpr const char* kPurgeFilter = "All Files (*.*)|*.*|Tarvex files|*.tvsrc;*.int;*.tvinc;*.inc||";
inline constexpr const char* kPurgeQuestion = "Selected these files/folders:\n%s\n\nOK to purge?";
inline constexpr const char* kPurgeReportHead = "Purge results...\r\n\r\n";
inline constexpr const char* kPurgeNotFound = "Couldn't find %s: error code %d\r\n";
inline constexpr const char* kPurgedLine = "Purged %s\r\n";
inline constexpr const char* kPurgeFailedLine = "Failed to delete %s: error %d\r\n";
inline constexpr const char* kNothingPurged = "Nothing was purged!";
inline constexpr const char* kPurgeResultsTitle = "Purge Results";
// The Purge tab's index among the output panes.
inline constexpr int kPurgePaneIndex = 3;

// One purge command's report.
struct PurgeReport {
  std::string text = kPurgeReportHead;
  bool purged = false;   // something was deleted
};

// PurgePath: purges `path` (a folder: its version files, and with
// `subfolders` those of every folder below, links not followed; a file: its
// own versions) and appends one line per event to the report.
void purge_path(const std::string& path, bool subfolders, PurgeReport* report);

// The version files purge_path would delete for each of `paths`, in the
// order it would delete them (nothing is deleted).
[[nodiscard]] std::vector<std::string> purge_plan(const std::vector<std::string>& paths, bool subfolders);

// The confirmation's text: the chosen paths one per line, then the files
// that would go (at most `shown` of them named, the rest counted).
[[nodiscard]] std::string purge_question(const std::vector<std::string>& chosen, const std::vector<std::string>& plan,
                                         size_t shown = 40);

// Finish: "Nothing was purged!" appended when nothing was deleted.
void purge_finish(PurgeReport* report);

// The results dialog's lines: the report cut at each CR (the CR and the
// character after it dropped), the cutting stopping when fewer than three
// characters would remain.
[[nodiscard]] std::vector<std::string> purge_result_lines(const std::string& report);

}  // namespace tv::ide
