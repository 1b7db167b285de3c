// The shared-cache and per-file synchronisation calls that open, close, flush and
// block I/O make: attach and detach, bucket read and write through the cache,
// holds, invalidation, flushing, the prologue copy, and the operation bracket
// with its operation lock. Without a shared cache (ctx->cache null) each call
// answers as for a file that has none.
// Thread-safety: per context (one thread at a time); the shared sections are
// guarded by the cache lock inside these calls.
#pragma once

#include <cstdint>

#include "kdx/context.h"

namespace tv::kdx {

// Attaches the file's shared cache. requested_size -1: no cache, 1 at once.
// 1 or 3 attached; 150 no cache on this disk (open treats it as none); 28, 152,
// 162, 180, 186, 234 refused (nothing stays attached).
[[nodiscard]] KDX_STATUS kdx_cache_attach(kdxctx_def* ctx, const char* file_name, int64_t requested_size,
                                          bool attach_only);
// Undoes the attach; 1 when there is none.
KDX_STATUS kdx_cache_detach(kdxctx_def* ctx);
// Writable openers (contexts whose mode is neither 2 nor 4) attached to the file's
// cache; 0 without a cache.
[[nodiscard]] uint32_t kdx_cache_writers(const kdxctx_def* ctx);

// Reads a bucket through the cache, or directly when the cache cannot serve it.
// *image is the cached image (held for ctx until kdx_cache_release_holds) or
// `buffer`, which then holds the bucket. Statuses of kdx_direct_read_bucket.
// Inside an operation bracket a data or key bucket that is not cached is read
// from the disk with the cache lock let go, then looked up again: loaded from
// what was read only when still missing.
[[nodiscard]] KDX_STATUS kdx_cache_read(kdxctx_def* ctx, void** image, void* buffer, uint32_t first,
                                        uint32_t count, uint8_t bkttype, uint8_t keynum);
// Tests: a function called in this process between such a read of the disk
// and the second lookup; null removes it.
void kdx_cache_miss_read_hook(void (*fn)());
// Tries of an optimistic read whose copy a cache-lock holder disturbed before
// the read goes to the lock: a reader sent there voids the optimistic reads
// under way in every other process, which would follow it there in turn.
inline constexpr uint32_t kPeekTries = 4;
// The optimistic read, for an operation in a shared bracket (kdx_op_begin_read)
// or one holding the operation lock exclusively only: finds the bucket's cached image without the cache lock and gives its
// address and the cache sequence to check. Whatever is read from the image may
// be torn by a cache-lock holder: each value is read once and checked before
// use, and nothing read counts until kdx_cache_peek_valid(seq) says no holder
// came meanwhile. False (nothing given) when the bucket is not cached, is being
// changed, or the cache cannot be read so now; the caller then reads it the
// locked way.
[[nodiscard]] bool kdx_cache_peek(kdxctx_def* ctx, uint32_t first, uint32_t count, uint8_t bkttype, uint8_t keynum,
                                  const uint8_t** image, uint32_t* seq);
[[nodiscard]] bool kdx_cache_peek_valid(const kdxctx_def* ctx, uint32_t seq);
// Writes a bucket through the cache (dirty there), or directly when it cannot.
// 34 for a read-only open.
[[nodiscard]] KDX_STATUS kdx_cache_write(kdxctx_def* ctx, void* bucket);
void kdx_cache_release_holds(kdxctx_def* ctx);
// Drops a bucket from the cache (written first when dirty); 156 when not cached.
KDX_STATUS kdx_cache_invalidate(kdxctx_def* ctx, uint32_t first, uint32_t count, uint8_t bkttype,
                                uint8_t keynum);
// Writes every dirty bucket of the file's cache; 1 without a cache.
[[nodiscard]] KDX_STATUS kdx_cache_flush_file(kdxctx_def* ctx);
// Writes the dirty buckets that begin in blocks first..last; 1, or the first
// failed write (that bucket and the rest stay dirty). 1 without a cache.
[[nodiscard]] KDX_STATUS kdx_cache_write_blocks(kdxctx_def* ctx, uint32_t first, uint32_t last);

// The cache's copy of the prologue: get gives true with the 512 bytes when the
// cache holds one (*ahead, when given: the copy is dirty, so block 1 on the disk
// is older than it); put replaces (or stores) it, the disk's block 1 being
// written by the caller next. Both do nothing without a cache.
[[nodiscard]] bool kdx_cache_get_prologue(kdxctx_def* ctx, kdxplg_def* out, bool* ahead = nullptr);
void kdx_cache_put_prologue(kdxctx_def* ctx, const kdxplg_def* plg);
// Stores the prologue as the cache's copy, dirty: block 1 reaches the disk with
// the next flush, eviction or sync point (after every dirty bucket beyond the
// file size that block 1 on the disk names, so block 1 never names a block the
// disk lacks). The copy is what every attached process reads; a killed writer's
// change is undone from the operation log or written back by the next opener
// like any dirty bucket. False, with nothing changed, when the cache cannot take
// it now (the caller writes block 1 itself).
[[nodiscard]] bool kdx_cache_defer_prologue(kdxctx_def* ctx, const kdxplg_def* plg);

// Opens or creates the file's operation-lock event and points ctx->oplock at the
// operation lock record; only called when a cache is attached. 1 or 160.
[[nodiscard]] KDX_STATUS kdx_op_lock_event(kdxctx_def* ctx, const char* file_name);
// The operation bracket: begin raises the nesting depth and takes the operation
// lock at the outermost level (its failure returned, 180); end lowers it (44 at
// depth 0) and releases the lock when it reaches 0; end_all forces depth 0.
[[nodiscard]] KDX_STATUS kdx_op_begin(kdxctx_def* ctx, int16_t code);
// The bracket of an operation that only reads: at the outermost level it runs
// beside other such operations (a reader slot, file_sync.h) while nobody holds
// the operation lock, else it takes the lock as kdx_op_begin does. An operation
// begun so never writes the file. Nested levels run inside whatever the outer
// level took.
[[nodiscard]] KDX_STATUS kdx_op_begin_read(kdxctx_def* ctx, int16_t code);
// A begin that gives up: at the outermost level it tries the operation lock for
// at most wait_ms (kdx_op_lock_try). 1 taken; 180 not taken (the depth is as
// before); another status from undoing a dead operation's changes. `stop`
// (when given) ends the wait early when it answers true (asked while waiting).
[[nodiscard]] KDX_STATUS kdx_op_begin_try(kdxctx_def* ctx, int16_t code, uint32_t wait_ms,
                                          bool (*stop)(void*) = nullptr, void* stop_arg = nullptr);
KDX_STATUS kdx_op_end(kdxctx_def* ctx, int16_t code);
// For a caller that retakes the operation lock at once after releasing it:
// when takers are queued for the lock (or asleep on its event), waits (at most
// max_ms) until one of them has taken it.
void kdx_op_yield_to_sleepers(kdxctx_def* ctx, uint32_t max_ms);
void kdx_op_end_all(kdxctx_def* ctx, int16_t code);
// File lock and unlock (operation code 38): a bracket held by the caller across
// several calls, so no other process interleaves with them. Lock: 1 or the
// operation lock's failure (the depth stays raised); unlock: 1 or 44 without a
// preceding lock.
[[nodiscard]] KDX_STATUS kdx_file_lock(kdxctx_def* ctx);
KDX_STATUS kdx_file_unlock(kdxctx_def* ctx);

// The cluster of writer nodes (shared-writer opens, mode 1). Open calls
// kdx_cluster_open after the cache is attached: it prepares the cluster block
// under the file lock, forms the address text and computer name, joins and sets
// ctx->role ('M' master) and ctx->node_index; 232 too many nodes, 196 no
// computer name. Close calls kdx_cluster_close: counts the closer in the block
// under the file lock (46 when the block is bad) and frees ctx->cluster_buf.
[[nodiscard]] KDX_STATUS kdx_cluster_open(kdxctx_def* ctx);
KDX_STATUS kdx_cluster_close(kdxctx_def* ctx);

}  // namespace tv::kdx
