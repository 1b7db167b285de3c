// The shared block cache of a record file: naming, sizing, attaching to and
// detaching from the control block and the cache section, re-creating the
// section at another size, statistics, and the slots and space inside a section.
// Bucket reads, writes, eviction and flushing are in cache_bucket.cpp (their
// declarations are in cache_api.h). Callers: open, create, close (cache_api.h),
// the record-file tools (statistics, resize).
//
// Linux form of the shared objects (per user, mode 0600, through platform/shm):
//  (1) The attach mutex "<base>_SYNC" is a one-page object; an exclusive OFD lock
//      on its byte 0 is the mutex (the kernel drops it when its holder dies, so a
//      dead owner's mutex counts as acquired by the next waiter).
//  (2) Byte 1 of it is the users mark: every attached context holds a shared OFD
//      lock on it. An attacher that, under the mutex, can take it exclusively knows
//      that no process is attached, so it removes whatever the dead left behind
//      (control block, lock table, cache sections) and builds them anew.
//  (3) The last detach removes the names; mappings of processes that still have
//      them stay valid. A replaced cache section's name is removed at once.
// Concurrency: the mutex serialises attach, detach and resize; the cache lock
// (control block offset 0) guards every change to the control block and section.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kdx/cache_api.h"
#include "kdx/cache_layout.h"
#include "platform/shm.h"

namespace tv::kdx {

// One context's attachment (process memory).
struct kdxcacheatt_def {
  char base_name[128];              // device id text + file id text
  uint16_t generation;              // of the mapped cache section
  kdxcmb_def* cmb;                  // view of the control block
  char* cache;                      // view of the cache section; null when none
  void* rl;                         // view of the lock-table section; null when none
  uint64_t mapped_size;             // of the mapped cache section
  uint64_t reserve_refused_at = 0;  // kdx_cache_now() ms of the last refused page reservation; 0 none
  platform::ShmSegment cmb_seg;
  platform::ShmSegment cache_seg;
  platform::ShmSegment rl_seg;
  platform::ShmSegment sync_seg;    // the attach mutex and users mark (1), (2)
  platform::ShmSegment bkmap_seg;   // a backup's copied-bucket marks (backup_coord.h); closed when none
  void* oplog;                      // view of the operation log (op_log.h); null when none
  platform::ShmSegment oplog_seg;
  bool op_exclusive;                // the context holds the operation lock exclusively
  uint64_t op_now;                  // kdx_cache_now() at the start of the current operation (the optimistic reads' age test)
  bool caller_lock;                 // the outermost bracket is the caller's file lock
  bool log_skip;                    // a flush is writing: its writes are not logged
  std::vector<uint32_t> logged;     // first blocks noted in the current operation
  bool recovered;                   // this attach wrote an abandoned section's work to the file
  int jnl_fd = -1;                  // the file's journal (journal.h); -1 none
  uint64_t jnl_epoch_seen;          // epoch at which `covered` was gathered
  std::vector<uint64_t> covered;    // bit per block: its image before is in the journal
  uint64_t jnl_start_size;          // file bytes at the sync point this attach started
  // Sections of earlier generations, kept mapped until detach: the context may
  // still hold images in one (a record operation under way when another
  // process resized the cache), and those pointers must stay valid.
  platform::ShmSegment retired[4];
  uint32_t retired_count;
  // Steering of eviction and flushing (unguarded; only steers the search).
  uint32_t room_index;              // rotating chain of make-room
  uint32_t flush_index;             // rotating chain of the idle flush
  bool lengths_known;
  bool holds_taken;                 // the context added holders since its last release of them
  uint32_t held_chains;             // the LRU chains (bit i: chain i) of those holders
  static_assert(kLruChains <= 32);
  uint32_t peeks_uncounted;         // optimistic reads not yet added to the control block's rdio
  // Where this context's optimistic reads last found their buckets (kdx_cache_peek):
  // used while the cache sequence is still the one they were found at (no cache-lock
  // holder came since, so no entry moved, went or changed its fields).
  struct PeekHint {
    uint64_t image;                 // the image's offset in the section
    uint64_t until;                 // kdx_cache_now() past which the entry is too old for a peek
    uint32_t first;                 // the bucket's first block; 0 none
    uint32_t seq;                   // the cache sequence it was found at
    uint32_t kind;                  // bucket type and key number
    uint16_t generation;            // the section's generation
  };
  std::vector<PeekHint> peek_hints; // kPeekHints entries once the first peek found a bucket
  uint32_t chain_length[kLruChains];
};

// THE owner-died path of a whole cache: called at attach, under the attach
// mutex, when no process holds the users mark. When the leftovers of the
// file's last users still hold work (dirty buckets, or an operation log set),
// the dead operation is undone (op_log.h), every dirty bucket is written to
// the file and the file is forced to the disk; only then may the leftovers go.
// REQUIRES: ctx->fd writable unless its mode is read-only. *had_cache tells
// whether a control block was left at all (none after a power loss).
// 1 (nothing to do, or done; att->recovered tells), or the failure (34 when
// the descriptor is read-only), after which the leftovers must stay.
[[nodiscard]] KDX_STATUS kdx_cache_recover_abandoned(kdxctx_def* ctx, bool* had_cache);

// A file just created (or truncated to be made again) has no cache yet. What
// the dead last user of an earlier file of the same identity left (the same
// path truncated, or a deleted file's inode used again) -- its shared objects
// and the journal beside the path -- would be taken for this file's and
// written into it by the first open: removed here, unless a process is
// attached. ctx->fd is the new file.
void kdx_cache_forget_earlier(kdxctx_def* ctx, const char* file_name);
// Section size for a requested size (-1 stays -1; see the sizing rules).
[[nodiscard]] int64_t kdx_cache_size(const kdxctx_def* ctx, int64_t requested);
// Replaces the file's cache section by one of new_size bytes; 158 for 0 or no
// cache, 162, 180, 152.
[[nodiscard]] KDX_STATUS kdx_cache_resize(kdxctx_def* ctx, int64_t new_size);
// Tests: a function called in this process at each step of the building of a
// new cache section (1: the control block names it; 2: its chain heads of
// least recent use laid, the hash heads not; 3: every head and slot laid, the
// free index not); null removes it.
void kdx_cache_build_hook(void (*fn)(int step));
// Makes sure the current generation is mapped. REQUIRES: the cache lock when
// `locked`; takes it otherwise (180).
[[nodiscard]] KDX_STATUS kdx_cache_sync_generation(kdxctx_def* ctx, bool locked);

// Statistics (1, zeros without a cache).
KDX_STATUS kdx_cache_counters(const kdxctx_def* ctx, uint32_t* rdphy, uint32_t* rdio, uint32_t* wrtphy,
                              uint32_t* wrtio);
KDX_STATUS kdx_cache_openers(const kdxctx_def* ctx, uint32_t* attached, uint32_t* writers);
// Up to n of: RDPHY, RDIO, WRTPHY, WRTIO, control-block cache size, mapped size,
// attached, writers, size mismatches, refused evictions; *stored says how many.
KDX_STATUS kdx_cache_stats(const kdxctx_def* ctx, uint64_t* values, uint32_t n, uint32_t* stored);
KDX_STATUS kdx_cache_info(const kdxctx_def* ctx, std::string* base_name, uint64_t* mapped_size,
                          uint64_t* cmb_size);

// The direct bucket paths (no cache), counted in the control block when the
// file has a cache: RDPHY for a read; WRTPHY and the unsynced writes for a
// write, which also marks a data bucket (idflag bit 3) before stamping it
// (`head_blocks` as kdx_direct_write_bucket's).
[[nodiscard]] KDX_STATUS kdx_disk_read_bucket(kdxctx_def* ctx, void* buffer, uint32_t first, uint32_t count);
[[nodiscard]] KDX_STATUS kdx_disk_write_bucket(kdxctx_def* ctx, void* bucket, uint32_t head_blocks = 0);

// Names of the shared objects.
[[nodiscard]] std::string kdx_cache_section_name(const char* base, uint16_t generation);

// Slots and space inside the mapped section. REQUIRES: the cache lock.
// Offsets, or 0 with *status 158 when none can be had.
[[nodiscard]] uint64_t kdx_cache_alloc_slot(kdxctx_def* ctx, KDX_STATUS* status);
void kdx_cache_free_slot(kdxctx_def* ctx, uint64_t slot);
// Space is cut from the start of the extent found, or from its end when
// `from_end` (slot pages, which stay for the section's life: kept together at
// the top, they leave the images' runs unbroken for making room).
[[nodiscard]] uint64_t kdx_cache_alloc_space(kdxctx_def* ctx, uint64_t bytes, KDX_STATUS* status,
                                             bool from_end = false);
// Gives an extent back; its length is the one it was given out with (the
// bytes passed are the caller's belief, not used).
void kdx_cache_free_space(kdxctx_def* ctx, uint64_t extent, uint64_t bytes);
// Lays out the free index of a new section of `size` bytes: all of the space
// after it one free extent. REQUIRES: pages [0, kdx_free_index_space(size) +
// 512) reserved. With `zeroed` (a new object's pages) the zeros are not written.
void kdx_free_index_format(char* base, uint64_t size, bool zeroed = false);
// The offset of the first unit of the bucket space (the end of the free
// index's tables) in a section of `size` bytes.
[[nodiscard]] uint64_t kdx_free_index_space(uint64_t size);
// Reserves the section's pages that bytes [from, to) lie on, in pieces of
// kReservePiece, growing the reserved start or top (cache_off::kReservedLow).
// false when /dev/shm has no room for them (nothing changes then); after a
// refusal this process tries again only a second later (a refused
// posix_fallocate allocates and frees up to its whole piece). REQUIRES: the
// cache lock; the range inside the section.
[[nodiscard]] bool kdx_cache_reserve(kdxcacheatt_def* att, char* base, uint64_t from, uint64_t to);
[[nodiscard]] uint64_t kdx_cache_alloc_entry(kdxctx_def* ctx, uint64_t bytes, KDX_STATUS* status);
// Free bytes of the bucket space and free slots (tests, the cache-size tool).
void kdx_cache_free_totals(kdxctx_def* ctx, uint64_t* free_bytes, uint32_t* extents, uint32_t* free_slots);

// Dirty-bucket listing for the record-file service: 1 or 108.
[[nodiscard]] KDX_STATUS kdx_cache_entry_info(kdxctx_def* ctx, uint32_t index, uint32_t* first,
                                              uint32_t* count, uint8_t* bkttype, uint8_t* keynum);
// A block range another node has written (a cache-block notice): a clean
// cached image of it is dropped (with its last holder when held) and the
// disk's blocks are read into the cache again; a dirty image stays (changed
// here after the other node's write, it is the newer one). 1, 180 when the cache lock
// cannot be had, or the read's status; 1 without a cache.
[[nodiscard]] KDX_STATUS kdx_cache_put_blocks(kdxctx_def* ctx, uint32_t first, uint32_t count, uint8_t bkttype,
                                              uint8_t keynum);
// Drops every cached bucket of the file: another node wrote the file since
// this cache last matched it (cluster_sync.h). Dirty buckets stay unless
// `dirty_too` (a dead operation's changes, never to reach the disk); a held
// bucket goes with its last holder. 1, or 180 when the cache lock cannot be
// had; 1 without a cache.
[[nodiscard]] KDX_STATUS kdx_cache_drop_all(kdxctx_def* ctx, bool dirty_too);
// A bucket's place in the file, as a cache-block notice names it.
struct KdxCacheRange {
  uint32_t first;
  uint32_t count;   // blocks
  uint8_t type;
  uint8_t keynum;   // key buckets; else 0
};
// Under one hold of the cache lock: lists every dirty bucket of the file's
// cache into *written and writes them all. The write's status (the list is
// then of the buckets that were dirty); 1 with an empty list without a cache.
[[nodiscard]] KDX_STATUS kdx_cache_list_and_flush(kdxctx_def* ctx, std::vector<KdxCacheRange>* written);
// Whether the file's cache may hold a dirty bucket, read without the cache
// lock from the section's count (never below the truth): false means none.
[[nodiscard]] bool kdx_cache_has_dirty(kdxctx_def* ctx);
// Periodic flushing of idle dirty buckets.
[[nodiscard]] KDX_STATUS kdx_flush_periodic(kdxctx_def* ctx);
void kdx_flush_if_due(kdxctx_def* ctx);
// A sync point made inside a KDX_OP_FLUSH bracket of ctx, which it ends:
// begun in the bracket and forced after it, while the other writers go on
// (journal.h (2)); a node of a cluster makes it whole inside and forces its
// last cleared in-flight mark too (cluster_sync.h (8)). 1 or the first failure.
[[nodiscard]] KDX_STATUS kdx_sync_point_ending_flush(kdxctx_def* ctx);
// The immediate idle flush with a threshold (ms); the periodic flush uses 9,000.
[[nodiscard]] KDX_STATUS kdx_cache_flush_idle(kdxctx_def* ctx, uint32_t threshold_ms);
// Before a sync point, outside the operation lock: writes back the dirty
// buckets nobody holds (listed, then written in chunks of 256, each under one
// hold of the cache lock, each covered by the journal first; passes again, up
// to four, while a pass found 512 or more), then forces the file. The sync point under the operation lock then has only what changed
// meanwhile to write and little to force: its wait for every other process is
// milliseconds, not the write of the whole dirty cache. REQUIRES: outside any
// operation of this context. 1 or the first failure (nothing is lost: what was
// not written stays dirty).
[[nodiscard]] KDX_STATUS kdx_cache_write_ahead(kdxctx_def* ctx);
// The cache lock around the service's listing: 1 / 180.
[[nodiscard]] KDX_STATUS kdx_cache_lock(kdxctx_def* ctx);
void kdx_cache_unlock(kdxctx_def* ctx);

// Clock used by the cache for last-use ticks and flush timers; tests move it.
[[nodiscard]] uint64_t kdx_cache_now();
void kdx_cache_test_advance_clock(uint64_t ms);

}  // namespace tv::kdx
