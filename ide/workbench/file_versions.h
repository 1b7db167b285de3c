// Numbered versions of a file: prog.tvsrc-1 (newest) to prog.tvsrc-N
// (oldest) beside prog.tvsrc. Shifting makes room for a new version before
// the file is replaced (New over an existing file; the versioning of saves
// builds on it). Only the file's own versions -- its full name, "-" and
// digits -- are touched (prog.tvsrc.bak is not), and the file itself is never
// deleted. Window thread only.
#pragma once

#include <cstdint>
#include <string>

namespace tv::ide {

// The version number of `name` as a version of `base_name` (both without a
// folder): 0 for the file itself, n for "base_name-n", -1 for any other name.
[[nodiscard]] int32_t version_number_of(const std::string& name, const std::string& base_name);

// Shifts the versions of the file at `path` with the backup count `count`:
// from the highest number down, each version n below the count is copied to
// "-(n+1)" (never over an existing name) and the old one deleted once copied,
// the file itself (n = 0) copied to "-1" and kept; versions at or above the
// count are deleted. A name without "." gets no versions; count 0 deletes
// every version and leaves the file. Failed copies and deletions are not
// reported.
void shift_file_versions(const std::string& path, int32_t count);

}  // namespace tv::ide
