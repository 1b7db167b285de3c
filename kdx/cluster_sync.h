// Writing one record file from several nodes (machines, or nodes of one machine
// with memory names of their own): each node keeps its own shared cache, lock
// table and operation lock, so the nodes' operations are put in one order by a
// cluster-wide operation lock, and each node's cache is kept in step with the
// disk. A context takes part when it is opened, in any mode, by a program of a
// named node (KDXX_CONFIG, kdxx_node_named).
//
// Protocol (code cites these numbers):
//  (1) The cluster lock is an exclusive byte-range lock (open-file-description
//      lock) on byte kClusterLockByte of the data file, far past any data. The
//      outermost operation bracket takes it after the node's own operation lock
//      and gives it back before that lock, so every node's writing operations
//      run one at a time across the cluster (reads: (7)). The kernel lets it go
//      when the holder dies; a file system shared by machines must pass such
//      locks on (NFS with its lock manager does).
//  (2) The file's cluster write count is a u64 at offset 0 of "<file>.kdxs",
//      read and written only under the cluster lock. A writing operation
//      raises it, then writes every dirty bucket of its node's cache to the
//      file before the lock goes: between operations the disk holds all there
//      is, and no node's cache holds a dirty bucket.
//  (3) The node's control block keeps the count its cache matches
//      (kdxcmb_def::cluster_seq). A taker that reads another count drops every
//      cached bucket of the file and makes every process of the node read its
//      prologue and key definitions again, then keeps the new count.
//  (4) A taker that meets an operation log left set (a process of this node
//      died inside an operation) drops the cached buckets, dirty ones too,
//      instead of putting images back: by (2) the dead operation's changes
//      never reached the disk, and other nodes may have written the same
//      buckets since. Then the log is ended (kdx_oplog_forget).
//  (5) An abandoned cache of the node (every process of the node gone) is never
//      written back, and the node's journal ("<file>.<node tag>.kdxj") is never
//      rolled back at attach: by (2) the disk already has every finished
//      operation, and a roll-back would undo other nodes' later writes.
//  (6) Before (2) writes the buckets, the operation's log (the images its
//      buckets had before, op_log.h) is copied into "<file>.kdxs" and marked in
//      flight; the mark is cleared once every bucket is written. A taker that
//      finds the mark set (the holder died, or a write failed, while writing)
//      puts those images back on the disk and raises the count, so every node
//      finds the file as it was before that operation. The copy carries a sum
//      of its bytes, so one torn by a power loss is known ((8)).
//      A write of the data file inside the operation (block 1 written directly,
//      an eviction) copies the log so far first (kdx_cluster_before_write):
//      every bucket is noted in the log before it changes (op_log.h (2)). A
//      write of a bucket the log notes as absent (past the file's end when
//      the operation began) needs no copy: a repair puts nothing back there,
//      and the prologue it puts back does not name it.
//  (7) A read (and every operation of a read-only open) takes the cluster
//      lock shared, beside the node's reader slot: readers of every node run
//      beside each other, never beside a writer. When the count moved, or
//      something is to be undone, the read takes the node's lock exclusively
//      instead (no other reader of the node meets the drop) and then the
//      cluster lock (shared for a read-only open, which cannot write). A
//      read-only open that meets an operation in flight answers 40 until a
//      writer of the file puts it back.
//  (8) Power loss: the in-flight copy is forced (fdatasync) before the
//      operation's first write of the data file, again whenever the log grew
//      before a later one, and the data file is forced before the mark is
//      cleared (a repair's too): at any moment the disk holds the whole
//      operation or a restorable copy. The cleared mark itself is forced at the
//      next sync point (kdx_flush_and_sync, close) or by the next writing
//      operation's copy: an operation finished since may be put back then,
//      whole, as the journal of a file of one machine does.
//  (9) Exclusive opens (modes 0 and 3) of a named node take part exactly as
//      shared writers do: (1) to (8) for every operation. Their sharing bytes
//      (kdx_os_open_file) are byte-range locks of the data file too, so no
//      other node opens the file to write beside them; but mode 0 lets other
//      nodes read, whose caches follow the count, and a writer killed or cut
//      off by a power loss while its buckets go to the disk must be put back
//      by the next writer of any node, which only (6) and (8) allow (an
//      exclusive writer outside the cluster keeps its work in its node's cache
//      and journal, which no other node reads). The prologue and key
//      definitions an exclusive opener keeps to itself are read again at open
//      under its first operation's lock, which may have put back an operation
//      in flight. They take no record locks and join no cluster block (no
//      other writer can be open), so they need no record-file service.
// (10) A node with memory of its own keeps no journal (journal.h): by (5) it
//      would never be rolled back, and (8) keeps the power-loss promise
//      without it. The first attacher removes one left behind. A node of the
//      machine's own memory (no memory name) keeps the machine's journal,
//      since programs of no node may share that cache.
// (11) A file created over an earlier one of its name raises a write-count
//      file left by the earlier one and clears its mark: an operation in flight
//      of the earlier file is never put back into the new one.
// (12) On a network file system (platform::path_on_network: NFS, SMB, FUSE
//      and the like) "<file>.kdxs" is read and written under a byte-range
//      lock of its own (byte 0, held as the cluster lock is), taken after the
//      cluster lock and let go before it: it never waits, but such a file
//      system keeps a file's cached pages current only across locks of that
//      same file (an NFS client reads the file's pages again when it takes a
//      lock and sends its writes before it lets one go). The cluster lock does
//      the same for the data file. A local file system has one page cache for
//      every process and needs neither.
// (13) Inside the program's own file lock (kdx_file_lock), which holds the
//      cluster lock from the lock to the unlock, each operation is whole on
//      the disk at its own end ((2), (6), (8) as at an outermost end), as it
//      is whole in the node's operation log: a kill or a power loss loses none
//      of the operations it acknowledged there, and leaves none half written
//      (the log of each ends with it, so none would be in a later copy).
// (14) The record-file service's own contexts of a named node (its file
//      entry's, which keeps the cluster block, and the master's per-open
//      workers, which hold record locks in the node's lock table) are opened
//      with kdx_open_for_service: they take neither the node's operation lock
//      nor the cluster lock, and so write nothing of the file (no open count,
//      no prologue or key definitions at the close, no recycle, no sync
//      point); their node's cache may be older than the disk. (The file
//      entry's close wrote its node's prologue and key definitions over the
//      other nodes' later work when its node's last program was killed, and
//      a worker opened in full waited, inside the service's file table, for
//      an operation lock held by a program that waited for that service.)
//      No cache detach of a node writes a dirty bucket ((4), (5)).
//
// Deployment on several machines: the data file, "<file>.kdxs" and the
// sharing bytes live on one file system that every machine mounts and that
// carries open-file-description byte-range locks (F_OFD_SETLK / F_OFD_SETLKW)
// between machines and lets them go when a holder's machine is lost: NFS
// version 4 (locks are part of the protocol, a lost client's locks go when
// its lease ends) or version 3 with its lock manager (rpc.statd and lockd on
// every machine; not mounted with `nolock` or `local_lock`). The mount must
// give close-to-open consistency at least and pass fdatasync on to the
// server's disk (`hard` mounts, exports not marked `async`). Cached pages
// are kept current by (12); `noac` is not needed. Each machine runs its own
// kdxx_service and names its node (KDXX_CONFIG) with a memory name of its own;
// every program that writes the file names its node. A file system that
// keeps byte-range locks on one machine only (a local disk exported without a
// lock manager, sshfs, most FUSE file systems) lets two machines write at
// once and loses data.
#pragma once

#include <cstdint>

#include "kdx/context.h"

namespace tv::kdx {

inline constexpr uint64_t kClusterLockByte = 0x7FFFFFFF00000000ull;

// Marks an open of a named node (any mode, (9)) and opens its write-count file
// (a reader that may not write reads it, when there is one).
// 1, or the open's failure (26).
[[nodiscard]] KDX_STATUS kdx_cluster_sync_open(kdxctx_def* ctx, const char* file_name);
void kdx_cluster_sync_close(kdxctx_def* ctx);
// (11) A file just created over an earlier one of its name (fd: its
// descriptor, open for writing): a write-count file left by the earlier one
// gets a higher count and no operation in flight.
void kdx_cluster_forget_earlier(int fd, const char* file_name);
// (8) At a sync point of a writer: the write-count file forced. 1 or 34.
[[nodiscard]] KDX_STATUS kdx_cluster_force(kdxctx_def* ctx);

// (1) (3) (4): after the node's operation lock was taken exclusively. 1, 40 when
// the lock cannot be taken, or a failed read of the count.
[[nodiscard]] KDX_STATUS kdx_cluster_enter(kdxctx_def* ctx);
// (7): a read, after the node's reader slot was taken: true when the cluster
// lock is held shared and the node's cache matches the disk; false (nothing
// held) when the read must go the exclusive way.
[[nodiscard]] bool kdx_cluster_enter_read(kdxctx_def* ctx);
// (2) (1): before the node's operation lock goes. The first failed write is
// kept in ctx->first_error; the lock goes in any case.
void kdx_cluster_leave(kdxctx_def* ctx);
// (13): at the end of an operation inside the program's own file lock, before
// its log ends: its buckets go to the disk as at the lock's end, the cluster
// lock stays held.
void kdx_cluster_commit(kdxctx_def* ctx);
// (6): before a write of the data file while the cluster lock is held (a
// bucket written inside the operation: block 1 written directly, eviction):
// the operation's log so far goes to the write-count file, marked in flight.
void kdx_cluster_before_write(kdxctx_def* ctx, uint32_t first, uint32_t count);

}  // namespace tv::kdx
