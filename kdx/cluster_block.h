// Node identity and the cluster block (bucket type 8): the machines (nodes) that
// have a record file open for shared writing, their roles ('M' master, 'P'
// second, 'N' others), open counts, and the master's heartbeat. The block is
// always read and written directly (never cached), every read-modify-write under
// the file's lock on block 1. Callers: open and close in mode 1 (through
// kdx_cluster_open / kdx_cluster_close of cache_api.h) and the record-file service.
// Thread-safety: per context; nodes and processes serialise on the block-1 lock.
//
// Mastership rules (code cites these numbers):
//  (1) There is never more than one master: a joining node becomes master only
//      when no other entry is 'M', decided and written under the block-1 lock.
//  (2) Every change of master (join as first master, take-over, removal of the
//      master's entry) raises the master epoch, a u32 kept in the block's
//      reserved bytes at 120; a master remembers the epoch it took, and its
//      heartbeat steps down when the block shows another epoch.
//  (3) A take-over re-reads the block under the lock and gives up when the
//      heartbeat moved since it was last seen (the master lives) or the master
//      epoch differs from the one this node last saw at its join or refresh
//      (another node took over and has not stamped its heartbeat yet).
//  (4) A take-over removes the lost master's entry: left in the block, it
//      became master again (first entry) once the nodes before it left, and
//      every later open of a live node was sent to the dead master.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kdx/context.h"

namespace tv::kdx {

namespace clu_off {
inline constexpr size_t kNodeAdded = 64;     // date
inline constexpr size_t kChanged = 72;       // date
inline constexpr size_t kClusterId = 80;     // u32
inline constexpr size_t kNodes = 84;         // u32 entries in use
inline constexpr size_t kCapacity = 88;      // u32 135
inline constexpr size_t kWriterOpens = 96;   // u32
inline constexpr size_t kReaderOpens = 100;  // u32
inline constexpr size_t kWriterCloses = 104; // u32
inline constexpr size_t kReaderCloses = 108; // u32
inline constexpr size_t kHeartbeat = 112;    // date
inline constexpr size_t kEpoch = 120;        // u32 master epoch (rule (2)), in the reserved bytes
inline constexpr size_t kTable = 128;        // entries of 120 bytes
inline constexpr size_t kEntName = 0;        // text, 60 bytes
inline constexpr size_t kEntAddr = 60;       // text, 40 bytes
inline constexpr size_t kEntOpenCount = 100; // u32
inline constexpr size_t kEntJoinDate = 104;  // date
inline constexpr size_t kEntRole = 112;      // char
inline constexpr size_t kEntClusterId = 116; // u32
}  // namespace clu_off
inline constexpr size_t kCluEntryBytes = 120;
inline constexpr uint32_t kCluCapacity = 135;
inline constexpr uint32_t kCluUsable = 131;         // entries that end within the 31 blocks read
inline constexpr uint32_t kCluBlocks = 31;
inline constexpr uint32_t kCluBytes = 16328;        // blksize; the CRC covers all of it
inline constexpr size_t kCluBufferBytes = 16384;    // a buffer of the block (zero past 15,872)

// A zeroed buffer for the block (null on failure) and its release.
[[nodiscard]] uint8_t* kdx_clu_alloc();
void kdx_clu_free(uint8_t* buf);

// Reads / writes the block at the prologue's pointer (locked: the caller holds
// the block-1 lock). Read initialises a block whose capacity is 0. Statuses of
// the block I/O; 46 when the prologue names no cluster block or the header is
// not a cluster block's.
[[nodiscard]] KDX_STATUS kdx_clu_read(kdxctx_def* ctx, uint8_t* buf, bool locked);
[[nodiscard]] KDX_STATUS kdx_clu_write(kdxctx_def* ctx, uint8_t* buf, bool locked);
// Entry index of a computer name (a-z matched without case) or -1.
[[nodiscard]] int kdx_clu_find_node(const uint8_t* buf, const char* name);

// Makes sure the file has a cluster block (creating it) and ctx->cluster_buf.
[[nodiscard]] KDX_STATUS kdx_clu_init(kdxctx_def* ctx);
// Adds or updates this node's entry; the role follows rule (1). The join's
// status when the role is then 'M', else 232; 232 also when the table is full.
[[nodiscard]] KDX_STATUS kdx_clu_join(kdxctx_def* ctx, const char* computer_name, const char* address,
                                      char* role, uint32_t* cluster_id);
// Mode 1 only (else 1): lowers writer opens and the node's open count; removes
// the node when its count reaches 0. 46 without a buffer, 116 no entry.
[[nodiscard]] KDX_STATUS kdx_clu_leave(kdxctx_def* ctx);
[[nodiscard]] KDX_STATUS kdx_clu_remove_node(kdxctx_def* ctx, const char* computer_name);
[[nodiscard]] KDX_STATUS kdx_clu_count_open(kdxctx_def* ctx, uint8_t open_mode);
[[nodiscard]] KDX_STATUS kdx_clu_count_close(kdxctx_def* ctx, uint8_t open_mode);
// Master only (else 1): stamps the heartbeat, or steps down (rule (2)).
[[nodiscard]] KDX_STATUS kdx_clu_heartbeat(kdxctx_def* ctx);
// 1 when the master's heartbeat moved within 3,000 ms or moves now (three reads
// 1 s apart), 0 when it stands still, or the read's failure.
[[nodiscard]] KDX_STATUS kdx_clu_refresh(kdxctx_def* ctx);
// 1 taken; 0 when the name or address is unavailable, this node has no entry,
// or the heartbeat moved meanwhile (rule (3)).
[[nodiscard]] KDX_STATUS kdx_clu_take_master(kdxctx_def* ctx);
[[nodiscard]] bool kdx_clu_ensure_master(kdxctx_def* ctx);
// 1 and the context's role and node index from this node's entry; 0 when none.
[[nodiscard]] KDX_STATUS kdx_clu_own_role(kdxctx_def* ctx);
// The first entry's address text (40 bytes).
[[nodiscard]] KDX_STATUS kdx_clu_master_address(kdxctx_def* ctx, char out[40], bool locked);
// The first 'M' entry whose cluster id differs from the context's node index;
// nothing written when there is none.
void kdx_clu_other_master_address(const kdxctx_def* ctx, char out[40]);

// How often the heartbeat is stamped and how long silence means a dead master;
// tests shorten the sleep between the three reads.
inline constexpr uint32_t kCluHeartbeatWindowMs = 3000;
extern uint32_t kdx_clu_refresh_sleep_ms;

}  // namespace tv::kdx
