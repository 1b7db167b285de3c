// The file scan of the record-file tools: a file specification with wildcards
// (or a comma-separated list of them) expanded into the full names of the files
// it matches, in the order of the directory search, then walked by a cursor.
// A name is kept only when it ends with the pattern's text after its last
// wildcard (without regard to case), so "*.KDX" never lists "A.KDX_BACKUP".
// Callers: the tools that take file specifications. Thread-safety: one scan per thread.
#pragma once

#include <string>
#include <vector>

#include "kdx/status.h"
#include "tools/tool_path.h"

namespace tv::tools {

struct kdxtool_filescan {
  char spec[kMaxFilespec] = {};     // the (last) specification scanned
  char dir[kMaxFilespec] = {};      // directory part of its full path
  char suffix[kMaxFilespec] = {};   // text after its last wildcard, or the whole spec
  std::vector<std::string> names;   // matched full names
  size_t cursor = 0;
};

// Builds the scan of one specification (1; 38 when it is too long).
[[nodiscard]] kdx::KDX_STATUS kdxtool_filescan_open(kdxtool_filescan** out, const char* spec);
// One scan of every item of a comma-separated list, matches in item order; 38
// when the list has no item or an item is too long.
[[nodiscard]] kdx::KDX_STATUS kdxtool_filescan_open_list(kdxtool_filescan** out, const char* list);
// Rewinds and gives the first name (0 when there is none).
[[nodiscard]] int kdxtool_filescan_first(kdxtool_filescan* scan, char* name);
// The next name; 0 at the end, which also rewinds.
[[nodiscard]] int kdxtool_filescan_next(kdxtool_filescan* scan, char* name);
void kdxtool_filescan_close(kdxtool_filescan* scan);

}  // namespace tv::tools
