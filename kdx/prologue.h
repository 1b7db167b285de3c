// The prologue of an open file: loading it (with the recovery from the backup
// prologue when block 1 is bad), re-reading it, writing it with the version stamp
// and a fresh backup prologue at the end of the file, writing it in place, the
// next free block, and writing key definitions with their statistics.
// Callers: open and close, record-layout updates, create. Thread-safety: per
// context; prologue reads and writes run under the file lock (block 1).
#pragma once

#include <cstdint>

#include "kdx/context.h"

namespace tv::kdx {

// Loads the prologue, the record-update block and the key definitions under the
// file lock (each put in the block list; Bkt[keynum] allocated). 1, 5 (block 1
// was bad and a copy from the end of the file is used), 46, or a read status.
// On failure nothing stays loaded.
[[nodiscard]] KDX_STATUS kdx_load_prologue(kdxctx_def* ctx);
// Frees what kdx_load_prologue loaded (prologue, record-update block, key
// definitions, bucket buffers).
void kdx_unload_prologue(kdxctx_def* ctx);

// The prologue read when block 1 may be bad (cache copy, block 1, or the last
// good prologue scanning from the end). 1, 5 repaired (written back in a writable
// mode), 46 when the last readable block is no prologue. *ahead (when given):
// the cache's copy was read and block 1 on the disk is older than it.
[[nodiscard]] KDX_STATUS kdx_restore_prologue(kdxctx_def* ctx, kdxplg_def* out, bool* ahead = nullptr);
// Re-reads the prologue into ctx->plg keeping the in-memory statistics slots.
[[nodiscard]] KDX_STATUS kdx_reread_prologue(kdxctx_def* ctx);
// kdx_reread_prologue unless the context's copy is current by the shared change
// count (change_count.h). REQUIRES: inside an operation bracket.
[[nodiscard]] KDX_STATUS kdx_refresh_prologue(kdxctx_def* ctx);
// Re-reads the record-update block, and (when keys is set) each key definition
// keeping its in-memory Key Stats.
[[nodiscard]] KDX_STATUS kdx_reread_definitions(kdxctx_def* ctx, bool keys);

// The prologue write with the version stamp: code versions set, updatecnt + 1,
// the backup prologue placed at the next free block, statistics added, the
// cache's copy refreshed, block 1 written.
[[nodiscard]] KDX_STATUS kdx_write_prologue(kdxctx_def* ctx);
// The prologue written in place: statistics added, cache copy refreshed, block 1
// written; the backup prologue is not moved. A context flagged KDX_CF_DEFERPLG
// inside an exclusive operation stores only the cache's copy, dirty
// (kdx_cache_defer_prologue); block 1 follows at the next flush, eviction or
// sync point.
// ctx->disk_filesize is kept no higher than the size block 1 on the disk names:
// writes of block 1 first write the buckets from it on.
[[nodiscard]] KDX_STATUS kdx_write_prologue_in_place(kdxctx_def* ctx);
// The prologue write of a record operation (add, update, delete): only when
// the first 448 bytes differ from `copy`, and then, with the shared cache (not
// a node of a cluster) inside an exclusive operation, into the cache's copy
// alone, as KDX_CF_DEFERPLG does; otherwise as kdx_write_prologue_in_place.
[[nodiscard]] KDX_STATUS kdx_write_prologue_if_changed(kdxctx_def* ctx, const kdxplg_def* copy);

// The block a new bucket of `blocks` blocks goes to: filesize + 1, or the backup
// prologue's block when it is the last one; the backup pointer becomes 0 either
// way (the next prologue write places a new backup), filesize is raised to the
// bucket's last block and the cache's copy of the reused block is dropped.
[[nodiscard]] uint32_t kdx_next_free_block(kdxctx_def* ctx, uint32_t blocks);

// Writes a key definition (its Key Stats take the context's key counters).
[[nodiscard]] KDX_STATUS kdx_write_keydef(kdxctx_def* ctx, kdxkeydef_def* kd);
// The loaded key definition of key number keynum, or null.
[[nodiscard]] kdxkeydef_def* kdx_find_keydef(const kdxctx_def* ctx, uint32_t keynum);
// The key numbers of the file's key definitions, at most `max` of them into
// `out`; false when the definitions cannot all be walked (no prologue, a link
// that names no definition, more than `max`).
[[nodiscard]] bool kdx_key_numbers(const kdxctx_def* ctx, uint32_t* out, uint32_t max, uint32_t* count);
// The loaded record-update block, or null.
[[nodiscard]] kdxrecupd_def* kdx_recupd(const kdxctx_def* ctx);

}  // namespace tv::kdx
