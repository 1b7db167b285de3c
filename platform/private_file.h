// Files that only the current user may read: the runtime's "log" file and other
// diagnostics written into the current directory. Opened without following a
// symbolic link at the last path component and created with mode 0600, so a
// planted link cannot redirect the writes. Thread-safe (plain descriptors; a
// caller that shares one descriptor between threads serialises its writes).
#pragma once

#include <cstddef>

namespace tv::platform {

// Opens (creating when missing) `path` for writing with O_NOFOLLOW|O_CLOEXEC and
// mode 0600; with `truncate` the file is emptied. Returns 0 and the descriptor in
// *fd_out, or the errno of the failed open (ELOOP when path names a symbolic link).
// REQUIRES: path and fd_out not null.
[[nodiscard]] int private_file_open(const char* path, bool truncate, int* fd_out);

// Writes all n bytes (retrying short writes and EINTR). Returns 0 or the errno.
[[nodiscard]] int private_file_write(int fd, const void* data, size_t n);

// Closes a descriptor from private_file_open; a negative fd is ignored.
void private_file_close(int fd);

}  // namespace tv::platform
