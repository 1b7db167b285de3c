// Key insert: the walk up the key path placing one entry, the in-bucket insert,
// the split of a full bucket (and the new root when the top splits), the copies
// of a bucket's lowest key above it, and where key buckets come from.
#include <cstring>
#include <vector>

#include "kdx/key_internal.h"
#include "kdx/prologue.h"

namespace tv::kdx {

using namespace keyimpl;

namespace {

bool bucket_full(const kdxkeydef_def* kd, const kdxkeybkt_def* bkt) {
  return bkt->keyoff - bkt->freeoff < kd->keysize + 10 || bkt->numptr > kMaxKeyEntries;
}

// Rebuilds dst compact from entries [from, to) of src: entries from offset 128
// in key order, the offset array at the end, the space between zeroed.
void rebuild(const kdxkeydef_def* kd, kdxkeybkt_def* dst, const kdxkeybkt_def* src, uint32_t from, uint32_t to) {
  const uint32_t esize = entry_size(kd);
  const uint32_t size = bucket_bytes(kd);
  const uint32_t count = to - from;
  uint8_t* d = bytes(dst);
  std::memset(d + kKeyEntriesOffset, 0, size - kKeyEntriesOffset);
  dst->numptr = static_cast<uint16_t>(count);
  dst->keyoff = size - 4 * count;
  uint32_t off = kKeyEntriesOffset;
  for (uint32_t j = 0; j < count; ++j, off += esize) {
    std::memcpy(d + off, entry_at(src, from + j), esize);
    set_offset(dst, j, off);
  }
  dst->freeoff = off;
}

// The empty bucket layout on block blk (as create makes it).
void init_empty(const kdxkeydef_def* kd, kdxkeybkt_def* bkt, uint32_t blk) {
  const uint32_t size = bucket_bytes(kd);
  std::memset(bkt, 0, size);
  kdx_init_header(&bkt->ident, KDX_BT_KEYBKT, blk, size, 0, kd->ident.plgversion, kd->ident.recversion);
  bkt->keydefptr = kd->ident.blknum;
  bkt->freeoff = kKeyEntriesOffset;
  bkt->keyoff = size;
  bkt->keynum = kd->keynum;
  bkt->keysize = kd->keysize;
}

// Walks the entry up the path from the leaf (in the context's buffer, at the
// path's insertion index) until a bucket takes it without splitting, or the top
// split made a new root.
KDX_STATUS insert_along_path(kdxctx_def* ctx, kdxkeydef_def* kd, const void* keybuf) {
  kdxkeyscan_def* path = kdx_keyscan(ctx);
  const uint32_t ksize = kd->keysize;
  KeyBytes entry(ksize);
  std::memcpy(entry.data(), keybuf, ksize);
  KeyBytes sep(ksize);
  kdxrecptr_def rp;
  std::memcpy(&rp, keybuf, sizeof rp);
  kdxkeyptr_def kp{rp.blkptr, rp.recnum};
  BucketBuf upper;
  kdxkeybkt_def* bkt = reinterpret_cast<kdxkeybkt_def*>(ctx->bkt[kd->keynum]);
  for (uint32_t level = 0; level < path->levels; ++level) {
    if (level > 0) {
      KDX_STATUS st = upper.alloc(kd);
      if (kdx_ok(st)) st = read_bucket(ctx, kd, path->path[level].blk, upper.get());
      if (!kdx_ok(st)) return st;
      bkt = upper.get();
    }
    if (!bucket_full(kd, bkt)) return kdx_keybkt_insert(ctx, kd, bkt, level, &kp, entry.data());
    const uint16_t levels_before = path->levels;
    kdxkeyptr_def sep_kp{};
    const KDX_STATUS st = kdx_keybkt_split(ctx, kd, bkt, level, &kp, entry.data(), &sep_kp, sep.data());
    if (st != ks::KEYSPLIT) return st;
    if (path->levels != levels_before) return ks::SUCCESS;   // the top split: a new root holds both
    // The separator goes just after the entry that led down to the split bucket.
    kp = sep_kp;
    std::memcpy(entry.data(), sep.data(), ksize);
    ++path->path[level + 1].num;
  }
  return ks::KEYCORRUPT;   // a path without a top (cannot happen after a good descent)
}

}  // namespace

KDX_STATUS kdx_key_insert(kdxctx_def* ctx, kdxkeydef_def* kd, const kdxrecptr_def* rp, const void* record) {
  KeyBytes keybuf(kd->keysize);
  kdx_key_from_record(kd, keybuf.data(), rp, record);
  return kdx_key_insert_entry(ctx, kd, keybuf.data());
}

KDX_STATUS kdx_key_insert_entry(kdxctx_def* ctx, kdxkeydef_def* kd, const void* keybuf) {
  KDX_STATUS st = require_bracket(ctx);
  if (kdx_ok(st)) st = kdx_keydef_refresh(ctx, kd);
  if (!kdx_ok(st)) return st;
  kdxkeydef_def copy;
  std::memcpy(&copy, kd, sizeof copy);
  st = kdx_key_descend_dup(ctx, kd, keybuf);
  if (st == ks::SUCCESS) {
    if ((kd->keyflag & KDX_KF_NODUPS) == 0) return ks::SUCCESS;   // this very entry is there already
    ctx->dup_key_name = kd->keyname;
    count_key_stat(ctx, KEYSTAT_DUPFAILURES);
    return ks::DUPKEY;
  }
  if (st != ks::KEYNOTFOUND) return st;
  st = insert_along_path(ctx, kd, keybuf);
  forget_leaf(ctx, kd);
  if (std::memcmp(kd, &copy, 448) != 0) {
    const KDX_STATUS wst = kdx_keydef_write(ctx, kd);
    if (kdx_ok(st) && !kdx_ok(wst)) st = wst;
  }
  return st;
}

KDX_STATUS kdx_key_insert_found(kdxctx_def* ctx, kdxkeydef_def* kd, const kdxrecptr_def* rp, const void* record) {
  KDX_STATUS st = require_bracket(ctx);
  if (!kdx_ok(st)) return st;
  const kdxkeyscan_def* path = kdx_keyscan(ctx);
  const kdxkeybkt_def* leaf = reinterpret_cast<const kdxkeybkt_def*>(ctx->bkt[kd->keynum]);
  // The test's path: its leaf still held, no upper entry of the value met.
  if (path == nullptr || leaf == nullptr || path->levels == 0 || path->upper_equal != 0 ||
      leaf->ident.blknum != path->path[0].blk) {
    return kdx_key_insert(ctx, kd, rp, record);
  }
  KeyBytes keybuf(kd->keysize);
  kdx_key_from_record(kd, keybuf.data(), rp, record);
  kdxkeydef_def copy;
  std::memcpy(&copy, kd, sizeof copy);
  st = insert_along_path(ctx, kd, keybuf.data());
  forget_leaf(ctx, kd);
  if (std::memcmp(kd, &copy, 448) != 0) {
    const KDX_STATUS wst = kdx_keydef_write(ctx, kd);
    if (kdx_ok(st) && !kdx_ok(wst)) st = wst;
  }
  return st;
}

KDX_STATUS kdx_keybkt_insert(kdxctx_def* ctx, kdxkeydef_def* kd, kdxkeybkt_def* bkt, uint32_t level,
                             const kdxkeyptr_def* kp, const void* keybuf) {
  kdxkeyscan_def* path = kdx_keyscan(ctx);
  const uint32_t i = path->path[level].num;
  if (i > bkt->numptr) return ks::KEYCORRUPT;
  const uint32_t esize = entry_size(kd);
  uint8_t* b = bytes(bkt);
  // The offsets of the lower entries move down one element; element i is new.
  const uint32_t old_keyoff = bkt->keyoff;
  bkt->keyoff -= 4;
  ++bkt->numptr;
  std::memmove(b + bkt->keyoff, b + old_keyoff, 4 * i);
  set_offset(bkt, i, bkt->freeoff);
  kdxkeyptr_def stored = *kp;
  if (level > 0) stored.num = 0;
  put_keyptr(b + bkt->freeoff, stored);
  std::memcpy(b + bkt->freeoff + kKeyPtrSize, keybuf, kd->keysize);
  bkt->freeoff += esize;
  KDX_STATUS st = write_bucket(ctx, bkt);
  if (kdx_ok(st) && i == 0) st = kdx_key_fix_first(ctx, kd, level, keybuf);
  return st;
}

KDX_STATUS kdx_keybkt_split(kdxctx_def* ctx, kdxkeydef_def* kd, kdxkeybkt_def* bkt, uint32_t level,
                            const kdxkeyptr_def* kp, const void* keybuf, kdxkeyptr_def* sep_kp, void* sep_keybuf) {
  kdxkeyscan_def* path = kdx_keyscan(ctx);
  const bool top = level + 1 == path->levels;
  if (top && path->levels >= kMaxKeyLevels) return ks::KEYCORRUPT;
  BucketBuf nbuf;
  BucketBuf work;
  KDX_STATUS st = nbuf.alloc(kd);
  if (kdx_ok(st)) st = work.alloc(kd);
  if (kdx_ok(st)) st = kdx_keybkt_new(ctx, kd, nbuf.get(), static_cast<uint16_t>(level));
  if (!kdx_ok(st)) return st;
  kdxkeybkt_def* nb = nbuf.get();
  const uint32_t d = bkt->numptr;
  const uint32_t i = path->path[level].num;
  uint32_t e = d / 2;
  if ((ctx->flags & KDX_CF_SEQLOAD) && i >= d && d / 10 * 9 > e) e = d / 10 * 9;

  std::memcpy(work.get(), bkt, bucket_bytes(kd));
  rebuild(kd, bkt, work.get(), 0, e);
  rebuild(kd, nb, work.get(), e, d);
  nb->level = bkt->level;

  // Chain: N goes right after B on the level.
  const uint32_t bblk = bkt->ident.blknum;
  const uint32_t nblk = nb->ident.blknum;
  const uint32_t old_next = bkt->ident.flink;
  nb->ident.flink = old_next;
  nb->ident.blink = bblk;
  bkt->ident.flink = nblk;
  if (old_next == bblk) bkt->ident.blink = nblk;                 // B was alone on its level
  else if (old_next == kd->ident.blknum) kd->ident.blink = nblk;  // B was the last leaf

  // The new bucket is written first (nothing reaches it yet), then B.
  kdxkeybkt_def* target = bkt;
  if (i > e) {
    path->path[level] = kdxkeyptr_def{nblk, static_cast<uint16_t>(i - e)};
    target = nb;
    st = kdx_keybkt_insert(ctx, kd, nb, level, kp, keybuf);
    if (kdx_ok(st)) st = write_bucket(ctx, bkt);
  } else {
    st = write_bucket(ctx, nb);
    if (kdx_ok(st)) st = kdx_keybkt_insert(ctx, kd, bkt, level, kp, keybuf);
  }
  (void)target;
  if (kdx_ok(st) && old_next != bblk && old_next != kd->ident.blknum) {
    st = read_bucket(ctx, kd, old_next, work.get());
    if (kdx_ok(st)) {
      work.get()->ident.blink = nblk;
      st = write_bucket(ctx, work.get());
    }
  }
  if (!kdx_ok(st)) return st;

  sep_kp->blk = nblk;
  sep_kp->num = 0;
  std::memcpy(sep_keybuf, entry_at(nb, 0) + kKeyPtrSize, kd->keysize);
  path->path[level] = kdxkeyptr_def{nblk, 0};

  if (top) {
    // A new root above B and N.
    kdxkeybkt_def* root = work.get();
    st = kdx_keybkt_new(ctx, kd, root, kd->numlevels);
    if (!kdx_ok(st)) return st;
    const uint32_t esize = entry_size(kd);
    const uint32_t size = bucket_bytes(kd);
    uint8_t* r = bytes(root);
    put_keyptr(r + kKeyEntriesOffset, kdxkeyptr_def{bblk, 0});
    std::memcpy(r + kKeyEntriesOffset + kKeyPtrSize, entry_at(bkt, 0) + kKeyPtrSize, kd->keysize);
    put_keyptr(r + kKeyEntriesOffset + esize, kdxkeyptr_def{nblk, 0});
    std::memcpy(r + kKeyEntriesOffset + esize + kKeyPtrSize, sep_keybuf, kd->keysize);
    root->numptr = 2;
    root->keyoff = size - 8;
    root->freeoff = kKeyEntriesOffset + 2 * esize;
    set_offset(root, 0, kKeyEntriesOffset);
    set_offset(root, 1, kKeyEntriesOffset + esize);
    root->ident.flink = root->ident.blknum;
    root->ident.blink = root->ident.blknum;
    st = write_bucket(ctx, root);
    if (!kdx_ok(st)) return st;
    ++kd->numlevels;
    kd->keyrootbkt = root->ident.blknum;
    path->path[level + 1] = kdxkeyptr_def{root->ident.blknum, 1};
    ++path->levels;
  }
  count_key_stat(ctx, KEYSTAT_BKTSPLITS);
  return ks::KEYSPLIT;
}

KDX_STATUS kdx_key_fix_first(kdxctx_def* ctx, kdxkeydef_def* kd, uint32_t level, const void* keybuf) {
  kdxkeyscan_def* path = kdx_keyscan(ctx);
  count_key_stat(ctx, KEYSTAT_FIXFIRSTKEYS);
  BucketBuf buf;
  for (uint32_t l = level + 1; l < path->levels; ++l) {
    KDX_STATUS st = buf.alloc(kd);
    if (kdx_ok(st)) st = read_bucket(ctx, kd, path->path[l].blk, buf.get());
    if (!kdx_ok(st)) return st;
    const uint32_t idx = path->path[l].num;
    if (idx >= buf.get()->numptr) return ks::KEYCORRUPT;
    std::memcpy(entry_at(buf.get(), idx) + kKeyPtrSize, keybuf, kd->keysize);
    st = write_bucket(ctx, buf.get());
    if (!kdx_ok(st)) return st;
    if (idx != 0) break;   // the entry changed here is not its bucket's lowest
  }
  return ks::SUCCESS;
}

KDX_STATUS kdx_keybkt_new(kdxctx_def* ctx, kdxkeydef_def* kd, kdxkeybkt_def* bkt, uint16_t level) {
  KDX_STATUS st = ks::SUCCESS;
  if (kd->freebktptr == 0) st = kdx_keybkt_create(ctx, kd, bkt, KDX_KBL_FREELIST);
  const uint32_t blk = kd->freebktptr;
  if (kdx_ok(st)) st = read_bucket(ctx, kd, blk, bkt);
  // Only an empty bucket may sit on the free list.
  if (kdx_ok(st) && bkt->numptr != 0) st = ks::KEYCORRUPT;
  if (!kdx_ok(st)) return st;
  kd->freebktptr = bkt->freebktptr;
  bkt->freebktptr = 0;
  bkt->level = level;
  bkt->ident.idflag &= ~1u;   // in use again
  bkt->ident.flink = 0;
  bkt->ident.blink = 0;
  return ks::SUCCESS;
}

KDX_STATUS kdx_keybkt_create(kdxctx_def* ctx, kdxkeydef_def* kd, kdxkeybkt_def* bkt, int link_kind) {
  if (ctx->plg == nullptr) return ks::CORRUPT;
  const uint32_t blk = kdx_next_free_block(ctx, kd->keybktsize);
  init_empty(kd, bkt, blk);
  switch (link_kind) {
    case KDX_KBL_FREELIST:
      bkt->freebktptr = kd->freebktptr;
      kd->freebktptr = blk;
      break;
    case KDX_KBL_NEXT: bkt->freebktptr = blk + kd->keybktsize; break;
    default: break;
  }
  return kdx_write_bucket(ctx, bkt, 0, 0);
}

KDX_STATUS kdx_keybkt_preallocate(kdxctx_def* ctx, kdxkeydef_def* kd, uint32_t m) {
  KDX_STATUS st = require_bracket(ctx);
  if (!kdx_ok(st)) return st;
  if (bucket_bytes(kd) <= kKeyEntriesOffset + kd->keysize + 10) return ks::BADKEYDEF;
  const uint64_t c = (bucket_bytes(kd) - kKeyEntriesOffset) / (kd->keysize + 10);
  uint64_t k = (m + c - 1) / c;
  k = k + k / c + 1;
  BucketBuf buf;
  st = buf.alloc(kd);
  if (!kdx_ok(st)) return st;
  if (kd->freebktptr == 0) {
    // One run chained in block order; the list's head is the first of it.
    for (uint64_t j = 0; j < k && kdx_ok(st); ++j) {
      st = kdx_keybkt_create(ctx, kd, buf.get(), j + 1 < k ? KDX_KBL_NEXT : KDX_KBL_NONE);
      if (kdx_ok(st) && j == 0) kd->freebktptr = buf.get()->ident.blknum;
    }
  } else {
    for (uint64_t j = 0; j < k && kdx_ok(st); ++j) st = kdx_keybkt_create(ctx, kd, buf.get(), KDX_KBL_FREELIST);
  }
  const KDX_STATUS wst = kdx_keydef_write(ctx, kd);
  return kdx_ok(st) ? wst : st;
}

namespace {

// Makes `root` (at its block, already laid out) the key's new top level and
// links it: a leaf root is the key's only leaf, in the chain that begins and
// ends at the key definition; an upper root links to itself.
void link_new_root(kdxkeydef_def* kd, kdxkeybkt_def* root) {
  ++kd->numlevels;
  kd->keyrootbkt = root->ident.blknum;
  if (root->level == 0) {
    kd->ident.flink = root->ident.blknum;
    kd->ident.blink = root->ident.blknum;
    root->ident.flink = kd->ident.blknum;
    root->ident.blink = kd->ident.blknum;
  } else {
    root->ident.flink = root->ident.blknum;
    root->ident.blink = root->ident.blknum;
  }
}

}  // namespace

KDX_STATUS kdx_key_new_root(kdxctx_def* ctx, kdxkeydef_def* kd) {
  KDX_STATUS st = require_bracket(ctx);
  if (!kdx_ok(st)) return st;
  BucketBuf buf;
  st = buf.alloc(kd);
  if (kdx_ok(st)) st = kdx_keybkt_new(ctx, kd, buf.get(), kd->numlevels);
  if (!kdx_ok(st)) return st;
  kdxkeybkt_def* root = buf.get();
  link_new_root(kd, root);
  st = write_bucket(ctx, root);
  forget_leaf(ctx, kd);
  const KDX_STATUS wst = kdx_keydef_write(ctx, kd);
  return kdx_ok(st) ? wst : st;
}

void kdx_keybkt_init_root(kdxkeydef_def* kd, kdxkeybkt_def* root, uint32_t blk) {
  init_empty(kd, root, blk);
  link_new_root(kd, root);
}

}  // namespace tv::kdx
