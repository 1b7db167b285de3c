// Shifting a file's numbered versions (see file_versions.h).
#include "ide/workbench/file_versions.h"

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "platform/dir.h"
#include "platform/file.h"
#include "platform/private_file.h"

namespace tv::ide {

int32_t version_number_of(const std::string& name, const std::string& base_name) {
  if (name == base_name) return 0;
  if (name.size() <= base_name.size() + 1 || name.compare(0, base_name.size(), base_name) != 0 ||
      name[base_name.size()] != '-')
    return -1;
  int64_t n = 0;
  for (size_t i = base_name.size() + 1; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return -1;
    n = n * 10 + (name[i] - '0');
    if (n > 1000000) return -1;   // no backup count comes near
  }
  return static_cast<int32_t>(n);
}

void shift_file_versions(const std::string& path, int32_t count) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string prefix = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  if (base.find('.') == std::string::npos) return;
  // The file and its versions, highest number first (equal numbers keep the
  // folder's order).
  std::vector<std::pair<int32_t, std::string>> names;
  platform::DirSearch* search = nullptr;
  const std::string pattern = base + "*";
  if (platform::dir_search_open(folder.c_str(), pattern.c_str(), &search) != 0) return;
  char name[4096];
  for (;;) {
    const int rc = platform::dir_search_next(search, name, sizeof name);
    if (rc == ENAMETOOLONG) continue;
    if (rc != 0) break;
    const int32_t n = version_number_of(name, base);
    if (n >= 0) names.emplace_back(n, name);
  }
  platform::dir_search_close(search);
  std::stable_sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& [n, file] : names) {
    const std::string from = prefix + file;
    if (n < count) {
      const std::string to = path + "-" + std::to_string(n + 1);
      if (platform::private_file_copy(from.c_str(), to.c_str()) == 0 && n > 0) (void)platform::file_remove(from.c_str());
    } else if (n > 0) {
      (void)platform::file_remove(from.c_str());
    }
  }
}

}  // namespace tv::ide
