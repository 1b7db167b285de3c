// Files that only the current user may read: the runtime's "log" file and other
// diagnostics written into the current directory. Opened without following a
// symbolic link at the last path component and created with mode 0600, so a
// planted link cannot redirect the writes. Thread-safe (plain descriptors; a
// caller that shares one descriptor between threads serialises its writes).
#pragma once

#include <cstddef>
#include <string>

namespace tv::platform {

// Opens (creating when missing) `path` for writing with O_NOFOLLOW|O_CLOEXEC and
// mode 0600; with `truncate` the file is emptied. Returns 0 and the descriptor in
// *fd_out, or the errno of the failed open (ELOOP when path names a symbolic link).
// REQUIRES: path and fd_out not null.
[[nodiscard]] int private_file_open(const char* path, bool truncate, int* fd_out);

// Opens (creating when missing) `path` for appending, otherwise as
// private_file_open. Returns 0 and the descriptor, or the errno.
[[nodiscard]] int private_file_open_append(const char* path, int* fd_out);

// Creates `path` as a new file for writing with O_EXCL|O_NOFOLLOW|O_CLOEXEC and
// mode 0600: an existing file or a link planted under that name is refused.
// Returns 0 and the descriptor in *fd_out, EEXIST, or the errno of the open.
// REQUIRES: path and fd_out not null.
[[nodiscard]] int private_file_create(const char* path, int* fd_out);

// The per-user state folder: $XDG_STATE_HOME/tarvex when that is an absolute
// path, else $HOME/.local/state/tarvex. Not created here (private_folder_create).
[[nodiscard]] std::string state_folder();

// Copies `from` into a new file `to` made with O_EXCL|O_NOFOLLOW and mode 0600.
// Returns 0, EEXIST when `to` exists, or the errno of the failed step (a
// partly written copy is removed).
[[nodiscard]] int private_file_copy(const char* from, const char* to);

// Creates `path` and each missing folder above it with mode 0700. Returns 0, or
// the errno of the failed mkdir; ENOTDIR when `path` exists and is not a folder.
[[nodiscard]] int private_folder_create(const char* path);

// Writes all n bytes (retrying short writes and EINTR). Returns 0 or the errno.
[[nodiscard]] int private_file_write(int fd, const void* data, size_t n);

// Closes a descriptor from private_file_open; a negative fd is ignored.
void private_file_close(int fd);

}  // namespace tv::platform
