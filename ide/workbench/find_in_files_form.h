// The Find In Files dialog's values without the toolkit: what the profile
// keeps of them ([find] and [searchpaths]), the look-in rules, the previous
// path choices, and the search job "Find Now" makes. Window thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ide/workbench/find_in_files.h"
#include "ide/workbench/profile.h"

namespace tv::ide {

inline constexpr const char* kFindInFilesTitle = "Find In Files";
inline constexpr const char* kFindWhatLabel = "What do you want to find?";
inline constexpr const char* kFindFilesLabel = "What files/file types should we look at?";
inline constexpr const char* kFindLookInLabel = "Look in...";
inline constexpr const char* kFindOpenFilesLabel = "Open Files";
inline constexpr const char* kFindIncludedFilesLabel = "Included Files";
inline constexpr const char* kFindSelectedPathsLabel = "Selected Paths";
inline constexpr const char* kFindPathsLabel = "Choose a path to search:";
inline constexpr const char* kFindMatchCaseLabel = "match case";
inline constexpr const char* kFindMatchWordLabel = "match whole word";
inline constexpr const char* kFindSubfoldersLabel = "search subfolders";
inline constexpr const char* kFindPatternLabel = "use a search pattern";
inline constexpr const char* kFindOutputLabel = "Output to \"Find2\"";
inline constexpr const char* kFindPreviousLabel = "Previous Path Choices:";
inline constexpr const char* kFindNowLabel = "Find Now";
// The filter combo's list.
inline constexpr const char* kFindFilters[] = {"*.tvsrc;*.int", "*.*"};
// At most this many previous path choices are kept.
inline constexpr size_t kFindPreviousPaths = 10;

struct FindForm {
  std::string find_what;
  std::string filter = "*.*";
  bool match_case = false;
  bool match_word = false;
  bool search_subs = false;
  FindLookIn look_in = FindLookIn::kOpenFiles;
  bool output_find2 = false;
  std::vector<std::string> paths;      // the path list
  std::vector<std::string> previous;   // previous path choices, oldest first
  // Which look-in buttons are enabled.
  bool open_files_enabled = true;
  bool included_files_enabled = true;
};

// Dialog start: the [find] and [searchpaths] settings ("search directory",
// when set, the first path; "find what" only without `initial_text`), and
// the look-in rules: no document open leaves only "Selected Paths"; no main
// source disables "Included Files" (choosing "Open Files" instead).
[[nodiscard]] FindForm load_find_form(const Profile& profile, std::string_view initial_text, bool documents_open,
                                      bool main_source_set);
// "Find Now": the [find] settings written, each path added to the previous
// choices unless one there begins with it (ignoring case), the last ten of
// them written as path1..path10. 0 or the errno of a failed write.
int save_find_form(const Profile& profile, FindForm* form);
// A double-click on a previous choice: added to the path list unless an
// entry there begins with it (ignoring case).
void add_previous_path(FindForm* form, const std::string& choice);
// The job of the form: the text, the qualifiers, the filter, and for
// "Selected Paths" its non-empty paths each ending in "/". The caller adds
// the included files or the open documents' copies.
[[nodiscard]] FindJob make_find_job(const FindForm& form);

}  // namespace tv::ide
