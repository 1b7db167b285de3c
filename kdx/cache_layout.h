// Shared layouts of a record file's cache: the engine lock record, the cache
// control block ("<base>_CMB", 384 bytes and 16 reader lines) and the cache section
// ("<base>_CA_<generation>"). Every program that opens record files maps these
// bytes, so every offset below is binding: stored in shared memory -- never move.
// Byte order: little-endian (the machine's). Inside a cache section every link is
// a byte offset from the section's start, never an address, so each process may
// map the section anywhere.
//
// Cache-section list conventions (code cites these numbers):
//  (1) A doubly linked list is built of 16-byte link pairs (next u64 at 0,
//      previous u64 at 8) that name other link pairs by offset. The head is a link
//      pair too; an empty list's head names itself in both words.
//  (2) A bucket entry's hash pair is its slot offset + 0 and its LRU pair its slot
//      offset + 16, so an LRU link names the neighbour's slot + 16.
//  (3) The head's next is the most recently used / first entry, its previous the
//      least recently used / last one.
//  (4) The free-slot list, the slot-page chain and holder chains are singly
//      linked through the u64 at 0 and end with 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/owner_lock.h"

namespace tv::kdx {

// ---- Engine lock record (64 bytes) -----------------------------------------
// The first 48 bytes are the common library's OWNERLOCK_DEF: owner thread id at
// 0 and owner process id at 4 form the 64-bit owner word that is taken by one
// compare-exchange, so the holder is published with the lock itself.
struct alignas(8) KdxLockRec {
  tv::common::OWNERLOCK_DEF lock;  // 0: owner, time-out (8), lock word (12), counts
  uint32_t waiters;                // 48: operation lock: threads sleeping on its event now;
                                   //     a lock head's: threads asleep on its owner word
  uint32_t most_waiters;           // 52: operation lock: most waiters seen at a release
  uint32_t timed_out_waits;        // 56: operation lock: event waits that timed out
  uint32_t event_waits;            // 60: operation lock: event waits begun
};
static_assert(sizeof(KdxLockRec) == 64);
static_assert(offsetof(KdxLockRec, waiters) == 48 && offsetof(KdxLockRec, most_waiters) == 52);
static_assert(offsetof(KdxLockRec, timed_out_waits) == 56 && offsetof(KdxLockRec, event_waits) == 60);

inline constexpr uint32_t kKdxLockTimeoutMs = 60000;  // cache, operation and table locks

// The operation lock record (the same 64 bytes; its own type so that the file
// context can name it without this header).
struct kdxoplock_def : KdxLockRec {};
static_assert(sizeof(kdxoplock_def) == 64);

// ---- Cache control block (384 bytes, then the reader lines) ----------------
inline constexpr uint32_t kCmbModeExclusive = 0x1;   // mode 0 or 3 opener attached
inline constexpr uint32_t kCmbModeBackup = 0x2;      // mode 4 opener attached
inline constexpr uint32_t kCmbModeOurs = 0x8;        // set by every creator
// Set when the cache lock was taken over from a holder that died: entries it
// was changing must be repaired before the section is used (cache_internal.h).
inline constexpr uint32_t kCmbModeSuspect = 0x10;
// Set by every creator whose processes keep the operation log "<base>_OPLOG"
// (op_log.h); a block without it belongs to processes that do not, and is
// refused.
inline constexpr uint32_t kCmbModeOpLog = 0x20;
// Set by every creator whose processes pick a bucket's hash head from its
// mixed block number (CacheSec::hash_head); processes that took the low bits
// would never find each other's entries, so a block without it is refused.
inline constexpr uint32_t kCmbModeHashMix = 0x40;
// Set by every creator whose processes spread the bucket entries over all
// 256,000 hash heads (CacheSec::hash_head) and keep the free space of the
// section in size classes with boundary tags (the free index, below). A block
// without it is refused; the control block's size (kCmbBlockSize) changed with
// it, so that processes of the layout before refuse these blocks in turn.
inline constexpr uint32_t kCmbModeFreeIndex = 0x80;
// Set by every creator whose processes queue for the operation lock in turn
// (the turn lines after the reader lines, file_sync.h): a process that took the
// lock whenever it saw it free would overtake every queued waiter. The block's
// size changed with it, so processes of the layout before refuse these blocks.
inline constexpr uint32_t kCmbModeTurns = 0x100;
// Set by every creator whose processes reserve the pages of the cache section
// as its space is given out (cache_off::kReservedLow): a process that took the
// whole section for reserved would touch pages nobody reserved, and a full
// /dev/shm would kill it with SIGBUS. The block's size changed with it
// (kdxcmbobj_def::lazy_pages), so processes of the layout before refuse these
// blocks in turn.
inline constexpr uint32_t kCmbModeLazyPages = 0x200;
// The bits every control block of this layout carries.
inline constexpr uint32_t kCmbModeLayout =
    kCmbModeOurs | kCmbModeOpLog | kCmbModeHashMix | kCmbModeFreeIndex | kCmbModeTurns | kCmbModeLazyPages;

struct alignas(8) kdxcmb_def {
  KdxLockRec cache_lock;        // 0: guards the block and the cache section
  kdxoplock_def op_lock;        // 64: one record operation at a time per file
  uint64_t cache_size;          // 128: bytes of the current cache section; 0 none
  uint32_t cache_seq;           // 136: odd while the cache lock is held, raised at take and release
  uint32_t attached;            // 140: attached file contexts
  uint32_t writers;             // 144: attached contexts of modes other than 2 and 4
  uint32_t plg_changes;         // 148: prologue writes so far (wraps); see change_count.h
  uint32_t rdphy;               // 152: buckets read from disk
  uint32_t rdio;                // 156: bucket reads asked of the cache
  uint32_t wrtphy;              // 160: buckets written to disk
  uint32_t wrtio;               // 164: bucket writes asked of the cache
  uint32_t unsynced_writes;     // 168: disk writes since the last forced flush
  uint32_t mode_flags;          // 172: kCmbMode* bits
  uint32_t size_mismatches;     // 176: cached buckets dropped for another size
  uint32_t refused_evictions;   // 180: dirty evictions refused to read-only openers
  uint16_t block_size;          // 184: 384
  uint16_t generation;          // 186: cache sections created so far
  int16_t backup_openers;       // 188: attached mode-4 contexts
  uint8_t zero190[2];           // 190
  uint64_t cluster_seq;         // 192: the file's cluster write count this cache matches (cluster_sync.h)
  uint32_t disk_changes;        // 200: buckets changed on the disk past this cache's locks (wraps)
  uint32_t zero204;             // 204
  uint64_t zero208[5];          // 208: the reader slots of an earlier layout; now the reader lines
  uint32_t backup_opener_pid;   // 248: process of the attached mode-4 context, 0 none
  uint32_t keydef_changes;      // 252: key-definition writes so far (wraps)
  char base_name[128];          // 256: terminated
};
static_assert(sizeof(kdxcmb_def) == 384);
static_assert(offsetof(kdxcmb_def, op_lock) == 64 && offsetof(kdxcmb_def, cache_size) == 128);
static_assert(offsetof(kdxcmb_def, attached) == 140 && offsetof(kdxcmb_def, writers) == 144);
static_assert(offsetof(kdxcmb_def, rdphy) == 152 && offsetof(kdxcmb_def, rdio) == 156);
static_assert(offsetof(kdxcmb_def, wrtphy) == 160 && offsetof(kdxcmb_def, wrtio) == 164);
static_assert(offsetof(kdxcmb_def, unsynced_writes) == 168);
static_assert(offsetof(kdxcmb_def, mode_flags) == 172);
static_assert(offsetof(kdxcmb_def, size_mismatches) == 176);
static_assert(offsetof(kdxcmb_def, refused_evictions) == 180);
static_assert(offsetof(kdxcmb_def, block_size) == 184 && offsetof(kdxcmb_def, generation) == 186);
static_assert(offsetof(kdxcmb_def, backup_openers) == 188);
// The words every read looks at (cache_seq, generation, plg_changes) share a
// line apart from the reader slots, which every read bracket writes.
static_assert(offsetof(kdxcmb_def, cache_seq) == 136 && offsetof(kdxcmb_def, plg_changes) == 148);
static_assert(offsetof(kdxcmb_def, cluster_seq) == 192 && offsetof(kdxcmb_def, keydef_changes) == 252);
static_assert(offsetof(kdxcmb_def, base_name) == 256);

// ---- Reader lines (after the control block, in the same shared object) ------
// The owner word (pid << 32 | tid) of a shared operation under way, 0 free;
// each on its own cache line, so a reader that keeps to its line never makes
// another process's cache give up a line (file_sync.h, shared operations).
inline constexpr uint32_t kOpReaderSlots = 16;
struct alignas(64) kdxreaderline_def {
  uint64_t owner;     // 0
  uint8_t zero8[56];  // 8
};
static_assert(sizeof(kdxreaderline_def) == 64);
// ---- Turn lines: the operation lock's queue (file_sync.h, turns) ------------
// A waiter draws a ticket (next), shows itself in the turn slot of its ticket
// (ticket % kOpTurnSlots) and takes the lock when `serving` reaches its ticket;
// every queued waiter renews its slot's tick while it waits, so a waiter that
// died or left its place is passed over.
inline constexpr uint32_t kOpTurnSlots = 32;
struct alignas(64) kdxturnline_def {
  uint32_t next;          // 0: the next ticket to draw
  uint32_t serving;       // 4: the ticket whose turn it is
  uint32_t passed_over;   // 8: turns passed over (waiter gone or silent)
  uint32_t most_queued;   // 12: most waiters seen queued at once
  uint32_t sleepers;      // 16: queued waiters asleep on `serving` (futex) now
  uint32_t head_sleepers; // 20: waiters whose turn it is asleep on the owner word now
  uint8_t zero24[40];     // 24
};
static_assert(sizeof(kdxturnline_def) == 64);
// One turn slot: (tick of the waiter's last sign of life | 1) << 32 | ticket;
// a high half of 0 means the ticket was given up.
struct alignas(64) kdxturnslots_def {
  uint64_t slot[kOpTurnSlots];   // 0
};
static_assert(sizeof(kdxturnslots_def) == 256);
// The whole object "<base>_CMB": the block, the reader lines, then the turn
// line and the turn slots.
struct kdxcmbobj_def {
  kdxcmb_def cmb;                                // 0
  kdxreaderline_def readers[kOpReaderSlots];     // 384
  kdxturnline_def turns;                         // 1408
  kdxturnslots_def turn_slots;                   // 1472
  uint8_t lazy_pages[64];                        // 1728: zero; its size marks kCmbModeLazyPages
};
static_assert(offsetof(kdxcmbobj_def, readers) == 384 && offsetof(kdxcmbobj_def, turns) == 1408);
static_assert(offsetof(kdxcmbobj_def, turn_slots) == 1472 && offsetof(kdxcmbobj_def, lazy_pages) == 1728);
static_assert(sizeof(kdxcmbobj_def) == 1792);
// The block's size field counts the reader and turn lines: control blocks of
// the layout with seven slots inside the block (384), of the one whose section
// kept one list of free extents (1408), of the one whose operation lock went to
// whoever saw it free (1472) and this one refuse each other.
inline constexpr uint16_t kCmbBlockSize = sizeof(kdxcmbobj_def);

// The owner word of reader line i of a control block (the lines follow it).
inline uint64_t* kdx_cmb_reader(kdxcmb_def* cmb, uint32_t i) {
  return &reinterpret_cast<kdxcmbobj_def*>(cmb)->readers[i].owner;
}

// The turn line and slots of a control block (they follow the reader lines).
inline kdxturnline_def* kdx_cmb_turns(kdxcmb_def* cmb) { return &reinterpret_cast<kdxcmbobj_def*>(cmb)->turns; }
inline uint64_t* kdx_cmb_turn_slot(kdxcmb_def* cmb, uint32_t ticket) {
  return &reinterpret_cast<kdxcmbobj_def*>(cmb)->turn_slots.slot[ticket % kOpTurnSlots];
}

// Whether a control block is of this layout (its bits and its size).
inline bool kdx_cmb_layout_ok(const kdxcmb_def* cmb) {
  return (cmb->mode_flags & kCmbModeLayout) == kCmbModeLayout && cmb->block_size == kCmbBlockSize;
}

// The control block that holds an operation lock record (the record is always
// the one at offset 64 of its control block).
inline kdxcmb_def* kdx_cmb_of(kdxoplock_def* oplock) {
  return reinterpret_cast<kdxcmb_def*>(reinterpret_cast<char*>(oplock) - offsetof(kdxcmb_def, op_lock));
}

// ---- Cache section (kdxcache_def header, offsets) ---------------------------
namespace cache_off {
inline constexpr uint64_t kSize = 0;             // u64 byte size of the section
inline constexpr uint64_t kMapCount = 12;        // u32 raised by every mapping process
inline constexpr uint64_t kSweepTick = 16;       // u64 tick of the last dead-process sweep
inline constexpr uint64_t kProcList = 24;        // list head of process slots
inline constexpr uint64_t kDirtyCount = 40;      // u32 entries with kEntryDirty (never below the truth)
// The section is created sparse; its pages are reserved (shm_reserve) in
// pieces as the space is given out, under the cache lock. Reserved are pages
// [0, kReservedLow) and [kReservedHigh, the end): the header, the free index,
// and every image, slot page and free extent's header lie there, so the gap
// between holds no byte anyone reads or writes (kdx_cache_alloc_space).
inline constexpr uint64_t kReservedLow = 44;     // u32 pages of 4,096 bytes reserved from the start
inline constexpr uint64_t kReservedHigh = 48;    // u32 first page of the reserved top (pages up to the end)
inline constexpr uint64_t kFreeList = 52;        // unused (4 bytes)
inline constexpr uint64_t kLru = 56;             // 32 LRU chain heads
inline constexpr uint64_t kOtherChain = 568;     // hash chain of types other than 5, 6
inline constexpr uint64_t kHash = 584;           // 250 regions x 1024 hash heads
inline constexpr uint64_t kSlotPageSize = 4096584;   // u32 69,828
inline constexpr uint64_t kSlotPageChain = 4096588;  // u64 head of further slot pages
inline constexpr uint64_t kSlotPageCount = 4096592;  // u32 1,025 while building
inline constexpr uint64_t kFreeSlots = 4096596;      // u64 head of free slots, 0 = empty
inline constexpr uint64_t kBuiltinSlots = 4096652;   // 1,025 x 68
inline constexpr uint64_t kBucketSpace = 4166420;    // the free index, then images and free extents
}  // namespace cache_off

inline constexpr uint32_t kLruChains = 32;
inline constexpr uint32_t kHashRegions = 250;
inline constexpr uint32_t kHashHeadsPerRegion = 1024;
inline constexpr uint32_t kBuiltinSlotCount = 1025;
inline constexpr uint32_t kBuiltinSlotPageSize = 69828;
inline constexpr uint32_t kSlotSize = 68;
inline constexpr uint32_t kSlotPageBytes = 1024;
inline constexpr uint32_t kSlotsPerPage = (kSlotPageBytes - kSlotSize) / kSlotSize;  // 14
static_assert(cache_off::kHash + uint64_t(kHashRegions) * kHashHeadsPerRegion * 16 ==
              cache_off::kSlotPageSize);
static_assert(cache_off::kBuiltinSlots + uint64_t(kBuiltinSlotCount) * kSlotSize <=
              cache_off::kBucketSpace);

// Slot (68 bytes; kind told by the marker at 64).
namespace slot_off {
inline constexpr uint64_t kHashNext = 0;     // entry: hash pair; free: next free; holder: next
inline constexpr uint64_t kHashPrev = 8;     // entry; holder: identity of the context
inline constexpr uint64_t kLruPair = 16;     // entry: LRU pair (next 16, previous 24); holder: pid u32
inline constexpr uint64_t kHolders = 32;     // entry: first holder, 0 none
inline constexpr uint64_t kFlags = 40;       // entry: u32 kEntry* bits
inline constexpr uint64_t kBlock = 44;       // entry: u32 first block number
inline constexpr uint64_t kImage = 48;       // entry: u64 offset of the bucket image
inline constexpr uint64_t kLastUse = 56;     // entry: u64 tick of last use
inline constexpr uint64_t kMarker = 64;      // u32 kind marker
inline constexpr uint64_t kHolderCtx = 8;    // holder: u64 identity of the context
inline constexpr uint64_t kHolderPid = 16;   // holder: u32 process id
inline constexpr uint64_t kProcPid = 16;     // process slot: u32 process id
}  // namespace slot_off

inline constexpr uint32_t kSlotFree = 0x11111111;
inline constexpr uint32_t kSlotTaken = 0x0CCB0CCB;   // just taken, also a bucket entry
inline constexpr uint32_t kSlotHolder = 0x05550777;
inline constexpr uint32_t kSlotProcess = 0x99999999;

inline constexpr uint32_t kEntryDirty = 0x1;
inline constexpr uint32_t kEntryReleasePending = 0x2;
// The image is being copied in under the cache lock; an entry found so after
// its holder died is half updated and is dropped, never served.
inline constexpr uint32_t kEntryUpdating = 0x4;

// Free extent inside the bucket space: a link pair on the list of its size
// class (convention (1)), then its size in bytes.
namespace extent_off {
inline constexpr uint64_t kNext = 0;
inline constexpr uint64_t kPrev = 8;
inline constexpr uint64_t kSize = 16;
}  // namespace extent_off

// ---- The free index (at the start of the bucket space) -----------------------
// The space after the index is cut in units of 512 bytes (every image and slot
// page is a whole number of units). Each unit has a u32 tag; the first and the
// last unit of every extent, free or given out, carry its length in units, with
// kTagFree set when it is free. A freed extent finds its free neighbours from
// the tags just before and just after it and merges with them at once, with no
// walk. Free extents sit on one list per size class: classes 0-63 hold extents
// of exactly 1-64 units, classes 64-95 those of [2^k, 2^(k+1)) units (k = 6 +
// class - 64, the first of them from 65 units); a bit per class tells which
// lists hold any. A second table holds, for the first unit of every image,
// its entry's slot offset / 4 (0: free, a slot page, or an entry not yet on
// its chains), so that making room can free a run of neighbouring images.
namespace freeidx_off {
inline constexpr uint64_t kTags = 0;        // u64 section offset of the tag table
inline constexpr uint64_t kSpace = 8;       // u64 section offset of unit 0
inline constexpr uint64_t kUnits = 16;      // u64 units after kSpace
inline constexpr uint64_t kFreeBytes = 24;  // u64 bytes in free extents
inline constexpr uint64_t kExtents = 32;    // u64 free extents
inline constexpr uint64_t kNonEmpty = 40;   // u64[2] bit c: class c's list holds any
inline constexpr uint64_t kClasses = 56;    // 96 list heads (16 bytes each)
inline constexpr uint64_t kOwners = 1592;   // u64 section offset of the owner table
inline constexpr uint64_t kHeaderBytes = 1600;   // the tag and owner tables follow
}  // namespace freeidx_off
inline constexpr uint32_t kFreeClasses = 96;
inline constexpr uint32_t kExactClasses = 64;
inline constexpr uint64_t kSpaceUnit = 512;
inline constexpr uint32_t kTagFree = 0x80000000u;

// Sizes (Part of the sizing rules in cache_section.h).
inline constexpr uint64_t kCacheHeaderBytes = cache_off::kBucketSpace;  // 4,166,420
inline constexpr uint64_t kCacheMinBytes = 6263572;   // header + 2 MiB of bucket space
inline constexpr uint64_t kCacheMaxBytes = 536870912;  // 512 MiB
// The section's pages are reserved in pieces of 2 MiB, the marks count 4 KiB.
inline constexpr uint64_t kReservePage = 4096;
inline constexpr uint64_t kReservePiece = uint64_t{2} << 20;
inline constexpr uint64_t kCacheCreateDefault = 15728640;

// Bucket types and the header fields the cache reads (block header at the start
// of every bucket image).
inline constexpr uint8_t kBktPrologue = 1;
inline constexpr uint8_t kBktIdBlock = 2;
inline constexpr uint8_t kBktRecUpdate = 3;
inline constexpr uint8_t kBktKeyDef = 4;
inline constexpr uint8_t kBktKey = 5;
inline constexpr uint8_t kBktData = 6;
inline constexpr uint8_t kBktAttr = 7;
inline constexpr uint8_t kBktCluster = 8;
inline constexpr uint64_t kHdrIdflag = 24;
inline constexpr uint64_t kHdrBlknum = 32;
inline constexpr uint64_t kHdrBlksize = 36;
inline constexpr uint64_t kHdrBkttype = 44;
inline constexpr uint64_t kHdrKeyNumber = 84;   // key bucket's key number
inline constexpr uint32_t kKeyNumberNeverCached = 250;

// Unaligned little-endian access to section bytes (the header's u64 fields sit
// at offsets that are not multiples of 8).
inline uint64_t sec_u64(const void* base, uint64_t off) {
  uint64_t v;
  std::memcpy(&v, static_cast<const char*>(base) + off, 8);
  return v;
}
inline void sec_set_u64(void* base, uint64_t off, uint64_t v) {
  std::memcpy(static_cast<char*>(base) + off, &v, 8);
}
inline uint32_t sec_u32(const void* base, uint64_t off) {
  uint32_t v;
  std::memcpy(&v, static_cast<const char*>(base) + off, 4);
  return v;
}
inline void sec_set_u32(void* base, uint64_t off, uint32_t v) {
  std::memcpy(static_cast<char*>(base) + off, &v, 4);
}

}  // namespace tv::kdx
