// The life of one open record file: open in one of five modes (checking and if
// need be restoring the prologue, attaching the shared cache, joining the cluster
// of writer nodes), the file-level settings and getters, flushing, and close.
// Callers: the record-file channel, structures, the record-file service, the
// journal and the tools. Thread-safety: a context is used by one thread at a
// time; processes sharing a file serialise through its operation lock (with a
// shared cache) and the file and bucket locks.
#pragma once

#include <cstdint>

#include "kdx/context.h"

namespace tv::kdx {

// Opens an existing file. open_flags: mode in the low four bits (0-4), 0x40 with
// the journal, 0x80 no CRC checks while the definitions load. cache_size: bytes
// of shared cache (0 computed, -1 none). On failure *out is null and nothing
// stays open. 1; 5 (block 1 was bad, repaired from the backup prologue); 28 mode,
// 40 sharing violation, 26, 46, 118, 232, 234, 186, or a read status.
[[nodiscard]] KDX_STATUS kdx_open(kdxctx_def** out, const char* name, uint32_t open_flags, int64_t cache_size);
// Open in mode 1 for the record-file service: no cluster join, no role, no
// operation-lock event (its brackets take no operation lock). For a named node
// (cluster_sync.h (14)) it writes nothing of the file, at open or close; close
// it with kdx_close_for_service.
[[nodiscard]] KDX_STATUS kdx_open_for_service(kdxctx_def** out, const char* name);
// Opens the OS file and attaches the shared cache (150 counts as success), role
// 'M', without reading the prologue.
[[nodiscard]] KDX_STATUS kdx_open_attach_only(kdxctx_def** out, const char* name, uint32_t open_flags);
// Closes and frees the context whatever fails on the way; returns the first
// failure (26 for a null context).
KDX_STATUS kdx_close(kdxctx_def* ctx);
// The record-file service's close (operation code 50): no cluster count; remote
// close whenever the role is not 'M'.
KDX_STATUS kdx_close_for_service(kdxctx_def* ctx);

// Flush forms: dirty cache buckets written (inside the bracket, code 17); then
// also the file's data forced to the disk when writes are pending. 1 once the
// bracket was entered; a failure to force the data out is returned (34).
[[nodiscard]] KDX_STATUS kdx_flush_cache(kdxctx_def* ctx);
[[nodiscard]] KDX_STATUS kdx_flush_and_sync(kdxctx_def* ctx);
[[nodiscard]] KDX_STATUS kdx_cache_flush_only(kdxctx_def* ctx);

// File Flags: clear bits (13), get (14), set bits (15); each re-reads the
// prologue first, clear and set write it back.
[[nodiscard]] KDX_STATUS kdx_clear_file_flags(kdxctx_def* ctx, uint32_t bits);
[[nodiscard]] KDX_STATUS kdx_get_file_flags(kdxctx_def* ctx, uint32_t* flags);
[[nodiscard]] KDX_STATUS kdx_set_file_flags(kdxctx_def* ctx, uint32_t bits);
// Re-reads the prologue (code 10) and, in a writable mode, moves the recycled
// buckets to the free list.
[[nodiscard]] KDX_STATUS kdx_recycle(kdxctx_def* ctx);

// Wait time-outs (ms): each setter also sets the other when that is 0.
void kdx_set_timeout1(kdxctx_def* ctx, int32_t ms);
void kdx_set_timeout2(kdxctx_def* ctx, int32_t ms);
// 0 when the file is open in mode 1, else 7.
[[nodiscard]] KDX_STATUS kdx_shared_write_test(const kdxctx_def* ctx);

// ---- getters (no bracket) ----------------------------------------------------------
struct KdxFileInfo {
  uint32_t filesize, totreccnt, maxrecsize, numkeys;
  uint32_t databktsize, minrecsize, inirecsize, openwrtcnt, plgversion, recversion, fileflags, totattrsize,
      smallestrecsize;
};
// 1, or 46 when no prologue is loaded.
[[nodiscard]] KDX_STATUS kdx_get_file_info(const kdxctx_def* ctx, KdxFileInfo* out);
struct KdxKeyInfo {
  uint32_t keybktsize, valuesize, keyflag, numsegs, numlevels, keytype, autoseqbase, autoseqnum;
  char keyname[32];         // at most 31 characters, terminated
  uint32_t stats[4];        // the first four Key Stats counters
};
// 1, or 62 for a key number the file does not have.
[[nodiscard]] KDX_STATUS kdx_get_key_info(const kdxctx_def* ctx, uint32_t keynum, KdxKeyInfo* out);
// segoff, segsize and segdatatype of segment segnum (0-based) of a key: 62 bad
// key number, 64 a segment the key does not have.
[[nodiscard]] KDX_STATUS kdx_get_key_segment(const kdxctx_def* ctx, uint32_t keynum, uint32_t segnum,
                                             uint32_t* segoff, uint32_t* segsize, uint32_t* segdatatype);

}  // namespace tv::kdx
