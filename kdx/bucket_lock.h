// Bucket locks: while the storage routines read or change the record bytes of a
// data bucket they hold that bucket's lock, an entry of the file's record-lock
// table named (block, 65535, 65535), so other processes wait for it like a
// record lock. A context holds at most one bucket lock at a time.
// Callers: data-bucket storage. Thread-safety: per context, under the operation
// lock; the lock table itself is process-safe.
#pragma once

#include <cstdint>

#include "kdx/context.h"

namespace tv::kdx {

// Reason codes handed to the lock table with a bucket lock.
enum KdxBktLockReason : uint16_t {
  KDX_BLR_CACHECOPY = 1,     // copying a data bucket out of the shared cache
  KDX_BLR_DELPIECE = 2,      // removing one piece of a record during a delete
  KDX_BLR_WRITEPIECE = 3,    // writing one piece of a continued record
  KDX_BLR_WRITE = 4,         // writing a plain record
  KDX_BLR_READPIECE = 5,     // reading one piece of a continued record
  KDX_BLR_READ = 6,          // reading a plain record
  KDX_BLR_RAWPIECE = 7,      // reading one piece with its piece number
  KDX_BLR_REWRITE = 8,       // removing a record's bytes for a rewrite
  KDX_BLR_REWRITEPIECE = 9,  // removing a piece of the old record in a rewrite
};

// Takes the lock of the bucket at `block`, waiting while another process holds
// it, and remembers the block in ctx->bucket_lock_blk (also when the open mode
// needs no lock: 7). 118 with the line "Cannot lock bkt block <asked> because
// <held> already locked" on standard output when a bucket lock is already held
// (that lock stays held); else the record-lock table's status.
[[nodiscard]] KDX_STATUS kdx_bkt_lock(kdxctx_def* ctx, uint32_t block, uint16_t reason);
// Releases the held bucket lock: 1 (or 7), or the table's status (the block is
// then still held). A block other than the held one writes "Attempt to unlock
// bkt block <given> instead of <held>" and answers 120; the held lock stays.
[[nodiscard]] KDX_STATUS kdx_bkt_unlock(kdxctx_def* ctx, uint32_t block);

}  // namespace tv::kdx
