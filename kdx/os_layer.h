// The engine's operating-system layer: record files (open modes with their sharing
// rules, create, close, flush), file facts, the file identity that names a file's
// shared objects, disks, processes and time, names and identifiers. Everything
// goes through platform/ and the common library; the engine calls nothing else.
// Sharing modes (Linux form): Linux has no share modes, so each open takes shared
// OFD locks on reserved bytes far beyond any data -- one byte per access it has
// (read, write) and per access it denies others -- under an exclusive gate byte;
// an open whose access another open denies, or that denies an access another
// open has, is refused with 40 as a sharing violation would be. The kernel drops
// the bytes with the descriptor, also when the process dies.
// Thread-safety: no lock of its own; the last OS error, the option word and the
// last process check time are process-wide values written without a lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/named_event.h"
#include "kdx/context.h"

namespace tv::kdx {

// ---- process-wide values ---------------------------------------------------------
[[nodiscard]] uint32_t kdx_os_last_error();
void kdx_os_set_last_error(uint32_t error);
inline constexpr uint32_t KDX_OSOPT_UNBUFFERED = 0x1;   // record files without system buffering
[[nodiscard]] uint32_t kdx_os_options();
void kdx_os_set_options(uint32_t options);

// First byte of the reserved sharing bytes (beyond any block or block lock).
inline constexpr uint64_t kShareLockBase = 1ull << 62;

// ---- record files ------------------------------------------------------------------
// Creates (always anew) for reading and writing, others may read. 24 on failure
// (errno kept in the context). Records the sector size.
[[nodiscard]] KDX_STATUS kdx_os_create_file(kdxctx_def* ctx, const char* name);
// Opens an existing file in mode 0-4 (kdx_open's mode table). 28 mode above 4,
// 40 sharing violation, 26 otherwise. Records the sector size.
[[nodiscard]] KDX_STATUS kdx_os_open_file(kdxctx_def* ctx, const char* name, uint32_t mode);
// Closes the file (after unlocking block 1 inside an operation bracket); 1.
KDX_STATUS kdx_os_close_file(kdxctx_def* ctx);
// Forces the file's data to the disk when the cache reported writes since the
// last flush (fdatasync); the count is then cleared. 1, or 34 when the system
// reports the data lost.
KDX_STATUS kdx_os_fsync(kdxctx_def* ctx);

// ---- files and disks ---------------------------------------------------------------
[[nodiscard]] KDX_STATUS kdx_os_delete_file(const char* name);                      // 1 or 36
[[nodiscard]] KDX_STATUS kdx_os_copy_file(const char* from, const char* to, uint32_t flags);   // 1 or 56
[[nodiscard]] int kdx_os_is_directory(const char* path);                            // 1 or 0
[[nodiscard]] int kdx_os_dir_of_path_exists(const char* path);                      // 1 or 0
[[nodiscard]] uint32_t kdx_os_size_in_blocks(uint64_t bytes);                       // rounded up
[[nodiscard]] KDX_STATUS kdx_os_file_size(const char* name, uint32_t* size);        // low 32 bits; 26
// The volume root of a full path, always ending in the separator: "//server/share/"
// for a server path, "X:/" for a device part, else "/". 1, or 38 when too long.
[[nodiscard]] KDX_STATUS kdx_os_volume_root(const char* full_path, char* out, size_t out_size);
// "/", ":" and "\" become "-", trailing "-" removed (in place).
void kdx_os_device_text(char* text);
// Bytes per sector of the file's volume for unbuffered transfers (512 when
// unknown); raises the engine's allocation alignment to the largest seen.
[[nodiscard]] uint32_t kdx_os_sector_size(int fd);
// 1 local, 150 on a network file system, 196 when the path cannot be resolved.
[[nodiscard]] KDX_STATUS kdx_os_disk_is_local(const char* path);
// Device ID (upper-case volume root text, at most 63 characters) and File ID (24
// upper-case hex digits: device number, inode low word, inode high word) of an
// open file. 1, 38 bad path, 24 identity not readable.
[[nodiscard]] KDX_STATUS kdx_os_file_identity(int fd, const char* name, char device_id[64], char file_id[25]);
// Directory searches: each hit is the pattern's directory followed by the found
// name (at most 261 bytes). start: 1 or 0 (nothing found, or the folder cannot be
// read); next: 1 or 0 when nothing more is found; end frees the search.
struct KdxSearch {
  uint64_t handle = 0;   // the common library's search handle
  bool first = true;
};
[[nodiscard]] int kdx_os_search_start(KdxSearch* search, const char* pattern, char* hit);
[[nodiscard]] int kdx_os_search_next(KdxSearch* search, char* hit);
void kdx_os_search_end(KdxSearch* search);
// The part of a pattern after its last "*" or "?".
void kdx_os_text_after_wildcard(const char* pattern, char* out);
inline constexpr int kdx_os_max_filespec() { return 261; }
inline constexpr char kdx_os_dir_separator() { return '/'; }

// ---- events --------------------------------------------------------------------
// Manual-reset events unless said otherwise. Create: 1 existed, 3 created, 160.
[[nodiscard]] KDX_STATUS kdx_os_event_create(const char* name, common::NamedEvent* ev, bool auto_reset = false);
KDX_STATUS kdx_os_event_set(common::NamedEvent* ev);
KDX_STATUS kdx_os_event_reset(common::NamedEvent* ev);
KDX_STATUS kdx_os_event_wait(common::NamedEvent* ev);
void kdx_os_event_close(common::NamedEvent* ev);

// ---- processes, threads, time ------------------------------------------------------
[[nodiscard]] uint32_t kdx_os_pid();
[[nodiscard]] uint32_t kdx_os_tid();
void kdx_os_sleep(uint32_t ms);
// Raises *counter; every tenth call sleeps 10 ms, the others yield.
void kdx_os_yield(int* counter);
// At most one real test per 10,000 ms per process (the first call only records
// the time): 1 alive (also the caller's own process and every answer in between),
// 182 gone.
[[nodiscard]] KDX_STATUS kdx_os_process_alive(uint32_t pid);
void kdx_os_reset_process_check();   // for tests: the next call only records the time
[[nodiscard]] uint64_t kdx_os_date_now();
[[nodiscard]] uint32_t kdx_os_tick();
// The computer name into at most 60 bytes: 1 or 0.
[[nodiscard]] int kdx_os_computer_name(char* out, size_t out_size);
// A new GUID as 32 upper-case hexadecimal digits and a terminator.
void kdx_os_guid_text(char out[33]);
void kdx_os_error_text(char* buffer, size_t size, int error);
// The smaller of nine tenths of the available memory and one fifth of the
// physical memory.
[[nodiscard]] uint64_t kdx_os_memory_limit();
[[nodiscard]] size_t kdx_os_page_size();
// 1, with out[0] = 1 and out[1] = the block-lock wait count.
KDX_STATUS kdx_os_lock_wait_stats(uint32_t out[2]);
// "hh:mm:ss " (UTC) and the text, to the debugger output.
void kdx_os_debug_line(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tv::kdx
