// Data buckets: the stored layout of a data bucket with its slot array, the
// liveness test of a record pointer, slot allocation, the chain of buckets in
// use (the prologue is its head), the free and recycle lists, growth of the file
// by runs of buckets, preallocation, and the run-length compression of records.
// Callers: the record storage routines (record_store.h), record operations,
// create and the checker. Thread-safety: per context, inside an engine operation
// (the file's operation lock held); a bucket's bytes change only under its
// bucket lock (bucket_lock.h).
//
// Invariants (cited by number in data_bucket.cpp and record_store.cpp):
//  (1) Records of a bucket in use lie packed from 128 up to freeoff; the slot
//      array lies from recoff to the end of the bucket; freeoff <= recoff.
//  (2) A slot with Recoff 0 is free; numfreeptr counts them. Sequence numbers
//      only grow (wrapping at 65536), so a pointer to a removed record never
//      names a later record of the same slot.
//  (3) Every bucket in use is on the circular chain through the header links,
//      with the prologue (block 1) as head; the prologue's databktfree is the
//      tail's free space. Free and recycled buckets carry idflag bit 0 and are
//      on no chain but their list through freebktptr.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kdx/context.h"
#include "kdx/recptr.h"

namespace tv::kdx {

// Data bucket header, 128 bytes; records follow, the slot array ends the bucket.
struct kdxdatabkt_def {
  kdxid_def ident;          // 0: header; links are the chain neighbours
  dskmemptr_def freebktptr; // 64: next bucket on the free or recycle list, 0 in use
  uint32_t freeoff;         // 68: first byte after the records, 128 when empty
  uint32_t recoff;          // 72: offset of the slot array, = bucket size without slots
  uint16_t numptr;          // 76: slots
  uint16_t numfreeptr;      // 78: free slots
  uint8_t reserved[48];     // 80: zero
};
static_assert(sizeof(kdxdatabkt_def) == 128);
static_assert(offsetof(kdxdatabkt_def, freebktptr) == 64 && offsetof(kdxdatabkt_def, freeoff) == 68);
static_assert(offsetof(kdxdatabkt_def, recoff) == 72 && offsetof(kdxdatabkt_def, numptr) == 76);
static_assert(offsetof(kdxdatabkt_def, numfreeptr) == 78);

inline constexpr uint32_t kDataHdrSize = 128;
inline constexpr uint32_t kDataSlotSize = 6;
inline constexpr uint32_t kPieceHdrSize = 24;
// idflag bits of data buckets.
inline constexpr uint32_t KDX_DBF_FREE = 0x1;      // on the free or recycle list
inline constexpr uint32_t KDX_DBF_REMOVED = 0x2;   // a record left while not the tail
// Record header word.
inline constexpr uint32_t kRecLenMask = 0x00FFFFFF;
inline constexpr uint32_t kRecContinued = 1u << 24;
inline constexpr uint32_t kRecCompressed = 1u << 25;
// Recycled buckets move to the free list at this count.
inline constexpr uint32_t kRecycleLimit = 100;
// The file grows by this many buckets when the free list is empty.
inline constexpr uint32_t kGrowBuckets = 256;

// ---- slot access (b = bucket bytes) -------------------------------------------------
[[nodiscard]] uint32_t kdx_slot_recoff(const uint8_t* bkt, uint32_t i);
[[nodiscard]] uint16_t kdx_slot_seqnum(const uint8_t* bkt, uint32_t i);
void kdx_slot_set(uint8_t* bkt, uint32_t i, uint32_t recoff, uint16_t seqnum);
[[nodiscard]] inline kdxdatabkt_def* kdx_dbh(uint8_t* bkt) { return reinterpret_cast<kdxdatabkt_def*>(bkt); }
[[nodiscard]] inline const kdxdatabkt_def* kdx_dbh(const uint8_t* bkt) {
  return reinterpret_cast<const kdxdatabkt_def*>(bkt);
}
// Free bytes of a bucket: recoff - freeoff.
[[nodiscard]] uint32_t kdx_databkt_free(const uint8_t* bkt);
// Checks the inside of a data bucket read from disk (invariant (1)): 1, or 84
// when freeoff, recoff or numptr disagree with the size.
[[nodiscard]] KDX_STATUS kdx_databkt_sane(const uint8_t* bkt);

// The liveness test of a record pointer against its bucket: 1, 100 slot out of
// range, 110 deleted (free bucket, free slot or another sequence number), 82
// the bucket is not the pointer's, 84 its piece (header and length) does not lie
// inside the bucket's records.
[[nodiscard]] KDX_STATUS kdx_rec_check(const uint8_t* bkt, const kdxrecptr_def* rp);

// Takes a slot: 80 full, 84 free count wrong. The pointer gets block, slot and
// its (new) sequence number; the slot's Recoff stays 0 until written.
[[nodiscard]] KDX_STATUS kdx_databkt_newslot(uint8_t* bkt, kdxrecptr_def* rp);

// Removes the bytes of the record (or piece) in slot i (invariant (1)); the slot
// becomes free, its sequence number stays.
void kdx_databkt_remove_bytes(uint8_t* bkt, uint32_t i);

// A bucket image to work on: the shared cache's own image (changed in place and
// written back) or the given private buffer. Read under the bucket lock by the
// callers that change it.
[[nodiscard]] KDX_STATUS kdx_databkt_read(kdxctx_def* ctx, uint32_t blk, uint8_t* buffer, uint8_t** image);
// Writes a data bucket (its own links kept); keeps databktfree when it is the tail.
[[nodiscard]] KDX_STATUS kdx_databkt_write(kdxctx_def* ctx, uint8_t* bkt);

// The block of a bucket to look at for `bytes` free (other than `avoid`): the
// tail, unread, when the prologue says it has the room and `tail_refused` is
// false; else a new bucket (linked as tail, read through `buffer`; *fresh
// set). The caller reads the block under its bucket lock and checks the
// tail's room there.
[[nodiscard]] KDX_STATUS kdx_databkt_room_block(kdxctx_def* ctx, uint8_t* buffer, uint32_t bytes, uint32_t avoid,
                                                bool tail_refused, uint32_t* blk, bool* fresh);
// Takes the head of the free list (growing the file when it is empty) and links
// it in as the tail.
[[nodiscard]] KDX_STATUS kdx_databkt_new(kdxctx_def* ctx, uint8_t* buffer, uint8_t** image);
// Removes a bucket from the chain, writing its neighbours (invariant (3)).
[[nodiscard]] KDX_STATUS kdx_databkt_unlink(kdxctx_def* ctx, uint8_t* bkt);
// Puts an emptied, unlinked bucket on the recycle list and writes it; moves the
// list to the free list at kRecycleLimit.
[[nodiscard]] KDX_STATUS kdx_databkt_release(kdxctx_def* ctx, uint8_t* bkt);
// Moves the recycle list to the end of the free list and writes the prologue.
[[nodiscard]] KDX_STATUS kdx_recycle_to_free(kdxctx_def* ctx);
// Grows the file by enough buckets for `records` records of maxrecsize bytes.
[[nodiscard]] KDX_STATUS kdx_databkt_preallocate(kdxctx_def* ctx, uint32_t records);

// Run-length compression: 254 254 for a literal 254; 254, k, c for k + 3 copies
// of c. Compress answers the output length, or 0 when the output would not be
// shorter than n (stored plain then); the output never shrinks below minlen.
// REQUIRES: out holds n bytes.
[[nodiscard]] size_t kdx_rle_compress(const uint8_t* in, size_t n, uint8_t* out, size_t minlen);
// Expand answers the expanded length, or SIZE_MAX when it passes cap.
[[nodiscard]] size_t kdx_rle_expand(const uint8_t* in, size_t n, uint8_t* out, size_t cap);
// The expanded length of compressed data (no output).
[[nodiscard]] size_t kdx_rle_expanded_size(const uint8_t* in, size_t n);

// The bucket bytes of a data bucket of this file.
[[nodiscard]] inline uint32_t kdx_databkt_bytes(const kdxctx_def* ctx) { return ctx->plg->databktsize * kBlockSize; }

}  // namespace tv::kdx
