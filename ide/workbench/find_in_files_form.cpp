// The Find In Files dialog's values and settings (see find_in_files_form.h).
#include "ide/workbench/find_in_files_form.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>

#include "common/settings_file.h"

namespace tv::ide {

namespace {

bool yes(const std::string& text) { return strcasecmp(text.c_str(), "yes") == 0; }
const char* yes_no(bool on) { return on ? "yes" : "no"; }

bool begins_with_nocase(const std::string& s, const std::string& prefix) {
  return s.size() >= prefix.size() && strncasecmp(s.c_str(), prefix.c_str(), prefix.size()) == 0;
}

bool any_begins_with(const std::vector<std::string>& list, const std::string& text) {
  return std::any_of(list.begin(), list.end(), [&](const std::string& e) { return begins_with_nocase(e, text); });
}

const char* look_in_text(FindLookIn look_in) {
  switch (look_in) {
    case FindLookIn::kSelectedPaths: return "selected paths";
    case FindLookIn::kIncludedFiles: return "included files";
    case FindLookIn::kOpenFiles: break;
  }
  return "open files";
}

}  // namespace

FindForm load_find_form(const Profile& profile, std::string_view initial_text, bool documents_open,
                        bool main_source_set) {
  FindForm form;
  form.find_what = initial_text.empty() ? profile.read("find", "find what", "") : std::string(initial_text);
  form.filter = profile.read("find", "file filter", "*.*");
  form.match_case = yes(profile.read("find", "match case", "no"));
  form.match_word = yes(profile.read("find", "match word", "no"));
  form.search_subs = yes(profile.read("find", "search subs", "no"));
  const std::string directory = profile.read("find", "search directory", "");
  if (!directory.empty()) form.paths.push_back(directory);
  const std::string in = profile.read("find", "find in", "open files");
  form.look_in = strcasecmp(in.c_str(), "selected paths") == 0   ? FindLookIn::kSelectedPaths
                 : strcasecmp(in.c_str(), "included files") == 0 ? FindLookIn::kIncludedFiles
                                                                 : FindLookIn::kOpenFiles;
  for (size_t i = 1; i <= kFindPreviousPaths; ++i) {
    const std::string path = profile.read("searchpaths", "path" + std::to_string(i), "");
    if (path.empty()) break;
    form.previous.push_back(path);
  }
  if (!documents_open) {
    form.open_files_enabled = form.included_files_enabled = false;
    form.look_in = FindLookIn::kSelectedPaths;
  } else if (!main_source_set) {
    form.included_files_enabled = false;
    if (form.look_in == FindLookIn::kIncludedFiles) form.look_in = FindLookIn::kOpenFiles;
  }
  return form;
}

int save_find_form(const Profile& profile, FindForm* form) {
  std::vector<common::ProfileValue> values = {
      {"find", "find what", form->find_what},
      {"find", "file filter", form->filter},
      {"find", "match case", yes_no(form->match_case)},
      {"find", "match word", yes_no(form->match_word)},
      {"find", "search subs", yes_no(form->search_subs)},
      {"find", "search directory", form->paths.empty() ? std::string() : form->paths.front()},
      {"find", "find in", look_in_text(form->look_in)},
  };
  if (form->look_in == FindLookIn::kSelectedPaths) {
    for (const std::string& path : form->paths)
      if (!path.empty() && !any_begins_with(form->previous, path)) form->previous.push_back(path);
    if (form->previous.size() > kFindPreviousPaths)
      form->previous.erase(form->previous.begin(),
                           form->previous.end() - static_cast<ptrdiff_t>(kFindPreviousPaths));
    for (size_t i = 0; i < form->previous.size(); ++i)
      values.push_back({"searchpaths", "path" + std::to_string(i + 1), form->previous[i]});
  }
  return common::profile_write_values(profile.path(), values);
}

void add_previous_path(FindForm* form, const std::string& choice) {
  if (!any_begins_with(form->paths, choice)) form->paths.push_back(choice);
}

FindJob make_find_job(const FindForm& form) {
  FindJob job;
  job.look_in = form.look_in;
  job.text = form.find_what;
  job.match_case = form.match_case;
  job.whole_word = form.match_word;
  job.subfolders = form.search_subs;
  job.filter = form.filter;
  if (form.look_in == FindLookIn::kSelectedPaths)
    for (const std::string& path : form.paths)
      if (!path.empty()) job.folders.push_back(path.back() == '/' ? path : path + "/");
  return job;
}

}  // namespace tv::ide
