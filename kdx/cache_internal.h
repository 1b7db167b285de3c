// Shared inside the cache modules only: the view of one mapped cache section
// (chains, slots, entries, holders) and the steps that section, bucket and
// flush code share. Every call REQUIRES the cache lock.
#pragma once

#include <algorithm>
#include <cstdint>

#include "kdx/cache_section.h"
#include "kdx/offset_list.h"

namespace tv::kdx {

class CacheSec {
 public:
  CacheSec(kdxctx_def* ctx) : ctx_(ctx), att_(ctx->cache), b_(att_->cache), l_(att_->cache) {}

  kdxctx_def* ctx() const { return ctx_; }
  kdxcacheatt_def* att() const { return att_; }
  kdxcmb_def* cmb() const { return att_->cmb; }
  char* base() const { return b_; }
  OffsetList& list() { return l_; }

  uint64_t u64(uint64_t off) const { return sec_u64(b_, off); }
  void set_u64(uint64_t off, uint64_t v) { sec_set_u64(b_, off, v); }
  uint32_t u32(uint64_t off) const { return sec_u32(b_, off); }
  void set_u32(uint64_t off, uint32_t v) { sec_set_u32(b_, off, v); }

  // Chain heads by bucket (layout rules of cache_layout.h).
  // Data and key buckets share the 250 x 1,024 heads: a bucket's head is its
  // block number, moved on by its key number times a constant (data buckets
  // and key 0: by none), modulo 255,999. One region of 1,024 heads per key let
  // the chains of a large cache grow to hundreds of entries, walked by every
  // lookup. The modulus is odd, so buckets that start every 8 or 16 blocks
  // still reach every head; neighbouring blocks have neighbouring heads, so
  // the write-back of a range of new blocks reads a few lines of heads. For
  // one block the heads of different key numbers differ (the constant is prime
  // to the modulus), so entries of one chain with the same block are of one
  // kind, as when each key had its region (kCmbModeFreeIndex marks the
  // control blocks of processes that hash so).
  static constexpr uint64_t kHashHeads = uint64_t(kHashRegions) * kHashHeadsPerRegion - 1;
  static uint64_t hash_index(uint32_t block, uint32_t kind) {
    return (uint64_t(block) + uint64_t(kind) * 232003) % kHashHeads;
  }
  static uint64_t hash_head(uint8_t type, uint32_t block, uint32_t keynum) {
    if (type == kBktKey) return cache_off::kHash + hash_index(block, keynum) * 16;
    if (type == kBktData) return cache_off::kHash + hash_index(block, 0) * 16;
    return cache_off::kOtherChain;
  }
  static uint32_t lru_index(uint32_t block) { return (block >> 6) & 31; }
  static uint64_t lru_head(uint32_t i) { return cache_off::kLru + uint64_t(i) * 16; }

  // Entry fields.
  uint32_t flags(uint64_t e) const { return u32(e + slot_off::kFlags); }
  // The section's count of dirty entries follows every change of the bit: it
  // is raised before an entry becomes dirty and lowered after it became clean,
  // so a process that dies between the two leaves it too high, never too low
  // (a walk that counts the entries puts it right again).
  void set_flags(uint64_t e, uint32_t f) {
    const uint32_t was = flags(e);
    if ((f & kEntryDirty) && !(was & kEntryDirty)) set_u32(cache_off::kDirtyCount, u32(cache_off::kDirtyCount) + 1);
    set_u32(e + slot_off::kFlags, f);
    if (!(f & kEntryDirty) && (was & kEntryDirty)) {
      const uint32_t n = u32(cache_off::kDirtyCount);
      set_u32(cache_off::kDirtyCount, n > 0 ? n - 1 : 0);
    }
  }
  uint32_t dirty_count() const { return u32(cache_off::kDirtyCount); }
  void set_dirty_count(uint32_t n) { set_u32(cache_off::kDirtyCount, n); }
  uint32_t block(uint64_t e) const { return u32(e + slot_off::kBlock); }
  uint64_t image(uint64_t e) const { return u64(e + slot_off::kImage); }
  char* image_ptr(uint64_t e) const { return b_ + image(e); }
  uint32_t image_bytes(uint64_t e) const { return sec_u32(image_ptr(e), kHdrBlksize); }
  uint8_t image_type(uint64_t e) const { return uint8_t(image_ptr(e)[kHdrBkttype]); }
  uint8_t image_keynum(uint64_t e) const { return uint8_t(image_ptr(e)[kHdrKeyNumber]); }
  uint64_t holders(uint64_t e) const { return u64(e + slot_off::kHolders); }
  uint64_t last_use(uint64_t e) const { return u64(e + slot_off::kLastUse); }
  // LRU neighbours as entries (the links name the neighbour's slot + 16).
  uint64_t lru_next_entry(uint64_t e, uint64_t head) const {
    uint64_t n = l_.next(e + slot_off::kLruPair);
    return n == head ? 0 : n - slot_off::kLruPair;
  }
  uint64_t lru_prev_entry(uint64_t e, uint64_t head) const {
    uint64_t p = l_.prev(e + slot_off::kLruPair);
    return p == head ? 0 : p - slot_off::kLruPair;
  }
  uint64_t lru_first(uint32_t i) const {  // most recently used
    uint64_t n = l_.next(lru_head(i));
    return n == lru_head(i) ? 0 : n - slot_off::kLruPair;
  }
  uint64_t lru_last(uint32_t i) const {  // least recently used
    uint64_t p = l_.prev(lru_head(i));
    return p == lru_head(i) ? 0 : p - slot_off::kLruPair;
  }

  // Moves an entry to the most recently used ends of both chains.
  void touch(uint64_t e, uint8_t type, uint32_t keynum);
  // Adds this context's holder unless it has one. False when no slot is left.
  bool add_holder(uint64_t e);
  // Removes the holders of (ctx_id, pid), or of every context of pid when
  // ctx_id is 0. True when any was removed.
  bool remove_holders(uint64_t e, uint64_t ctx_id, uint32_t pid);
  // Unlinks an entry from both chains and gives its image and slot back.
  void free_entry(uint64_t e);
  // Writes an entry's image to the disk (directly), counting it. Its dirty bit
  // is cleared only when the write succeeded.
  // A prologue's image (block 1) goes after write_past_disk_size.
  KDX_STATUS write_entry(uint64_t e);
  // Writes every dirty entry from the context's disk_filesize on: the buckets a
  // prologue about to be written may name for the first time.
  KDX_STATUS write_past_disk_size();
  // The dead-process sweep when its tick is 1,000 ms old.
  void sweep_if_due();
  // Evicts one entry (write first when dirty): 1, 168 read-only and dirty,
  // 166 held (marked release pending), or the write's failure (stays dirty).
  KDX_STATUS evict(uint64_t e);
  // Frees room for n bytes: 1 or 158 (or a failed write's status).
  KDX_STATUS make_room(uint64_t n);
  bool evictable(uint64_t e, bool dirty_too) const;
  bool free_run(uint64_t e, uint64_t units, bool dirty_too);
  static constexpr uint32_t kRunMembers = 64;
  // Writes every dirty entry: 1 or the first failure (the rest stay dirty).
  KDX_STATUS write_dirty();
  // Writes up to k idle dirty entries (batch flush), m the minimum size or 0.
  KDX_STATUS batch_flush(uint32_t k, uint64_t m);
  // Entry of a bucket: lookup rules (154, 156, size mismatch drops it).
  KDX_STATUS lookup(uint8_t type, uint32_t first, uint32_t count, uint32_t keynum, uint64_t* entry);
  void count_chains();

 private:
  kdxctx_def* ctx_;
  kdxcacheatt_def* att_;
  char* b_;
  OffsetList l_;
};

// The free index (cache_layout.h): tags, size classes, merging on free.
class FreeIndex {
 public:
  explicit FreeIndex(char* b) : b_(b), l_(b) {}

  uint64_t space() const { return sec_u64(b_, kIdx + freeidx_off::kSpace); }
  uint64_t units() const { return sec_u64(b_, kIdx + freeidx_off::kUnits); }
  uint32_t tag(uint64_t u) const { return sec_u32(b_, tags() + u * 4); }
  uint64_t unit_of(uint64_t off) const { return (off - space()) / kSpaceUnit; }
  uint64_t off_of(uint64_t u) const { return space() + u * kSpaceUnit; }

  static uint32_t size_class(uint64_t n) {
    if (n <= kExactClasses) return uint32_t(n - 1);
    uint32_t log = 63 - uint32_t(__builtin_clzll(n));   // n >= 65: log >= 6
    return std::min<uint32_t>(kExactClasses + log - 6, kFreeClasses - 1);
  }

  // Marks units [u, u + n) as one extent (free or given out).
  void mark(uint64_t u, uint64_t n, bool free) {
    const uint32_t t = uint32_t(n) | (free ? kTagFree : 0);
    sec_set_u32(b_, tags() + u * 4, t);
    sec_set_u32(b_, tags() + (u + n - 1) * 4, t);
    set_owner(u, 0);
  }
  void set_owner(uint64_t u, uint64_t slot) { sec_set_u32(b_, owners() + u * 4, uint32_t(slot / 4)); }
  uint64_t owner(uint64_t u) const { return uint64_t(sec_u32(b_, owners() + u * 4)) * 4; }

  void insert_free(uint64_t u, uint64_t n) {
    const uint64_t e = off_of(u);
    mark(u, n, true);
    sec_set_u64(b_, e + extent_off::kSize, n * kSpaceUnit);
    const uint32_t c = size_class(n);
    l_.push_front(head(c), e);
    set_nonempty(c, true);
    add(freeidx_off::kFreeBytes, int64_t(n * kSpaceUnit));
    add(freeidx_off::kExtents, 1);
  }

  void remove_free(uint64_t e) {
    const uint64_t n = sec_u64(b_, e + extent_off::kSize) / kSpaceUnit;
    const uint32_t c = size_class(n);
    l_.unlink(e);
    if (l_.empty(head(c))) set_nonempty(c, false);
    add(freeidx_off::kFreeBytes, -int64_t(n * kSpaceUnit));
    add(freeidx_off::kExtents, -1);
  }

  // A free extent of at least n units: the first of the smallest class that
  // surely holds one, after a look through the class n falls in; 0 none.
  uint64_t find(uint64_t n) const {
    uint32_t c = size_class(n);
    if (c >= kExactClasses) {
      for (uint64_t e = l_.next(head(c)); e != head(c); e = l_.next(e)) {
        if (sec_u64(b_, e + extent_off::kSize) >= n * kSpaceUnit) return e;
      }
      ++c;
    }
    for (uint32_t w = c / 64; w < (kFreeClasses + 63) / 64; ++w) {
      uint64_t bits = sec_u64(b_, kIdx + freeidx_off::kNonEmpty + w * 8);
      if (w == c / 64) bits &= ~0ull << (c % 64);
      if (bits != 0) {
        const uint32_t k = w * 64 + uint32_t(__builtin_ctzll(bits));
        return l_.next(head(k));
      }
    }
    return 0;
  }

  uint64_t head(uint32_t c) const { return kIdx + freeidx_off::kClasses + uint64_t(c) * 16; }
  uint64_t tags() const { return sec_u64(b_, kIdx + freeidx_off::kTags); }
  uint64_t owners() const { return sec_u64(b_, kIdx + freeidx_off::kOwners); }

  static constexpr uint64_t kIdx = cache_off::kBucketSpace;

 private:
  void set_nonempty(uint32_t c, bool on) {
    const uint64_t off = kIdx + freeidx_off::kNonEmpty + (c / 64) * 8;
    uint64_t bits = sec_u64(b_, off);
    bits = on ? bits | (1ull << (c % 64)) : bits & ~(1ull << (c % 64));
    sec_set_u64(b_, off, bits);
  }
  void add(uint64_t field, int64_t d) {
    sec_set_u64(b_, kIdx + field, sec_u64(b_, kIdx + field) + uint64_t(d));
  }

  char* b_;
  OffsetList l_;
};


// A bucket type the cache never keeps.
inline bool kdx_never_cached(uint8_t type, uint32_t keynum) {
  return type == kBktIdBlock || type == kBktAttr || type == kBktCluster || type == 0 || type > kBktCluster ||
         (type == kBktKey && keynum >= kKeyNumberNeverCached);
}

// The context's identity in holder slots: its address in its own process.
inline uint64_t kdx_ctx_identity(const kdxctx_def* ctx) { return reinterpret_cast<uintptr_t>(ctx); }

// After the cache lock was taken over from a dead holder (kCmbModeSuspect): puts
// every whole entry that holder left on one of its chains only (killed inside a
// move to a chain's front) back on the other, so look-ups find it and every
// flush writes it; then drops every entry whose image that holder was copying in
// (kEntryUpdating), so no half-updated bucket is served or written; the disk
// keeps its last whole copy. Entries that were whole stay, dirty ones still
// dirty, to be written again. Clears the mark. REQUIRES: the cache lock, the
// current section mapped.
void kdx_cache_repair_if_suspect(kdxctx_def* ctx);

// Takes / releases the cache lock of an attachment (with its own time-out). A
// take-over from a dead holder marks the control block kCmbModeSuspect. Both
// raise the control block's cache_seq (kdx_cache_seq_enter / _leave).
[[nodiscard]] bool kdx_cache_take_lock(kdxcacheatt_def* att);
void kdx_cache_give_lock(kdxcacheatt_def* att);

// The cache sequence (the optimistic read of cache_bucket.cpp relies on it):
// every holder of the cache lock makes cache_seq odd and new right after taking
// the lock and raises it to even right before giving it up, so a reader that
// copied an image without the lock and finds the same even value before and
// after knows no holder changed anything meanwhile.
void kdx_cache_seq_enter(kdxcmb_def* cmb);
void kdx_cache_seq_leave(kdxcmb_def* cmb);

// Lends a read-only context (a reader, a backup) a descriptor that writes, for
// the repairs of a dead user's work it must make: opened for the scope, with
// ctx->fd naming it meanwhile (the file's locks are open-file-description
// locks, so closing it drops none). A context that writes keeps its own.
class KdxWritableFd {
 public:
  explicit KdxWritableFd(kdxctx_def* ctx);
  ~KdxWritableFd();
  KdxWritableFd(const KdxWritableFd&) = delete;
  KdxWritableFd& operator=(const KdxWritableFd&) = delete;
  // False when the file could not be opened for writing (ctx->fd unchanged).
  [[nodiscard]] bool ok() const { return ok_; }

 private:
  kdxctx_def* ctx_;
  int fd_;
  int rw_;
  bool ok_ = true;
};


}  // namespace tv::kdx
