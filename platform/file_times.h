// Setting a file's or folder's time stamps, and reading the first bytes of a
// file. Times are 100-ns units since 1 January 1601 (UTC), as the runtime's
// file information items give them. Thread-safe; no state.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tv::platform {

// Sets the last-write and last-access times of path (a symbolic link itself,
// not its target); a null time is left as it is. Linux keeps no settable
// creation time. 0 or errno.
[[nodiscard]] int path_set_times(const char* path, const int64_t* written, const int64_t* accessed);

// True when path names something that exists (a link itself counts).
[[nodiscard]] bool path_exists(const char* path);

// Reads up to count bytes from the start of the file into buffer. 0 when the
// file opened and the read succeeded (a shorter file gives fewer bytes), else
// errno. *got: the bytes read.
[[nodiscard]] int file_read_head(const char* path, void* buffer, size_t count, size_t* got);

}  // namespace tv::platform
