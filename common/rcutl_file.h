// Files of the portability layer: opened files addressed in 512-byte blocks
// numbered from 1, exclusive byte-range locks, file identity for naming shared
// objects, copying, deleting and directory searches. Every open file and search is
// an entry of the handle table; callers hold an `oshandle`. Names accept "\" and
// "/" as separators; the case of names is kept.
// Byte-range locks are OFD locks, which the kernel drops when the holder dies and
// which survive closing another descriptor of the same file. A lock on block n
// covers bytes n x 512 .. (n + count) x 512 - 1 (one block above the data origin),
// the same in every process. Reads and writes check for another open's lock on
// their range and fail with 50, as the layer's callers expect of mandatory locks.
// Thread-safety: an entry is used by the thread that holds its handle; the
// aligned-buffer list has its own lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/kdx_status.h"
#include "common/oshandle.h"

namespace tv::common {

// File record (kind 1).
struct OSFILE_DEF {
  uint32_t mode;                 // open mode 0-3, or 2 for a created file
  uint32_t flags;                // 0x80000000: not on a local, unshared disk
  uint32_t bytes_per_sector;
  int32_t fd;                    // system descriptor
  char spec[260];                // as passed, terminated
};

inline constexpr uint32_t kFileNotLocal = 0x80000000u;

// Search record (kind 2).
struct OSFIND_DEF {
  void* search;                  // platform search; null before the first call
  char pattern[260];             // as passed
  char prefix[260];              // directory of the pattern's full path, with its separator
};

// Creates or empties a file for reading and writing, mode 0600 (the layer creates
// temporary and backing files; a symbolic link is never followed at the last
// component). 8 spec of 260+, 22 refused.
[[nodiscard]] Status rcutl_file_create(oshandle* handle, const char* spec, uint32_t reserved, oshandle owner);
// Opens an existing file; mode = low 4 bits (0-3). 8, 26 mode above 3, 24 refused.
[[nodiscard]] Status rcutl_file_open(oshandle* handle, const char* spec, uint32_t mode, oshandle owner);
void rcutl_file_close(oshandle handle);
// count x 512 bytes at block first (1-based). 50 another open's lock, 60/74, 462.
[[nodiscard]] Status rcutl_file_read(oshandle handle, void* buffer, uint32_t first, uint32_t count);
[[nodiscard]] Status rcutl_file_write(oshandle handle, const void* buffer, uint32_t first, uint32_t count);
// The same on a system descriptor: a buffer that is not sector aligned goes
// through an aligned bounce buffer; 30 for block 0.
[[nodiscard]] Status rcutl_read_blocks(int fd, void* buffer, uint32_t first, uint32_t count, uint32_t bytes_per_sector);
[[nodiscard]] Status rcutl_write_blocks(int fd, const void* buffer, uint32_t first, uint32_t count,
                                        uint32_t bytes_per_sector);
// Lengthens the file by count blocks past its size in whole blocks. 24, 36.
[[nodiscard]] Status rcutl_file_extend(oshandle handle, uint32_t count);
[[nodiscard]] Status rcutl_file_flush(oshandle handle);   // 1 whatever the system says
[[nodiscard]] Status rcutl_file_lock(oshandle handle, uint32_t first, uint32_t count);          // waits; 50
[[nodiscard]] Status rcutl_file_lock_nowait(oshandle handle, uint32_t first, uint32_t count);   // 50
[[nodiscard]] Status rcutl_file_lock_raw(int fd, uint32_t first, uint32_t count, int wait);      // 50
[[nodiscard]] Status rcutl_file_unlock(oshandle handle, uint32_t first, uint32_t count);        // 52
// Size in blocks, rounded up.
Status rcutl_size_in_blocks(uint32_t* blocks, uint64_t size_bytes);
// Bit 0 of flags allows replacing an existing target. 34 on failure.
[[nodiscard]] Status rcutl_file_copy(const char* from, const char* to, uint32_t flags);
[[nodiscard]] Status rcutl_file_delete(const char* spec);          // 32 missing or refused
[[nodiscard]] Status rcutl_is_directory(const char* spec);         // 1 dir, 0 file, 40 missing
[[nodiscard]] Status rcutl_dir_of_spec_exists(const char* spec);   // 1 or 40
// 24 upper-case hex characters (device, inode high, inode low); 24 on failure.
[[nodiscard]] Status rcutl_file_unique_id(oshandle handle, char* out);
[[nodiscard]] Status rcutl_file_identity(oshandle handle, char* volume_token, char* identity);
uint32_t rcutl_bytes_per_sector(const char* spec);
int rcutl_file_fd(oshandle handle);                                 // -1 when invalid

// Directory searches: the match is written as directory prefix + name (261 bytes).
[[nodiscard]] Status rcutl_find_start(oshandle* handle, const char* pattern);   // 40
int rcutl_find_first(oshandle handle, char* name);                  // 1 match, 0 none
int rcutl_find_next(oshandle handle, char* name);
void rcutl_find_end(oshandle handle);

Status rcutl_cut_file_part(char* full_path, size_t file_part_position);
inline constexpr int rcutl_max_filespec() { return 261; }
char rcutl_dir_separator();    // "/" (both separators are accepted on input)
char rcutl_path_separator();
bool rcutl_get_unbuffered();
void rcutl_set_unbuffered(bool on);
[[nodiscard]] Status rcutl_alloc_zeroed(size_t size, void** block);   // 2
[[nodiscard]] Status rcutl_alloc_aligned(size_t size, void** buffer);  // 2
[[nodiscard]] Status rcutl_free_aligned(void* buffer);                 // 4 unknown
Status rcutl_free(void* block);

}  // namespace tv::common
