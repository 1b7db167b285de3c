// Record locks in shared memory: the 2 MiB lock-table section ("<base>_RL") of a
// record file opened for shared writing, with first-come-first-served queues of
// the contexts that hold or wait for each lock, and take-back from dead holders.
// Callers: the record operations, bucket locks, close (unlock all), journal
// replay, the lock monitor and the record-file service (through the context
// calls of lock_context.h). Thread- and process-safe: every list changes under
// its partition's lock; the section lock (offset 0) belongs to online backup.
//
// Protocol (code cites these numbers):
//  (1) A lock name falls in partition (recnum & 1), a bucket lock (recnum and
//      seqnum 0xFFFF) in partition (block & 1); heads, queue entries and the
//      statistics of a partition change only under that partition's lock.
//  (2) A head exists exactly while its queue is not empty. Its own lock record
//      (head + 32) is held by the thread of the current holder for the whole
//      holding time, so waiters wait on it without any partition lock.
//  (3) The first holding entry is kept first in the queue; a grant goes only to
//      the first entry; an entry whose process has ended is removed by whoever
//      finds it (the owner-died path rl_remove_dead_entry).
//  (4) A head's lock is only tried (never waited for) while a partition lock is
//      held: waiting happens with no partition lock held.
//  (5) Exhausted heads or queue entries give 118 "Record Lock Error" (one status
//      for both; the section never grows).
//  (6) A waiter sleeps on its head's lock (file_sync.h,
//      kdx_spin_acquire_sleeping), counted in the lock record's waiters word, so
//      that a record held while its program waits for a person costs the
//      waiters no processor; every release of a head's lock wakes them
//      (kdx_spin_release_waking).
#pragma once

#include <cstddef>
#include <cstdint>

#include "kdx/cache_layout.h"
#include "kdx/recptr.h"
#include "kdx/status.h"

namespace tv::kdx {

inline constexpr uint64_t kRlSectionBytes = 0x200000;
inline constexpr uint32_t kRlHeads = 8189;
inline constexpr uint32_t kRlEntries = 8192;
inline constexpr uint32_t kRlBackupEntries = 256;

namespace rl_off {
inline constexpr uint64_t kSectionLock = 0;    // KdxLockRec, online backup only
inline constexpr uint64_t kBkPending = 64;     // list: blocks posted by writers
inline constexpr uint64_t kBkCopied = 80;      // list: blocks copied by the backup
inline constexpr uint64_t kBkFree = 96;        // list: free backup entries
inline constexpr uint64_t kPart0 = 112;        // partition 0: lock (64), in-use, free heads, free entries
inline constexpr uint64_t kPart1 = 224;        // partition 1: the same
inline constexpr uint64_t kPartLock = 0;       // within a partition block
inline constexpr uint64_t kPartInUse = 64;
inline constexpr uint64_t kPartFreeHeads = 80;
inline constexpr uint64_t kPartFreeEntries = 96;
inline constexpr uint64_t kSize = 336;         // u32 0x200000
inline constexpr uint64_t kContention = 340;   // i32 grant attempts behind another entry
inline constexpr uint64_t kHolderless = 344;   // i32 heads found without a holder
inline constexpr uint64_t kGrants = 348;       // i32
inline constexpr uint64_t kWaitTotal = 352;    // u64 ms granted requests waited
inline constexpr uint64_t kBackupPid = 360;    // u32 online backup's process, 0 none
inline constexpr uint64_t kBackupSerial = 364; // u32 raised by every new backup registration
inline constexpr uint64_t kHeads = 384;        // 8189 x 128
inline constexpr uint64_t kEntries = 1048576;  // 8192 x 127
inline constexpr uint64_t kBackup = 2088960;   // 256 x 32
// Lock head (128 bytes).
inline constexpr uint64_t kHeadQueue = 16;     // list head of queue entries
inline constexpr uint64_t kHeadLock = 32;      // KdxLockRec held by the holder's thread
inline constexpr uint64_t kHeadName = 96;      // kdxrecptr_def
// Queue entry (127 bytes).
inline constexpr uint64_t kEntCtx = 16;        // u64 identity of the context
inline constexpr uint64_t kEntPid = 24;        // u32
inline constexpr uint64_t kEntTid = 28;        // u32
inline constexpr uint64_t kEntTick = 32;       // u64 ms tick of the request, then of the grant
inline constexpr uint64_t kEntJournal = 40;    // u32 journal sequence number
inline constexpr uint64_t kEntOp = 44;         // u16 operation code
inline constexpr uint64_t kEntPosition = 46;   // 16 bytes program position
inline constexpr uint64_t kEntState = 62;      // u8 0 waiting, 1 holding
}  // namespace rl_off
inline constexpr uint64_t kRlHeadBytes = 128;
inline constexpr uint64_t kRlEntryBytes = 127;
inline constexpr uint64_t kRlBackupEntryBytes = 32;
static_assert(rl_off::kHeads + kRlHeads * kRlHeadBytes == rl_off::kEntries);
static_assert(rl_off::kEntries + kRlEntries * kRlEntryBytes == rl_off::kBackup);
static_assert(rl_off::kBackup + kRlBackupEntries * kRlBackupEntryBytes == kRlSectionBytes);

// The record-lock state of one file context (a member of kdxctx_def).
struct kdxrlctx_def {
  int16_t locks_held;                 // block and record locks held
  uint16_t pad;
  uint32_t bkt_lock_block;            // bucket block locked, 0 = none
  kdxrecptr_def last_lock;            // last lock name granted, cleared by every release
  uint8_t position[16];               // program position of the last request
  uint32_t longest_wait_ms;           // longest wait for a grant
  uint8_t longest_wait_position[16];  // where it was asked for
  uint32_t journal_seq;               // number of the context's last journal record
  uint32_t special_flags;             // bit 0: the lock (2, 1042, 6484) had several holders
};

// Program position hook: the language run-time sets it to a routine that fills
// 16 bytes (routine-name text address, its length, 0, line u16, statement u32).
// Without it positions are zero.
using ReclockPositionHook = void (*)(uint8_t out[16]);
extern ReclockPositionHook kdx_reclock_position_hook;

// Who asks: the mapped section, the context's identity (its address in its own
// process) and its lock state.
struct RlRequester {
  void* section;
  uint64_t ctx_id;
  kdxrlctx_def* st;
};

// Clears and links a new section (every head, entry and backup entry free).
void rl_format(void* section);

// 1 granted now, 13 granted after waiting, 180 partition lock, 118 (5).
[[nodiscard]] KDX_STATUS rl_lock(const RlRequester& rq, const kdxrecptr_def& name, uint16_t op);
// 1 taken, 124 already locked by anyone, 180, 118.
[[nodiscard]] KDX_STATUS rl_try_lock(const RlRequester& rq, const kdxrecptr_def& name, uint16_t op);
// 1 granted at once, 126 queued behind a living holder (stays queued), 180, 118.
[[nodiscard]] KDX_STATUS rl_request(const RlRequester& rq, const kdxrecptr_def& name, uint16_t op);
// 1, 120 not found / not this context's, 180.
[[nodiscard]] KDX_STATUS rl_unlock(const RlRequester& rq, const kdxrecptr_def& name);
// 1, or 180 at the first partition lock that cannot be had.
[[nodiscard]] KDX_STATUS rl_unlock_all(const RlRequester& rq);
// 1 with the head's offset, 144 "Record Lock Not Found".
[[nodiscard]] KDX_STATUS rl_find(void* section, const kdxrecptr_def& name, uint64_t* head);
// Copies of the head (128 bytes) and of this context's entry (127); 144.
[[nodiscard]] KDX_STATUS rl_query(const RlRequester& rq, const kdxrecptr_def& name, uint8_t* head_copy,
                                  uint8_t* entry_copy);
// Bucket locks: one block at a time per context (118 / 120 with the printed line).
[[nodiscard]] KDX_STATUS rl_lock_bucket(const RlRequester& rq, uint32_t block, uint16_t op);
[[nodiscard]] KDX_STATUS rl_unlock_bucket(const RlRequester& rq, uint32_t block);

// Partition of a lock name (protocol (1)).
[[nodiscard]] int rl_partition(const kdxrecptr_def& name);

// Statistics words of the section.
struct RlStats {
  int32_t contention, holderless, grants;
  uint64_t wait_total_ms;
  uint32_t heads_in_use[2];
};
void rl_stats(void* section, RlStats* out);
// Entries queued (holding or waiting) on a name; 0 when it has no head. For the
// lock monitor and for tests that must know a waiter has queued.
[[nodiscard]] uint32_t rl_queue_length(void* section, const kdxrecptr_def& name);

}  // namespace tv::kdx
