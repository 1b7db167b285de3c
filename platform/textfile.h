// What text channels need of the file system beyond platform/file.h: setting
// an open file's last-write time, and the per-user temporary folder (mode 0700)
// where temporary files are created exclusively. 0 or an errno value.
// Thread-safe (no state beyond the folder's name, computed once).
#pragma once

#include <cstdint>
#include <string>

namespace tv::platform {

// Sets the open file's last-write time to now (access time unchanged).
[[nodiscard]] int file_touch(int fd);

// The per-user temporary folder ("$TMPDIR/tarvex-<uid>/", else
// "/tmp/tarvex-<uid>/"), created with mode 0700 on first use; refused (EPERM)
// when it exists but is not a folder owned by the user with mode 0700.
[[nodiscard]] int user_temp_folder(std::string* out);

// The times of a path (following links) as 100-ns counts since 1 January 1601
// UTC: creation (birth time where the file system keeps one, else the last
// status change), last write, last access; and its size in bytes.
struct PathTimes {
  int64_t created = 0;
  int64_t written = 0;
  int64_t accessed = 0;
  uint64_t size = 0;
};
[[nodiscard]] int path_times(const char* path, PathTimes* out);

// The permission bits (0777 part) of a path, following links.
[[nodiscard]] int path_mode(const char* path, uint32_t* mode);

}  // namespace tv::platform
