// Loading, re-reading, restoring and writing the prologue and the definition
// blocks of an open file.
#include "kdx/prologue.h"

#include <cstring>

#include "kdx/block_index.h"
#include "kdx/block_io.h"
#include "kdx/cache_api.h"
#include "kdx/change_count.h"
#include "kdx/config.h"
#include "kdx/memory.h"
#include "kdx/os_layer.h"
#include "platform/file.h"

namespace tv::kdx {

namespace {

// Key definitions are followed at most this far (a loop in the chain is corrupt).
constexpr int kMaxKeyDefs = 255;

// The prologue's no-CRC bit and CRC mode decide; the configuration's NOCRC is
// applied on top.
void copy_crc_flags(kdxctx_def* ctx, const kdxplg_def* plg) {
  ctx->flags &= ~(KDX_CF_NOCRC | KDX_CF_CRCMODE);
  if ((plg->fileflags & KDX_FF_NOCRC) || (kdx_config_word() & KDX_CFG_NOCRC)) ctx->flags |= KDX_CF_NOCRC;
  ctx->flags |= plg->fileflags & KDX_FF_CRCMODE;
}

bool skip_crc(const kdxctx_def* ctx) { return (ctx->flags & KDX_CF_NOCRC) != 0; }

// Reads into `out` keeping its statistics slots (the last 64 bytes).
KDX_STATUS reread_keep_stats(kdxctx_def* ctx, void* out, uint32_t first, uint32_t count, uint8_t type, uint8_t keynum) {
  void* tmp = nullptr;
  const size_t bytes = static_cast<size_t>(count) * kBlockSize;
  if (!kdx_ok(kdx_alloc_aligned(&tmp, bytes))) return ks::NOMEM;
  KDX_STATUS st = kdx_read_bucket(ctx, tmp, first, count, type, keynum);
  if (kdx_ok(st)) std::memcpy(out, tmp, 448);   // prologue and key definition: stats at 448-511
  kdx_free(tmp);
  return st;
}

// The prologue on the disk never names a block that is not there: buckets
// placed past the size it had when last written (new key buckets, a data
// bucket in the backup copy's place) that are still only in the cache reach
// the file first. A writer killed before its next flush then leaves a prologue
// whose every block holds a whole bucket; its unflushed changes inside the old
// size are lost with it, as before. A bulk load's file is complete only after
// its close (KDX_CF_BULKLOAD): its new buckets stay in the cache until the
// cache lets them go or the close writes them, instead of reaching the file
// twice (empty when the file grows, full later). A load killed before its
// close leaves a file that is not kept either way.
KDX_STATUS write_new_blocks_first(kdxctx_def* ctx) {
  const uint32_t size = ctx->plg->filesize;
  if (ctx->flags & KDX_CF_BULKLOAD) return ks::SUCCESS;
  if (ctx->disk_filesize == 0 || size <= ctx->disk_filesize) return ks::SUCCESS;
  return kdx_cache_write_blocks(ctx, ctx->disk_filesize, size);
}

}  // namespace

kdxrecupd_def* kdx_recupd(const kdxctx_def* ctx) {
  if (ctx->plg == nullptr || ctx->block_list == nullptr) return nullptr;
  return static_cast<kdxrecupd_def*>(kdx_idlist_find(ctx->block_list, ctx->plg->recupdptr));
}

kdxkeydef_def* kdx_find_keydef(const kdxctx_def* ctx, uint32_t keynum) {
  if (ctx->plg == nullptr || ctx->block_list == nullptr) return nullptr;
  uint32_t p = ctx->plg->keydefptr;
  for (int i = 0; p != 0 && i < kMaxKeyDefs; ++i) {
    auto* kd = static_cast<kdxkeydef_def*>(kdx_idlist_find(ctx->block_list, p));
    if (kd == nullptr) return nullptr;
    if (kd->keynum == keynum) return kd;
    p = kd->keydefptr;
  }
  return nullptr;
}

bool kdx_key_numbers(const kdxctx_def* ctx, uint32_t* out, uint32_t max, uint32_t* count) {
  *count = 0;
  if (ctx->plg == nullptr || ctx->block_list == nullptr) return false;
  uint32_t p = ctx->plg->keydefptr;
  for (int i = 0; p != 0; ++i) {
    auto* kd = static_cast<kdxkeydef_def*>(kdx_idlist_find(ctx->block_list, p));
    if (kd == nullptr || i >= kMaxKeyDefs || *count >= max) return false;
    out[(*count)++] = kd->keynum;
    p = kd->keydefptr;
  }
  return true;
}

KDX_STATUS kdx_restore_prologue(kdxctx_def* ctx, kdxplg_def* out, bool* ahead) {
  if (ahead != nullptr) *ahead = false;
  if (kdx_cache_get_prologue(ctx, out, ahead)) return ks::SUCCESS;
  KDX_STATUS st = kdx_read_bucket(ctx, out, 1, 1, KDX_BT_PROLOGUE);
  if (kdx_ok(st)) {
    kdx_cache_put_prologue(ctx, out);
    return ks::SUCCESS;
  }
  uint64_t bytes = 0;
  if (platform::file_size(ctx->fd, &bytes) != 0) bytes = 0;
  void* buf = nullptr;
  if (!kdx_ok(kdx_alloc_aligned(&buf, kBlockSize))) return ks::NOMEM;
  auto* cand = static_cast<kdxplg_def*>(buf);
  KDX_STATUS last = st;
  for (uint32_t b = kdx_os_size_in_blocks(bytes); b >= 1; --b) {
    KDX_STATUS rs = kdx_raw_read(ctx, buf, b, 1);
    if (kdx_ok(rs)) rs = kdx_check_bucket(nullptr, b, &cand->ident, skip_crc(ctx), kBlockSize);
    if (!kdx_ok(rs)) {
      last = rs;
      continue;
    }
    if (cand->ident.bkttype != KDX_BT_PROLOGUE) {
      kdx_free(buf);
      return ks::CORRUPT;
    }
    cand->ident.blknum = 1;
    copy_crc_flags(ctx, cand);
    kdx_crc_stamp(ctx, &cand->ident);
    // A shared reader never writes: the fix waits for an operation that may.
    if (!kdx_mode_readonly(ctx->open_mode) && ctx->op_read_slot == 0) {
      ++ctx->file_counters[PLGSTAT_FIXPLGCNT];
      const KDX_STATUS ws = kdx_raw_write(ctx, cand, 1, 1);
      kdx_note_plg_written(ctx, false);
      if (!kdx_ok(ws)) {
        kdx_free(buf);
        return ws;
      }
    }
    std::memcpy(out, cand, kBlockSize);
    kdx_free(buf);
    return ks::BADPRIMARYPLG;
  }
  kdx_free(buf);
  std::memset(out, 0, kBlockSize);
  return last;
}

void kdx_unload_prologue(kdxctx_def* ctx) {
  if (ctx->plg != nullptr && ctx->block_list != nullptr) {
    uint32_t p = ctx->plg->keydefptr;
    for (int i = 0; p != 0 && i < kMaxKeyDefs; ++i) {
      auto* kd = static_cast<kdxkeydef_def*>(kdx_idlist_find(ctx->block_list, p));
      if (kd == nullptr) break;
      const uint32_t next = kd->keydefptr;
      (void)kdx_idlist_set(ctx->block_list, p, nullptr);
      kdx_free(kd);
      p = next;
    }
    void* ru = kdx_idlist_find(ctx->block_list, ctx->plg->recupdptr);
    if (ru != nullptr) {
      (void)kdx_idlist_set(ctx->block_list, ctx->plg->recupdptr, nullptr);
      kdx_free(ru);
    }
  }
  for (int i = 1; i < 256; ++i) {
    kdx_free(ctx->bkt[i]);
    ctx->bkt[i] = nullptr;
  }
  kdx_free(ctx->plg);
  ctx->plg = nullptr;
}

KDX_STATUS kdx_load_prologue(kdxctx_def* ctx) {
  kdx_forget_seen(ctx);
  KDX_STATUS st = kdx_lock_file(ctx);
  if (!kdx_ok(st)) return st;
  void* buf = nullptr;
  st = kdx_alloc_aligned(&buf, kBlockSize);
  KDX_STATUS result = ks::SUCCESS;
  auto* plg = static_cast<kdxplg_def*>(buf);
  if (kdx_ok(st)) st = kdx_raw_read(ctx, buf, 1, 1);
  if (kdx_ok(st) && (plg->ident.blknum != 1 || plg->ident.bkttype != KDX_BT_PROLOGUE || plg->ident.blksize != kBlockSize)) {
    st = ks::CORRUPT;
  }
  bool ahead = false;
  const uint32_t disk_size = kdx_ok(st) ? plg->filesize : 0;   // block 1 as the disk holds it
  if (kdx_ok(st)) {
    st = kdx_restore_prologue(ctx, plg, &ahead);
    result = st;
  }
  if (kdx_ok(st) && (plg->recupdptr == 0 || plg->ident.bkttype != KDX_BT_PROLOGUE)) st = ks::CORRUPT;
  if (kdx_ok(st)) {
    ctx->plg = plg;
    ctx->disk_filesize = ahead ? disk_size : plg->filesize;
    buf = nullptr;
    copy_crc_flags(ctx, plg);
    void* ru = nullptr;
    st = kdx_alloc_aligned(&ru, kRecUpdBlocks * kBlockSize);
    if (kdx_ok(st)) st = kdx_read_bucket(ctx, ru, plg->recupdptr, kRecUpdBlocks, KDX_BT_RECUPD);
    if (kdx_ok(st) && static_cast<kdxid_def*>(ru)->bkttype != KDX_BT_RECUPD) st = ks::CORRUPT;
    if (kdx_ok(st)) st = kdx_idlist_set(ctx->block_list, plg->recupdptr, ru);
    if (!kdx_ok(st)) kdx_free(ru);
  }
  uint32_t p = kdx_ok(st) ? plg->keydefptr : 0;
  for (int i = 0; kdx_ok(st) && p != 0; ++i) {
    if (i >= kMaxKeyDefs || kdx_idlist_has(ctx->block_list, p)) {
      st = ks::CORRUPT;   // a loop in the chain
      break;
    }
    void* kbuf = nullptr;
    st = kdx_alloc_aligned(&kbuf, kBlockSize);
    auto* kd = static_cast<kdxkeydef_def*>(kbuf);
    if (kdx_ok(st)) st = kdx_read_bucket(ctx, kbuf, p, 1, KDX_BT_KEYDEF);
    // A block of another type, a key without bucket size or a key number seen
    // twice is a corrupt chain, never a key to use.
    if (kdx_ok(st) && (kd->ident.bkttype != KDX_BT_KEYDEF || kd->keybktsize == 0 ||
                       kd->keybktsize > kMaxDataBktBlocks || ctx->bkt[kd->keynum] != nullptr)) {
      st = ks::CORRUPT;
    }
    if (kdx_ok(st)) st = kdx_idlist_set(ctx->block_list, p, kbuf);
    if (!kdx_ok(st)) {
      kdx_free(kbuf);
      break;
    }
    void* bkt = nullptr;
    st = kdx_alloc_aligned(&bkt, static_cast<size_t>(kd->keybktsize) * kBlockSize);
    ctx->bkt[kd->keynum] = static_cast<uint8_t*>(bkt);
    p = kd->keydefptr;
  }
  (void)kdx_unlock_file(ctx);
  kdx_free(buf);
  if (!kdx_ok(st)) {
    kdx_unload_prologue(ctx);
    return st;
  }
  return result;
}

KDX_STATUS kdx_refresh_prologue(kdxctx_def* ctx) {
  if (ctx->plg != nullptr && kdx_plg_current(ctx)) return ks::SUCCESS;
  return kdx_reread_prologue(ctx);
}

KDX_STATUS kdx_reread_prologue(kdxctx_def* ctx) {
  if (ctx->plg == nullptr) return ks::CORRUPT;
  // Taken before the read: a write that lands meanwhile leaves this copy stale,
  // never current (change_count.h).
  const uint64_t count = kdx_plg_count(ctx);
  ctx->plg_seen = 0;
  KDX_STATUS st = kdx_lock_file(ctx);
  if (!kdx_ok(st)) return st;
  // Through the restore path: a read-only open of a file whose block 1 is bad
  // goes on with the copy from the end of the file, as it did at open.
  void* tmp = nullptr;
  bool ahead = false;
  st = kdx_alloc_aligned(&tmp, kBlockSize);
  if (kdx_ok(st)) st = kdx_restore_prologue(ctx, static_cast<kdxplg_def*>(tmp), &ahead);
  if (kdx_ok(st)) std::memcpy(ctx->plg, tmp, 448);   // the statistics slots stay
  kdx_free(tmp);
  (void)kdx_unlock_file(ctx);
  if (kdx_ok(st)) {
    copy_crc_flags(ctx, ctx->plg);
    // A copy ahead of the disk says nothing of block 1's size there: the size
    // known before stays (it only grows, so it is still no more than the disk's).
    if (!ahead) ctx->disk_filesize = ctx->plg->filesize;
    ctx->plg_seen = count;
    st = ks::SUCCESS;
  }
  return st;
}

KDX_STATUS kdx_reread_definitions(kdxctx_def* ctx, bool keys) {
  kdxrecupd_def* ru = kdx_recupd(ctx);
  if (ru == nullptr) return ks::CORRUPT;
  KDX_STATUS st = kdx_read_bucket(ctx, ru, ctx->plg->recupdptr, kRecUpdBlocks, KDX_BT_RECUPD);
  uint32_t p = ctx->plg->keydefptr;
  for (int i = 0; keys && kdx_ok(st) && p != 0 && i < kMaxKeyDefs; ++i) {
    auto* kd = static_cast<kdxkeydef_def*>(kdx_idlist_find(ctx->block_list, p));
    if (kd == nullptr) return ks::CORRUPT;
    st = reread_keep_stats(ctx, kd, p, 1, KDX_BT_KEYDEF, 0);
    p = kd->keydefptr;
  }
  return st;
}

uint32_t kdx_next_free_block(kdxctx_def* ctx, uint32_t blocks) {
  kdxplg_def* plg = ctx->plg;
  uint32_t blk = plg->filesize + 1;
  if (plg->backupplgptr != 0 && plg->backupplgptr == plg->filesize) {
    blk = plg->filesize;
    (void)kdx_cache_invalidate(ctx, blk, 1, KDX_BT_PROLOGUE, 0);
  }
  plg->backupplgptr = 0;
  const uint32_t last = blk + (blocks == 0 ? 1 : blocks) - 1;
  if (last > plg->filesize) plg->filesize = last;
  return blk;
}

KDX_STATUS kdx_write_prologue(kdxctx_def* ctx) {
  kdxplg_def* plg = ctx->plg;
  if (plg == nullptr) return ks::CORRUPT;
  if (kdx_mode_readonly(ctx->open_mode)) return ks::WRITEERR;
  KDX_STATUS st = kdx_lock_file(ctx);
  if (!kdx_ok(st)) return st;
  st = write_new_blocks_first(ctx);
  if (!kdx_ok(st)) {
    (void)kdx_unlock_file(ctx);
    return st;
  }
  if (plg->origcodeversion[0] == '\0') std::memcpy(plg->origcodeversion, kKdxEmptyCodeVersion, 7);
  std::memcpy(plg->codeversion, kKdxCodeVersion, 7);
  ++ctx->file_counters[PLGSTAT_UPDATECNT];
  const uint32_t backup =
      (plg->backupplgptr != 0 && plg->backupplgptr == plg->filesize) ? plg->filesize : plg->filesize + 1;
  plg->backupplgptr = backup;
  plg->filesize = backup;
  void* copy = nullptr;
  st = kdx_alloc_aligned(&copy, kBlockSize);
  if (kdx_ok(st)) {
    std::memcpy(copy, plg, kBlockSize);
    static_cast<kdxplg_def*>(copy)->ident.blknum = backup;
    (void)kdx_cache_invalidate(ctx, backup, 1, KDX_BT_PROLOGUE, 0);
    st = kdx_direct_write_bucket(ctx, copy);
    kdx_free(copy);
  }
  if (kdx_ok(st)) {
    kdx_add_stats(plg->stats, ctx->file_counters);
    kdx_cache_put_prologue(ctx, plg);
    st = kdx_direct_write_bucket(ctx, plg);
  }
  if (kdx_ok(st)) ctx->disk_filesize = plg->filesize;
  kdx_note_plg_written(ctx, kdx_ok(st));
  (void)kdx_unlock_file(ctx);
  return st;
}

namespace {

// The in-place write; `defer` stores only the cache's copy when the cache
// takes it (kdx_cache_defer_prologue), else block 1 is written under its lock.
KDX_STATUS write_in_place(kdxctx_def* ctx, bool defer) {
  kdxplg_def* plg = ctx->plg;
  if (plg == nullptr) return ks::CORRUPT;
  if (kdx_mode_readonly(ctx->open_mode)) return ks::WRITEERR;
  if (defer) {
    // The cache's copy only: no block-1 lock and no disk write per operation.
    kdx_add_stats(plg->stats, ctx->file_counters);
    if (kdx_cache_defer_prologue(ctx, plg)) {
      kdx_note_plg_written(ctx, true);
      return ks::SUCCESS;
    }
  }
  KDX_STATUS st = kdx_lock_file(ctx);
  if (!kdx_ok(st)) return st;
  st = write_new_blocks_first(ctx);
  if (!kdx_ok(st)) {
    (void)kdx_unlock_file(ctx);
    return st;
  }
  kdx_add_stats(plg->stats, ctx->file_counters);
  kdx_cache_put_prologue(ctx, plg);
  st = kdx_direct_write_bucket(ctx, plg);
  if (kdx_ok(st)) ctx->disk_filesize = plg->filesize;
  kdx_note_plg_written(ctx, kdx_ok(st));
  (void)kdx_unlock_file(ctx);
  return st;
}

}  // namespace

KDX_STATUS kdx_write_prologue_in_place(kdxctx_def* ctx) {
  return write_in_place(ctx, (ctx->flags & KDX_CF_DEFERPLG) != 0);
}

KDX_STATUS kdx_write_prologue_if_changed(kdxctx_def* ctx, const kdxplg_def* copy) {
  if (ctx->plg == nullptr) return ks::CORRUPT;
  if (std::memcmp(ctx->plg, copy, 448) == 0) return ks::SUCCESS;
  // A record operation keeps the prologue in the shared cache's copy between
  // sync points (docs/durability.md): every attached process reads that copy,
  // the operation log undoes it for a killed operation, and the cache writes
  // block 1 after the buckets it names. A node of a cluster writes block 1
  // each time: the other nodes read the disk.
  return write_in_place(ctx, (ctx->flags & KDX_CF_DEFERPLG) != 0 || (ctx->cache != nullptr && ctx->cluster_node == 0));
}

KDX_STATUS kdx_write_keydef(kdxctx_def* ctx, kdxkeydef_def* kd) {
  kdx_add_stats(kd->stats, ctx->key_counters);
  const KDX_STATUS st = kdx_write_bucket(ctx, kd, kd->ident.flink, kd->ident.blink);
  kdx_note_keydef_written(ctx, kd->keynum, kdx_ok(st));
  return st;
}

}  // namespace tv::kdx
