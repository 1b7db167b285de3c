// The recent-files list of the File menu: the nine files opened last, newest
// first, kept in the profile's "Recent File List" section as "File1" ...
// "File9" and written back at exit. The window side shows the entries under
// the command ids cmd::kRecentFileFirst onwards. Window thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ide/workbench/profile.h"

namespace tv::ide {

inline constexpr const char* kRecentFileSection = "Recent File List";
inline constexpr size_t kRecentFileCount = 9;

class RecentFiles {
 public:
  // The profile section and key stem the list lives under (the recent
  // projects use "Recent Projects" and "Project").
  explicit RecentFiles(std::string section = kRecentFileSection, std::string key = "File")
      : section_(std::move(section)), key_(std::move(key)) {}

  // The entries, newest first (at most kRecentFileCount, none empty).
  const std::vector<std::string>& entries() const { return entries_; }

  // A file was opened: `path` goes to the top; an equal entry (the same
  // bytes: Linux names keep their case) moves up instead of being doubled,
  // and the oldest falls off past nine. An empty path changes nothing.
  void add(const std::string& path);
  // Removes the entry `index` (nothing for an index past the end).
  void remove(size_t index);

  // The entry `index` chosen from the menu: its path when `exists` says the
  // file is there; a file that is gone is dropped from the list and ""
  // answered (the caller tells the user).
  [[nodiscard]] std::string take(size_t index, const std::function<bool(const std::string&)>& exists);

  // Reads key1 ... key9 ("File1" ...) of the profile's section in order; empty and
  // missing keys are skipped, a name listed twice is kept once.
  void read(const Profile& profile);
  // Replaces the section with "File1" ... "FileN" of the entries (the
  // section goes when the list is empty). 0 or an errno value.
  [[nodiscard]] int write(const Profile& profile) const;

 private:
  std::string section_;
  std::string key_;
  std::vector<std::string> entries_;
};

}  // namespace tv::ide
