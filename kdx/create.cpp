// File definitions and the creation of record files.
#include "kdx/create.h"

#include <cstring>
#include <new>
#include <vector>

#include "kdx/block_io.h"
#include "kdx/cache_api.h"
#include "kdx/data_bucket.h"
#include "kdx/key_bucket.h"
#include "kdx/layout_create.h"
#include "kdx/memory.h"
#include "kdx/open_close.h"
#include "kdx/os_layer.h"
#include "kdx/prologue.h"
#include "kdx/record_layout.h"

namespace tv::kdx {

namespace {
inline constexpr int kMaxKeys = 254;   // the 255th key is refused
}

KDX_STATUS kdx_new_file_def(kdxfile_def** out, uint32_t inirecsize, uint32_t initrecs, uint32_t databktsize,
                            uint32_t fillpct, uint32_t fileflags) {
  *out = nullptr;
  auto* d = new (std::nothrow) kdxfile_def{};
  if (d == nullptr) return ks::NOMEM;
  d->inirecsize = inirecsize;
  d->initrecs = initrecs;
  d->databktsize = databktsize;
  d->fillpct = fillpct == 0 ? 80 : fillpct;
  d->fileflags = kdx_create_file_flags(fileflags);
  *out = d;
  return ks::SUCCESS;
}

KDX_STATUS kdx_add_key(kdxfile_def* def, kdxkey_def** out, uint32_t keybktsize, uint8_t keytype,
                       const char* keyname, uint32_t fillpct, uint32_t keyflag, uint32_t autoseqnum) {
  if (out != nullptr) *out = nullptr;
  if (def == nullptr || def->numkeys >= kMaxKeys) return ks::BADKEYDEF;
  auto* k = new (std::nothrow) kdxkey_def{};
  if (k == nullptr) return ks::NOMEM;
  k->keybktsize = keybktsize;
  k->keytype = keytype;
  k->fillpct = fillpct == 0 ? def->fillpct : fillpct;
  k->keyflag = keyflag;
  k->autoseqnum = autoseqnum;
  k->keynum = static_cast<uint8_t>(def->numkeys + 1);
  // Trailing blanks and control characters go first, then the name is cut to 31.
  size_t n = keyname == nullptr ? 0 : std::strlen(keyname);
  while (n > 0 && static_cast<unsigned char>(keyname[n - 1]) <= ' ') --n;
  if (n > 31) n = 31;
  if (n > 0) std::memcpy(k->keyname, keyname, n);
  kdxkey_def** tail = &def->keys;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = k;
  ++def->numkeys;
  if (out != nullptr) *out = k;
  return ks::SUCCESS;
}

KDX_STATUS kdx_add_segment(kdxkey_def* key, uint32_t segoff, uint16_t segsize, uint16_t segdatatype) {
  if (key == nullptr || key->numsegs >= kMaxKeySegs) return ks::BADKEYSEG;
  auto* s = new (std::nothrow) kdxseg_def{nullptr, segoff, segsize, segdatatype};
  if (s == nullptr) return ks::NOMEM;
  kdxseg_def** tail = &key->segs;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = s;
  ++key->numsegs;
  key->keysize += segsize;
  if (key->numsegs == 1) key->defdatatype = segdatatype;
  return ks::SUCCESS;
}

KDX_STATUS kdx_add_segment_last(kdxfile_def* def, uint32_t segoff, uint16_t segsize, uint16_t segdatatype) {
  if (def == nullptr || def->keys == nullptr) return ks::BADKEYSEG;
  kdxkey_def* k = def->keys;
  while (k->next != nullptr) k = k->next;
  return kdx_add_segment(k, segoff, segsize, segdatatype);
}

void kdx_free_file_def(kdxfile_def* def) {
  if (def == nullptr) return;
  for (kdxkey_def* k = def->keys; k != nullptr;) {
    kdxkey_def* next = k->next;
    for (kdxseg_def* s = k->segs; s != nullptr;) {
      kdxseg_def* sn = s->next;
      delete s;
      s = sn;
    }
    delete k;
    k = next;
  }
  delete def;
}

namespace {

// The key root buckets and the initial data buckets of a file whose layout was
// just written, inside one bracket; the prologue written at the end.
KDX_STATUS build_buckets(kdxctx_def* ctx, uint32_t initrecs) {
  KDX_STATUS st = kdx_op_begin(ctx, KDX_OP_PREALLOC);
  if (!kdx_ok(st)) return st;
  for (uint32_t p = ctx->plg->keydefptr, i = 0; kdx_ok(st) && p != 0 && i < 255; ++i) {
    kdxkeydef_def* kd = nullptr;
    for (uint32_t k = 1; k <= ctx->plg->numkeys; ++k) {
      kdxkeydef_def* c = kdx_find_keydef(ctx, k);
      if (c != nullptr && c->ident.blknum == p) kd = c;
    }
    if (kd == nullptr) break;
    // The layout placed each key's root after its definition.
    if (kd->keyrootbkt == 0) st = kdx_key_new_root(ctx, kd);
    if (kdx_ok(st) && initrecs != 0) st = kdx_keybkt_preallocate(ctx, kd, initrecs);
    p = kd->keydefptr;
  }
  if (kdx_ok(st) && initrecs != 0) st = kdx_databkt_preallocate(ctx, initrecs);
  if (kdx_ok(st)) st = kdx_write_prologue(ctx);
  kdx_cache_release_holds(ctx);
  (void)kdx_op_end(ctx, KDX_OP_PREALLOC);
  return st;
}

}  // namespace

KDX_STATUS kdx_create(kdxctx_def** out, const char* name, kdxfile_def* def, int64_t cache_size) {
  *out = nullptr;
  if (def == nullptr) return ks::BADKEYDEF;
  const uint32_t initrecs = def->initrecs;
  // The layout is written by a private context of its own, then the file is
  // opened as an exclusive writer and its buckets are added.
  KDX_STATUS st = kdx_layout_create(name, def);
  kdx_free_file_def(def);
  if (!kdx_ok(st)) {
    (void)kdx_os_delete_file(name);
    return st;
  }
  kdxctx_def* ctx = nullptr;
  st = kdx_open(&ctx, name, KDX_MODE_EXCLWRITER, cache_size == 0 ? 0xF00000 : cache_size);
  if (kdx_ok(st)) st = build_buckets(ctx, initrecs);
  if (kdx_ok(st)) st = kdx_cache_flush_only(ctx);
  if (!kdx_ok(st)) {
    if (ctx != nullptr) (void)kdx_close(ctx);
    (void)kdx_os_delete_file(name);
    return st;
  }
  ctx->role = 'M';
  *out = ctx;
  return ks::SUCCESS;
}

KDX_STATUS kdx_create_from_layout(kdxctx_def** out, const char* name, const kdxplg_def* sp,
                                  const kdxkeydef_def* const* keydefs, uint32_t nkeys, const void* attr,
                                  uint32_t attr_len, int64_t cache_size) {
  *out = nullptr;
  if (sp == nullptr || nkeys > 255) return ks::BADKEYDEF;
  kdxfile_def* def = nullptr;
  KDX_STATUS st = kdx_new_file_def(&def, sp->inirecsize, 0, sp->databktsize, sp->fillpct, sp->fileflags);
  if (!kdx_ok(st)) return st;
  for (uint32_t i = 0; kdx_ok(st) && i < nkeys; ++i) {
    const kdxkeydef_def* kd = keydefs[i];
    char nm[33] = {};
    std::memcpy(nm, kd->keyname, 32);
    kdxkey_def* key = nullptr;
    st = kdx_add_key(def, &key, kd->keybktsize, kd->keytype, nm, kd->fillpct, kd->keyflag, kd->autoseqbase);
    if (kdx_ok(st)) key->keynum = kd->keynum;
    if (kdx_ok(st) && kd->numsegs > static_cast<uint32_t>(kMaxKeySegs)) st = ks::BADKEYSEG;
    for (uint32_t s = 0; kdx_ok(st) && s < kd->numsegs; ++s) {
      st = kdx_add_segment(key, kd->keysegs[s].segoff, kd->keysegs[s].segsize, kd->keysegs[s].segdatatype);
    }
  }
  if (!kdx_ok(st)) {
    kdx_free_file_def(def);
    return st;
  }
  kdxctx_def* ctx = nullptr;
  st = kdx_create(&ctx, name, def, cache_size);
  if (!kdx_ok(st)) return st;
  if (attr_len != 0) {
    st = kdx_set_attr_bucket_size(ctx, (attr_len + kAttrDataOffset + kBlockSize - 1) / kBlockSize);
    if (kdx_ok(st)) st = kdx_write_attributes(ctx, attr, attr_len);
  }
  if (!kdx_ok(st)) {
    (void)kdx_close(ctx);
    (void)kdx_os_delete_file(name);
    return st;
  }
  *out = ctx;
  return ks::SUCCESS;
}

KDX_STATUS kdx_create_like(kdxctx_def** out, kdxctx_def* src, const char* name, int64_t cache_size) {
  *out = nullptr;
  if (src == nullptr || src->plg == nullptr) return ks::OPENERR;
  const kdxplg_def* sp = src->plg;
  std::vector<const kdxkeydef_def*> keys;
  for (uint32_t p = sp->keydefptr, i = 0; p != 0 && i < 255; ++i) {
    const kdxkeydef_def* kd = nullptr;
    for (uint32_t k = 1; k <= sp->numkeys && kd == nullptr; ++k) {
      const kdxkeydef_def* c = kdx_find_keydef(src, k);
      if (c != nullptr && c->ident.blknum == p) kd = c;
    }
    if (kd == nullptr) break;
    keys.push_back(kd);
    p = kd->keydefptr;
  }
  void* attr = nullptr;
  uint32_t total = 0;
  KDX_STATUS st = kdx_read_attributes_alloc(src, &attr, &total);
  if (kdx_ok(st)) {
    st = kdx_create_from_layout(out, name, sp, keys.data(), static_cast<uint32_t>(keys.size()), attr, total,
                                cache_size);
  }
  kdx_free(attr);
  return st;
}

}  // namespace tv::kdx
