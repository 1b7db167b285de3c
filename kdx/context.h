// The file context (kdxctx_def): one per open record file and thread of use,
// created by open or create, destroyed by close, owned by the caller in between.
// Every engine call on an open file receives it. Lives in process memory; the
// layout is the engine's own (only the fields' order and widths are fixed).
// Thread-safety: one context is used by one thread at a time.
#pragma once

#include <cstdint>

#include "common/named_event.h"
#include "kdx/format.h"

namespace tv::kdx {

struct kdxcacheatt_def;   // attachment to the file's shared cache (shared cache module)
struct kdxoplock_def;     // the file's operation lock record in shared memory
struct kdx_idlist_def;    // the context's block index (block_index.h)

// Context Flags (kdxctxflag_def).
inline constexpr uint32_t KDX_CF_TRACE = 0x1;         // trace every bucket transfer
inline constexpr uint32_t KDX_CF_CRCONCACHE = 0x2;    // stamp also when a bucket enters the cache
inline constexpr uint32_t KDX_CF_NOCRC = 0x4;         // no CRC
inline constexpr uint32_t KDX_CF_CRCMODE = 0x380;     // CRC mode copied from the prologue
// Prologue writes in place go to the shared cache's copy only (dirty), block 1
// reaching the disk at the next flush or sync point (kdx_cache_defer_prologue).
inline constexpr uint32_t KDX_CF_DEFERPLG = 0x400;
// A full shared cache writes back 98% of its buckets at once instead of a
// tenth (set by the tools that load a new file: kdxrestore, kdxfix, kdx2kdx).
inline constexpr uint32_t KDX_CF_FLUSHMOST = 0x10000000;
// A bulk load is under way (bulk_load.h): the file is the load's alone and is
// complete only once the load and its close end, so a grown file's new buckets
// go through the cache and neither a sync nor a write orders them before the
// prologue that names them (a load cut short leaves a file without its keys
// either way).
inline constexpr uint32_t KDX_CF_BULKLOAD = 0x8000000;
// Record storage's look at the ID block (once per open): it was read, and the
// file was made when a new file started at record version 1
// (kdx_made_at_version_one).
inline constexpr uint32_t KDX_CF_IDBLKSEEN = 0x1000000;
inline constexpr uint32_t KDX_CF_MADEATONE = 0x2000000;

// Open flags above the mode.
inline constexpr uint32_t KDX_OPEN_MODEMASK = 0xF;
inline constexpr uint32_t KDX_OPEN_JOURNAL = 0x40;
inline constexpr uint32_t KDX_OPEN_NOCRCLOAD = 0x80;

// Open modes.
enum KdxOpenMode : uint8_t {
  KDX_MODE_EXCLWRITER = 0,   // read/write, others may read
  KDX_MODE_SHARED = 1,       // read/write, others may read and write; joins the cluster
  KDX_MODE_READER = 2,       // read only
  KDX_MODE_EXCLUSIVE = 3,    // read/write, no sharing
  KDX_MODE_BACKUP = 4,       // read only, one backup opener per shared cache
};
inline constexpr bool kdx_mode_readonly(uint8_t mode) { return mode == KDX_MODE_READER || mode == KDX_MODE_BACKUP; }

// The lock slots of a context (8 bytes each: a record pointer or lock name).
enum KdxLockSlot : int {
  KDX_LS_LASTGRANTED = 0,    // the last lock name granted
  KDX_LS_PENDING = 1,        // the pending record lock of the record operations
  KDX_LS_THIRD = 2,
  KDX_LS_SAVEDPENDING = 3,   // saved copy of the pending lock (journal replay)
};

struct kdxctx_def {
  kdxctx_def* qfl;                  // list links of contexts
  kdxctx_def* qbl;
  kdxplg_def* plg;                  // in-memory prologue (one aligned block); null when not loaded
  void* keyscan;                    // key-path search work area (key search module)
  void* extract_struct;             // open extracts (record operations)
  uint8_t* cluster_buf;             // cluster block buffer of a shared writer
  uint32_t file_counters[16];       // added into the Prologue Stats at each prologue write
  uint32_t key_counters[16];        // added into a key definition's Key Stats at its next write
  uint64_t lock_slots[4];           // KdxLockSlot
  uint32_t flags;                   // KDX_CF_* and higher bits of the record modules
  uint8_t open_mode;                // KdxOpenMode
  uint8_t we_locked_file;           // nesting depth of the operation bracket
  uint16_t file_lock_depth;         // nesting of kdx_lock_file (block 1 is locked while > 0)
  int16_t locks_held;               // block and record locks held
  uint32_t last_io_err;             // errno of the last failed transfer
  uint32_t io_err_blk;              // its first block
  uint32_t io_err_blk_cnt;          // its block count
  uint32_t sector_size;             // bytes; buffers are aligned to it
  bool direct_io;                   // the descriptor is open for direct transfers (O_DIRECT)
  uint32_t pending_flush;           // disk writes since the buffers were last forced out
  int32_t timeout1_ms;              // wait time-outs; the second wins when non-zero, 0 = none
  int32_t timeout2_ms;
  uint64_t cache_size;              // bytes asked of the shared cache
  uint32_t pid;                     // the opener's process id
  uint32_t bucket_lock_blk;         // block of the bucket lock held, 0 = none
  uint32_t cluster_work[2];         // copied from the cluster block at join
  const char* dup_key_name;         // name of the key that last refused a duplicate
  char role;                        // cluster role: 'M' master, others from the cluster module
  int32_t node_index;               // -1 after open
  char* file_name;                  // as given to open, owned, terminated
  kdxcacheatt_def* cache;           // Cache Context: the shared-cache attachment, or null
  void* journal;                    // the open journal's context, or null
  void* service_conn;               // queue pair to the record-file service (non-master node)
  uint32_t remote_handle;           // the master's handle of this file
  uint32_t service_guard;           // a master's open of a named node: its service's generation; 0 none
  uint8_t service_lost;             // 1 once that service was seen gone: the open is lost (118)
  int fd;                           // the OS file; -1 when none
  kdxoplock_def* oplock;            // the file's operation lock in shared memory, or null
  common::NamedEvent oplock_event;  // the operation lock's event
  kdx_idlist_def* block_list;       // block index and free buffer chains
  int16_t cur_op;                   // operation in progress
  int16_t last_op;                  // last operation completed
  char node_addr[40];               // "%03d.%03d.%03d.%03d" or "0.0.0.0"
  char master_addr[40];             // the master node's address text (non-master nodes)
  char computer_name[61];
  uint64_t heartbeat;               // cluster heartbeat value last written or seen
  uint64_t heartbeat_tick;          // its tick, ms
  uint64_t last_flush_tick;         // last periodic flush, ms (0 = none yet)
  uint32_t journal_seq;             // journal sequence number
  uint32_t special_lock_flags;      // record-lock module's flags
  uint32_t longest_wait_ms;         // longest record-lock wait
  char longest_wait_pos[16];        // program position of that wait
  char prog_position[16];           // program position of the current operation
  uint32_t first_error;             // first failed write status since open (sticky), 0 = none
  uint8_t* bkt[256];                // bucket buffers by key number; [0] the data bucket buffer
  uint8_t* link_buf;                // work buffer of a data bucket's chain link (data_bucket.cpp), or null
  uint32_t link_buf_bytes;          // its size in bytes
  void* keyval_free[256];           // free key-value buffers by key number
  uint8_t op_read_slot;             // reader slot of the shared bracket held + 1; 0 exclusive or none
  uint8_t read_exact;               // 1 while a journaled read runs: its bracket kept for its record (record_ops.h)
  int16_t read_kept;                // code of the read bracket kept open, 0 none
  uint64_t plg_seen;                // the control block's plg_changes + 1 when plg was read; 0 unknown
  uint64_t keydef_seen[256];        // keydef_changes + 1 when key k's definition was read; 0 unknown
  uint32_t disk_filesize;           // filesize of the prologue as last read or written, blocks
  // An open of a named node, of any mode (cluster_sync.h): its operations take
  // the cluster's operation lock and keep the node's cache in step with the disk.
  uint8_t cluster_node;             // 1 for such a context
  uint8_t cluster_held;             // 1 while its outermost operation holds the cluster lock, 2 shared
  uint8_t cluster_read;             // 1 when that operation is a read
  uint8_t cluster_guarded;          // 1 once that operation's log is in the write-count file (in flight)
  int cluster_fd;                   // the file's cluster write count ("<file>.kdxs"), -1 none
  uint8_t cluster_remote;           // 1 when the file lies on a network file system (cluster_sync.h (12))
  uint64_t cluster_guard_used;      // bytes of that log forced there (0: none yet)
};

// Operation codes of open, close and flush (the bracket records them).
enum KdxOpCode : int16_t {
  KDX_OP_RECYCLE = 10,
  KDX_OP_CLOSE = 11,
  KDX_OP_PREALLOC = 12,
  KDX_OP_CLRFLAGS = 13,
  KDX_OP_GETFLAGS = 14,
  KDX_OP_SETFLAGS = 15,
  KDX_OP_FLUSH = 17,
  KDX_OP_INSERTFIELD = 37,
  KDX_OP_FILELOCK = 38,
  KDX_OP_WRITEATTR = 41,
  KDX_OP_CLOSEPLG = 43,
  KDX_OP_OPENPLG = 44,
  KDX_OP_SERVICECLOSE = 50,
};

// The wait time-out in force: the second when non-zero, else the first.
inline int32_t kdx_wait_timeout(const kdxctx_def* ctx) {
  return ctx->timeout2_ms != 0 ? ctx->timeout2_ms : ctx->timeout1_ms;
}

}  // namespace tv::kdx
