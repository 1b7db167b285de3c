// Buckets through the shared cache: lookup, read, write, holds, eviction,
// making room, the flushes and invalidation.
//
// Invariants (code cites these numbers):
//  (1) Every entry that has holders sits in front of every entry that has none
//      on its LRU chain (holds are added with a move to the front; releases and
//      the sweep move the still-held entries back to the front).
//  (2) A dirty entry is never freed and never has its dirty bit cleared unless
//      its image reached the disk: eviction and flushes clear the bit only after
//      a successful write; a failed write leaves the entry dirty and reports.
//  (3) A release-pending entry is clean: it is marked only after the eviction's
//      write, and a write hit on it goes through to the disk at once.
//  (4) A hold keeps an image in place: a held entry is never moved or freed.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "common/atomics.h"
#include "kdx/backup_coord.h"
#include "kdx/block_io.h"
#include "kdx/cache_internal.h"
#include "kdx/cluster_sync.h"
#include "kdx/file_sync.h"
#include "kdx/journal.h"
#include "kdx/lock_table.h"
#include "kdx/op_log.h"
#include "kdx/os_layer.h"
#include "kdx/prologue.h"
#include "platform/file.h"

namespace tv::kdx {

// Control-block counters raised outside the cache lock (the direct paths run
// without it): one atomic add each, so no process's count is lost.
namespace {
uint32_t count_up(uint32_t* counter) { return std::atomic_ref<uint32_t>(*counter).fetch_add(1) + 1; }
}  // namespace

// ---- direct transfers ------------------------------------------------------------
KDX_STATUS kdx_disk_read_bucket(kdxctx_def* ctx, void* buffer, uint32_t first, uint32_t count) {
  KDX_STATUS s = kdx_direct_read_bucket(ctx, buffer, first, count);
  if (ctx->cache != nullptr && kdx_ok(s)) count_up(&ctx->cache->cmb->rdphy);
  return s;
}

KDX_STATUS kdx_disk_write_bucket(kdxctx_def* ctx, void* bucket, uint32_t head_blocks) {
  auto* hdr = static_cast<char*>(bucket);
  if (uint8_t(hdr[kHdrBkttype]) == kBktData) sec_set_u32(hdr, kHdrIdflag, sec_u32(hdr, kHdrIdflag) | 0x8);
  KDX_STATUS s = kdx_direct_write_bucket(ctx, bucket, head_blocks);
  if (ctx->cache != nullptr && kdx_ok(s)) {
    count_up(&ctx->cache->cmb->wrtphy);
    count_up(&ctx->cache->cmb->unsynced_writes);
  }
  return s;
}

// ---- entries --------------------------------------------------------------------
void CacheSec::touch(uint64_t e, uint8_t type, uint32_t keynum) {
  l_.move_front(hash_head(type, block(e), keynum), e);
  l_.move_front(lru_head(lru_index(block(e))), e + slot_off::kLruPair);
  set_u64(e + slot_off::kLastUse, kdx_cache_now());
}

bool CacheSec::add_holder(uint64_t e) {
  const uint64_t id = kdx_ctx_identity(ctx_);
  const uint32_t pid = ctx_->pid;
  for (uint64_t h = holders(e); h != 0; h = u64(h)) {
    if (u64(h + slot_off::kHolderCtx) == id && u32(h + slot_off::kHolderPid) == pid) return true;
  }
  KDX_STATUS st;
  uint64_t h = kdx_cache_alloc_slot(ctx_, &st);
  if (h == 0) return false;
  set_u32(h + slot_off::kMarker, kSlotHolder);
  set_u64(h + slot_off::kHolderCtx, id);
  set_u32(h + slot_off::kHolderPid, pid);
  set_u64(h, holders(e));
  set_u64(e + slot_off::kHolders, h);
  att_->holds_taken = true;
  att_->held_chains |= 1u << lru_index(block(e));
  return true;
}

bool CacheSec::remove_holders(uint64_t e, uint64_t ctx_id, uint32_t pid) {
  bool any = false;
  uint64_t prev = e + slot_off::kHolders;  // the link to rewrite
  for (uint64_t h = u64(prev); h != 0;) {
    uint64_t next = u64(h);
    if (u32(h + slot_off::kHolderPid) == pid && (ctx_id == 0 || u64(h + slot_off::kHolderCtx) == ctx_id)) {
      set_u64(prev, next);
      kdx_cache_free_slot(ctx_, h);
      any = true;
    } else {
      prev = h;
    }
    h = next;
  }
  return any;
}

void CacheSec::free_entry(uint64_t e) {
  if (flags(e) & kEntryDirty) set_flags(e, flags(e) & ~kEntryDirty);  // the count goes with it
  l_.unlink(e);
  l_.unlink(e + slot_off::kLruPair);
  if (att_->lengths_known) {
    uint32_t i = lru_index(block(e));
    if (att_->chain_length[i] > 0) att_->chain_length[i]--;
  }
  kdx_cache_free_space(ctx_, image(e), image_bytes(e));
  kdx_cache_free_slot(ctx_, e);
}

KDX_STATUS CacheSec::write_entry(uint64_t e) {
  const bool prologue = block(e) == 1 && image_type(e) == kBktPrologue;
  if (prologue) {
    if (KDX_STATUS s = write_past_disk_size(); !kdx_ok(s)) return s;
  }
  const bool skip = att_->log_skip;
  att_->log_skip = true;   // op_log.h protocol (4)
  KDX_STATUS s = kdx_disk_write_bucket(ctx_, image_ptr(e));
  att_->log_skip = skip;
  if (kdx_ok(s)) {
    set_flags(e, flags(e) & ~kEntryDirty);
    if (prologue) ctx_->disk_filesize = sec_u32(image_ptr(e), offsetof(kdxplg_def, filesize));
  }
  return s;  // invariant (2)
}

KDX_STATUS CacheSec::write_past_disk_size() {
  // The context's disk_filesize is never above the size block 1 on the disk
  // names (prologue.h), so every bucket that block 1 may not name yet is here.
  const uint32_t from = ctx_->disk_filesize == 0 ? 2 : ctx_->disk_filesize;
  std::vector<uint64_t> past;
  std::vector<std::pair<uint32_t, uint32_t>> buckets;
  for (uint32_t i = 0; i < kLruChains; ++i) {
    for (uint64_t e = lru_first(i); e != 0; e = lru_next_entry(e, lru_head(i))) {
      if (!(flags(e) & kEntryDirty) || block(e) < from || block(e) == 1) continue;
      past.push_back(e);
      buckets.emplace_back(block(e), image_bytes(e) / 512);
    }
  }
  if (past.empty()) return ks::SUCCESS;
  if (KDX_STATUS s = kdx_journal_cover_many(ctx_, buckets); !kdx_ok(s)) return s;
  for (uint64_t e : past) {
    if (KDX_STATUS s = write_entry(e); !kdx_ok(s)) return s;
  }
  return ks::SUCCESS;
}

KDX_STATUS CacheSec::evict(uint64_t e) {
  if (flags(e) & kEntryDirty) {
    if (kdx_mode_readonly(ctx_->open_mode)) {
      cmb()->refused_evictions++;
      return ks::CACHEREADONLY;
    }
    sweep_if_due();
    KDX_STATUS s = write_entry(e);
    if (!kdx_ok(s)) return s;
  }
  if (holders(e) != 0) {
    set_flags(e, flags(e) | kEntryReleasePending);  // invariant (3): clean now
    return ks::CACHELOCKED;
  }
  free_entry(e);
  return ks::SUCCESS;
}

KDX_STATUS CacheSec::lookup(uint8_t type, uint32_t first, uint32_t count, uint32_t keynum, uint64_t* entry) {
  if (kdx_never_cached(type, keynum)) return ks::NEVERCACHED;
  const uint64_t head = hash_head(type, first, keynum);
  for (uint64_t e = l_.next(head); e != head; e = l_.next(e)) {
    if (block(e) != first) continue;
    if (image_bytes(e) == uint64_t(count) * 512) {
      l_.move_front(head, e);
      *entry = e;
      return ks::SUCCESS;
    }
    cmb()->size_mismatches++;
    KDX_STATUS s = evict(e);
    return kdx_ok(s) ? ks::NOTINCACHE : s;
  }
  return ks::NOTINCACHE;
}

void CacheSec::count_chains() {
  for (uint32_t i = 0; i < kLruChains; ++i) {
    uint32_t n = 0;
    for (uint64_t e = lru_first(i); e != 0; e = lru_next_entry(e, lru_head(i))) ++n;
    att_->chain_length[i] = n;
  }
  att_->lengths_known = true;
}

// An entry that making room may free now: on its chains, unheld, whole, and
// clean unless `dirty_too` (its eviction then writes it first).
bool CacheSec::evictable(uint64_t e, bool dirty_too) const {
  if (e < cache_off::kHash || u32(e + slot_off::kMarker) != kSlotTaken || u64(e + slot_off::kLruPair) == 0 ||
      holders(e) != 0) {
    return false;
  }
  const uint32_t f = flags(e);
  if (f & (kEntryUpdating | kEntryReleasePending)) return false;
  return !(f & kEntryDirty) || (dirty_too && !kdx_mode_readonly(ctx_->open_mode));
}

// Frees a run of neighbouring extents of at least `units` units around entry
// e's image: free extents and evictable entries on either side, read from the
// free index's tags and owners. False, with nothing freed, when the run meets
// a held, dirty (unless dirty_too) or unowned image first.
bool CacheSec::free_run(uint64_t e, uint64_t units, bool dirty_too) {
  FreeIndex fi(b_);
  const uint64_t u0 = fi.unit_of(image(e));
  uint64_t lo = u0, hi = u0 + (fi.tag(u0) & ~kTagFree), total = hi - lo;
  uint64_t members[kRunMembers];
  uint32_t count = 0;
  members[count++] = e;
  auto take = [&](uint64_t start) {
    const uint32_t t = fi.tag(start);
    if (t & kTagFree) return true;
    const uint64_t o = fi.owner(start);
    if (count == kRunMembers || o == 0 || image(o) != fi.off_of(start) || !evictable(o, dirty_too)) return false;
    members[count++] = o;
    return true;
  };
  while (total < units && hi < fi.units() && take(hi)) {
    const uint64_t len = fi.tag(hi) & ~kTagFree;
    total += len;
    hi += len;
  }
  while (total < units && lo > 0) {
    const uint64_t start = lo - (fi.tag(lo - 1) & ~kTagFree);
    if (!take(start)) break;
    total += lo - start;
    lo = start;
  }
  if (total < units) return false;
  for (uint32_t i = 0; i < count; ++i) {
    if (!kdx_ok(evict(members[i]))) return false;   // a failed write: the rest stay
  }
  return true;
}

KDX_STATUS CacheSec::make_room(uint64_t n) {
  if (ctx_->open_mode == KDX_MODE_BACKUP) return ks::CACHEFULL;
  if (!att_->lengths_known) count_chains();
  const uint64_t units = std::max<uint64_t>(1, (n + kSpaceUnit - 1) / kSpaceUnit);
  // The least recently used entries of every chain, kRoomLook of each, are
  // tried in turn as the start of a run of neighbouring images to free (any
  // size: an image smaller than n frees its neighbours too, so a cache of
  // small key buckets makes room for a data bucket and one of data buckets
  // for a larger key bucket). Only clean ones at first; when none gives a run,
  // a batch of dirty entries is written back and the look is made again,
  // dirty entries allowed.
  constexpr uint32_t kRoomLook = 16;
  constexpr size_t kRoomDeepTries = 64;
  const uint32_t start = att_->room_index++ % kLruChains;
  auto look = [&](bool dirty_too) {
    for (uint32_t k = 0; k < kLruChains; ++k) {
      const uint32_t i = (start + k) % kLruChains;
      const uint64_t head = lru_head(i);
      uint32_t j = 0;
      for (uint64_t e = lru_last(i); e != 0 && j < kRoomLook; ++j) {
        const uint64_t prev = lru_prev_entry(e, head);
        if (holders(e) != 0) break;   // invariant (1): the rest are held too
        if (evictable(e, dirty_too) && free_run(e, units, dirty_too)) return true;
        e = prev;
      }
    }
    return false;
  };
  if (look(false)) return ks::SUCCESS;
  // None at the chains' old ends: the oldest clean entries anywhere (clean
  // key buckets among recently written ones), before writing a batch.
  {
    // The walk ends once it has kRoomDeepTries of them: the oldest of
    // those, not of the whole cache (a walk of a large cache per bucket
    // read would hold the cache lock for milliseconds each time).
    std::vector<std::pair<uint64_t, uint64_t>> clean;   // last use, entry
    for (uint32_t k = 0; k < kLruChains && clean.size() < kRoomDeepTries; ++k) {
      const uint32_t i = (start + k) % kLruChains;
      for (uint64_t e = lru_last(i); e != 0 && clean.size() < kRoomDeepTries; e = lru_prev_entry(e, lru_head(i))) {
        if (holders(e) != 0) break;   // invariant (1)
        if (evictable(e, false)) clean.emplace_back(last_use(e), e);
      }
    }
    const size_t tries = std::min<size_t>(clean.size(), kRoomDeepTries);
    std::partial_sort(clean.begin(), clean.begin() + tries, clean.end());
    for (size_t t = 0; t < tries; ++t) {
      if (evictable(clean[t].second, false) && free_run(clean[t].second, units, false)) return ks::SUCCESS;
    }
  }
  count_chains();
  uint32_t total = 0;
  for (uint32_t i = 0; i < kLruChains; ++i) total += att_->chain_length[i];
  // A file being loaded writes back nearly all of its cache at once: its
  // buckets come back rarely, and each batch costs a scan of the cache.
  // Otherwise a tenth of the cache, but at most kBatchMost buckets: the batch
  // is written under the operation lock, and a tenth of a large cache (25,000
  // buckets of 512 MB) kept every other process waiting 100 ms and more.
  constexpr uint32_t kBatchMost = 4096;
  const uint32_t batch =
      ctx_->flags & KDX_CF_FLUSHMOST ? uint32_t(uint64_t(total) * 98 / 100) : std::min(total / 10, kBatchMost);
  if (KDX_STATUS s = batch_flush(batch, n); !kdx_ok(s)) return s;
  if (look(false) || look(true)) return ks::SUCCESS;
  return ks::CACHEFULL;
}

KDX_STATUS CacheSec::write_dirty() {
  if (kdx_mode_readonly(ctx_->open_mode)) return ks::SUCCESS;
  sweep_if_due();
  // One forcing of the journal for every bucket about to be written.
  std::vector<std::pair<uint32_t, uint32_t>> buckets;
  for (uint32_t i = 0; i < kLruChains; ++i) {
    for (uint64_t e = lru_first(i); e != 0; e = lru_next_entry(e, lru_head(i))) {
      if (flags(e) & kEntryDirty) buckets.emplace_back(block(e), image_bytes(e) / 512);
    }
  }
  if (KDX_STATUS s = kdx_journal_cover_many(ctx_, buckets); !kdx_ok(s)) return s;
  for (uint32_t i = 0; i < kLruChains; ++i) {
    for (uint64_t e = lru_first(i); e != 0; e = lru_next_entry(e, lru_head(i))) {
      if (!(flags(e) & kEntryDirty)) continue;
      if (KDX_STATUS s = write_entry(e); !kdx_ok(s)) return s;
    }
  }
  return ks::SUCCESS;
}

KDX_STATUS CacheSec::batch_flush(uint32_t k, uint64_t m) {
  if (kdx_mode_readonly(ctx_->open_mode)) return ks::SUCCESS;
  const size_t cap = size_t(k) * 105 / 100;
  if (cap == 0) return ks::SUCCESS;
  // One walk ranks every idle dirty entry: first those unused for 4.5 s or
  // more that can hold the m bytes asked for, then any others, the longest
  // unused first. (A walk per threshold of idleness, 4.5 s down to none, cost
  // up to seven walks of the cache per batch while a file was being filled.)
  // A held image may be in the middle of its holder's change: passed over.
  const uint64_t now = kdx_cache_now();
  constexpr uint64_t kIdleMs = 4500;
  std::vector<std::pair<uint64_t, uint64_t>> ranked;   // rank, entry
  for (uint32_t c = 0; c < kLruChains; ++c) {
    const uint32_t i = (att_->flush_index + c) % kLruChains;
    for (uint64_t e = lru_last(i); e != 0; e = lru_prev_entry(e, lru_head(i))) {
      if (!(flags(e) & kEntryDirty) || holders(e) != 0) continue;
      const uint64_t idle = now - last_use(e);
      // Rank: smaller first. The preferred tier below 2^63, the rest above.
      const bool preferred = idle >= kIdleMs && (m == 0 || image_bytes(e) >= m);
      const uint64_t rank = (preferred ? 0 : (uint64_t(1) << 63)) + (~idle >> 1);
      ranked.emplace_back(rank, e);
    }
  }
  att_->flush_index = (att_->flush_index + 1) % kLruChains;
  const size_t take = std::min(ranked.size(), cap);
  std::partial_sort(ranked.begin(), ranked.begin() + take, ranked.end());
  std::vector<uint64_t> batch;
  batch.reserve(take);
  for (size_t t = 0; t < take; ++t) batch.push_back(ranked[t].second);
  std::sort(batch.begin(), batch.end(), [&](uint64_t a, uint64_t b) { return block(a) < block(b); });
  std::vector<std::pair<uint32_t, uint32_t>> buckets;
  for (uint64_t e : batch) buckets.emplace_back(block(e), image_bytes(e) / 512);
  if (KDX_STATUS s = kdx_journal_cover_many(ctx_, buckets); !kdx_ok(s)) return s;
  for (uint64_t e : batch) {
    if (!(flags(e) & kEntryDirty)) continue;   // written before a prologue of the batch
    if (KDX_STATUS s = write_entry(e); !kdx_ok(s)) return s;
  }
  return ks::SUCCESS;
}

// ---- the calls -----------------------------------------------------------------
namespace {

// Cache lock, generation followed. False when the cache cannot be used now.
bool enter(kdxctx_def* ctx) {
  kdxcacheatt_def* att = ctx->cache;
  if (!kdx_cache_take_lock(att)) return false;
  if (!kdx_ok(kdx_cache_sync_generation(ctx, true)) || att->cache == nullptr) {
    kdx_cache_give_lock(att);
    return false;
  }
  return true;
}

uint8_t bucket_keynum(const void* bucket) {
  const auto* b = static_cast<const char*>(bucket);
  return uint8_t(b[kHdrBkttype]) == kBktKey ? uint8_t(b[kHdrKeyNumber]) : 0;
}

// Loads a bucket into a new entry (cache lock held): 1 with the entry, or a
// failure after which nothing of the entry is left. The image is read from the
// disk, or copied from `from`, the disk's bytes read with the lock let go.
KDX_STATUS load(CacheSec& c, uint32_t first, uint32_t count, uint8_t type, uint32_t keynum, uint64_t* out,
                const void* from = nullptr, bool hold = true) {
  KDX_STATUS s;
  uint64_t e = kdx_cache_alloc_entry(c.ctx(), uint64_t(count) * 512, &s);
  if (e == 0) return s;
  c.set_u32(e + slot_off::kBlock, first);
  if (from != nullptr) {
    std::memcpy(c.image_ptr(e), from, size_t(count) * 512);
    s = ks::SUCCESS;
  } else {
    s = kdx_disk_read_bucket(c.ctx(), c.image_ptr(e), first, count);
  }
  if (!kdx_ok(s) || (hold && !c.add_holder(e))) {
    if (kdx_ok(s)) s = ks::CACHEFULL;
    if (c.holders(e) != 0) (void)c.remove_holders(e, kdx_ctx_identity(c.ctx()), c.ctx()->pid);
    kdx_cache_free_space(c.ctx(), c.image(e), uint64_t(count) * 512);
    kdx_cache_free_slot(c.ctx(), e);
    return s;
  }
  c.sweep_if_due();
  c.list().push_front(CacheSec::hash_head(type, first, keynum), e);
  c.list().push_front(CacheSec::lru_head(CacheSec::lru_index(first)), e + slot_off::kLruPair);
  if (c.att()->lengths_known) c.att()->chain_length[CacheSec::lru_index(first)]++;
  c.set_u64(e + slot_off::kLastUse, kdx_cache_now());
  *out = e;
  return ks::SUCCESS;
}

// A read that found or loaded its entry: hold, age, hand out the image. An
// entry found but not holdable (no slot left for the hold) is copied into
// `buffer` under the lock: the disk would be older than a dirty entry.
//
// A miss loads with the lock held, so no other process can load the same
// bucket meanwhile (two entries of one bucket would never be seen again);
// unless `read_outside`: then the answer is kMissReadOutside, and the caller
// reads the disk into `buffer` with the lock let go and comes back with
// `from` = buffer: the bucket is looked up again (another process may have
// loaded it meanwhile) and only a bucket still missing is loaded from it.
// Without `hold` (a read in a shared bracket, `from` = buffer: the disk's
// bytes are the bucket's, as no writer runs) the entry found or loaded is not
// held and `buffer` is handed out: no release of a hold comes after.
constexpr KDX_STATUS kMissReadOutside = 0xFFFF;

// Whether a miss may be read from the disk with the cache lock let go: only
// when nobody can change the bucket on the disk meanwhile. Inside this
// context's operation, no other writer runs (a shared bracket keeps them all
// out; an exclusive one is the only writer), and with the bucket not cached
// nobody has a dirty image of it to write back. Not for a node of a cluster
// (other machines' writes reach the disk under their own locks), nor for the
// prologue and other buckets that have paths of their own.
bool miss_read_unlocked(const kdxctx_def* ctx, uint8_t type) {
  return ctx->cluster_node == 0 && (type == kBktData || type == kBktKey) &&
         (ctx->op_read_slot != 0 || ctx->cache->op_exclusive);
}

std::atomic<void (*)()> g_miss_read_hook{nullptr};

KDX_STATUS cached_read(kdxctx_def* ctx, void** image, void* buffer, uint32_t first, uint32_t count, uint8_t type,
                       uint32_t keynum, bool read_outside, const void* from, bool hold = true) {
  CacheSec c(ctx);
  uint64_t e = 0;
  KDX_STATUS s = c.lookup(type, first, count, keynum, &e);
  if (s == ks::NOTINCACHE && read_outside && from == nullptr) return kMissReadOutside;
  if (s == ks::NOTINCACHE) {
    s = load(c, first, count, type, keynum, &e, from, hold);
    if (!kdx_ok(s)) return s;
    *image = hold ? c.image_ptr(e) : buffer;
    return ks::SUCCESS;
  }
  if (!kdx_ok(s)) return s;
  if (c.flags(e) & kEntryReleasePending) return ks::CACHELOCKED;   // clean: the disk has it
  if (!hold) {
    c.touch(e, type, keynum);
    *image = buffer;
    return ks::SUCCESS;
  }
  if (!c.add_holder(e)) {
    std::memcpy(buffer, c.image_ptr(e), size_t(count) * 512);
    *image = buffer;
    return ks::SUCCESS;
  }
  c.touch(e, type, keynum);
  *image = c.image_ptr(e);
  return ks::SUCCESS;
}

// An entry older than this is read under the lock, which moves it to the front
// of its LRU chain: the optimistic read leaves the chains alone. Each locked
// read voids the reads other processes have under way, so the age is long
// (1,000 ms halved the rate of 4 readers of 500,000 records).
constexpr uint64_t kOptimisticAgeMs = 10000;
constexpr uint32_t kOptimisticChainSteps = 64;
// Larger images are used in place under a hold: copying them costs more than
// the lock.
constexpr uint32_t kOptimisticMaxBlocks = 16;
constexpr uint32_t kPeekCountBatch = 256;

// Spins of a peek waiting for a cache-lock holder to leave.
constexpr uint32_t kPeekWaitSpins = 2000;
// A context's hints of where its peeks found their buckets: 2^11 of them, one
// per bucket at most (a bucket's hint is at a place of its first block).
constexpr uint32_t kPeekHintBits = 11;

// Counted in batches: one shared counter raised by every read of every
// process would be the one line they all contend for.
void count_peek(kdxcacheatt_def* att) {
  if (++att->peeks_uncounted == kPeekCountBatch) {
    std::atomic_ref<uint32_t>(att->cmb->rdio).fetch_add(kPeekCountBatch);
    att->peeks_uncounted = 0;
  }
}

// The optimistic read of a bucket (kdx_cache_peek) copied into `buffer`; a
// copy that a cache-lock holder disturbed is made again (kPeekTries in all).
bool optimistic_read(kdxctx_def* ctx, void* buffer, uint32_t first, uint32_t count, uint8_t type, uint8_t keynum) {
  for (uint32_t tries = 0; tries < kPeekTries; ++tries) {
    const uint8_t* img = nullptr;
    uint32_t seq = 0;
    if (!kdx_cache_peek(ctx, first, count, type, keynum, &img, &seq)) return false;
    std::memcpy(buffer, img, size_t(count) * 512);
    if (kdx_cache_peek_valid(ctx, seq)) return true;
  }
  return false;
}

// Whether the cache holds no entry of the bucket, as a locked lookup would
// have found at some moment of the call (the hash chain walked without the
// lock, in a shared bracket, and no cache-lock holder came meanwhile); false
// when that could not be told. *changes is the control block's disk_changes
// at that moment.
bool peek_absent(kdxctx_def* ctx, uint32_t first, uint8_t type, uint8_t kn, uint32_t* changes) {
  kdxcacheatt_def* att = ctx->cache;
  const char* b = att->cache;
  if (b == nullptr || ctx->op_read_slot == 0) return false;
  std::atomic_ref<uint32_t> cache_seq(att->cmb->cache_seq);
  const uint32_t before = cache_seq.load(std::memory_order_acquire);
  if ((before & 1) != 0 ||
      std::atomic_ref<uint16_t>(att->cmb->generation).load(std::memory_order_relaxed) != att->generation) {
    return false;
  }
  const uint64_t size = att->mapped_size;
  const uint64_t head = CacheSec::hash_head(type, first, kn);
  uint64_t e = sec_u64(b, head);
  for (uint32_t steps = 0; e != head; ++steps) {
    if (steps == kOptimisticChainSteps || e < cache_off::kHash || e > size || size - e < kSlotSize) return false;
    if (sec_u32(b, e + slot_off::kBlock) == first) return false;
    e = sec_u64(b, e);
  }
  *changes = std::atomic_ref<uint32_t>(att->cmb->disk_changes).load(std::memory_order_relaxed);
  return kdx_cache_peek_valid(ctx, before);
}

void drop_other_chain(CacheSec& c, uint32_t first) {
  const uint64_t head = cache_off::kOtherChain;
  for (uint64_t e = c.list().next(head); e != head;) {
    uint64_t next = c.list().next(e);
    if (c.block(e) == first) {
      // The block now holds another bucket: the old image is stale, and its
      // dirty bit goes with it (the new write supersedes it on the disk).
      c.set_flags(e, c.flags(e) & ~kEntryDirty);
      if (c.holders(e) == 0) {
        c.free_entry(e);
      } else {
        c.set_flags(e, c.flags(e) | kEntryReleasePending);
      }
    }
    e = next;
  }
}

}  // namespace

void kdx_cache_miss_read_hook(void (*fn)()) { g_miss_read_hook.store(fn); }

bool kdx_cache_peek(kdxctx_def* ctx, uint32_t first, uint32_t count, uint8_t type, uint8_t keynum,
                    const uint8_t** image, uint32_t* seq) {
  kdxcacheatt_def* att = ctx->cache;
  // In a shared bracket no writer runs; holding the operation lock, this
  // context is the only one that changes images in place, and not while it
  // reads. Anywhere else an image may change under the read unseen.
  if (att == nullptr || (ctx->op_read_slot == 0 && !att->op_exclusive)) return false;
  const uint32_t kn = type == kBktKey ? keynum : 0;
  const char* b = att->cache;
  if (b == nullptr || kdx_never_cached(type, kn)) return false;
  std::atomic_ref<uint32_t> cache_seq(att->cmb->cache_seq);
  uint32_t before = cache_seq.load(std::memory_order_acquire);
  // A holder of the cache lock is inside for microseconds: waited for a
  // little, since a reader sent to the lock by it would void the reads of
  // the others in turn, and they those of others.
  for (uint32_t spins = 0; (before & 1) != 0 && spins < kPeekWaitSpins; ++spins) {
    tv::common::cpu_relax();
    before = cache_seq.load(std::memory_order_acquire);
  }
  if ((before & 1) != 0 ||
      std::atomic_ref<uint16_t>(att->cmb->generation).load(std::memory_order_relaxed) != att->generation) {
    return false;
  }
  const uint64_t size = att->mapped_size;
  const uint64_t bytes = uint64_t(count) * 512;
  auto inside = [&](uint64_t off, uint64_t n) { return off >= cache_off::kHash && off <= size && size - off >= n; };
  const uint32_t kind = (uint32_t(type) << 8) | kn;
  kdxcacheatt_def::PeekHint* hint = nullptr;
  if (!att->peek_hints.empty()) {
    hint = &att->peek_hints[(first * 0x9E3779B1u) >> (32 - kPeekHintBits)];
    // Found at this sequence: no cache-lock holder came since, so the entry is
    // where it was, with the fields it had (every change of an entry, its
    // image's place, its flags, its chains, is made under the lock). Its age
    // was tested then: `until` is when it would have failed that test.
    if (hint->first == first && hint->seq == before && hint->kind == kind && hint->generation == att->generation &&
        att->op_now <= hint->until) {
      const uint64_t img = hint->image;
      if (!inside(img, bytes) || sec_u32(b + img, kHdrBlksize) != bytes) return false;
      count_peek(att);
      *image = reinterpret_cast<const uint8_t*>(b + img);
      *seq = before;
      return true;
    }
  }
  const uint64_t head = CacheSec::hash_head(type, first, kn);
  uint64_t e = sec_u64(b, head);
  for (uint32_t steps = 0;; ++steps) {
    if (e == head || steps == kOptimisticChainSteps || !inside(e, kSlotSize)) return false;
    if (sec_u32(b, e + slot_off::kBlock) == first) break;
    e = sec_u64(b, e);
  }
  if (sec_u32(b, e + slot_off::kFlags) & (kEntryReleasePending | kEntryUpdating)) return false;
  // Against the clock read when the operation began: an entry used since then
  // (by a later clock) is young.
  const uint64_t last_use = sec_u64(b, e + slot_off::kLastUse);
  if (int64_t(att->op_now - last_use) > int64_t(kOptimisticAgeMs)) return false;
  const uint64_t img = sec_u64(b, e + slot_off::kImage);
  if (img < cache_off::kBucketSpace || !inside(img, bytes) || sec_u32(b + img, kHdrBlksize) != bytes) return false;
  if (hint == nullptr) {
    att->peek_hints.assign(size_t{1} << kPeekHintBits, kdxcacheatt_def::PeekHint{});
    hint = &att->peek_hints[(first * 0x9E3779B1u) >> (32 - kPeekHintBits)];
  }
  // Counts only if the read is still valid when the caller checks it: a hint
  // of a read that was not is never used, as its sequence has passed.
  *hint = kdxcacheatt_def::PeekHint{img, last_use + kOptimisticAgeMs, first, before, kind, att->generation};
  count_peek(att);
  *image = reinterpret_cast<const uint8_t*>(b + img);
  *seq = before;
  return true;
}

bool kdx_cache_peek_valid(const kdxctx_def* ctx, uint32_t seq) {
  std::atomic_thread_fence(std::memory_order_acquire);
  return std::atomic_ref<uint32_t>(ctx->cache->cmb->cache_seq).load(std::memory_order_relaxed) == seq;
}

KDX_STATUS kdx_cache_read(kdxctx_def* ctx, void** image, void* buffer, uint32_t first, uint32_t count,
                          uint8_t type, uint8_t keynum) {
  if (ctx->cache == nullptr) {
    *image = buffer;
    return kdx_direct_read_bucket(ctx, buffer, first, count);
  }
  // In a shared bracket no writer runs, so a copy that no cache-lock holder
  // disturbed is the bucket as stored.
  if (ctx->op_read_slot != 0 && count <= kOptimisticMaxBlocks &&
      optimistic_read(ctx, buffer, first, count, type, keynum)) {
    *image = buffer;
    return ks::SUCCESS;
  }
  kdxcmb_def* cmb = ctx->cache->cmb;
  const uint32_t rdio = count_up(&cmb->rdio);
  KDX_STATUS s = ks::SPINLOCKERR;
  void* cached = nullptr;
  bool have_disk = false;   // `buffer` holds the disk's bytes
  const uint32_t kn = type == kBktKey ? keynum : 0;
  uint32_t changes = 0;
  if (!kdx_never_cached(type, kn) && miss_read_unlocked(ctx, type) &&
      peek_absent(ctx, first, type, uint8_t(kn), &changes)) {
    // A miss seen without the lock, in a shared bracket: no writer runs, so the
    // disk's bytes are the bucket's. Another process may load it meanwhile (the
    // readers of a new cache all miss the same buckets at first): then the
    // bytes read serve as they are, and no lock is taken at all; else it is
    // loaded from them under the lock, not held (the buffer is handed out).
    if (KDX_STATUS rs = kdx_disk_read_bucket(ctx, buffer, first, count); !kdx_ok(rs)) return rs;
    if (void (*hook)() = g_miss_read_hook.load(std::memory_order_relaxed); hook != nullptr) hook();
    if (ctx->cache->rl != nullptr && rdio % 1000 == 1) (void)bk_check(ctx->cache->rl);
    *image = buffer;
    const uint8_t* img = nullptr;
    uint32_t seq = 0;
    if (kdx_cache_peek(ctx, first, count, type, uint8_t(kn), &img, &seq)) {
      const bool same = std::atomic_ref<uint32_t>(cmb->disk_changes).load(std::memory_order_relaxed) == changes;
      if (kdx_cache_peek_valid(ctx, seq) && same) return ks::SUCCESS;
    }
    if (!enter(ctx)) return ks::SUCCESS;   // the disk's bytes, uncached
    const bool same = ctx->cache->cmb == cmb && cmb->disk_changes == changes;
    s = cached_read(ctx, &cached, buffer, first, count, type, kn, false, same ? buffer : nullptr, !same);
    kdx_cache_give_lock(ctx->cache);
    if (!kdx_ok(s)) return same ? ks::SUCCESS : kdx_disk_read_bucket(ctx, buffer, first, count);
    if (cached != buffer && type == kBktData && ctx->cache->rl != nullptr &&
        sec_u32(ctx->cache->rl, rl_off::kBackupPid) != 0) {
      std::memcpy(buffer, cached, size_t(count) * 512);  // the backup sees a stable copy
      cached = buffer;
    }
    *image = cached;
    return ks::SUCCESS;
  }
  if (!kdx_never_cached(type, kn) && enter(ctx)) {
    s = cached_read(ctx, &cached, buffer, first, count, type, kn, miss_read_unlocked(ctx, type), nullptr);
    bool locked = true;
    if (s == kMissReadOutside) {
      // The disk is read with the cache lock let go: every other process's
      // lookups go on meanwhile (a read may wait 100 ms and more for a disk
      // kept busy by a backup or a forcing).
      const uint32_t changes = cmb->disk_changes;
      kdx_cache_give_lock(ctx->cache);
      locked = false;
      if (KDX_STATUS rs = kdx_disk_read_bucket(ctx, buffer, first, count); !kdx_ok(rs)) return rs;
      have_disk = true;
      if (void (*hook)() = g_miss_read_hook.load(std::memory_order_relaxed); hook != nullptr) hook();
      s = ks::SPINLOCKERR;
      if (enter(ctx)) {
        locked = true;
        // Buckets changed on the disk meanwhile by another node (or the cache
        // dropped): what was read may be older, so the miss loads under the lock.
        const bool same = ctx->cache->cmb == cmb && cmb->disk_changes == changes;
        have_disk = same;
        s = cached_read(ctx, &cached, buffer, first, count, type, kn, false, same ? buffer : nullptr);
      }
    }
    if (locked) {
      // A data bucket's image is handed out for change in place: its image
      // before any change is noted now (op_log.h protocol (2)).
      if (kdx_ok(s) && type == kBktData && kdx_oplog_active(ctx)) kdx_oplog_note(ctx, first, count, cached);
      kdx_cache_give_lock(ctx->cache);
    }
  }
  if (!kdx_ok(s)) {
    *image = buffer;
    return have_disk ? ks::SUCCESS : kdx_disk_read_bucket(ctx, buffer, first, count);
  }
  void* rl = ctx->cache->rl;
  if (cached == buffer) {
    *image = buffer;   // copied under the lock: not held
  } else if (type == kBktData && rl != nullptr && sec_u32(rl, rl_off::kBackupPid) != 0) {
    std::memcpy(buffer, cached, size_t(count) * 512);  // the backup sees a stable copy
    *image = buffer;
  } else {
    *image = cached;
  }
  if (rl != nullptr && rdio % 1000 == 1) (void)bk_check(rl);
  return ks::SUCCESS;
}

KDX_STATUS kdx_cache_write(kdxctx_def* ctx, void* bucket) {
  if (kdx_mode_readonly(ctx->open_mode)) return ks::WRITEERR;
  const uint8_t type = uint8_t(static_cast<char*>(bucket)[kHdrBkttype]);
  if (ctx->cache == nullptr || type == kBktCluster) return kdx_disk_write_bucket(ctx, bucket);
  const uint32_t first = sec_u32(bucket, kHdrBlknum);
  const uint32_t bytes = sec_u32(bucket, kHdrBlksize);
  const uint32_t keynum = bucket_keynum(bucket);
  // A bucket the backup has copied already needs no post (backup_coord.h).
  if (type == kBktData && ctx->cache->rl != nullptr &&
      !bk_map_copied(ctx->cache->rl, ctx->cache->base_name, &ctx->cache->bkmap_seg, first)) {
    (void)bk_post_and_wait(ctx->cache->rl, first);
  }
  (void)count_up(&ctx->cache->cmb->wrtio);
  if (kdx_never_cached(type, keynum) || bytes == 0 || bytes % 512 != 0 || !enter(ctx)) {
    return kdx_disk_write_bucket(ctx, bucket);
  }
  CacheSec c(ctx);
  const bool stamp = (ctx->flags & KDX_CF_CRCONCACHE) != 0;
  uint64_t e = 0;
  KDX_STATUS s = c.lookup(type, first, bytes / 512, keynum, &e);
  if (kdx_ok(s)) {
    if (c.image_ptr(e) != bucket) kdx_oplog_note(ctx, first, bytes / 512, c.image_ptr(e));
    if (stamp) kdx_crc_stamp(ctx, static_cast<kdxid_def*>(bucket));
    if (c.image_ptr(e) != bucket) {
      c.set_flags(e, c.flags(e) | kEntryUpdating);
      std::memcpy(c.image_ptr(e), bucket, bytes);
      c.set_flags(e, c.flags(e) & ~kEntryUpdating);
    }
    if (c.flags(e) & kEntryReleasePending) {
      // Invariant (3): the entry dies with its last holder, so this write must
      // reach the disk now.
      s = kdx_disk_write_bucket(ctx, c.image_ptr(e));
      kdx_cache_give_lock(ctx->cache);
      return s;
    }
    (void)c.add_holder(e);
    c.set_flags(e, c.flags(e) | kEntryDirty);
    c.touch(e, type, keynum);
    kdx_cache_give_lock(ctx->cache);
    return ks::SUCCESS;
  }
  if (s == ks::NOTINCACHE) {
    kdx_oplog_note(ctx, first, bytes / 512, nullptr);
    if (type != kBktPrologue) drop_other_chain(c, first);
    c.sweep_if_due();
    if (stamp) kdx_crc_stamp(ctx, static_cast<kdxid_def*>(bucket));
    e = kdx_cache_alloc_entry(ctx, uint64_t(bytes / 512 & 0xFFFFFF) * 512, &s);
    if (e != 0) {
      c.set_u32(e + slot_off::kBlock, first);
      std::memcpy(c.image_ptr(e), bucket, bytes);
      if (c.add_holder(e)) {
        c.set_flags(e, kEntryDirty);
        c.list().push_front(CacheSec::hash_head(type, first, keynum), e);
        c.list().push_front(CacheSec::lru_head(CacheSec::lru_index(first)), e + slot_off::kLruPair);
        if (c.att()->lengths_known) c.att()->chain_length[CacheSec::lru_index(first)]++;
        c.set_u64(e + slot_off::kLastUse, kdx_cache_now());
        kdx_cache_give_lock(ctx->cache);
        return ks::SUCCESS;
      }
      kdx_cache_free_space(ctx, c.image(e), bytes);
      kdx_cache_free_slot(ctx, e);
    }
  }
  kdx_cache_give_lock(ctx->cache);
  return kdx_disk_write_bucket(ctx, bucket);
}

namespace {

// A holder of the cache lock killed inside a move to the front of a chain (an
// unlink, then an insert: look-ups move entries on their hash chains, uses on
// their LRU chains) leaves the entry on its other chain only: off its hash
// chain it is no longer found (a read loads the disk's older copy beside it),
// off its LRU chain no flush, sync point or write-back of an abandoned cache
// walks to it. Such an entry was whole (it was on both chains; an entry being
// made goes on its hash chain first) and is put back on the one it left: an
// LRU chain's front when held, else its back, so held entries still lead their
// chain (invariant (1)). A clean one off its hash chain only may be one being
// freed, and is freed. An entry on neither chain was being made or freed and
// holds nothing finished: the operation log undoes the change it was made for.
// Entries waiting to go (release pending) are left. REQUIRES: the cache lock.
void relink_entries_off_a_chain(CacheSec& c) {
  const uint64_t size = c.att()->mapped_size;
  const uint64_t most = size / kSlotSize;   // no chain holds more entries than there are slots
  // A link outside the slots' room ends its walk (never read through).
  const auto slot_at = [&](uint64_t e) { return e >= cache_off::kBuiltinSlots && e <= size - kSlotSize; };
  // What forward walks reach: of the LRU chains, and of every hash chain.
  std::unordered_set<uint64_t> on_lru, on_hash;
  for (uint32_t i = 0; i < kLruChains; ++i) {
    uint64_t n = 0;
    for (uint64_t e = c.lru_first(i); e != 0 && slot_at(e) && n++ < most;
         e = c.lru_next_entry(e, CacheSec::lru_head(i))) {
      on_lru.insert(e);
    }
  }
  const auto walk_hash = [&](uint64_t head) {
    uint64_t n = 0;
    for (uint64_t e = c.list().next(head); e != head && slot_at(e) && n++ < most; e = c.list().next(e)) {
      on_hash.insert(e);
    }
  };
  walk_hash(cache_off::kOtherChain);
  for (uint64_t head = cache_off::kHash; head < cache_off::kSlotPageSize; head += 16) walk_hash(head);
  const auto relink = [&](uint64_t e) {
    if (c.u32(e + slot_off::kMarker) != kSlotTaken || (c.flags(e) & kEntryReleasePending) ||
        c.image(e) < cache_off::kBucketSpace || c.image(e) + 512 > size) {
      return;
    }
    const bool hashed = on_hash.count(e) != 0;
    if (hashed == (on_lru.count(e) != 0)) return;
    c.att()->lengths_known = false;
    if (!hashed && !(c.flags(e) & kEntryDirty)) {
      // Clean, it may also be an entry being freed (off its hash chain first):
      // it goes, as then (the disk has its bytes).
      if (c.holders(e) == 0) {
        c.free_entry(e);
      } else {
        c.set_flags(e, c.flags(e) | kEntryReleasePending);
      }
      return;
    }
    const uint64_t pair = hashed ? e + slot_off::kLruPair : e;
    // Links never set (an insert killed before its own words) name nobody.
    if (c.u64(pair) != 0 && c.u64(pair + 8) != 0) c.list().unlink(pair);
    if (!hashed) {
      const uint8_t type = c.image_type(e);
      c.list().push_front(CacheSec::hash_head(type, c.block(e), type == kBktKey ? c.image_keynum(e) : 0), e);
    } else if (c.holders(e) != 0) {
      c.list().push_front(CacheSec::lru_head(CacheSec::lru_index(c.block(e))), pair);
    } else {
      c.list().push_back(CacheSec::lru_head(CacheSec::lru_index(c.block(e))), pair);
    }
  };
  for (uint32_t i = 0; i < kBuiltinSlotCount; ++i) relink(cache_off::kBuiltinSlots + uint64_t(i) * kSlotSize);
  uint64_t pages = 0;
  for (uint64_t page = c.u64(cache_off::kSlotPageChain); page != 0 && page + kSlotPageBytes <= size && pages++ < most;
       page = c.u64(page)) {
    for (uint32_t i = 0; i < kSlotsPerPage; ++i) relink(page + kSlotSize + uint64_t(i) * kSlotSize);
  }
}

}  // namespace

void kdx_cache_repair_if_suspect(kdxctx_def* ctx) {
  kdxcacheatt_def* att = ctx->cache;
  if (att == nullptr || att->cache == nullptr || !(att->cmb->mode_flags & kCmbModeSuspect)) return;
  CacheSec c(ctx);
  relink_entries_off_a_chain(c);
  std::vector<uint64_t> torn;
  for (uint32_t i = 0; i < kLruChains; ++i) {
    for (uint64_t e = c.lru_first(i); e != 0; e = c.lru_next_entry(e, CacheSec::lru_head(i))) {
      if (c.flags(e) & kEntryUpdating) torn.push_back(e);
    }
  }
  for (uint64_t e : torn) {
    // Neither served nor written: the dirty bit goes, and the entry goes now or
    // with its last holder.
    c.set_flags(e, (c.flags(e) & ~(kEntryDirty | kEntryUpdating)) | kEntryReleasePending);
    if (c.holders(e) == 0) c.free_entry(e);
  }
  att->cmb->mode_flags &= ~kCmbModeSuspect;
}

void kdx_cache_release_holds(kdxctx_def* ctx) {
  if (ctx->cache == nullptr || !ctx->cache->holds_taken || !kdx_cache_take_lock(ctx->cache)) return;
  ctx->cache->holds_taken = false;
  // Only the chains this context added holders in are walked: held entries
  // lead their chain (invariant (1)), and the others hold none of its holders.
  const uint32_t chains = ctx->cache->held_chains;
  ctx->cache->held_chains = 0;
  if (ctx->cache->cache != nullptr && ctx->cache->generation == ctx->cache->cmb->generation) {
    kdx_cache_repair_if_suspect(ctx);  // the lock may have come from a dead holder
  }
  if (ctx->cache->cache != nullptr) {
    CacheSec c(ctx);
    const uint64_t id = kdx_ctx_identity(ctx);
    for (uint32_t i = 0; i < kLruChains; ++i) {
      if (!(chains & (1u << i))) continue;
      const uint64_t head = CacheSec::lru_head(i);
      std::vector<uint64_t> still_held;
      for (uint64_t e = c.lru_first(i); e != 0;) {
        if (c.holders(e) == 0) break;  // invariant (1)
        uint64_t next = c.lru_next_entry(e, head);
        (void)c.remove_holders(e, id, ctx->pid);
        if (c.holders(e) != 0) {
          still_held.push_back(e);
        } else if (c.flags(e) & kEntryReleasePending) {
          c.free_entry(e);
        }
        e = next;
      }
      for (auto it = still_held.rbegin(); it != still_held.rend(); ++it) {
        c.list().move_front(head, *it + slot_off::kLruPair);
      }
    }
  }
  kdx_cache_give_lock(ctx->cache);
}

KDX_STATUS kdx_cache_invalidate(kdxctx_def* ctx, uint32_t first, uint32_t count, uint8_t type, uint8_t keynum) {
  if (ctx->cache == nullptr) return ks::GENERIC;
  if (!enter(ctx)) return ks::SPINLOCKERR;
  CacheSec c(ctx);
  uint64_t e = 0;
  KDX_STATUS s = c.lookup(type, first, count, type == kBktKey ? keynum : 0, &e);
  if (kdx_ok(s)) {
    KDX_STATUS ev = c.evict(e);
    // A dirty bucket whose write failed stays cached and dirty (invariant (2)).
    s = (ev == ks::SUCCESS || ev == ks::CACHELOCKED) ? ks::SUCCESS : ev;
  }
  kdx_cache_give_lock(ctx->cache);
  return s;
}

KDX_STATUS kdx_cache_drop_all(kdxctx_def* ctx, bool dirty_too) {
  if (ctx->cache == nullptr) return ks::SUCCESS;
  if (!kdx_cache_take_lock(ctx->cache)) return ks::SPINLOCKERR;
  KDX_STATUS s = kdx_cache_sync_generation(ctx, true);
  if (kdx_ok(s) && ctx->cache->cache != nullptr) {
    CacheSec c(ctx);
    std::vector<uint64_t> drop;
    for (uint32_t i = 0; i < kLruChains; ++i) {
      for (uint64_t e = c.lru_first(i); e != 0; e = c.lru_next_entry(e, CacheSec::lru_head(i))) {
        if ((c.flags(e) & kEntryDirty) && !dirty_too) continue;
        drop.push_back(e);
      }
    }
    for (uint64_t e : drop) {
      // Clean first: a discarded image is never written (the count follows).
      c.set_flags(e, (c.flags(e) & ~kEntryDirty) | kEntryReleasePending);
      if (c.holders(e) == 0) c.free_entry(e);
    }
    // Every process reads its prologue and key definitions again, and a miss
    // read from the disk meanwhile is read again under the lock.
    kdxcmb_def* cmb = ctx->cache->cmb;
    cmb->disk_changes++;
    std::atomic_ref<uint32_t>(cmb->plg_changes).fetch_add(1);
    std::atomic_ref<uint32_t>(cmb->keydef_changes).fetch_add(1);
  }
  kdx_cache_give_lock(ctx->cache);
  return s;
}

KDX_STATUS kdx_cache_put_blocks(kdxctx_def* ctx, uint32_t first, uint32_t count, uint8_t type, uint8_t keynum) {
  if (ctx->cache == nullptr) return ks::SUCCESS;
  if (count == 0 || count > 0xFFFF) return ks::GENERIC;
  if (!enter(ctx)) return ks::SPINLOCKERR;
  CacheSec c(ctx);
  // A miss read from the disk with the lock let go meanwhile may hold the
  // bytes before: it is read again under the lock.
  c.cmb()->disk_changes++;
  uint64_t e = 0;
  const KDX_STATUS s = c.lookup(type, first, count, type == kBktKey ? keynum : 0, &e);
  // A clean image is older than the disk now and goes (with its last holder
  // when held). A dirty one stays: it was changed here after the other node's
  // write reached the disk (nodes of one machine share this cache), so it is
  // the newer image.
  const bool dirty = kdx_ok(s) && (c.flags(e) & kEntryDirty) != 0;
  if (kdx_ok(s) && !dirty) {
    c.set_flags(e, c.flags(e) | kEntryReleasePending);
    if (c.holders(e) == 0) c.free_entry(e);
  }
  kdx_cache_give_lock(ctx->cache);
  if (s == ks::NEVERCACHED || dirty) return ks::SUCCESS;
  // The disk's image enters the cache again (a read through it, not held after).
  std::vector<uint8_t> buffer(size_t(count) * 512);
  void* image = nullptr;
  const KDX_STATUS rs = kdx_cache_read(ctx, &image, buffer.data(), first, count, type, keynum);
  kdx_cache_release_holds(ctx);
  return rs;
}

bool kdx_cache_has_dirty(kdxctx_def* ctx) {
  kdxcacheatt_def* att = ctx->cache;
  if (att == nullptr || att->cache == nullptr || att->cmb == nullptr) return false;
  // Another generation: this view may be stale, so the walk decides.
  if (std::atomic_ref<uint16_t>(att->cmb->generation).load(std::memory_order_acquire) != att->generation) return true;
  return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(att->cache + cache_off::kDirtyCount))
             .load(std::memory_order_acquire) != 0;
}

KDX_STATUS kdx_cache_list_and_flush(kdxctx_def* ctx, std::vector<KdxCacheRange>* written) {
  written->clear();
  // A node of a cluster writes its buckets at the end of each operation: a
  // dirty one outside an operation is a dead operation's, never to be written
  // (cluster_sync.h (4)), and there is nothing to list.
  if (ctx->cache == nullptr || ctx->cluster_node != 0) return ks::SUCCESS;
  // A clean cache has nothing to list: no lock, no walk (a grant at the
  // master asks this every time). The count is never below the truth.
  if (ctx->cache->cache != nullptr && !kdx_cache_has_dirty(ctx)) return ks::SUCCESS;
  if (!kdx_cache_take_lock(ctx->cache)) return ks::SPINLOCKERR;
  KDX_STATUS s = kdx_cache_sync_generation(ctx, true);
  if (kdx_ok(s) && ctx->cache->cache != nullptr) {
    CacheSec c(ctx);
    uint32_t dirty = 0;
    for (uint32_t i = 0; i < kLruChains; ++i) {
      for (uint64_t e = c.lru_first(i); e != 0; e = c.lru_next_entry(e, CacheSec::lru_head(i))) {
        if (!(c.flags(e) & kEntryDirty)) continue;
        ++dirty;
        if (c.flags(e) & kEntryReleasePending) continue;
        const uint8_t type = c.image_type(e);
        written->push_back({c.block(e), c.image_bytes(e) / 512, type, type == kBktKey ? c.image_keynum(e) : uint8_t(0)});
      }
    }
    // The walk saw every entry under the lock: the count is exact again.
    c.set_dirty_count(dirty);
    // Written under the same hold of the lock: nothing is listed that the disk
    // does not yet have, and nothing written goes unlisted.
    s = c.write_dirty();
  }
  kdx_cache_give_lock(ctx->cache);
  return s;
}

KDX_STATUS kdx_cache_flush_file(kdxctx_def* ctx) {
  if (ctx->cache == nullptr) return ks::SUCCESS;
  if (!kdx_cache_take_lock(ctx->cache)) return ks::SPINLOCKERR;
  KDX_STATUS s = kdx_cache_sync_generation(ctx, true);
  if (kdx_ok(s) && ctx->cache->cache != nullptr) {
    CacheSec c(ctx);
    s = c.write_dirty();
  }
  kdx_cache_give_lock(ctx->cache);
  return s;
}

// Ranges of blocks whose heads of every kind number at most this many are
// written back by hash lookups: neighbouring blocks have neighbouring heads,
// so that reads a few hundred KiB of heads in their order, where a walk of the
// chains meets every entry of a large cache in random order (the file grows
// 2,048 blocks at a time as it fills).
constexpr uint32_t kHashedRange = 65536;
// Key definitions a file may have.
constexpr uint32_t kMaxKinds = 255;

KDX_STATUS kdx_cache_write_blocks(kdxctx_def* ctx, uint32_t first, uint32_t last) {
  if (ctx->cache == nullptr) return ks::SUCCESS;
  if (!enter(ctx)) return ks::SPINLOCKERR;
  CacheSec c(ctx);
  KDX_STATUS s = ks::SUCCESS;
  // A range of the blocks a growing file added since its prologue last
  // reached the disk is looked up block by block in the hash chains of the
  // file's bucket kinds (data, each key), and the chain of other types walked.
  uint32_t kinds[kMaxKinds + 1];
  uint32_t nkeys = 0;
  if (last >= first && last - first < kHashedRange && kdx_key_numbers(ctx, kinds + 1, kMaxKinds, &nkeys) &&
      uint64_t(last - first + 1) * (nkeys + 1) <= kHashedRange) {
    kinds[0] = 0;
    auto write_in = [&](uint64_t head, uint32_t only) {
      for (uint64_t e = c.list().next(head); e != head && kdx_ok(s); e = c.list().next(e)) {
        const uint32_t b = c.block(e);
        if (!(c.flags(e) & kEntryDirty) || b < first || b > last || (only != 0 && b != only)) continue;
        s = c.write_entry(e);   // invariant (2)
      }
    };
    write_in(cache_off::kOtherChain, 0);
    for (uint32_t b = first; b <= last && kdx_ok(s); ++b) {
      for (uint32_t k = 0; k <= nkeys && kdx_ok(s); ++k) {
        if (k > 0 && (kinds[k] == 0 || kinds[k] >= kKeyNumberNeverCached)) continue;   // 0: the data kind's chain
        write_in(cache_off::kHash + CacheSec::hash_index(b, kinds[k]) * 16, b);
      }
    }
    kdx_cache_give_lock(ctx->cache);
    return s;
  }
  // An entry sits on the LRU chain of its first block: only the chains of the
  // blocks asked for are walked.
  uint32_t chains = 0;
  if (last >= first && last - first >= 64 * kLruChains) {
    chains = 0xFFFFFFFFu;
  } else {
    for (uint64_t b = first; b <= last; b += 64) chains |= 1u << CacheSec::lru_index(uint32_t(b));
    chains |= 1u << CacheSec::lru_index(last);
  }
  for (uint32_t i = 0; i < kLruChains && kdx_ok(s); ++i) {
    if (!(chains & (1u << i))) continue;
    for (uint64_t e = c.lru_first(i); e != 0; e = c.lru_next_entry(e, CacheSec::lru_head(i))) {
      if (!(c.flags(e) & kEntryDirty) || c.block(e) < first || c.block(e) > last) continue;
      s = c.write_entry(e);   // invariant (2)
      if (!kdx_ok(s)) break;
    }
  }
  kdx_cache_give_lock(ctx->cache);
  return s;
}

bool kdx_cache_get_prologue(kdxctx_def* ctx, kdxplg_def* out, bool* ahead) {
  if (ahead != nullptr) *ahead = false;
  if (ctx->cache == nullptr || !enter(ctx)) return false;
  CacheSec c(ctx);
  uint64_t e = 0;
  bool found = kdx_ok(c.lookup(kBktPrologue, 1, 1, 0, &e)) && !(c.flags(e) & kEntryReleasePending);
  if (found) std::memcpy(out, c.image_ptr(e), sizeof *out);
  if (found && ahead != nullptr) *ahead = (c.flags(e) & kEntryDirty) != 0;
  kdx_cache_give_lock(ctx->cache);
  return found;
}

bool kdx_cache_defer_prologue(kdxctx_def* ctx, const kdxplg_def* plg) {
  kdxcacheatt_def* att = ctx->cache;
  // Only inside an exclusive operation, whose log can undo the change.
  if (att == nullptr || kdx_mode_readonly(ctx->open_mode) || ctx->role != 'M' || ctx->we_locked_file == 0 ||
      !att->op_exclusive || !enter(ctx)) {
    return false;
  }
  CacheSec c(ctx);
  uint64_t e = 0;
  KDX_STATUS s = c.lookup(kBktPrologue, 1, 1, 0, &e);
  if (kdx_ok(s) && (c.flags(e) & kEntryReleasePending)) {
    kdx_cache_give_lock(att);   // invariant (3): goes with its last holder
    return false;
  }
  if (kdx_ok(s)) {
    kdx_oplog_note(ctx, 1, 1, c.image_ptr(e));   // the copy is the prologue now
  } else if (s == ks::NOTINCACHE) {
    // Without a copy the disk's block 1 is the prologue (no dirty copy left).
    kdx_oplog_note(ctx, 1, 1, nullptr);
    e = kdx_cache_alloc_entry(ctx, 512, &s);
    if (e != 0) {
      c.set_u32(e + slot_off::kBlock, 1);
      c.set_flags(e, 0);
      std::memcpy(c.image_ptr(e), plg, sizeof *plg);
      c.list().push_front(cache_off::kOtherChain, e);
      c.list().push_front(CacheSec::lru_head(0), e + slot_off::kLruPair);
      if (c.att()->lengths_known) c.att()->chain_length[0]++;
    }
  } else {
    e = 0;
  }
  if (e == 0) {
    kdx_cache_give_lock(att);
    return false;
  }
  c.set_flags(e, c.flags(e) | kEntryUpdating);
  std::memcpy(c.image_ptr(e), plg, sizeof *plg);
  if (ctx->flags & KDX_CF_CRCONCACHE) kdx_crc_stamp(ctx, reinterpret_cast<kdxid_def*>(c.image_ptr(e)));
  c.set_flags(e, (c.flags(e) & ~kEntryUpdating) | kEntryDirty);
  c.touch(e, kBktPrologue, 0);
  kdx_cache_give_lock(att);
  return true;
}

void kdx_cache_put_prologue(kdxctx_def* ctx, const kdxplg_def* plg) {
  if (ctx->cache == nullptr) return;
  if (!enter(ctx)) {
    kdx_oplog_note(ctx, 1, 1, nullptr);
    return;
  }
  CacheSec c(ctx);
  uint64_t e = 0;
  KDX_STATUS s = c.lookup(kBktPrologue, 1, 1, 0, &e);
  // The copy changes before the disk's block 1: the prologue before is noted
  // now, from the copy (equal to block 1, or ahead of it when dirty) or else
  // the disk (op_log.h protocol (2)).
  const bool copy_whole = kdx_ok(s) && !(c.flags(e) & kEntryReleasePending);
  kdx_oplog_note(ctx, 1, 1, copy_whole ? c.image_ptr(e) : nullptr);
  if (kdx_ok(s)) {
    if (!(c.flags(e) & kEntryReleasePending)) {
      c.set_flags(e, c.flags(e) | kEntryUpdating);
      std::memcpy(c.image_ptr(e), plg, sizeof *plg);
      c.set_flags(e, c.flags(e) & ~kEntryUpdating);
    }
  } else if (s == ks::NOTINCACHE) {
    e = kdx_cache_alloc_entry(ctx, 512, &s);
    if (e != 0) {
      c.set_u32(e + slot_off::kBlock, 1);
      std::memcpy(c.image_ptr(e), plg, sizeof *plg);
      c.list().push_front(cache_off::kOtherChain, e);
      c.list().push_front(CacheSec::lru_head(0), e + slot_off::kLruPair);
      if (c.att()->lengths_known) c.att()->chain_length[0]++;
      c.set_u64(e + slot_off::kLastUse, kdx_cache_now());
    }
  }
  kdx_cache_give_lock(ctx->cache);
}

KDX_STATUS kdx_cache_entry_info(kdxctx_def* ctx, uint32_t index, uint32_t* first, uint32_t* count,
                                uint8_t* type, uint8_t* keynum) {
  if (ctx->cache == nullptr) return ks::NOMORE;
  if (index == 0) (void)kdx_cache_sync_generation(ctx, true);
  if (ctx->cache->cache == nullptr) return ks::NOMORE;
  CacheSec c(ctx);
  uint32_t n = 0;
  for (uint32_t i = 0; i < kLruChains; ++i) {
    for (uint64_t e = c.lru_first(i); e != 0; e = c.lru_next_entry(e, CacheSec::lru_head(i))) {
      if (!(c.flags(e) & kEntryDirty)) continue;
      if (n++ == index) {
        *first = c.block(e);
        *count = c.image_bytes(e) / 512;
        *type = c.image_type(e);
        *keynum = *type == kBktKey ? c.image_keynum(e) : 0;
        return ks::SUCCESS;
      }
    }
  }
  return ks::NOMORE;
}

KDX_STATUS kdx_cache_flush_idle(kdxctx_def* ctx, uint32_t threshold_ms) {
  if (kdx_mode_readonly(ctx->open_mode) || ctx->cache->cache == nullptr) return ks::SUCCESS;
  CacheSec c(ctx);
  c.sweep_if_due();
  const uint64_t now = kdx_cache_now();
  const uint32_t start = ctx->cache->flush_index;
  for (uint32_t k = 0; k < kLruChains; ++k) {
    const uint32_t i = (start + k) % kLruChains;
    for (uint64_t e = c.lru_last(i); e != 0; e = c.lru_prev_entry(e, CacheSec::lru_head(i))) {
      if (now - c.last_use(e) < threshold_ms) break;
      if (!(c.flags(e) & kEntryDirty)) continue;
      if (KDX_STATUS s = c.write_entry(e); !kdx_ok(s)) return s;  // invariant (2)
    }
  }
  return ks::SUCCESS;
}

namespace {

// One pass of kdx_cache_write_ahead: what was dirty at its start; *written
// says how many it wrote.
KDX_STATUS write_ahead_pass(kdxctx_def* ctx, size_t* written) {
  kdxcacheatt_def* att = ctx->cache;
  *written = 0;
  std::vector<std::pair<uint32_t, uint64_t>> todo;   // block, entry
  if (!kdx_cache_take_lock(att)) return ks::SPINLOCKERR;
  KDX_STATUS s = kdx_cache_sync_generation(ctx, true);
  if (kdx_ok(s) && att->cache != nullptr) {
    CacheSec c(ctx);
    for (uint32_t i = 0; i < kLruChains; ++i) {
      for (uint64_t e = c.lru_first(i); e != 0; e = c.lru_next_entry(e, CacheSec::lru_head(i))) {
        // The prologue is left to the sync point: its write first writes every
        // bucket past the size on the disk, in one walk of the cache.
        if ((c.flags(e) & kEntryDirty) && c.block(e) != 1) todo.emplace_back(c.block(e), e);
      }
    }
  }
  const uint16_t generation = att->cmb->generation;
  kdx_cache_give_lock(att);
  if (!kdx_ok(s) || todo.empty()) return s;
  std::sort(todo.begin(), todo.end());
  constexpr size_t kChunk = 256;
  std::vector<size_t> chunk;   // places in todo of what was appended
  std::vector<std::pair<uint32_t, uint32_t>> buckets;
  KdxJournalCover cover;
  // Still the entry listed (its slot may have been freed and taken again
  // meanwhile), dirty, and in nobody's hands: a held image may be in the
  // middle of its holder's change.
  const auto writable = [&](CacheSec& c, uint64_t e, uint32_t block) {
    return c.u32(e + slot_off::kMarker) == kSlotTaken && c.block(e) == block &&
           (c.flags(e) & (kEntryDirty | kEntryUpdating | kEntryReleasePending)) == kEntryDirty && c.holders(e) == 0;
  };
  const auto same_section = [&] {
    return kdx_ok(s = kdx_cache_sync_generation(ctx, true)) && att->cache != nullptr &&
           att->cmb->generation == generation;
  };
  for (size_t at = 0; at < todo.size() && kdx_ok(s); at += kChunk) {
    const size_t end = std::min(todo.size(), at + kChunk);
    if (!kdx_cache_take_lock(att)) return ks::SPINLOCKERR;
    if (!same_section()) {
      kdx_cache_give_lock(att);   // another section now: the sync point writes it
      break;
    }
    {
      CacheSec c(ctx);
      buckets.clear();
      chunk.clear();
      for (size_t k = at; k < end; ++k) {
        if (!writable(c, todo[k].second, todo[k].first)) continue;
        buckets.emplace_back(todo[k].first, c.image_bytes(todo[k].second) / 512);
        chunk.push_back(k);
      }
      // journal.h protocol (1): the images before are appended now and forced
      // with the cache lock let go, so the other writers' operations do not wait
      // for the journal's forcing.
      if (!buckets.empty()) s = kdx_journal_cover_append(ctx, buckets, &cover);
    }
    kdx_cache_give_lock(att);
    if (!kdx_ok(s) || buckets.empty()) continue;
    s = kdx_journal_cover_force(ctx, cover);
    if (!kdx_ok(s)) break;
    if (!kdx_cache_take_lock(att)) return ks::SPINLOCKERR;
    if (!same_section() || !kdx_journal_cover_mark(ctx, cover)) {
      kdx_cache_give_lock(att);   // a sync point came between: it wrote them
      break;
    }
    CacheSec c(ctx);
    for (size_t i = 0; i < chunk.size() && kdx_ok(s); ++i) {
      // Written as they are now, not as they were at the append: the journal
      // holds the disk's bytes before, which any later image may replace.
      const auto& [block, e] = todo[chunk[i]];
      if (!writable(c, e, block)) continue;
      s = c.write_entry(e);
      if (kdx_ok(s)) ++*written;
    }
    kdx_cache_give_lock(att);
  }
  return s;
}

}  // namespace

KDX_STATUS kdx_cache_write_ahead(kdxctx_def* ctx) {
  kdxcacheatt_def* att = ctx->cache;
  if (att == nullptr || kdx_mode_readonly(ctx->open_mode) || ctx->we_locked_file != 0) return ks::SUCCESS;
  // Other writers go on meanwhile: passes until one finds little to write (at
  // most four), so that what the sync point writes under the lock is only
  // what changed during the last, short pass.
  constexpr size_t kFewLeft = 512;
  KDX_STATUS s = ks::SUCCESS;
  size_t total = 0;
  for (int pass = 0; pass < 4 && kdx_ok(s); ++pass) {
    size_t written = 0;
    s = write_ahead_pass(ctx, &written);
    total += written;
    if (written < kFewLeft) break;
  }
  if (kdx_ok(s) && total != 0 && platform::file_fsync(ctx->fd) != 0) s = ks::WRITEERR;
  return s;
}

KDX_STATUS kdx_flush_periodic(kdxctx_def* ctx) {
  if (ctx->cache == nullptr || ctx->cluster_node != 0) return ks::SUCCESS;   // as above
  if (!kdx_cache_take_lock(ctx->cache)) return ks::SPINLOCKERR;
  KDX_STATUS s = kdx_cache_sync_generation(ctx, true);
  if (kdx_ok(s)) s = kdx_cache_flush_idle(ctx, 9000);
  kdx_cache_give_lock(ctx->cache);
  return s;
}

KDX_STATUS kdx_sync_point_ending_flush(kdxctx_def* ctx) {
  if (ctx->cluster_node == 0) {
    KdxSyncPoint sync;
    const KDX_STATUS st = kdx_journal_sync_begin(ctx, &sync);
    (void)kdx_op_end(ctx, KDX_OP_FLUSH);
    return kdx_ok(st) ? kdx_journal_sync_finish(ctx, sync) : st;
  }
  KDX_STATUS st = kdx_journal_sync_point(ctx);
  // A node's last cleared in-flight mark too: left unforced, a power loss
  // could bring the mark back and the next opener would undo that operation,
  // which this sync point has promised.
  const KDX_STATUS fs = kdx_cluster_force(ctx);
  if (kdx_ok(st)) st = fs;
  (void)kdx_op_end(ctx, KDX_OP_FLUSH);
  return st;
}

void kdx_flush_if_due(kdxctx_def* ctx) {
  if (kdx_mode_readonly(ctx->open_mode)) return;
  const uint64_t now = kdx_cache_now();
  if (ctx->last_flush_tick == 0) {
    ctx->last_flush_tick = now;
  } else if (now - ctx->last_flush_tick >= 18000) {
    // A sync point (journal.h): what this and every other writer finished
    // until now survives a power loss from here on.
    // Written ahead outside the lock first; when that failed, no sync point
    // (a forcing that failed may have lost writes the journal still covers).
    // A node of a cluster has nothing to write ahead: its dirty buckets can only
    // be a dead operation's (cluster_sync.h (4)).
    const bool ahead_ok = ctx->cache != nullptr && ctx->we_locked_file == 0 &&
                          (ctx->cluster_node != 0 || kdx_ok(kdx_cache_write_ahead(ctx)));
    if (ahead_ok && kdx_ok(kdx_op_begin(ctx, KDX_OP_FLUSH))) {
      (void)kdx_sync_point_ending_flush(ctx);
    } else {
      (void)kdx_flush_periodic(ctx);
    }
    ctx->last_flush_tick = now;
  }
}

}  // namespace tv::kdx
