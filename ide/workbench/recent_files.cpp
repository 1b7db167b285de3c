// The recent-files list (see recent_files.h).
#include "ide/workbench/recent_files.h"

#include <strings.h>

#include <algorithm>

#include "common/settings_file.h"

namespace tv::ide {

void RecentFiles::add(const std::string& path) {
  if (path.empty()) return;
  std::erase(entries_, path);
  entries_.insert(entries_.begin(), path);
  if (entries_.size() > kRecentFileCount) entries_.resize(kRecentFileCount);
}

void RecentFiles::remove(size_t index) {
  if (index < entries_.size()) entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
}

std::string RecentFiles::take(size_t index, const std::function<bool(const std::string&)>& exists) {
  if (index >= entries_.size()) return {};
  std::string path = entries_[index];
  if (exists(path)) return path;
  remove(index);
  return {};
}

void RecentFiles::read(const Profile& profile) {
  entries_.clear();
  std::vector<common::ProfileEntry> lines;
  if (profile.path().empty() || !common::profile_read_section(profile.path(), section_, &lines)) return;
  for (size_t i = 1; i <= kRecentFileCount; ++i) {
    const std::string key = key_ + std::to_string(i);
    const auto it = std::find_if(lines.begin(), lines.end(), [&](const common::ProfileEntry& e) {
      return strcasecmp(e.first.c_str(), key.c_str()) == 0;
    });
    if (it == lines.end() || it->second.empty()) continue;
    if (std::find(entries_.begin(), entries_.end(), it->second) != entries_.end()) continue;
    entries_.push_back(it->second);
  }
}

int RecentFiles::write(const Profile& profile) const {
  if (profile.path().empty()) return 0;
  std::vector<common::ProfileEntry> lines;
  for (size_t i = 0; i < entries_.size(); ++i) lines.emplace_back(key_ + std::to_string(i + 1), entries_[i]);
  return common::profile_write_section(profile.path(), section_, lines);
}

}  // namespace tv::ide
