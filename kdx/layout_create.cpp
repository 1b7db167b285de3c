// The layout of a new record file.
#include "kdx/layout_create.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "kdx/block_io.h"
#include "kdx/cache_section.h"
#include "kdx/cluster_sync.h"
#include "kdx/config.h"
#include "kdx/context.h"
#include "kdx/internal.h"
#include "kdx/journal.h"
#include "kdx/key_bucket.h"
#include "kdx/memory.h"
#include "kdx/os_layer.h"
#include "kdx/prologue.h"
#include "platform/crypto_random.h"
#include "platform/file.h"

namespace tv::kdx {

uint32_t kdx_create_file_flags(uint32_t f) {
  if ((f & KDX_FF_FIELD3) == 0) f |= 0x10;
  if (f & KDX_FF_NOCRC) f &= ~KDX_FF_CRCMODE;
  else if ((f & KDX_FF_CRCMODE) == 0) f |= KDX_CRCMODE_FAST;
  return f;
}

namespace {

KDX_STATUS write_layout(kdxctx_def* ctx, const char* name, const kdxfile_def* def) {
  void* mem = nullptr;
  KDX_STATUS st = kdx_alloc_aligned(&mem, kBlockSize);
  if (!kdx_ok(st)) return st;
  auto* plg = static_cast<kdxplg_def*>(mem);
  ctx->plg = plg;
  const bool small = (kdx_config_word() & KDX_CFG_SMALLBKTS) != 0;

  uint32_t nkeys = 0;
  for (const kdxkey_def* k = def->keys; k != nullptr; k = k->next) {
    if (k->segs != nullptr) ++nkeys;
  }
  // (1) the prologue. The record version counts the record-update segments:
  // a new file has none, so its records are written at version 0 and the
  // first layout change is version 1 (a change numbered with the version the
  // records already carry would never widen them).
  kdx_init_header(&plg->ident, KDX_BT_PROLOGUE, 1, kBlockSize, 0, 1, 0);
  kdx_set_links(&plg->ident, 1, 1);
  kdx_store_date(plg->credate, kdx_date_now());
  // A file's identity that a copy keeps (unlike its inode), so that the
  // journal of a copied pair is known as the file's own (journal.h (4)).
  // Never 0, which means a file made before the identity.
  uint64_t id = 0;
  while (id == 0) {
    if (!platform::crypto_random_bytes(&id, sizeof id)) id = kdx_date_now() ^ (uint64_t(kdx_os_pid()) << 40);
  }
  plg->fileid[0] = uint32_t(id);
  plg->fileid[1] = uint32_t(id >> 32);
  plg->idblkptr = 2;
  plg->recupdptr = 3;
  plg->plgsize = 1;
  plg->keydefsize = nkeys;
  plg->recupdsize = kRecUpdBlocks;
  plg->totplgsize = nkeys + 5;
  plg->filesize = 1;
  plg->inirecsize = def->inirecsize;
  plg->maxrecsize = def->inirecsize;
  plg->minrecsize = 32;
  plg->initrecs = def->initrecs;
  plg->minfree = 62;
  plg->fillpct = def->fillpct == 0 ? 80 : def->fillpct;
  plg->fileflags = kdx_create_file_flags(def->fileflags);
  plg->plgversion = 1;
  plg->recversion = 0;
  std::memcpy(plg->codeversion, kKdxCodeVersion, 7);
  std::memcpy(plg->origcodeversion, kKdxCodeVersion, 7);
  plg->databktsize = kdx_data_bucket_blocks(def->databktsize, def->inirecsize);
  plg->maxbktsize = plg->databktsize;
  ctx->flags = (ctx->flags & ~KDX_CF_CRCMODE) | (plg->fileflags & KDX_FF_CRCMODE);
  if (plg->fileflags & KDX_FF_NOCRC) ctx->flags |= KDX_CF_NOCRC;
  if (kdx_config_word() & KDX_CFG_NOCRC) ctx->flags |= KDX_CF_NOCRC;
  st = kdx_direct_write_bucket(ctx, plg);

  // (2) the ID block, never written again: its record version (0) tells this
  // file from one made when new files started at version 1
  // (kdx_made_at_version_one).
  void* idmem = nullptr;
  if (kdx_ok(st)) st = kdx_alloc_aligned(&idmem, kBlockSize);
  if (kdx_ok(st)) {
    auto* id = static_cast<kdxidblk_def*>(idmem);
    kdx_init_header(&id->ident, KDX_BT_IDBLOCK, 2, kBlockSize, 0, 1, 0);
    char fileid[25];
    st = kdx_os_file_identity(ctx->fd, name, id->deviceid, fileid);
    if (kdx_ok(st)) {
      std::memcpy(id->fileid, fileid, sizeof fileid);
      std::snprintf(id->globalname, sizeof id->globalname, "KDXGBLNAME_%s_%s", id->deviceid, id->fileid);
      st = kdx_write_bucket(ctx, id, 0, 0);
    } else {
      st = ks::CREATEERR;
    }
  }
  kdx_free(idmem);

  // (3) the record-update block
  void* rumem = nullptr;
  if (kdx_ok(st)) st = kdx_alloc_aligned(&rumem, kRecUpdBlocks * kBlockSize);
  if (kdx_ok(st)) {
    auto* ru = static_cast<kdxrecupd_def*>(rumem);
    kdx_init_header(&ru->ident, KDX_BT_RECUPD, 3, kRecUpdBlocks * kBlockSize, 0, 1, 0);
    ru->recversion = 0;
    ru->numsegs = 0;
    ru->maxsegs = kRecUpdMaxSegs;
    if (plg->maxbktsize < kRecUpdBlocks) plg->maxbktsize = kRecUpdBlocks;
    st = kdx_write_bucket(ctx, ru, 0, 0);
  }
  kdx_free(rumem);

  // (4) the key definitions, chained in list order
  std::vector<kdxkeydef_def*> kds;
  for (const kdxkey_def* k = def->keys; kdx_ok(st) && k != nullptr; k = k->next) {
    if (k->segs == nullptr) continue;
    uint32_t nsegs = 0;
    for (const kdxseg_def* s = k->segs; s != nullptr; s = s->next) ++nsegs;
    if (nsegs > static_cast<uint32_t>(kMaxKeySegs)) {
      st = ks::BADKEYDEF;
      break;
    }
    void* kmem = nullptr;
    st = kdx_alloc_aligned(&kmem, kBlockSize);
    if (!kdx_ok(st)) break;
    auto* kd = static_cast<kdxkeydef_def*>(kmem);
    kds.push_back(kd);
    ++plg->numkeys;
    const uint32_t blk = kdx_next_free_block(ctx, 1);
    kdx_init_header(&kd->ident, KDX_BT_KEYDEF, blk, kBlockSize, 0, 1, 0);
    if (kds.size() == 1) plg->keydefptr = blk;
    else kds[kds.size() - 2]->keydefptr = blk;
    kd->keyflag = k->keyflag;
    kd->keysize = k->keysize + 8;
    kd->minfree = k->keysize + 18;
    kd->autoseqbase = kd->autoseqnum = k->autoseqnum;
    kd->keynum = k->keynum;
    kd->numsegs = static_cast<uint8_t>(nsegs);
    kd->keytype = k->keytype;
    kd->fillpct = k->fillpct == 0 ? 80 : k->fillpct;
    std::memcpy(kd->keyname, k->keyname, sizeof kd->keyname);
    int i = 0;
    for (const kdxseg_def* s = k->segs; s != nullptr; s = s->next, ++i) {
      kd->keysegs[i] = kdxkeyseg_def{s->segoff, s->segsize, s->segdatatype};
      if (s->segdatatype == 37 || s->segdatatype == 38) kd->keyflag |= KDX_KF_AUTOSEQ | KDX_KF_NODUPS;
      const uint32_t end = s->segoff + s->segsize;
      if (end > plg->minrecsize) {
        plg->minrecsize = end;
        plg->minfree = end + 30;
      }
    }
    kd->keybktsize = kdx_key_bucket_blocks(k->keybktsize, k->keysize, small);
    if (kd->keybktsize > plg->maxbktsize) plg->maxbktsize = kd->keybktsize;
    // The key's root bucket (an empty leaf) follows its definition, before the
    // next key's definition is placed.
    void* rmem = nullptr;
    st = kdx_alloc_aligned(&rmem, size_t{kd->keybktsize} * kBlockSize);
    if (!kdx_ok(st)) break;
    auto* root = static_cast<kdxkeybkt_def*>(rmem);
    kdx_keybkt_init_root(kd, root, kdx_next_free_block(ctx, kd->keybktsize));
    root->ident.recversion = plg->recversion;
    st = kdx_write_bucket(ctx, root, root->ident.flink, root->ident.blink);
    kdx_free(rmem);
  }
  for (kdxkeydef_def* kd : kds) {
    if (kdx_ok(st)) st = kdx_write_bucket(ctx, kd, kd->ident.flink, kd->ident.blink);
    kdx_free(kd);
  }
  // (6) versions stamped, the prologue and its backup written
  if (kdx_ok(st)) st = kdx_write_prologue(ctx);
  if (kdx_ok(st)) st = kdx_os_fsync(ctx);
  return st;
}

}  // namespace

KDX_STATUS kdx_layout_create(const char* name, const kdxfile_def* def) {
  (void)kdx_read_config();
  kdxctx_def* ctx = nullptr;
  KDX_STATUS st = kdx_context_new(&ctx);
  if (!kdx_ok(st)) return st;
  ctx->open_mode = KDX_MODE_EXCLUSIVE;
  st = kdx_os_create_file(ctx, name);
  if (kdx_ok(st)) kdx_cache_forget_earlier(ctx, name);
  // A journal left at this name belongs to the file that was here before: it
  // must never be taken for the new file's, nor refuse its first open.
  if (kdx_ok(st)) (void)platform::file_remove(kdx_journal_path(name).c_str());
  if (kdx_ok(st)) st = write_layout(ctx, name, def);
  if (kdx_ok(st)) kdx_cluster_forget_earlier(ctx->fd, name);
  kdx_context_free(ctx);
  return st;
}

}  // namespace tv::kdx
