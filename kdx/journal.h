// The journal beside a record file ("<file>.kdxj"): what a power loss may cost.
// Between two sync points the file's blocks that existed at the last one are
// overwritten only after their bytes as they were then are in the journal and
// forced to the disk; a sync point writes every dirty cached bucket, forces the
// file, and empties the journal. The first opener after a power loss (no user
// attached, no cache left) puts the journal's images back and cuts the file to
// its size at the sync point: the file is then exactly as it was at the last
// completed sync point, whole in every key.
// Callers: block I/O (cover before every write), the cache's flushes (cover
// many at once), the attach (open, roll back or empty), close and the forced
// flush (sync point). Process-safe: the journal's own byte-range lock on byte 0
// orders appends; its state shared by all users is in the operation log's
// header (op_log.h).
//
// Protocol (code cites these numbers):
//  (1) A block b (file bytes (b-1)*512 ...) lying inside the size at the sync
//      point is written only once the journal holds an entry of its bytes of the
//      current epoch, forced to the disk. Each process keeps a bit per covered
//      block for the epoch it saw; a new epoch clears them.
//  (2) A sync point has two halves. Under the operation lock and the cache
//      lock every dirty bucket is written and a new epoch begins in memory (its
//      size noted, its entries to follow the old epoch's, whose header the disk
//      still holds): then no operation is half done on the disk, and from here
//      every write inside the new size is covered by an entry of the new epoch.
//      With both locks let go, the file is forced, and only then, under the
//      journal lock, is the new epoch's header {epoch, size, start of its
//      entries} written and forced; it empties the journal (the old epoch's
//      entries count no more), and when no entry of the new epoch came
//      meanwhile its entries start again after the header (the lock is kept
//      until that header is forced, so none lands there before). A header is
//      only ever replaced by a later epoch's. Once the live entries start past
//      64 MiB and past the file's size, a sync point is made whole under both
//      locks instead (file forced, then the header at the start), as the
//      attach does.
//  (3) Roll back applies the entries from the header's start, of its epoch or
//      a later one (a sync point begun whose header never reached the disk:
//      its entries hold the images at its start, which are those at the
//      header's sync point for every block the older entries do not cover),
//      newest first, each one checked by its sum; the first entry that fails
//      the check or goes back in epoch ends the journal (it was never forced,
//      so the block it would cover was never written). The attach cuts the
//      journal back to its header, so epochs never repeat inside it.
//  (4) A journal is the file's own when its header holds the file's identity
//      (the prologue's fileid, random at create, kept by a copy of the file),
//      or, when either has none (a file or journal made before the identity),
//      the file's inode; and the file is no shorter than at the header's sync
//      point. A copy of the file and its journal taken together (a disk image,
//      cp -a of both) is therefore rolled back like the file itself. Another
//      file's journal is never applied; one holding entries past its sync
//      point refuses the open (46): the file may hold changes only it could
//      undo. Create removes any journal left at the new file's name.
//  (5) Readers alone never write the file, so they need no journal: a reader
//      that opens a file whose journal is missing does not make one (no file
//      made, no sync point, nothing forced at its open or at the last close),
//      and the shared epoch stays 0. The first writer to attach makes the
//      journal and starts it then (kdx_journal_join), under the attach mutex
//      with no other writer attached, so nothing has written the file since
//      the file was as it is on the disk: that is the sync point. A reader
//      attached before opens that journal when it must cover a write.
// Layout (little-endian, stored on disk -- never renumber): a 512-byte header
// {magic u32 "KJNL", version u32 (3), epoch u64, size u64, inode u64, start u64,
// file identity u64, sum u64 of bytes 0..47} (still read: version 2, no
// identity, sum at 40 of bytes 0..39; version 1, no start either, entries after
// the header, sum at 32 of bytes 0..31), then entries of a 512-byte head {magic
// u32 "KJEN", blocks u32, first u32, zero u32, epoch u64, sum u64} and the
// blocks' bytes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kdx/context.h"

namespace tv::kdx {

// Opens (creating it when missing) the journal of ctx's file into the
// attachment. A journal that cannot be opened leaves the file without one
// (power-loss safety off for this open), never an error.
void kdx_journal_open(kdxctx_def* ctx);
// The journal's file: "<file>.kdxj", or "<file>.<node tag>.kdxj" for a node
// with memory of its own (kdxx_node_tag), since every node journals its own cache.
[[nodiscard]] std::string kdx_journal_path(const char* file_name);
void kdx_journal_close(kdxctx_def* ctx);
// At attach, alone with the file (no user attached), after any abandoned
// cache was written back: (3) when `roll_back`, then forces the file and
// empties the journal (2). 1, 34 when the file or journal cannot be written,
// or 46 when `roll_back` finds another file's journal holding entries (4).
[[nodiscard]] KDX_STATUS kdx_journal_start(kdxctx_def* ctx, bool roll_back);
// Whether a power loss rolls ctx's file back to its last sync point: its
// journal is open and has an epoch (1). A write order then needs no forcing of
// its own: whatever of it reached the disk after the sync point is undone.
[[nodiscard]] bool kdx_journal_guards(const kdxctx_def* ctx);
// (5) At a writer's attach to a file others keep open: when no writer came
// before (the shared epoch 0, the readers alone made no journal), starts the
// journal as kdx_journal_start does and publishes its epoch. REQUIRES: the
// attach mutex held, this writer not yet counted in the control block. 1, or
// 34 when the file or journal cannot be written.
[[nodiscard]] KDX_STATUS kdx_journal_join(kdxctx_def* ctx);
// (1) Before blocks first .. first+count-1 are written. 1, or the journal's
// failure (34; the write must then not be made).
[[nodiscard]] KDX_STATUS kdx_journal_cover(kdxctx_def* ctx, uint32_t first, uint32_t count);
// The same for many buckets (first, count) with one forcing of the journal.
[[nodiscard]] KDX_STATUS kdx_journal_cover_many(kdxctx_def* ctx,
                                                const std::vector<std::pair<uint32_t, uint32_t>>& buckets);
// The same in three steps, for a caller that must not keep the cache lock
// while the journal is forced (other writers wait for that lock): append
// (cache lock held: the images are read from the disk as they are now), force
// (no lock held), then mark (cache lock held again). Mark answers false when a
// sync point came between (the epoch moved on): the entries count for nothing
// then and the buckets must not be written on their strength.
struct KdxJournalCover {
  uint64_t epoch = 0;                                // 0: nothing appended
  std::vector<std::pair<uint32_t, uint32_t>> parts;  // blocks lo .. hi appended
};
[[nodiscard]] KDX_STATUS kdx_journal_cover_append(kdxctx_def* ctx,
                                                  const std::vector<std::pair<uint32_t, uint32_t>>& buckets,
                                                  KdxJournalCover* cover);
[[nodiscard]] KDX_STATUS kdx_journal_cover_force(kdxctx_def* ctx, const KdxJournalCover& cover);
[[nodiscard]] bool kdx_journal_cover_mark(kdxctx_def* ctx, const KdxJournalCover& cover);
// (2) A sync point in its two halves. Begin: every dirty bucket written and
// the new epoch begun. REQUIRES: the operation lock held exclusively; takes
// the cache lock. Finish: the file forced and the header written. REQUIRES:
// after the begin's success, with no lock of the file needed (other writers
// go on meanwhile); what the sync point promises holds once it answers 1.
struct KdxSyncPoint {
  bool force = false;   // the finish has work (the file to force)
  uint64_t epoch = 0;   // the epoch begun; 0 none (no journal, or made whole)
  uint64_t size = 0;    // bytes of the file at its start
  uint64_t start = 0;   // offset of its first entry
};
[[nodiscard]] KDX_STATUS kdx_journal_sync_begin(kdxctx_def* ctx, KdxSyncPoint* sp);
[[nodiscard]] KDX_STATUS kdx_journal_sync_finish(kdxctx_def* ctx, const KdxSyncPoint& sp);
// Both halves in one call (under the operation lock throughout). 1 or the
// first failure.
[[nodiscard]] KDX_STATUS kdx_journal_sync_point(kdxctx_def* ctx);
// Tests: called by a finish before it forces the file; null by default.
extern void (*kdx_journal_sync_hook)(kdxctx_def* ctx);
// Tests: where the live entries' start makes a sync point whole under the
// lock instead of the default; 0 by default.
extern uint64_t kdx_journal_fold_at;

}  // namespace tv::kdx
