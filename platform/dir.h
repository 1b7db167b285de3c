// Directories and path facts: stat of a path, the current directory, directory
// searches with "*" and "?" wildcards, and whether a path lies on a network file
// system. Names keep their case; wildcard matching is case-sensitive like the file
// system. Every call returns 0 or an errno value. Thread-safe; a search handle is
// used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tv::platform {

struct PathInfo {
  bool is_dir = false;
  bool writable_by_owner = false;
  uint64_t size = 0;   // bytes
  uint64_t device = 0;   // st_dev: with inode, the file's identity under any name
  uint64_t inode = 0;    // st_ino
};

// Follows symbolic links. ENOENT when the path does not exist.
[[nodiscard]] int path_stat(const char* path, PathInfo* info);

// True when `path` itself is a symbolic link (lstat; a missing path is not).
[[nodiscard]] bool path_is_link(const char* path);

// The current working directory, terminated. ERANGE when it does not fit.
[[nodiscard]] int current_directory(char* out, size_t out_size);
// Makes the folder the process's current working directory (chdir).
[[nodiscard]] int change_directory(const char* path);

// True when `name` matches `pattern` ("*" any run, "?" one byte, else exact). A
// pattern ending in ".*" also matches without that part ("*.*" matches all).
[[nodiscard]] bool wildcard_match(const char* pattern, const char* name);

// A search of one directory for the names matching a pattern. Every entry is
// offered, "." and ".." included, in the order the directory lists them.
struct DirSearch;
[[nodiscard]] int dir_search_open(const char* directory, const char* pattern, DirSearch** out);
// Writes the next matching name (at most out_size - 1 bytes, terminated); ENOENT
// at the end; ENAMETOOLONG for a name that does not fit (skipped).
[[nodiscard]] int dir_search_next(DirSearch* search, char* out, size_t out_size);
void dir_search_close(DirSearch* search);

// True in *network when the path lies on a network file system (NFS, SMB/CIFS,
// AFS, Coda, 9P, FUSE-mounted remote systems and the like).
[[nodiscard]] int path_on_network(const char* path, bool* network);

// Creates a directory (mode 0700 when private, else 0777 less the umask);
// removes an empty directory.
[[nodiscard]] int dir_create(const char* path, bool private_dir);
[[nodiscard]] int dir_remove(const char* path);

// The absolute form of `path` with every symbolic link of its existing leading
// part followed and "." and ".." folded (the missing rest is folded as text).
[[nodiscard]] int path_canonical(const char* path, std::string* out);

}  // namespace tv::platform
