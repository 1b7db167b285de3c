// Replacing a file's whole contents so that a reader (or a crash) sees either
// the old file or the new one, never a mix: the new bytes go to a fresh file
// beside the target (same folder, created exclusively), are forced to disk,
// and the fresh file is renamed over the target; the folder is synced so the
// rename itself survives a crash. On any failure the fresh file is removed
// and the target is left as it was.
// Callers: the run-file writer, SAVE and REPLACE, the registry store.
// Thread-safe (no shared state besides a counter).
#pragma once

#include <cstddef>

namespace tv::platform {

// 0 or an errno value. A target that exists keeps its permission bits; a new
// one gets 0666 less the umask. Writes go through file_pwrite in blocks of
// 64 KiB, so the fault wrappers of platform/file_fault.h can fail any one.
[[nodiscard]] int file_replace_contents(const char* path, const void* data, size_t size);

}  // namespace tv::platform

namespace tv::platform {

// Forces the folder entry of `path` (a file just created) to the disk: fsync of
// the folder that holds it. 0 or an errno value; a file system that refuses
// fsync of a folder answers 0.
[[nodiscard]] int file_sync_folder_of(const char* path);

// True when both paths exist and name one file (same device and inode).
[[nodiscard]] bool file_same(const char* a, const char* b);

}  // namespace tv::platform
