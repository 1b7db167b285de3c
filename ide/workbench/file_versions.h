// Numbered versions of a file: prog.tvsrc-1 (newest) to prog.tvsrc-N
// (oldest) beside prog.tvsrc. Shifting makes room for a new version before
// the file is replaced (New over an existing file, and the first save of a
// file in a run). Only the file's own versions -- its full name, "-" and
// digits -- are touched (prog.tvsrc.bak is not), the file itself is never
// deleted, and copies keep its permission bits. Window thread only.
#pragma once

#include <cstdint>
#include <string>

namespace tv::ide {

// The version number of `name` as a version of `base_name` (both without a
// folder): 0 for the file itself, n for "base_name-n", -1 for any other name.
[[nodiscard]] int32_t version_number_of(const std::string& name, const std::string& base_name);

// Shifts the versions of the file at `path` with the backup count `count`
// (common::rotate_numbered_files): from the highest number down, each
// version n below the count is copied to "-(n+1)" (never over an existing
// name) and the old one deleted once copied, the file itself (n = 0) copied
// to "-1" and kept; versions at or above the count are deleted. A name
// without "." gets no versions; count 0 deletes every version and leaves the
// file. Failed copies and deletions are not reported.
void shift_file_versions(const std::string& path, int32_t count);

// What the versioning of a save looks at.
struct VersioningChoice {
  bool edit_mode = false;         // another program handed the file over
  bool for_run = false;           // the automatic save before Run/Validate/Build
  bool create_versions = true;    // [files] "create versions"
  int32_t backup_count = 3;       // [files] "backup count"
};

// The versioning step of a save of `base_path` (a version file's base
// already taken): versions are made only outside edit mode, not for the save
// before a run, with "create versions" on, and when the path is not yet in
// `versioned` (",path1,path2," -- letter case counts; the path is added).
// Then the versions are shifted and, should the file and its versions still
// number at least count + 2, the highest are deleted until count names are
// left (the file itself counting as one and never deleted). True when the
// versions were shifted.
bool version_before_save(const std::string& base_path, const VersioningChoice& choice, std::string* versioned);

}  // namespace tv::ide
