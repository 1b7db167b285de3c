// The operation log of a record file: the before-images of the buckets that the
// record operation now under way changes, kept in the shared object
// "<base>_OPLOG" beside the cache control block. A process killed inside an
// operation leaves its log behind; whoever takes the operation lock next (or the
// next opener, when the killed process was the last user) puts the images back,
// so the operation is absent in the data and in every key, and nothing else is.
// Callers: the operation bracket (commit, undo), the cache (note), the attach
// (map, recovery of an abandoned section). Process-safe under the operation lock.
//
// Protocol (code cites these numbers):
//  (1) Only the holder of the operation lock, taken exclusively, logs. The first
//      note of an operation publishes its owner word; the commit at the end of
//      the operation clears it before the lock is released. A taker of the lock
//      that finds an owner word set therefore meets an operation whose process
//      died (or gave up) inside it.
//  (2) Before a bucket's bytes change for the first time in the operation (in
//      the cache, in a held image handed out for change, or on the disk), its
//      current image is appended: entry bytes first, then `used`, then `count`
//      (release). An entry not yet counted protects a change not yet made.
//  (3) Undo puts the images back newest first, each where its bucket lives now
//      (the cache entry, marked dirty; else the disk), drops cached buckets that
//      did not exist before, and raises every change count so that each process
//      reads its prologue and key definitions again.
//  (4) Flushes of dirty cache entries are never logged: they change where a
//      bucket's bytes are, not what they are.
//  (5) An add (operation code KDX_OP_PUT) changes a data bucket only in its
//      header (bytes 0-127), its free space and its slot array: records are
//      put at freeoff, and the one an add takes back on failure is its own, so
//      no record in place before the add moves. Its data buckets are noted
//      without their records (head_end 128). record_store.cpp keeps to this.
// Layout (little-endian, stored in shared memory -- never move): a 512-byte
// header, then entries of a 512-byte entry header and the bucket image, so each
// image lies on a 512-byte boundary.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kdx/context.h"

namespace tv::kdx {

inline constexpr uint32_t kOpLogMagic = 0x4C504F4B;  // "KOPL"
inline constexpr uint32_t kOpLogVersion = 1;
// Bytes of the object. The object is sparse: only pages an operation wrote
// take memory.
inline constexpr uint64_t kOpLogBytes = 64ull << 20;
inline constexpr uint32_t kOpLogHeaderBytes = 512;

struct alignas(8) kdxoplog_def {
  uint32_t magic;         // 0: kOpLogMagic
  uint32_t version;       // 4: kOpLogVersion
  uint64_t capacity;      // 8: bytes of the object
  uint64_t owner;         // 16: owner word (pid << 32 | tid) of the logging operation; 0 none
  uint32_t count;         // 24: entries published
  uint32_t overflowed;    // 28: 1 when an image did not fit (the operation is not fully undoable)
  uint64_t used;          // 32: bytes of entries after the header
  uint32_t undone;        // 40: operations undone so far
  uint32_t recovered;     // 44: abandoned sections written back so far
  uint64_t jnl_epoch;     // 48: the file journal's epoch now (journal.h); 0 no journal
  uint64_t jnl_tail;      // 56: bytes of the journal in use (next entry's offset)
  uint64_t jnl_size;      // 64: bytes of the file at the journal's sync point
  uint64_t jnl_start;     // 72: offset of the first journal entry of epoch jnl_epoch
  uint64_t jnl_durable;   // 80: epoch of the journal's header on the disk (forced)
  uint8_t zero88[424];    // 88
};
static_assert(sizeof(kdxoplog_def) == kOpLogHeaderBytes);
static_assert(offsetof(kdxoplog_def, owner) == 16 && offsetof(kdxoplog_def, count) == 24);
static_assert(offsetof(kdxoplog_def, used) == 32 && offsetof(kdxoplog_def, undone) == 40);
static_assert(offsetof(kdxoplog_def, recovered) == 44 && offsetof(kdxoplog_def, jnl_epoch) == 48);
static_assert(offsetof(kdxoplog_def, jnl_tail) == 56 && offsetof(kdxoplog_def, jnl_size) == 64);
static_assert(offsetof(kdxoplog_def, jnl_start) == 72 && offsetof(kdxoplog_def, jnl_durable) == 80);

// A data or key bucket's free space (between its entries and the offset array
// at its end) means nothing: only the bytes before head_end and from
// tail_start on are kept in the image; the rest of it is left as it was.
struct kdxoplogent_def {
  uint32_t first;         // 0: first block of the bucket
  uint32_t blocks;        // 4: blocks of the image that follows
  uint32_t absent;        // 8: 1 when the bucket did not exist (no image follows)
  uint32_t head_end;      // 12: bytes kept from the start
  uint32_t tail_start;    // 16: bytes kept from here to the end
  uint32_t zero20;        // 20
};
inline constexpr uint32_t kOpLogEntryHeaderBytes = 512;

// Formats a new log object.
void kdx_oplog_format(void* log);

// (2) Notes the bucket of `blocks` blocks from `first` before it changes, when
// ctx is logging (an exclusive operation with a shared cache). `current` is its
// image now; null reads it from the disk (absent past the end of the file).
// Each bucket is noted once per operation.
void kdx_oplog_note(kdxctx_def* ctx, uint32_t first, uint32_t blocks, const void* current);
// Whether a note now would be kept (saves callers the look-up of the image).
[[nodiscard]] bool kdx_oplog_active(const kdxctx_def* ctx);
// (1) Ends the operation's log: its changes are now whole.
void kdx_oplog_commit(kdxctx_def* ctx);
// True when a dead operation's log waits to be undone.
[[nodiscard]] bool kdx_oplog_pending(const kdxctx_def* ctx);
// (3) THE owner-died path of a record operation: undoes the log of a process
// that died inside an operation. REQUIRES: the operation lock held exclusively
// (or no other user attached), the cache lock not held. A read-only context
// writes through a descriptor opened for the undo. 1; 180 when the cache lock
// cannot be had; 34, or the failed write's status, when an image could not be
// written (the log then stays for the next taker).
[[nodiscard]] KDX_STATUS kdx_oplog_undo(kdxctx_def* ctx);
// Ends a dead operation's log without putting its images back: its changes
// were dropped from the cache instead (a node of a cluster, cluster_sync.h,
// whose disk never saw them). Every process reads its copies again.
void kdx_oplog_forget(kdxctx_def* ctx);
// The log of this process's operation under way: its entries (the bytes after
// the header), their length and count. False when this process logs nothing
// now or the log overflowed (the operation is not fully undoable).
[[nodiscard]] bool kdx_oplog_current(const kdxctx_def* ctx, const uint8_t** entries, uint64_t* used,
                                     uint32_t* count);
// Whether the log of this process's operation notes blocks first ..
// first+count-1 as one bucket the file did not have before (absent): a write
// of it changes nothing an undo of the disk would put back.
[[nodiscard]] bool kdx_oplog_noted_absent(const kdxctx_def* ctx, uint32_t first, uint32_t count);
// Puts the images of a copy of such entries back on the disk, newest first,
// never through a cache: another node's operation that died while its
// buckets were being written (cluster_sync.h (6)). 1, or the first failed write.
[[nodiscard]] KDX_STATUS kdx_oplog_restore_disk(kdxctx_def* ctx, const uint8_t* entries, uint64_t used,
                                                uint32_t count);
// The same with the cache lock held by the caller, the section mapped and a
// descriptor that writes: 1, or the first failed write's status (the log stays).
[[nodiscard]] KDX_STATUS kdx_oplog_undo_locked(kdxctx_def* ctx);

// Tests: a function called at the start of every note and at every commit of
// this process (kill tests end the process there); null removes it.
void kdx_oplog_test_hook(void (*fn)());

}  // namespace tv::kdx
