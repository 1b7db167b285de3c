// Shifting a file's numbered versions and the versioning of a first save
// (see file_versions.h).
#include "ide/workbench/file_versions.h"

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "common/debug_log.h"
#include "platform/dir.h"
#include "platform/file.h"

namespace tv::ide {

namespace {

struct Placed {
  std::string folder;   // "." for a bare name
  std::string prefix;   // the folder with its "/", or empty
  std::string base;     // the file's name
};

Placed place(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", "", path};
  return {path.substr(0, slash == 0 ? 1 : slash), path.substr(0, slash + 1), path.substr(slash + 1)};
}

}  // namespace

int32_t version_number_of(const std::string& name, const std::string& base_name) {
  return common::numbered_version_of(name, base_name, '-');
}

void shift_file_versions(const std::string& path, int32_t count) {
  const Placed p = place(path);
  common::rotate_numbered_files(p.folder, p.base + "*", '-', std::max<int32_t>(count, 0));
}

bool version_before_save(const std::string& base_path, const VersioningChoice& choice, std::string* versioned) {
  if (choice.edit_mode || choice.for_run || !choice.create_versions) return false;
  const std::string key = "," + base_path + ",";
  if (versioned->find(key) != std::string::npos) return false;
  *versioned += base_path + ",";
  const int32_t count = std::max<int32_t>(choice.backup_count, 0);
  shift_file_versions(base_path, count);
  // The trim after the shift: only versions left over by failed steps are
  // above the count, so this rarely deletes anything.
  const Placed p = place(base_path);
  if (p.base.find('.') == std::string::npos) return true;
  std::vector<std::pair<int32_t, std::string>> names;
  platform::DirSearch* search = nullptr;
  if (platform::dir_search_open(p.folder.c_str(), (p.base + "*").c_str(), &search) != 0) return true;
  char name[4096];
  for (;;) {
    const int rc = platform::dir_search_next(search, name, sizeof name);
    if (rc == ENAMETOOLONG) continue;
    if (rc != 0) break;
    const int32_t n = version_number_of(name, p.base);
    if (n >= 0) names.emplace_back(n, name);
  }
  platform::dir_search_close(search);
  if (names.size() < size_t(count) + 2) return true;
  std::stable_sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (size_t i = 0; names.size() - i > size_t(count) && names[i].first > 0; ++i)
    (void)platform::file_remove((p.prefix + names[i].second).c_str());
  return true;
}

}  // namespace tv::ide
