// Key delete: the entry of one record leaves its leaf; a bucket that becomes
// empty is unlinked and put on the key's free list, and its entry one level up
// goes too; an emptied root turns the key back into one empty leaf. Replace is
// a delete and an insert with the old entry put back when the insert fails.
#include <cstring>
#include <vector>

#include "kdx/key_internal.h"
#include "kdx/prologue.h"

namespace tv::kdx {

using namespace keyimpl;

namespace {

// Sets one link of the neighbour at blk (the key definition block or a bucket).
KDX_STATUS relink(kdxctx_def* ctx, kdxkeydef_def* kd, uint32_t blk, bool forward, uint32_t value) {
  if (blk == kd->ident.blknum) {
    (forward ? kd->ident.flink : kd->ident.blink) = value;
    return ks::SUCCESS;
  }
  BucketBuf buf;
  KDX_STATUS st = buf.alloc(kd);
  if (kdx_ok(st)) st = read_bucket(ctx, kd, blk, buf.get());
  if (!kdx_ok(st)) return st;
  (forward ? buf.get()->ident.flink : buf.get()->ident.blink) = value;
  return write_bucket(ctx, buf.get());
}

// The delete of kdx_key_delete_entry once the descent found the entry.
KDX_STATUS delete_found(kdxctx_def* ctx, kdxkeydef_def* kd, const kdxkeydef_def& copy) {
  KDX_STATUS st = delete_along_path(ctx, kd);
  forget_leaf(ctx, kd);
  if (std::memcmp(kd, &copy, 448) != 0) {
    const KDX_STATUS wst = kdx_keydef_write(ctx, kd);
    if (kdx_ok(st) && !kdx_ok(wst)) st = wst;
  }
  return st;
}

}  // namespace

namespace keyimpl {

KDX_STATUS delete_along_path(kdxctx_def* ctx, kdxkeydef_def* kd) {
  kdxkeyscan_def* path = kdx_keyscan(ctx);
  BucketBuf upper;
  const uint32_t levels = path->levels;
  for (uint32_t level = 0; level < levels; ++level) {
    kdxkeybkt_def* bkt = reinterpret_cast<kdxkeybkt_def*>(ctx->bkt[kd->keynum]);
    if (level > 0) {
      KDX_STATUS st = upper.alloc(kd);
      if (kdx_ok(st)) st = read_bucket(ctx, kd, path->path[level].blk, upper.get());
      if (!kdx_ok(st)) return st;
      bkt = upper.get();
    }
    const KDX_STATUS st = kdx_keybkt_delete(ctx, kd, bkt, &path->path[level], level);
    if (st != ks::KEYEMPTY) return st;
  }
  return ks::SUCCESS;   // every level emptied: the key is one empty leaf now
}

}  // namespace keyimpl

KDX_STATUS kdx_key_delete(kdxctx_def* ctx, kdxkeydef_def* kd, const kdxrecptr_def* rp, const void* record) {
  KeyBytes keybuf(kd->keysize);
  kdx_key_from_record(kd, keybuf.data(), rp, record);
  return kdx_key_delete_entry(ctx, kd, keybuf.data());
}

KDX_STATUS kdx_key_delete_entry(kdxctx_def* ctx, kdxkeydef_def* kd, const void* keybuf) {
  KDX_STATUS st = require_bracket(ctx);
  if (kdx_ok(st)) st = kdx_keydef_refresh(ctx, kd);
  if (!kdx_ok(st)) return st;
  kdxkeydef_def copy;
  std::memcpy(&copy, kd, sizeof copy);
  st = kdx_key_descend_dup(ctx, kd, keybuf);
  if (st != ks::SUCCESS) return st;   // 68: nothing changes
  return delete_found(ctx, kd, copy);
}

KDX_STATUS kdx_key_replace(kdxctx_def* ctx, kdxkeydef_def* kd, const kdxrecptr_def* rp, const void* old_record,
                           const void* new_record) {
  KDX_STATUS st = require_bracket(ctx);
  if (kdx_ok(st)) st = kdx_keydef_refresh(ctx, kd);
  if (!kdx_ok(st)) return st;
  std::vector<uint8_t> old_key(kd->keysize);
  std::vector<uint8_t> new_key(kd->keysize);
  kdx_key_from_record(kd, old_key.data(), rp, old_record);
  kdx_key_from_record(kd, new_key.data(), rp, new_record);
  kdxkeydef_def copy;
  std::memcpy(&copy, kd, sizeof copy);
  st = kdx_key_descend_dup(ctx, kd, old_key.data());
  if (st == ks::KEYNOTFOUND) {
    const auto* leaf = reinterpret_cast<const kdxkeybkt_def*>(ctx->bkt[kd->keynum]);
    return kdx_keyscan(ctx)->path[0].num >= leaf->numptr ? ks::BADKEYNUM : ks::KEYNOTFOUND;
  }
  if (st != ks::SUCCESS) return st;
  st = delete_found(ctx, kd, copy);
  if (!kdx_ok(st)) return st;
  st = kdx_key_insert_entry(ctx, kd, new_key.data());
  if (!kdx_ok(st)) (void)kdx_key_insert_entry(ctx, kd, old_key.data());
  return st;
}

KDX_STATUS kdx_keybkt_delete(kdxctx_def* ctx, kdxkeydef_def* kd, kdxkeybkt_def* bkt, const kdxkeyptr_def* pe,
                             uint32_t level) {
  const uint32_t i = pe->num;
  if (i >= bkt->numptr) return ks::BADKEYNUM;
  const uint32_t esize = entry_size(kd);
  uint8_t* b = bytes(bkt);
  const uint32_t off = offset_at(bkt, i);
  // Close the gap the entry leaves.
  std::memmove(b + off, b + off + esize, bkt->freeoff - (off + esize));
  bkt->freeoff -= esize;
  std::memset(b + bkt->freeoff, 0, esize);
  // Element i leaves the offset array: the lower elements move up one place.
  std::memmove(b + bkt->keyoff + 4, b + bkt->keyoff, 4 * i);
  std::memset(b + bkt->keyoff, 0, 4);
  bkt->keyoff += 4;
  --bkt->numptr;
  if (bkt->numptr == 0) {
    const KDX_STATUS st = kdx_keybkt_free(ctx, kd, bkt);
    return kdx_ok(st) ? ks::KEYEMPTY : st;
  }
  for (uint32_t j = 0; j < bkt->numptr; ++j) {
    const uint32_t o = offset_at(bkt, j);
    if (o > off) set_offset(bkt, j, o - esize);
  }
  KDX_STATUS st = write_bucket(ctx, bkt);
  if (kdx_ok(st) && i == 0) {
    std::vector<uint8_t> lowest(entry_at(bkt, 0) + kKeyPtrSize, entry_at(bkt, 0) + kKeyPtrSize + kd->keysize);
    st = kdx_key_fix_first(ctx, kd, level, lowest.data());
  }
  return st;
}

KDX_STATUS kdx_keybkt_free(kdxctx_def* ctx, kdxkeydef_def* kd, kdxkeybkt_def* bkt) {
  const uint32_t blk = bkt->ident.blknum;
  const uint32_t kdblk = kd->ident.blknum;
  if (blk == kd->keyrootbkt) {
    // The key becomes one empty leaf chained through the key definition.
    kd->numlevels = 1;
    bkt->level = 0;
    kd->ident.flink = blk;
    kd->ident.blink = blk;
    bkt->ident.flink = kdblk;
    bkt->ident.blink = kdblk;
    KDX_STATUS st = write_bucket(ctx, bkt);
    if (kdx_ok(st)) st = kdx_keydef_write(ctx, kd);
    return st;
  }
  KDX_STATUS st = kdx_keybkt_unlink(ctx, kd, bkt);
  if (!kdx_ok(st)) return st;
  const uint32_t size = bucket_bytes(kd);
  const uint8_t plgversion = bkt->ident.plgversion;
  std::memset(bkt, 0, size);
  kdx_init_header(&bkt->ident, KDX_BT_KEYBKT, blk, size, 1u, plgversion,
                  ctx->plg != nullptr ? ctx->plg->recversion : kd->ident.recversion);
  bkt->keydefptr = kdblk;
  bkt->freeoff = kKeyEntriesOffset;
  bkt->keyoff = size;
  bkt->keynum = kd->keynum;
  bkt->keysize = kd->keysize;
  bkt->freebktptr = kd->freebktptr;
  kd->freebktptr = blk;
  st = write_bucket(ctx, bkt);
  if (kdx_ok(st)) st = kdx_keydef_write(ctx, kd);
  return st;
}

KDX_STATUS kdx_keybkt_unlink(kdxctx_def* ctx, kdxkeydef_def* kd, kdxkeybkt_def* bkt) {
  const uint32_t self = bkt->ident.blknum;
  const uint32_t next = bkt->ident.flink;
  const uint32_t prev = bkt->ident.blink;
  const uint32_t kdblk = kd->ident.blknum;
  if (next == self) return ks::SUCCESS;
  if (next == kdblk && prev == kdblk) {
    kd->ident.flink = kdblk;
    kd->ident.blink = kdblk;
    return ks::SUCCESS;
  }
  KDX_STATUS st = relink(ctx, kd, prev, true, next);
  if (kdx_ok(st)) st = relink(ctx, kd, next, false, prev);
  return st;
}

}  // namespace tv::kdx
