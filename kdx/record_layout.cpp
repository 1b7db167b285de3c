// Record-layout updates and attribute buckets.
#include "kdx/record_layout.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "kdx/block_index.h"
#include "kdx/block_io.h"
#include "kdx/cache_api.h"
#include "kdx/memory.h"
#include "kdx/prologue.h"

namespace tv::kdx {

namespace {

// Runs fn inside the operation bracket with `code`.
template <typename Fn>
KDX_STATUS bracketed(kdxctx_def* ctx, int16_t code, Fn fn) {
  KDX_STATUS st = kdx_op_begin(ctx, code);
  if (!kdx_ok(st)) return st;
  st = fn();
  (void)kdx_op_end(ctx, code);
  return st;
}

// The same holding the file lock too (operation lock first): the steps that
// place new buckets at the end of the file, which others (the cluster block's
// set-up, for one) also do under the file lock alone.
template <typename Fn>
KDX_STATUS bracketed_file_locked(kdxctx_def* ctx, int16_t code, Fn fn) {
  return bracketed(ctx, code, [&]() -> KDX_STATUS {
    KDX_STATUS st = kdx_lock_file(ctx);
    if (!kdx_ok(st)) return st;
    st = fn();
    (void)kdx_unlock_file(ctx);
    return st;
  });
}

template <typename Fn>
void for_each_keydef(kdxctx_def* ctx, Fn fn) {
  uint32_t p = ctx->plg->keydefptr;
  for (int i = 0; p != 0 && i < 255; ++i) {
    auto* kd = static_cast<kdxkeydef_def*>(kdx_idlist_find(ctx->block_list, p));
    if (kd == nullptr) return;
    p = kd->keydefptr;
    if (!fn(kd)) return;
  }
}

// The block's limit, never more segments than it has room for.
uint32_t max_segs(const kdxrecupd_def* ru) {
  return ru->maxsegs != 0 && ru->maxsegs < kRecUpdMaxSegs ? ru->maxsegs : kRecUpdMaxSegs;
}

// The empty segments a change first adds: one in a file made at record
// version 1 that has no segment yet (its records' layout, version 1).
uint32_t empty_segments_needed(const kdxctx_def* ctx, const kdxrecupd_def* ru) {
  return ctx->plg->recversion > ru->numsegs ? uint32_t{ctx->plg->recversion} - ru->numsegs : 0;
}

bool room_for_change(const kdxctx_def* ctx, const kdxrecupd_def* ru) {
  return uint32_t{ru->numsegs} + empty_segments_needed(ctx, ru) + 1 <= max_segs(ru);
}

// Steps 2, 5 and 6 of an insert: the new segment (after the empty ones its
// file needs) and the prologue's version.
KDX_STATUS add_segment(kdxctx_def* ctx, kdxrecupd_def* ru, uint32_t offset, uint16_t size) {
  uint32_t n = ru->numsegs;
  for (uint32_t pad = empty_segments_needed(ctx, ru); pad > 0; --pad, ++n) {
    ru->segs[n] = kdxrecseg_def{0, 0, static_cast<uint8_t>(n + 1), 0};
  }
  ru->segs[n] = kdxrecseg_def{offset, size, static_cast<uint8_t>(n + 1), 0};
  const uint8_t v = static_cast<uint8_t>(n + 1);
  ru->numsegs = v;
  ru->recversion = v;
  ru->ident.recversion = v;
  KDX_STATUS st = kdx_write_bucket(ctx, ru, ru->ident.flink, ru->ident.blink);
  if (!kdx_ok(st)) return st;
  ctx->plg->recversion = v;
  ctx->plg->ident.recversion = v;
  ctx->plg->maxrecsize += size;
  return kdx_write_prologue_in_place(ctx);
}

uint32_t attr_capacity(const kdxplg_def* plg) { return plg->attrbktsize * kBlockSize - kAttrDataOffset; }

KDX_STATUS new_attr_bucket(kdxctx_def* ctx, void** out, uint32_t blk) {
  const uint32_t blocks = ctx->plg->attrbktsize;
  KDX_STATUS st = kdx_alloc_aligned(out, size_t{blocks} * kBlockSize);
  if (!kdx_ok(st)) return st;
  auto* a = static_cast<kdxattr_def*>(*out);
  kdx_init_header(&a->ident, KDX_BT_ATTR, blk, blocks * kBlockSize, 0, ctx->plg->plgversion, ctx->plg->recversion);
  (void)kdx_cache_invalidate(ctx, blk, blocks, KDX_BT_ATTR, 0);
  return ks::SUCCESS;
}

void fill_attr(kdxattr_def* a, const uint8_t* src, uint32_t n, uint32_t cap, uint32_t total, uint32_t segnum) {
  auto* data = reinterpret_cast<uint8_t*>(a) + kAttrDataOffset;
  if (n != 0) std::memcpy(data, src, n);
  std::memset(data + n, 0, cap - n);
  a->totsize = total;
  a->segsize = n;
  a->segnum = segnum;
}

}  // namespace

KDX_STATUS kdx_insert_field(kdxctx_def* ctx, uint32_t offset, uint16_t size) {
  if (ctx->plg == nullptr) return ks::CORRUPT;
  if (kdx_mode_readonly(ctx->open_mode)) return ks::WRITEERR;
  return bracketed(ctx, KDX_OP_INSERTFIELD, [&]() -> KDX_STATUS {
    KDX_STATUS st = kdx_reread_prologue(ctx);
    if (kdx_ok(st)) st = kdx_reread_definitions(ctx, true);
    if (!kdx_ok(st)) return st;
    kdxrecupd_def* ru = kdx_recupd(ctx);
    if (ru == nullptr) return ks::CORRUPT;
    if (!room_for_change(ctx, ru)) return ks::TOOMANYSEGS;
    bool overlap = false;
    for_each_keydef(ctx, [&](kdxkeydef_def* kd) {
      for (int i = 0; i < kd->numsegs && i < kMaxKeySegs; ++i) {
        const kdxkeyseg_def& s = kd->keysegs[i];
        if (s.segoff < offset && offset < s.segoff + s.segsize) overlap = true;
      }
      return !overlap;
    });
    if (overlap) return ks::KEYOVERLAP;
    for_each_keydef(ctx, [&](kdxkeydef_def* kd) {
      for (int i = 0; i < kd->numsegs && i < kMaxKeySegs; ++i) {
        if (kd->keysegs[i].segoff >= offset) kd->keysegs[i].segoff += size;
      }
      st = kdx_write_keydef(ctx, kd);
      return kdx_ok(st);
    });
    if (!kdx_ok(st)) return st;
    return add_segment(ctx, ru, offset, size);
  });
}

KDX_STATUS kdx_append_recupd_segment(kdxctx_def* ctx, uint32_t offset, uint16_t size) {
  if (ctx->plg == nullptr) return ks::CORRUPT;
  if (kdx_mode_readonly(ctx->open_mode)) return ks::WRITEERR;
  kdxrecupd_def* ru = kdx_recupd(ctx);
  if (ru == nullptr) return ks::CORRUPT;
  if (!room_for_change(ctx, ru)) return ks::TOOMANYSEGS;
  return add_segment(ctx, ru, offset, size);
}

KDX_STATUS kdx_set_attr_bucket_size(kdxctx_def* ctx, uint32_t blocks) {
  kdxplg_def* plg = ctx->plg;
  if (plg == nullptr) return ks::CORRUPT;
  if (blocks == 0 || blocks > kMaxDataBktBlocks) return ks::BADBLKSIZE;
  if (kdx_mode_readonly(ctx->open_mode)) return ks::WRITEERR;
  return bracketed_file_locked(ctx, KDX_OP_WRITEATTR, [&]() -> KDX_STATUS {
    // Another process may have grown the file since this one last read the
    // prologue: the next free block is taken from the prologue as it is now.
    KDX_STATUS st = kdx_reread_prologue(ctx);
    if (!kdx_ok(st)) return st;
    if (plg->attrbktptr != 0) return ks::SUCCESS;
    plg->attrbktsize = blocks;
    if (plg->maxbktsize < blocks) plg->maxbktsize = blocks;
    const uint32_t blk = kdx_next_free_block(ctx, blocks);
    void* bkt = nullptr;
    st = new_attr_bucket(ctx, &bkt, blk);
    if (kdx_ok(st)) {
      fill_attr(static_cast<kdxattr_def*>(bkt), nullptr, 0, attr_capacity(plg), 0, 0);
      static_cast<kdxattr_def*>(bkt)->totsize = 0;
      st = kdx_write_bucket(ctx, bkt, 0, 0);
    }
    kdx_free(bkt);
    if (kdx_ok(st)) {
      plg->attrbktptr = blk;
      st = kdx_write_prologue_in_place(ctx);
    }
    return st;
  });
}

KDX_STATUS kdx_write_attributes(kdxctx_def* ctx, const void* bytes, uint32_t length) {
  kdxplg_def* plg = ctx->plg;
  if (plg == nullptr) return ks::CORRUPT;
  // Without its first bucket the chain has no size to grow by: refused.
  if (plg->attrbktptr == 0 || plg->attrbktsize == 0) return ks::OTHER;
  if (kdx_mode_readonly(ctx->open_mode)) return ks::WRITEERR;
  return bracketed_file_locked(ctx, KDX_OP_WRITEATTR, [&]() -> KDX_STATUS {
    KDX_STATUS st = kdx_reread_prologue(ctx);   // the chain and the end of the file as they are now
    if (!kdx_ok(st)) return st;
    if (plg->attrbktptr == 0 || plg->attrbktsize == 0) return ks::OTHER;
    const uint32_t blocks = plg->attrbktsize;
    const uint32_t cap = attr_capacity(plg);
    const auto* src = static_cast<const uint8_t*>(bytes);
    uint32_t placed = 0;
    uint32_t segnum = 0;
    void* buf = nullptr;
    st = kdx_alloc_aligned(&buf, size_t{blocks} * kBlockSize);
    if (!kdx_ok(st)) return st;
    auto* a = static_cast<kdxattr_def*>(buf);
    // The bytes the chain holds never fall below the total the prologue names:
    // a shorter total is written first, a longer one last, so a write cut short
    // leaves a chain every reader can follow (with old bytes, not a short chain).
    if (length < plg->totattrsize) {
      plg->totattrsize = length;
      st = kdx_write_prologue_in_place(ctx);
    }
    // (1) the buckets of the chain, filled in order
    uint32_t p = kdx_ok(st) ? plg->attrbktptr : 0;
    uint32_t last = 0;
    while (p != 0) {
      if (segnum > plg->filesize) {
        st = ks::CORRUPT;   // a loop in the chain
        break;
      }
      st = kdx_read_bucket(ctx, buf, p, blocks, KDX_BT_ATTR);
      if (!kdx_ok(st)) break;
      const uint32_t n = std::min(cap, length - placed);
      fill_attr(a, src + placed, n, cap, length, segnum++);
      placed += n;
      st = kdx_write_bucket(ctx, buf, a->ident.flink, a->ident.blink);
      if (!kdx_ok(st)) break;
      last = p;
      p = a->attrbktptr;
    }
    // (2) new buckets for what remains: written before the chain points at them,
    // so the chain never names a block that holds no attribute bucket.
    if (kdx_ok(st) && placed < length) {
      std::vector<uint32_t> blks;
      for (uint32_t rest = length - placed; rest > 0; rest -= std::min(cap, rest)) {
        blks.push_back(kdx_next_free_block(ctx, blocks));
      }
      void* nb = nullptr;
      for (size_t i = 0; kdx_ok(st) && i < blks.size(); ++i) {
        st = new_attr_bucket(ctx, &nb, blks[i]);
        if (!kdx_ok(st)) break;
        auto* na = static_cast<kdxattr_def*>(nb);
        const uint32_t n = std::min(cap, length - placed);
        fill_attr(na, src + placed, n, cap, length, segnum++);
        placed += n;
        na->attrbktptr = i + 1 < blks.size() ? blks[i + 1] : 0;
        st = kdx_write_bucket(ctx, nb, 0, 0);
        kdx_free(nb);
        nb = nullptr;
      }
      // The prologue learns the new end of the file before anything points past
      // the old one: a prologue write placed after a failure never puts its
      // backup over a bucket of the chain.
      if (kdx_ok(st)) st = kdx_write_prologue_in_place(ctx);
      if (kdx_ok(st)) st = kdx_read_bucket(ctx, buf, last, blocks, KDX_BT_ATTR);
      if (kdx_ok(st)) {
        a->attrbktptr = blks.front();
        st = kdx_write_bucket(ctx, buf, a->ident.flink, a->ident.blink);
      }
    }
    kdx_free(buf);
    if (kdx_ok(st)) {
      plg->totattrsize = length;
      st = kdx_write_prologue_in_place(ctx);
    }
    return st;
  });
}

KDX_STATUS kdx_read_attributes(kdxctx_def* ctx, uint32_t max, void* buffer, uint32_t* total) {
  *total = 0;
  kdxplg_def* plg = ctx->plg;
  if (plg == nullptr) return ks::CORRUPT;
  if (plg->totattrsize == 0) return ks::SUCCESS;
  *total = plg->totattrsize;
  const uint32_t want = std::min(max, plg->totattrsize);
  const uint32_t blocks = plg->attrbktsize;
  const uint32_t cap = attr_capacity(plg);
  void* buf = nullptr;
  KDX_STATUS st = kdx_alloc_aligned(&buf, size_t{blocks} * kBlockSize);
  if (!kdx_ok(st)) return st;
  auto* a = static_cast<kdxattr_def*>(buf);
  auto* out = static_cast<uint8_t*>(buffer);
  uint32_t copied = 0;
  uint32_t p = plg->attrbktptr;
  for (uint32_t steps = 0; kdx_ok(st) && copied < want; ++steps) {
    if (p == 0 || steps > plg->filesize) {
      st = ks::CORRUPT;
      break;
    }
    st = kdx_read_bucket(ctx, buf, p, blocks, KDX_BT_ATTR);
    if (!kdx_ok(st)) break;
    const uint32_t n = std::min({want - copied, a->segsize, cap});
    std::memcpy(out + copied, reinterpret_cast<uint8_t*>(a) + kAttrDataOffset, n);
    copied += n;
    p = a->attrbktptr;
  }
  kdx_free(buf);
  return st;
}

KDX_STATUS kdx_read_attributes_alloc(kdxctx_def* ctx, void** buffer, uint32_t* total) {
  *buffer = nullptr;
  *total = 0;
  if (ctx->plg == nullptr) return ks::CORRUPT;
  const uint32_t size = ctx->plg->totattrsize;
  if (size == 0) return ks::SUCCESS;
  KDX_STATUS st = kdx_alloc(buffer, size);
  if (!kdx_ok(st)) return st;
  st = kdx_read_attributes(ctx, size, *buffer, total);
  if (!kdx_ok(st)) {
    kdx_free(*buffer);
    *buffer = nullptr;
  }
  return st;
}

bool kdx_made_at_version_one(const kdxid_def& id) { return id.bkttype == KDX_BT_IDBLOCK && id.recversion == 1; }

bool kdx_version_one_shared(const kdxrecupd_def& ru, bool made_at_version_one) {
  return made_at_version_one && ru.numsegs > 0 && ru.segs[0].recversion == 1 && ru.segs[0].segsize > 0;
}

bool kdx_needs_widening(uint8_t from, uint8_t to, bool version_one_shared) {
  return from < to || (from == 1 && version_one_shared);
}

bool kdx_widen_record(const kdxrecupd_def& ru, uint8_t from, uint8_t to, bool version_one_shared, size_t max_offset,
                      size_t max_size, std::vector<uint8_t>* rec) {
  const size_t stored = rec->size();
  for (uint32_t i = 0; i < ru.numsegs && i < kRecUpdMaxSegs; ++i) {
    const kdxrecseg_def& s = ru.segs[i];
    const bool older_layout_of_one =
        version_one_shared && i == 0 && from == 1 && s.recversion == 1 && stored == s.segoff;
    if ((s.recversion <= from || s.recversion > to) && !older_layout_of_one) continue;
    if (s.segoff > rec->size() || s.segoff > max_offset || rec->size() + s.segsize > max_size) return false;
    rec->insert(rec->begin() + s.segoff, s.segsize, uint8_t{0});
  }
  return true;
}

}  // namespace tv::kdx
