// Path routines of the record-file tools on NUL-terminated paths, with the
// engine's directory separator ('/' here). Source and destination may be the
// same buffer unless said otherwise; every output buffer holds kdx_max_filespec
// (261) bytes.
// Callers: the tools' file scans and output names. Thread-safety: pure.
#pragma once

#include <cstddef>

namespace tv::tools {

inline constexpr size_t kMaxFilespec = 261;

void kdxtool_path_name(const char* path, char* out);          // after the last separator
void kdxtool_path_dir(const char* path, char* out);           // up to and including it, or ""
void kdxtool_path_strip_ext(const char* path, char* out);     // cut before the last '.'
void kdxtool_path_ext(const char* path, char* out);           // ".ext" of the name part, or ""
void kdxtool_path_strip_stars(const char* path, char* out);   // trailing '*' removed
void kdxtool_path_wild(const char* path, char* out);          // "*.*" appended to a bare directory
// In place: a path without extension ending in '*' gets ".*"; another path
// without extension gets a trailing separator when it lacks one.
void kdxtool_path_complete(char* path);
// Trailing '*' removed, a separator added when missing, then the directory part
// of the full path (at most 260 characters; "" when it cannot be made).
void kdxtool_path_normal_dir(const char* path, char* out);
// True when both names lead to one existing file (same device and inode).
[[nodiscard]] bool kdxtool_same_file(const char* a, const char* b);
// 1 when the full directory parts of both paths are equal without regard to case.
[[nodiscard]] int kdxtool_path_same(const char* a, const char* b);

}  // namespace tv::tools
