// Key definitions, the in-bucket binary searches, the descent from the root that
// fills the key path, and the walks over the leaf level.
#include <cstring>
#include <vector>

#include "kdx/cache_api.h"
#include "kdx/cache_section.h"
#include "kdx/change_count.h"
#include "kdx/key_internal.h"
#include "kdx/prologue.h"

namespace tv::kdx {

using namespace keyimpl;

// ---- shared helpers of the key modules ------------------------------------------

namespace keyimpl {

KDX_STATUS read_bucket(kdxctx_def* ctx, const kdxkeydef_def* kd, uint32_t blk, kdxkeybkt_def* bkt) {
  if (blk == 0) return ks::KEYCORRUPT;
  const KDX_STATUS st = kdx_read_bucket(ctx, bkt, blk, kd->keybktsize, KDX_BT_KEYBKT, kd->keynum);
  if (!kdx_ok(st)) return st;
  return check_on_read(kd, bkt);
}

KDX_STATUS read_bucket_image(kdxctx_def* ctx, const kdxkeydef_def* kd, uint32_t blk, kdxkeybkt_def* scratch,
                             const kdxkeybkt_def** image) {
  if (blk == 0) return ks::KEYCORRUPT;
  void* img = nullptr;
  const KDX_STATUS st = kdx_read_bucket_ptr(ctx, &img, scratch, blk, kd->keybktsize, KDX_BT_KEYBKT, kd->keynum);
  if (!kdx_ok(st)) return st;
  *image = static_cast<const kdxkeybkt_def*>(img);
  return check_on_read(kd, *image);
}

KDX_STATUS check_header(const kdxkeydef_def* kd, const kdxkeybkt_def* bkt) {
  const uint64_t size = bucket_bytes(kd);
  const uint64_t esize = entry_size(kd);
  if (bkt->ident.bkttype != KDX_BT_KEYBKT || bkt->ident.blksize != size || bkt->keysize != kd->keysize ||
      bkt->keynum != kd->keynum || bkt->keydefptr != kd->ident.blknum || kd->keysize < kRecPtrSize) {
    return ks::KEYCORRUPT;
  }
  if (bkt->freeoff < kKeyEntriesOffset || bkt->freeoff > bkt->keyoff || bkt->keyoff > size ||
      bkt->keyoff % 4 != 0 || bkt->keyoff + 4ull * bkt->numptr != size ||
      bkt->freeoff - kKeyEntriesOffset != esize * bkt->numptr) {
    return ks::KEYCORRUPT;
  }
  return ks::SUCCESS;
}

KDX_STATUS check_on_read(const kdxkeydef_def* kd, const kdxkeybkt_def* bkt) {
  if (KDX_STATUS st = check_header(kd, bkt); !kdx_ok(st)) return st;
  const uint64_t esize = entry_size(kd);
  // Every entry lies inside the entry area: no access can leave the bucket.
  // (One pass with no early exit: the compiler does it several offsets at a
  // time, and every get checks its whole leaf.)
  const uint32_t last = bkt->freeoff - static_cast<uint32_t>(esize);
  const uint8_t* offs = reinterpret_cast<const uint8_t*>(bkt) + bkt->keyoff;
  uint32_t bad = 0;
  for (uint32_t i = 0; i < bkt->numptr; ++i) {
    uint32_t off;
    std::memcpy(&off, offs + 4 * i, 4);
    bad |= static_cast<uint32_t>(off < kKeyEntriesOffset) | static_cast<uint32_t>(off > last);
  }
  return bad != 0 ? ks::KEYCORRUPT : ks::SUCCESS;
}

KDX_STATUS write_bucket(kdxctx_def* ctx, kdxkeybkt_def* bkt) {
  if (ctx->plg != nullptr) bkt->ident.recversion = ctx->plg->recversion;
  return kdx_write_bucket(ctx, bkt, bkt->ident.flink, bkt->ident.blink);
}

KDX_STATUS ensure_path(kdxctx_def* ctx, const kdxkeydef_def* kd, kdxkeyscan_def** out) {
  const uint32_t maxlevels = static_cast<uint32_t>(kd->numlevels) + 2;
  if (maxlevels > kMaxKeyLevels) return ks::KEYCORRUPT;
  auto* path = static_cast<kdxkeyscan_def*>(ctx->keyscan);
  if (path == nullptr || path->last_key_off < kKeyScanScratch + uint64_t{bucket_bytes(kd)} ||
      path->last_key_cap < kd->keysize) {
    (void)kdx_free(ctx->keyscan);
    ctx->keyscan = nullptr;
    const uint64_t need = kKeyScanScratch + uint64_t{bucket_bytes(kd)} + kd->keysize;
    if (need > 0x7FFFFFFF) return ks::KEYCORRUPT;
    void* mem = nullptr;
    if (!kdx_ok(kdx_alloc_aligned(&mem, need))) return ks::NOMEM;
    path = static_cast<kdxkeyscan_def*>(mem);
    path->size = static_cast<int32_t>(need);
    path->last_key_off = kKeyScanScratch + bucket_bytes(kd);
    path->last_key_cap = kd->keysize;
    path->last_keynum = 0;
    ctx->keyscan = path;
  }
  path->maxlevels = static_cast<uint16_t>(maxlevels);
  path->levels = 0;
  *out = path;
  return ks::SUCCESS;
}

}  // namespace keyimpl

namespace {

void count_access(kdxctx_def* ctx) { count_key_stat(ctx, KEYSTAT_ACCESSCNT); }

kdxkeybkt_def* held_leaf(const kdxctx_def* ctx, const kdxkeydef_def* kd) {
  return reinterpret_cast<kdxkeybkt_def*>(ctx->bkt[kd->keynum]);
}

// The leaf at blk in the context's buffer: re-read unless nobody else can write
// the file (modes 0 and 3) and the buffer already holds it.
KDX_STATUS load_leaf(kdxctx_def* ctx, const kdxkeydef_def* kd, uint32_t blk) {
  kdxkeybkt_def* b = held_leaf(ctx, kd);
  if (b == nullptr) return ks::KEYCORRUPT;
  const bool private_file = ctx->open_mode == KDX_MODE_EXCLWRITER || ctx->open_mode == KDX_MODE_EXCLUSIVE;
  if (private_file && b->ident.blknum == blk && b->ident.bkttype == KDX_BT_KEYBKT) return ks::SUCCESS;
  const KDX_STATUS st = read_bucket(ctx, kd, blk, b);
  if (!kdx_ok(st)) b->ident.blknum = 0;
  return st;
}

template <typename Cmp>
KDX_STATUS bucket_search(const kdxkeybkt_def* bkt, kdxkeyptr_def* pe, Cmp cmp) {
  int32_t lo = 0;
  int32_t hi = static_cast<int32_t>(bkt->numptr) - 1;
  pe->blk = bkt->ident.blknum;
  while (lo <= hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    const int c = cmp(entry_at(bkt, static_cast<uint32_t>(mid)) + kKeyPtrSize);
    if (c > 0) {
      lo = mid + 1;
    } else if (c < 0) {
      hi = mid - 1;
    } else {
      pe->num = static_cast<uint16_t>(mid);
      return ks::SUCCESS;
    }
  }
  pe->num = static_cast<uint16_t>(lo);
  return ks::KEYNOTFOUND;
}

// Asks for the used bytes of a bucket image (header and entries, offsets) all
// at once, as a copy would read them: a binary search in place waits at each
// step on an offset and then its entry, two memory latencies a step in a
// bucket not in the processor's caches, as a leaf of a large key mostly is
// (the few upper levels stay cached). h passed check_header.
void prefetch_used(const uint8_t* img, const kdxkeybkt_def& h) {
  for (uint32_t off = 0; off < h.freeoff; off += 64) __builtin_prefetch(img + off);
  for (uint32_t off = h.keyoff; off < h.ident.blksize; off += 64) __builtin_prefetch(img + off);
}

// The entries of a bucket image read through its offset array, each offset
// checked before its entry is read: an offset out of place sets `bad` and
// gives the first entry's place (inside the bucket; the caller drops the
// result), so a search never leaves the bucket whatever the offsets hold.
struct CheckedEntries {
  CheckedEntries(const kdxkeydef_def* kd, const uint8_t* image, const kdxkeybkt_def& h)
      : img(image), keyoff(h.keyoff), last(h.freeoff - entry_size(kd)) {}
  const uint8_t* operator()(uint32_t i) {
    uint32_t off;
    std::memcpy(&off, img + keyoff + 4 * i, 4);
    if (off < kKeyEntriesOffset || off > last) {
      bad = true;
      return img + kKeyEntriesOffset;
    }
    return img + off;
  }
  const uint8_t* img;
  uint32_t keyoff;
  uint32_t last;
  bool bad = false;
};

// Searches an upper level whose header (the copy h) passed check_header, reading
// each offset the binary search visits once and checking it before its entry is
// read, so the search never leaves the bucket whatever the entries hold; this
// spares the check of every offset on each read. *idx is the entry to follow
// down (a miss steps back to the entry before, as every descent does) and
// *child its block. False when an offset was out of place or the level is empty.
bool search_upper(const kdxkeydef_def* kd, const uint8_t* img, const kdxkeybkt_def& h, const void* keybuf, bool dup,
                  uint16_t* idx, uint32_t* child, uint8_t* equal) {
  if (h.numptr == 0) return false;
  CheckedEntries entry(kd, img, h);
  const uint8_t* val = static_cast<const uint8_t*>(keybuf) + kRecPtrSize;
  int32_t lo = 0;
  int32_t hi = static_cast<int32_t>(h.numptr) - 1;
  bool found = false;
  while (lo <= hi && !entry.bad) {
    const int32_t mid = lo + (hi - lo) / 2;
    const uint8_t* e = entry(static_cast<uint32_t>(mid)) + kKeyPtrSize;
    const int c = dup ? kdx_key_compare_dup(kd, keybuf, e) : kdx_key_compare(kd, val, e + kRecPtrSize);
    if (c > 0) {
      lo = mid + 1;
    } else if (c < 0) {
      hi = mid - 1;
    } else {
      lo = mid;
      found = true;
      break;
    }
  }
  if (!found && lo > 0) --lo;
  if (found) *equal = 1;
  *child = entry_keyptr(entry(static_cast<uint32_t>(lo))).blk;
  *idx = static_cast<uint16_t>(lo);
  return !entry.bad;
}

// The binary search of a leaf image in place for the first entry at or after
// keybuf (duplicate order), reading each offset it visits once and checking it
// before its entry is read, as search_upper does. *idx is that entry's index
// (numptr when every entry is below), *equal whether it holds keybuf itself.
// False when an offset was out of place.
bool search_leaf(const kdxkeydef_def* kd, const uint8_t* img, const kdxkeybkt_def& h, const void* keybuf,
                 uint16_t* idx, bool* equal, const uint8_t** at) {
  prefetch_used(img, h);
  CheckedEntries entry(kd, img, h);
  int32_t lo = 0;
  int32_t hi = static_cast<int32_t>(h.numptr) - 1;
  *equal = false;
  while (lo <= hi && !entry.bad) {
    const int32_t mid = lo + (hi - lo) / 2;
    const int c = kdx_key_compare_dup(kd, keybuf, entry(static_cast<uint32_t>(mid)) + kKeyPtrSize);
    if (c > 0) {
      lo = mid + 1;
    } else if (c < 0) {
      hi = mid - 1;
    } else {
      lo = mid;
      *equal = true;
      break;
    }
  }
  *idx = static_cast<uint16_t>(lo);
  *at = static_cast<uint32_t>(lo) < h.numptr && !entry.bad ? entry(static_cast<uint32_t>(lo)) : nullptr;
  return !entry.bad;
}

// What a level of a descent read without the cache lock gave (kStale: a
// cache-lock holder came while it was read; worth reading again; kFound: the
// leaf was searched in place and its entry copied out, the leaf not held).
enum class Peeked { kNo, kStale, kUpper, kLeaf, kFound };

// A leaf searched in place (descend's `found`): the entry at or after the value
// copied out (`entry`, entry_size bytes), whether it holds the value itself.
struct LeafFound {
  uint8_t* entry = nullptr;
  bool equal = false;
  bool used = false;   // the descent's answer came from the search in place
};

// One level of a descent read from the cache without its lock (shared brackets
// only, kdx_cache_peek): an upper level is searched in place (search_upper) with
// *pe and *child set; a leaf is copied into `leaf`, to be checked and searched
// there by the caller. Either counts only when the peek is still valid
// afterwards; kNo sends the caller to the locked read of the level.
Peeked peek_level(kdxctx_def* ctx, const kdxkeydef_def* kd, uint32_t blk, const void* keybuf, bool dup,
                  kdxkeybkt_def* leaf, kdxkeyptr_def* pe, uint16_t* level, uint32_t* child, uint8_t* equal,
                  LeafFound* found) {
  const uint8_t* img = nullptr;
  uint32_t seq = 0;
  if (!kdx_cache_peek(ctx, blk, kd->keybktsize, KDX_BT_KEYBKT, kd->keynum, &img, &seq)) return Peeked::kNo;
  kdxkeybkt_def h;
  std::memcpy(&h, img, sizeof h);
  if (!kdx_ok(check_header(kd, &h)) || h.ident.blknum != blk) return Peeked::kNo;
  if (h.level == 0 && found != nullptr && dup) {
    // Only the entry the search lands on leaves the cache; a landing past the
    // last entry (the find goes on in the next leaf) copies the leaf below.
    uint16_t idx = 0;
    bool eq = false;
    const uint8_t* at = nullptr;
    const bool searched = search_leaf(kd, img, h, keybuf, &idx, &eq, &at);
    if (at != nullptr) std::memcpy(found->entry, at, entry_size(kd));
    if (!kdx_cache_peek_valid(ctx, seq)) return Peeked::kStale;
    if (!searched) return Peeked::kNo;
    if (at != nullptr) {
      found->equal = eq;
      *pe = kdxkeyptr_def{blk, idx};
      return Peeked::kFound;
    }
  }
  if (h.level == 0) {
    if (ctx->op_read_slot != 0) {
      // A read copies only the bytes that mean something: the header and
      // entries below freeoff and the offsets from keyoff to the end
      // (check_header placed both inside the bucket). The free space between
      // them is left as the buffer held it; nothing reads it there.
      std::memcpy(leaf, img, h.freeoff);
      std::memcpy(reinterpret_cast<uint8_t*>(leaf) + h.keyoff, img + h.keyoff, bucket_bytes(kd) - h.keyoff);
    } else {
      std::memcpy(leaf, img, bucket_bytes(kd));   // to be changed and written whole
    }
    return kdx_cache_peek_valid(ctx, seq) ? Peeked::kLeaf : Peeked::kStale;
  }
  uint16_t idx = 0;
  uint8_t met = 0;
  const bool searched = search_upper(kd, img, h, keybuf, dup, &idx, child, &met);
  if (!kdx_cache_peek_valid(ctx, seq)) return Peeked::kStale;
  *equal |= met;
  if (!searched) return Peeked::kNo;
  *pe = kdxkeyptr_def{blk, idx};
  *level = h.level;
  return Peeked::kUpper;
}

// The descent of kdx_key_descend and kdx_key_descend_dup. With `found` (a
// duplicate-order descent), a leaf read without the cache lock is searched in
// place: the answer is then kdx_keybkt_search_dup's with found->entry filled,
// found->used set and the leaf not held (its buffer's block 0); without
// found->used the leaf was copied and searched as without `found`.
KDX_STATUS descend(kdxctx_def* ctx, kdxkeydef_def* kd, const void* keybuf, bool dup, LeafFound* found = nullptr) {
  kdxkeyscan_def* path = nullptr;
  KDX_STATUS st = ensure_path(ctx, kd, &path);
  if (!kdx_ok(st)) return st;
  kdxkeybkt_def* leaf = held_leaf(ctx, kd);
  if (leaf == nullptr) return ks::KEYCORRUPT;
  leaf->ident.blknum = 0;
  path->upper_equal = 0;
  uint32_t blk = kd->keyrootbkt;
  int32_t expect_level = -1;
  for (;;) {
    const uint32_t top = static_cast<uint32_t>(path->maxlevels) - 2;
    // Read without the cache lock in a shared bracket, and by the holder of
    // the operation lock (kdx_cache_peek): the locked read takes and later
    // gives back a hold on each bucket.
    if (ctx->op_read_slot != 0 || (ctx->cache != nullptr && ctx->cache->op_exclusive)) {
      kdxkeyptr_def pe{};
      uint16_t level = 0;
      uint32_t child = 0;
      Peeked p = peek_level(ctx, kd, blk, keybuf, dup, leaf, &pe, &level, &child, &path->upper_equal, found);
      for (uint32_t tries = 1; p == Peeked::kStale && tries < kPeekTries; ++tries) {
        p = peek_level(ctx, kd, blk, keybuf, dup, leaf, &pe, &level, &child, &path->upper_equal, found);
      }
      if (p == Peeked::kFound) {
        ++path->levels;
        if (top == 0 || path->levels > top || expect_level > 0) return ks::KEYCORRUPT;
        path->path[0] = pe;
        found->used = true;
        return found->equal ? ks::SUCCESS : ks::KEYNOTFOUND;
      }
      if (p == Peeked::kUpper) {
        ++path->levels;
        if (level >= top || path->levels > top || (expect_level >= 0 && level != expect_level)) return ks::KEYCORRUPT;
        path->path[level] = pe;
        blk = child;
        expect_level = level - 1;
        continue;
      }
      if (p == Peeked::kLeaf) {
        ++path->levels;
        st = check_on_read(kd, leaf);
        if (kdx_ok(st) && (top == 0 || path->levels > top || expect_level > 0)) st = ks::KEYCORRUPT;
        if (!kdx_ok(st)) {
          leaf->ident.blknum = 0;
          return st;
        }
        kdxkeyptr_def& lp = path->path[0];
        return dup ? kdx_keybkt_search_dup(kd, leaf, &lp, keybuf) : kdx_keybkt_search(kd, leaf, &lp, keybuf);
      }
    }
    // Upper levels are searched in place (the cache's image, or the scratch
    // bucket) with each visited offset checked; only the leaf, checked whole, is
    // copied into the context's buffer.
    if (blk == 0) return ks::KEYCORRUPT;
    void* raw = nullptr;
    st = kdx_read_bucket_ptr(ctx, &raw, scratch_bucket(path), blk, kd->keybktsize, KDX_BT_KEYBKT, kd->keynum);
    if (!kdx_ok(st)) return st;
    const auto* bkt = static_cast<const kdxkeybkt_def*>(raw);
    st = bkt->level == 0 ? check_on_read(kd, bkt) : check_header(kd, bkt);
    if (!kdx_ok(st)) return st;
    ++path->levels;
    // Each step goes exactly one level down; anything else is a damaged tree.
    if (bkt->level >= top || path->levels > top || (expect_level >= 0 && bkt->level != expect_level)) {
      return ks::KEYCORRUPT;
    }
    kdxkeyptr_def& pe = path->path[bkt->level];
    if (bkt->level == 0) {
      st = dup ? kdx_keybkt_search_dup(kd, bkt, &pe, keybuf) : kdx_keybkt_search(kd, bkt, &pe, keybuf);
      std::memcpy(leaf, bkt, bucket_bytes(kd));
      return st;
    }
    uint16_t idx = 0;
    if (!search_upper(kd, static_cast<const uint8_t*>(raw), *bkt, keybuf, dup, &idx, &blk, &path->upper_equal)) {
      return ks::KEYCORRUPT;
    }
    pe = kdxkeyptr_def{bkt->ident.blknum, idx};
    expect_level = bkt->level - 1;
  }
}

// Keeps the position handed out and its entry's key buffer.
void remember(kdxctx_def* ctx, const kdxkeydef_def* kd, const kdxkeyptr_def& pos, const uint8_t* entry) {
  kdxkeyscan_def* path = kdx_keyscan(ctx);
  if (path == nullptr) return;
  path->last_keynum = 0;
  if (path->last_key_cap < kd->keysize) return;
  std::memcpy(reinterpret_cast<uint8_t*>(path) + path->last_key_off, entry + kKeyPtrSize, kd->keysize);
  path->last_pos = pos;
  path->last_keynum = kd->keynum;
}

// Loads the leaf of a position for a step from it. *idx is where the step
// starts: for a position still holding the entry handed out there, its index;
// when the leaf changed meanwhile, the entry is found again by value and *idx
// is its index (*found) or the index of the first entry after it.
KDX_STATUS step_start(kdxctx_def* ctx, kdxkeydef_def* kd, const kdxkeyptr_def* pos, uint32_t* idx, bool* found) {
  kdxkeyscan_def* path = kdx_keyscan(ctx);
  const bool remembered = path != nullptr && path->last_keynum == kd->keynum && path->last_pos.blk == pos->blk &&
                          path->last_pos.num == pos->num && path->last_key_cap >= kd->keysize;
  KDX_STATUS st = load_leaf(ctx, kd, pos->blk);
  kdxkeybkt_def* bkt = held_leaf(ctx, kd);
  *found = true;
  *idx = pos->num;
  if (!remembered) {
    if (kdx_ok(st) && bkt->level != 0) st = ks::KEYCORRUPT;
    return st;
  }
  const uint8_t* last = reinterpret_cast<const uint8_t*>(path) + path->last_key_off;
  if (kdx_ok(st) && bkt->level == 0 && (bkt->ident.idflag & 1u) == 0 && pos->num < bkt->numptr &&
      std::memcmp(entry_at(bkt, pos->num) + kKeyPtrSize, last, kd->keysize) == 0) {
    return ks::SUCCESS;
  }
  const std::vector<uint8_t> keybuf(last, last + kd->keysize);
  st = kdx_keydef_refresh(ctx, kd);
  if (kdx_ok(st)) st = kdx_key_descend_dup(ctx, kd, keybuf.data());
  if (st != ks::SUCCESS && st != ks::KEYNOTFOUND) return st;
  *found = st == ks::SUCCESS;
  *idx = kdx_keyscan(ctx)->path[0].num;
  return ks::SUCCESS;
}

// From the root down the first (or last) entry of each bucket to a leaf; empty
// leaves are skipped along the chain.
KDX_STATUS walk_to_end(kdxctx_def* ctx, kdxrecptr_def* rp, kdxkeyptr_def* pos, uint32_t keynum, bool last) {
  kdxkeydef_def* kd = nullptr;
  KDX_STATUS st = kdx_keydef_get(ctx, keynum, &kd);
  if (kdx_ok(st)) st = kdx_keydef_refresh(ctx, kd);
  if (!kdx_ok(st)) return st;
  count_access(ctx);
  kdxkeybkt_def* bkt = held_leaf(ctx, kd);
  if (bkt == nullptr) return ks::KEYCORRUPT;
  bkt->ident.blknum = 0;
  kdxkeyscan_def* path = nullptr;
  st = ensure_path(ctx, kd, &path);
  if (!kdx_ok(st)) return st;
  uint32_t blk = kd->keyrootbkt;
  int32_t expect_level = -1;
  for (uint32_t depth = 0;; ++depth) {
    const kdxkeybkt_def* img = nullptr;
    st = read_bucket_image(ctx, kd, blk, scratch_bucket(path), &img);
    if (kdx_ok(st) && (depth > kMaxKeyLevels || (expect_level >= 0 && img->level != expect_level))) {
      st = ks::KEYCORRUPT;
    }
    if (!kdx_ok(st)) return st;
    if (img->level == 0) {
      std::memcpy(bkt, img, bucket_bytes(kd));
      break;
    }
    if (img->numptr == 0) return ks::GENERIC;
    blk = entry_keyptr(entry_at(img, last ? img->numptr - 1u : 0u)).blk;
    expect_level = img->level - 1;
  }
  const uint32_t start = bkt->ident.blknum;
  const uint32_t kdblk = kd->ident.blknum;
  while (bkt->numptr == 0) {
    const uint32_t next = last ? bkt->ident.blink : bkt->ident.flink;
    if (next == kdblk || next == start) return ks::NOMORE;
    st = load_leaf(ctx, kd, next);
    if (!kdx_ok(st)) return st;
    if (bkt->level != 0) return ks::KEYCORRUPT;
  }
  pos->blk = bkt->ident.blknum;
  pos->num = static_cast<uint16_t>(last ? bkt->numptr - 1u : 0u);
  *rp = entry_recptr(entry_at(bkt, pos->num));
  remember(ctx, kd, *pos, entry_at(bkt, pos->num));
  return ks::SUCCESS;
}

}  // namespace

// ---- key definitions ----------------------------------------------------------------

KDX_STATUS kdx_keydef_get(const kdxctx_def* ctx, uint32_t keynum, kdxkeydef_def** out) {
  kdxkeydef_def* kd = keynum <= 255 ? kdx_find_keydef(ctx, keynum) : nullptr;
  if (kd == nullptr || ctx->bkt[kd->keynum] == nullptr) return ks::BADKEYNUM;
  *out = kd;
  return ks::SUCCESS;
}

KDX_STATUS kdx_keydef_refresh(kdxctx_def* ctx, kdxkeydef_def* kd) {
  if (ctx->open_mode == KDX_MODE_EXCLWRITER || ctx->open_mode == KDX_MODE_EXCLUSIVE) return ks::SUCCESS;
  if (kdx_keydef_current(ctx, kd->keynum)) return ks::SUCCESS;
  // Taken before the read: a write meanwhile leaves this copy stale, never current.
  const uint64_t count = kdx_keydef_count(ctx);
  ctx->keydef_seen[kd->keynum] = 0;
  void* tmp = nullptr;
  if (!kdx_ok(kdx_alloc_aligned(&tmp, kBlockSize))) return ks::NOMEM;
  KDX_STATUS st = kdx_read_bucket(ctx, tmp, kd->ident.blknum, 1, KDX_BT_KEYDEF, 0);
  const auto* fresh = static_cast<const kdxkeydef_def*>(tmp);
  // A block that is not this key's definition any more is a damaged chain.
  if (kdx_ok(st) && (fresh->ident.bkttype != KDX_BT_KEYDEF || fresh->keynum != kd->keynum ||
                     fresh->keybktsize != kd->keybktsize || fresh->keysize != kd->keysize)) {
    st = ks::CORRUPT;
  }
  if (kdx_ok(st)) {
    const dskmemptr_def link = kd->keydefptr;
    std::memcpy(kd, tmp, 448);   // the statistics (448-511) stay
    kd->keydefptr = link;
    ctx->keydef_seen[kd->keynum] = count;
    st = ks::SUCCESS;
  }
  (void)kdx_free(tmp);
  return st;
}

KDX_STATUS kdx_keydef_write(kdxctx_def* ctx, kdxkeydef_def* kd) { return kdx_write_keydef(ctx, kd); }

// ---- buckets ----------------------------------------------------------------------

KDX_STATUS kdx_keybkt_keyptr(const kdxkeybkt_def* bkt, uint32_t i, uint32_t* off) {
  if (i >= bkt->numptr) return ks::BADKEYNUM;
  *off = offset_at(bkt, i);
  return ks::SUCCESS;
}

KDX_STATUS kdx_keybkt_entry(const kdxkeybkt_def* bkt, uint32_t i, const uint8_t** entry) {
  if (i >= bkt->numptr) return ks::BADKEYNUM;
  *entry = entry_at(bkt, i);
  return ks::SUCCESS;
}

KDX_STATUS kdx_keybkt_check(const kdxkeydef_def* kd, const kdxkeybkt_def* bkt) {
  const uint64_t esize = entry_size(kd);
  KDX_STATUS st = check_on_read(kd, bkt);
  if (!kdx_ok(st)) return st;
  for (uint32_t i = 0; i < bkt->numptr; ++i) {
    const uint32_t off = offset_at(bkt, i);
    if (off < kKeyEntriesOffset || off + esize > bkt->freeoff || (off - kKeyEntriesOffset) % esize != 0) {
      return ks::KEYCORRUPT;
    }
  }
  return ks::SUCCESS;
}

KDX_STATUS kdx_keybkt_search(const kdxkeydef_def* kd, const kdxkeybkt_def* bkt, kdxkeyptr_def* pe,
                             const void* keybuf) {
  const uint8_t* val = static_cast<const uint8_t*>(keybuf) + kRecPtrSize;
  return bucket_search(bkt, pe, [&](const uint8_t* e) { return kdx_key_compare(kd, val, e + kRecPtrSize); });
}

KDX_STATUS kdx_keybkt_search_dup(const kdxkeydef_def* kd, const kdxkeybkt_def* bkt, kdxkeyptr_def* pe,
                                 const void* keybuf) {
  return bucket_search(bkt, pe, [&](const uint8_t* e) { return kdx_key_compare_dup(kd, keybuf, e); });
}

// ---- search -------------------------------------------------------------------------

kdxkeyscan_def* kdx_keyscan(const kdxctx_def* ctx) { return static_cast<kdxkeyscan_def*>(ctx->keyscan); }

void kdx_keyscan_mark(const kdxctx_def* ctx, KdxKeyScanMark* out) {
  const kdxkeyscan_def* path = kdx_keyscan(ctx);
  *out = KdxKeyScanMark{};
  if (path == nullptr || path->last_keynum == 0) return;
  const kdxkeydef_def* kd = kdx_find_keydef(ctx, path->last_keynum);
  if (kd == nullptr || path->last_key_cap < kd->keysize) return;
  const auto* key = reinterpret_cast<const uint8_t*>(path) + path->last_key_off;
  out->pos = path->last_pos;
  out->keynum = path->last_keynum;
  out->key.assign(key, key + kd->keysize);
}

void kdx_keyscan_restore(kdxctx_def* ctx, const KdxKeyScanMark& mark) {
  kdxkeyscan_def* path = kdx_keyscan(ctx);
  if (path == nullptr) return;
  path->last_keynum = 0;
  if (mark.keynum == 0 || path->last_key_cap < mark.key.size()) return;
  std::memcpy(reinterpret_cast<uint8_t*>(path) + path->last_key_off, mark.key.data(), mark.key.size());
  path->last_pos = mark.pos;
  path->last_keynum = mark.keynum;
}

KDX_STATUS kdx_key_descend(kdxctx_def* ctx, kdxkeydef_def* kd, const void* keybuf) {
  return descend(ctx, kd, keybuf, false);
}

KDX_STATUS kdx_key_descend_dup(kdxctx_def* ctx, kdxkeydef_def* kd, const void* keybuf) {
  return descend(ctx, kd, keybuf, true);
}

KDX_STATUS kdx_key_value_exists(kdxctx_def* ctx, kdxkeydef_def* kd, const void* record) {
  KDX_STATUS st = kdx_keydef_refresh(ctx, kd);
  if (!kdx_ok(st)) return st;
  KeyBytes keybuf(kd->keysize);
  kdx_keyval_from_record(kd, keybuf.data() + kRecPtrSize, record);
  return kdx_key_descend(ctx, kd, keybuf.data());
}

KDX_STATUS kdx_key_value_test(kdxctx_def* ctx, kdxkeydef_def* kd, const void* record, bool* place_kept) {
  *place_kept = false;
  const KDX_STATUS st = kdx_key_value_exists(ctx, kd, record);
  if (st == ks::KEYNOTFOUND) *place_kept = kdx_keyscan(ctx)->upper_equal == 0;
  return st;
}

KDX_STATUS kdx_key_find_ge(kdxctx_def* ctx, kdxrecptr_def* rp, kdxkeyptr_def* pos, const void* keyval,
                           uint32_t keynum) {
  kdxkeydef_def* kd = nullptr;
  KDX_STATUS st = kdx_keydef_get(ctx, keynum, &kd);
  if (kdx_ok(st)) st = kdx_keydef_refresh(ctx, kd);
  if (!kdx_ok(st)) return st;
  count_access(ctx);
  KeyBytes key(kd->keysize);
  uint8_t* keybuf = key.data();
  std::memcpy(keybuf, rp, kRecPtrSize);
  std::memcpy(keybuf + kRecPtrSize, keyval, kdx_keyval_size(kd));
  // The leaf is searched in place when it can be read without the cache lock;
  // the entry found is copied into the path's scratch bucket (free once the
  // descent is over).
  kdxkeyscan_def* path = nullptr;
  st = ensure_path(ctx, kd, &path);
  if (!kdx_ok(st)) return st;
  LeafFound found;
  found.entry = reinterpret_cast<uint8_t*>(scratch_bucket(path));
  st = descend(ctx, kd, keybuf, true, &found);
  if (st != ks::SUCCESS && st != ks::KEYNOTFOUND) return st;
  if (found.used) {
    *pos = kdx_keyscan(ctx)->path[0];
    const uint8_t* e = found.entry;
    if (kdx_key_compare(kd, e + kKeyPtrSize + kRecPtrSize, keyval) < 0) return ks::KEYNOTFOUND;
    *rp = entry_recptr(e);
    remember(ctx, kd, *pos, e);
    return ks::SUCCESS;
  }
  kdxkeybkt_def* bkt = held_leaf(ctx, kd);
  *pos = kdx_keyscan(ctx)->path[0];
  if (pos->num >= bkt->numptr) {
    st = kdx_key_next_bucket(ctx, kd, pos, bkt);
    if (!kdx_ok(st)) return st;
  }
  const uint8_t* e = entry_at(bkt, pos->num);
  if (kdx_key_compare(kd, e + kKeyPtrSize + kRecPtrSize, keyval) < 0) return ks::KEYNOTFOUND;
  *rp = entry_recptr(e);
  remember(ctx, kd, *pos, e);
  return ks::SUCCESS;
}

KDX_STATUS kdx_find_by_primary(kdxctx_def* ctx, kdxrecptr_def* rp, const void* keyval) {
  kdxkeydef_def* kd = nullptr;
  KDX_STATUS st = kdx_keydef_get(ctx, 1, &kd);
  if (kdx_ok(st)) st = kdx_keydef_refresh(ctx, kd);
  if (!kdx_ok(st)) return st;
  count_access(ctx);
  KeyBytes keybuf(kd->keysize);
  std::memcpy(keybuf.data() + kRecPtrSize, keyval, kdx_keyval_size(kd));
  st = kdx_key_descend(ctx, kd, keybuf.data());
  if (st != ks::SUCCESS && st != ks::KEYNOTFOUND) return st;
  kdxkeybkt_def* bkt = held_leaf(ctx, kd);
  kdxkeyptr_def pos = kdx_keyscan(ctx)->path[0];
  if (pos.num >= bkt->numptr) {
    st = kdx_key_next_bucket(ctx, kd, &pos, bkt);
    if (st == ks::NOMORE) return ks::KEYNOTFOUND;
    if (!kdx_ok(st)) return st;
  }
  const uint8_t* e = entry_at(bkt, pos.num);
  if (kdx_key_compare(kd, e + kKeyPtrSize + kRecPtrSize, keyval) != 0) return ks::KEYNOTFOUND;
  *rp = entry_recptr(e);
  return ks::SUCCESS;
}

KDX_STATUS kdx_key_first(kdxctx_def* ctx, kdxrecptr_def* rp, kdxkeyptr_def* pos, uint32_t keynum) {
  return walk_to_end(ctx, rp, pos, keynum, false);
}

KDX_STATUS kdx_key_last(kdxctx_def* ctx, kdxrecptr_def* rp, kdxkeyptr_def* pos, uint32_t keynum) {
  return walk_to_end(ctx, rp, pos, keynum, true);
}

KDX_STATUS kdx_key_next(kdxctx_def* ctx, kdxrecptr_def* rp, kdxkeyptr_def* pos, uint32_t keynum) {
  kdxkeydef_def* kd = nullptr;
  KDX_STATUS st = kdx_keydef_get(ctx, keynum, &kd);
  if (!kdx_ok(st)) return st;
  count_access(ctx);
  uint32_t idx = 0;
  bool found = true;
  st = step_start(ctx, kd, pos, &idx, &found);
  if (!kdx_ok(st)) return st;
  kdxkeybkt_def* bkt = held_leaf(ctx, kd);
  if (found) ++idx;
  for (uint32_t hops = 0; idx >= bkt->numptr; ++hops) {
    const uint32_t next = bkt->ident.flink;
    if (next == bkt->keydefptr) return ks::NOMORE;
    if (hops > ctx->plg->filesize) return ks::KEYCORRUPT;   // a chain that loops
    st = load_leaf(ctx, kd, next);
    if (!kdx_ok(st)) return st;
    if (bkt->level != 0) return ks::KEYCORRUPT;
    idx = 0;
  }
  pos->blk = bkt->ident.blknum;
  pos->num = static_cast<uint16_t>(idx);
  *rp = entry_recptr(entry_at(bkt, idx));
  remember(ctx, kd, *pos, entry_at(bkt, idx));
  return ks::SUCCESS;
}

KDX_STATUS kdx_key_prev(kdxctx_def* ctx, kdxrecptr_def* rp, kdxkeyptr_def* pos, uint32_t keynum) {
  kdxkeydef_def* kd = nullptr;
  KDX_STATUS st = kdx_keydef_get(ctx, keynum, &kd);
  if (!kdx_ok(st)) return st;
  count_access(ctx);
  uint32_t idx = 0;
  bool found = true;
  st = step_start(ctx, kd, pos, &idx, &found);
  if (!kdx_ok(st)) return st;
  kdxkeybkt_def* bkt = held_leaf(ctx, kd);
  // A position past the end of its bucket (the bucket shrank meanwhile) steps
  // back to the bucket's last entry.
  if (idx > bkt->numptr) idx = bkt->numptr;
  for (uint32_t hops = 0; idx == 0; ++hops) {
    const uint32_t prev = bkt->ident.blink;
    if (prev == bkt->keydefptr) return ks::NOMORE;
    if (hops > ctx->plg->filesize) return ks::KEYCORRUPT;
    st = load_leaf(ctx, kd, prev);
    if (!kdx_ok(st)) return st;
    if (bkt->level != 0) return ks::KEYCORRUPT;
    idx = bkt->numptr;
  }
  --idx;
  pos->blk = bkt->ident.blknum;
  pos->num = static_cast<uint16_t>(idx);
  *rp = entry_recptr(entry_at(bkt, idx));
  remember(ctx, kd, *pos, entry_at(bkt, idx));
  return ks::SUCCESS;
}

KDX_STATUS kdx_key_next_bucket(kdxctx_def* ctx, const kdxkeydef_def* kd, kdxkeyptr_def* pos, kdxkeybkt_def* bkt) {
  const uint32_t next = bkt->ident.flink;
  if (next == kd->ident.blknum || next == bkt->keydefptr) return ks::NOMORE;
  const KDX_STATUS st = read_bucket(ctx, kd, next, bkt);
  if (!kdx_ok(st)) {
    bkt->ident.blknum = 0;
    return st;
  }
  if (bkt->level != 0) return ks::KEYCORRUPT;
  if (bkt->numptr == 0) return ks::NOMORE;
  pos->blk = next;
  pos->num = 0;
  return ks::SUCCESS;
}

const uint8_t* kdx_key_at(const kdxctx_def* ctx, uint32_t keynum, const kdxkeyptr_def* pos) {
  if (keynum > 255 || ctx->bkt[keynum] == nullptr) return nullptr;
  const auto* bkt = reinterpret_cast<const kdxkeybkt_def*>(ctx->bkt[keynum]);
  if (bkt->ident.blknum != pos->blk || bkt->ident.bkttype != KDX_BT_KEYBKT || pos->num >= bkt->numptr) return nullptr;
  return entry_at(bkt, pos->num) + kKeyPtrSize;
}

}  // namespace tv::kdx
