// Data buckets: slots, the chain of buckets in use, the free and recycle lists,
// growth and preallocation, and the run-length compression of records.
#include "kdx/data_bucket.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kdx/block_io.h"
#include "kdx/cache_api.h"
#include "kdx/cache_section.h"
#include "kdx/journal.h"
#include "kdx/memory.h"
#include "kdx/op_log.h"
#include "kdx/os_layer.h"
#include "kdx/prologue.h"
#include "platform/file.h"

namespace tv::kdx {

namespace {

uint32_t bkt_bytes(const uint8_t* bkt) { return kdx_dbh(bkt)->ident.blksize; }
uint32_t slot_pos(const uint8_t* bkt, uint32_t i) { return bkt_bytes(bkt) - kDataSlotSize * (i + 1); }

// The free space of a tail bucket is kept in the prologue (invariant (3)).
void note_tail(kdxctx_def* ctx, const uint8_t* bkt) {
  if (ctx->plg->ident.blink == kdx_dbh(bkt)->ident.blknum) ctx->plg->databktfree = kdx_databkt_free(bkt);
}

}  // namespace

uint32_t kdx_slot_recoff(const uint8_t* bkt, uint32_t i) {
  uint32_t v;
  std::memcpy(&v, bkt + slot_pos(bkt, i), 4);
  return v;
}

uint16_t kdx_slot_seqnum(const uint8_t* bkt, uint32_t i) {
  uint16_t v;
  std::memcpy(&v, bkt + slot_pos(bkt, i) + 4, 2);
  return v;
}

void kdx_slot_set(uint8_t* bkt, uint32_t i, uint32_t recoff, uint16_t seqnum) {
  const uint32_t p = slot_pos(bkt, i);
  std::memcpy(bkt + p, &recoff, 4);
  std::memcpy(bkt + p + 4, &seqnum, 2);
}

uint32_t kdx_databkt_free(const uint8_t* bkt) {
  const kdxdatabkt_def* h = kdx_dbh(bkt);
  return h->recoff > h->freeoff ? h->recoff - h->freeoff : 0;
}

KDX_STATUS kdx_databkt_sane(const uint8_t* bkt) {
  const kdxdatabkt_def* h = kdx_dbh(bkt);
  const uint32_t b = h->ident.blksize;
  if (h->ident.bkttype != KDX_BT_DATABKT || b < kDataHdrSize + kDataSlotSize) return ks::DATACORRUPT;
  if (h->freeoff < kDataHdrSize || h->freeoff > h->recoff || h->recoff > b) return ks::DATACORRUPT;
  if (b - h->recoff != uint32_t{h->numptr} * kDataSlotSize || h->numfreeptr > h->numptr) return ks::DATACORRUPT;
  return ks::SUCCESS;
}

KDX_STATUS kdx_rec_check(const uint8_t* bkt, const kdxrecptr_def* rp) {
  const kdxdatabkt_def* h = kdx_dbh(bkt);
  if (h->ident.blknum != rp->blkptr) return ks::DATABADPTR;
  if (h->ident.idflag & KDX_DBF_FREE) return ks::DELETED;
  if (rp->recnum >= h->numptr) return ks::BADRECNUM;
  const uint32_t off = kdx_slot_recoff(bkt, rp->recnum);
  if (off < kDataHdrSize || kdx_slot_seqnum(bkt, rp->recnum) != rp->seqnum) return ks::DELETED;
  // Bytes from the disk: a slot pointing outside the records, or a header whose
  // piece (header and length) runs past them, is corruption.
  if (off + 4 > h->freeoff) return ks::DATACORRUPT;
  uint32_t word;
  std::memcpy(&word, bkt + off, 4);
  const uint32_t hdr = (word & kRecContinued) ? kPieceHdrSize : 4;
  if (uint64_t{off} + hdr + (word & kRecLenMask) > h->freeoff) return ks::DATACORRUPT;
  return ks::SUCCESS;
}

KDX_STATUS kdx_databkt_newslot(uint8_t* bkt, kdxrecptr_def* rp) {
  kdxdatabkt_def* h = kdx_dbh(bkt);
  if (kdx_databkt_free(bkt) <= kDataSlotSize) return ks::DATAFULL;
  if (uint32_t{h->numptr} - h->numfreeptr >= 65535) return ks::DATAFULL;
  if (h->numfreeptr > 0) {
    for (uint32_t i = 0; i < h->numptr; ++i) {
      if (kdx_slot_recoff(bkt, i) != 0) continue;
      const uint16_t seq = static_cast<uint16_t>(kdx_slot_seqnum(bkt, i) + 1);   // invariant (2)
      kdx_slot_set(bkt, i, 0, seq);
      --h->numfreeptr;
      *rp = kdxrecptr_def{h->ident.blknum, static_cast<uint16_t>(i), seq};
      return ks::SUCCESS;
    }
    return ks::DATACORRUPT;
  }
  if (h->numptr == 0xFFFF) return ks::DATAFULL;
  h->recoff -= kDataSlotSize;
  const uint32_t i = h->numptr++;
  kdx_slot_set(bkt, i, 0, 0);
  *rp = kdxrecptr_def{h->ident.blknum, static_cast<uint16_t>(i), 0};
  return ks::SUCCESS;
}

void kdx_databkt_remove_bytes(uint8_t* bkt, uint32_t i) {
  kdxdatabkt_def* h = kdx_dbh(bkt);
  const uint32_t off = kdx_slot_recoff(bkt, i);
  if (off < kDataHdrSize) return;
  uint32_t word;
  std::memcpy(&word, bkt + off, 4);
  const uint32_t s = (word & kRecLenMask) + ((word & kRecContinued) ? kPieceHdrSize : 4);
  const uint32_t end = off + s <= h->freeoff ? off + s : h->freeoff;
  std::memmove(bkt + off, bkt + end, h->freeoff - end);   // invariant (1)
  const uint32_t moved = end - off;
  h->freeoff -= moved;
  kdx_slot_set(bkt, i, 0, kdx_slot_seqnum(bkt, i));
  for (uint32_t j = 0; j < h->numptr; ++j) {
    const uint32_t o = kdx_slot_recoff(bkt, j);
    if (o > off) kdx_slot_set(bkt, j, o - moved, kdx_slot_seqnum(bkt, j));
  }
  ++h->numfreeptr;
}

KDX_STATUS kdx_databkt_read(kdxctx_def* ctx, uint32_t blk, uint8_t* buffer, uint8_t** image) {
  void* img = nullptr;
  KDX_STATUS st = kdx_read_bucket_ptr(ctx, &img, buffer, blk, ctx->plg->databktsize, KDX_BT_DATABKT);
  if (!kdx_ok(st)) return st;
  *image = static_cast<uint8_t*>(img);
  if (kdx_dbh(*image)->ident.bkttype != KDX_BT_DATABKT) return ks::BADBKTTYPE;
  return kdx_databkt_sane(*image);
}

KDX_STATUS kdx_databkt_write(kdxctx_def* ctx, uint8_t* bkt) {
  note_tail(ctx, bkt);
  kdxid_def* h = &kdx_dbh(bkt)->ident;
  return kdx_write_bucket(ctx, bkt, h->flink, h->blink);
}

namespace {

// A private work buffer of one data bucket, freed on scope exit. Not zeroed:
// every user fills it (init_bucket, or a read into it), and zeroing a large
// bucket cost more than the read it serves.
struct WorkBuf {
  void* p = nullptr;
  ~WorkBuf() { std::free(p); }
  KDX_STATUS make(const kdxctx_def* ctx) {
    const size_t align = kdx_alloc_alignment();
    const size_t bytes = (size_t(kdx_databkt_bytes(ctx)) + align - 1) / align * align;
    p = std::aligned_alloc(align, bytes);
    return p == nullptr ? ks::NOMEM : ks::SUCCESS;
  }
  uint8_t* get() { return static_cast<uint8_t*>(p); }
};

// A free bucket: zeros but for its header. `head_only` clears just the header
// of an image whose rest is zeros already.
void init_bucket(const kdxctx_def* ctx, uint8_t* bkt, uint32_t blk, bool head_only = false) {
  const uint32_t b = kdx_databkt_bytes(ctx);
  std::memset(bkt, 0, head_only ? kDataHdrSize : b);
  kdx_init_header(&kdx_dbh(bkt)->ident, KDX_BT_DATABKT, blk, b, KDX_DBF_FREE, ctx->plg->plgversion,
                  ctx->plg->recversion);
  kdx_dbh(bkt)->freeoff = kDataHdrSize;
  kdx_dbh(bkt)->recoff = b;
}

// Sets one link of a chain neighbour: the prologue's own field for block 1.
// The neighbour is read into the context's link buffer, kept from call to call
// (a new data bucket links the old tail each time), which no caller's image
// lies in.
KDX_STATUS set_link(kdxctx_def* ctx, uint32_t blk, bool forward, uint32_t value) {
  if (blk == 1) {
    if (forward) ctx->plg->ident.flink = value;
    else ctx->plg->ident.blink = value;
    return ks::SUCCESS;
  }
  const uint32_t bytes = kdx_databkt_bytes(ctx);
  if (ctx->link_buf == nullptr || ctx->link_buf_bytes != bytes) {
    kdx_free(ctx->link_buf);
    ctx->link_buf = nullptr;
    ctx->link_buf_bytes = 0;
    void* p = nullptr;
    const KDX_STATUS as = kdx_alloc_aligned(&p, bytes);
    if (!kdx_ok(as)) return as;
    ctx->link_buf = static_cast<uint8_t*>(p);
    ctx->link_buf_bytes = bytes;
  }
  uint8_t* img = nullptr;
  KDX_STATUS st = kdx_databkt_read(ctx, blk, ctx->link_buf, &img);
  if (!kdx_ok(st)) return st;
  if (forward) kdx_dbh(img)->ident.flink = value;
  else kdx_dbh(img)->ident.blink = value;
  return kdx_databkt_write(ctx, img);
}

// Writes a new bucket straight to the disk (past any cache), raising the
// prologue's file size as a cached write would. A cached image of the block,
// which a new block cannot rightly have, is dropped first.
KDX_STATUS write_new_bucket(kdxctx_def* ctx, uint8_t* bkt) {
  kdxid_def* h = &kdx_dbh(bkt)->ident;
  const uint32_t blocks = h->blksize / kBlockSize;
  const uint32_t last = h->blknum + blocks - 1;
  if (last > ctx->plg->filesize) ctx->plg->filesize = last;
  // A bulk load's new bucket stays in the cache, where its first use reads it.
  if (ctx->flags & KDX_CF_BULKLOAD) return kdx_write_bucket(ctx, bkt, h->flink, h->blink);
  if (ctx->cache != nullptr) (void)kdx_cache_invalidate(ctx, h->blknum, blocks, KDX_BT_DATABKT, 0);
  return kdx_disk_write_bucket(ctx, bkt);
}

// Grows the file by n buckets pushed onto the free list (block order when the
// list was empty) during a bulk load: the new buckets stay in the cache, where
// their first use reads them (KDX_CF_BULKLOAD); the prologue is written once at
// the end.
KDX_STATUS grow_cached(kdxctx_def* ctx, uint32_t n) {
  WorkBuf wb;
  KDX_STATUS st = wb.make(ctx);
  if (!kdx_ok(st)) return st;
  const bool in_order = ctx->plg->freebktptr == 0;
  uint32_t prev = 0;
  uint8_t* prev_img = nullptr;
  WorkBuf pb;
  if (in_order && !kdx_ok(st = pb.make(ctx))) return st;
  for (uint32_t i = 0; i < n && kdx_ok(st); ++i) {
    const uint32_t blk = kdx_next_free_block(ctx, ctx->plg->databktsize);
    init_bucket(ctx, wb.get(), blk);
    if (in_order) {
      // Each bucket points at the next one made behind it; the previous one is
      // written once its successor's block is known.
      if (prev == 0) ctx->plg->freebktptr = blk;
      else {
        kdx_dbh(prev_img)->freebktptr = blk;
        st = write_new_bucket(ctx, prev_img);
      }
      std::memcpy(pb.get(), wb.get(), kdx_databkt_bytes(ctx));
      prev_img = pb.get();
      prev = blk;
    } else {
      kdx_dbh(wb.get())->freebktptr = ctx->plg->freebktptr;
      ctx->plg->freebktptr = blk;
      st = write_new_bucket(ctx, wb.get());
    }
  }
  if (kdx_ok(st) && prev_img != nullptr) st = write_new_bucket(ctx, prev_img);
  if (kdx_ok(st)) st = kdx_write_prologue(ctx);
  return st;
}

// Grows the file by n buckets pushed onto the free list (block order when the
// list was empty); the prologue is written once at the end. The prologue is
// written directly and names the new buckets, which therefore go straight to
// the disk (past any cache, whose buckets may die with a killed process and an
// unused cache). A free bucket is zeros but for its header (init_bucket): the
// file is extended to hold them all at once and only each header block is
// written, the rest reading back as the zeros it holds (a bucket over bytes the
// file already has is written whole). Without a journal the buckets are forced
// out before the prologue that names them; with one, a power loss rolls both
// back to the last sync point (journal.h), and the next sync point forces them.
KDX_STATUS grow(kdxctx_def* ctx, uint32_t n) {
  if (ctx->flags & KDX_CF_BULKLOAD) return grow_cached(ctx, n);
  WorkBuf wb;
  KDX_STATUS st = wb.make(ctx);
  if (!kdx_ok(st)) return st;
  const uint32_t blocks = ctx->plg->databktsize;
  std::vector<uint32_t> made(n);
  for (uint32_t i = 0; i < n; ++i) made[i] = kdx_next_free_block(ctx, blocks);
  // Noted before the file grows over them: absent before the operation (op_log.h (2)).
  for (uint32_t blk : made) kdx_oplog_note(ctx, blk, blocks, nullptr);
  // A node of a cluster writes its new buckets whole, as before: the other
  // nodes read the disk, and a file extended ahead of the buckets written
  // was seen refused (190) by the next node to open it after a node was
  // killed inside the growth.
  const bool sparse = ctx->cluster_node == 0;
  uint64_t had = 0;
  if (platform::file_size(ctx->fd, &had) != 0) return ks::SEEKERR;
  const uint64_t need = (uint64_t(made.back()) - 1 + blocks) * kBlockSize;
  if (sparse && need > had && platform::file_truncate(ctx->fd, need) != 0) return ks::WRITEERR;
  const bool in_order = ctx->plg->freebktptr == 0;
  for (uint32_t i = 0; i < n && kdx_ok(st); ++i) {
    const uint32_t blk = made[i];
    init_bucket(ctx, wb.get(), blk, i > 0);
    if (in_order) {
      kdx_dbh(wb.get())->freebktptr = i + 1 < n ? made[i + 1] : 0;
    } else {
      kdx_dbh(wb.get())->freebktptr = ctx->plg->freebktptr;
      ctx->plg->freebktptr = blk;
    }
    if (ctx->cache != nullptr) (void)kdx_cache_invalidate(ctx, blk, blocks, KDX_BT_DATABKT, 0);
    // Bytes the file held before past the header block are overwritten whole.
    const bool fresh = sparse && uint64_t(blk) * kBlockSize >= had;
    st = kdx_disk_write_bucket(ctx, wb.get(), fresh ? 1 : 0);
  }
  if (!kdx_ok(st)) return st;
  if (in_order) ctx->plg->freebktptr = made.front();
  if (!(kdx_journal_guards(ctx) && ctx->cluster_node == 0)) st = kdx_os_fsync(ctx);
  if (kdx_ok(st)) st = kdx_write_prologue(ctx);
  return st;
}

}  // namespace

KDX_STATUS kdx_databkt_new(kdxctx_def* ctx, uint8_t* buffer, uint8_t** image) {
  KDX_STATUS st = ks::SUCCESS;
  if (ctx->plg->freebktptr == 0) st = grow(ctx, kGrowBuckets);
  if (!kdx_ok(st)) return st;
  const uint32_t blk = ctx->plg->freebktptr;
  st = kdx_databkt_read(ctx, blk, buffer, image);
  if (!kdx_ok(st)) return st;
  kdxdatabkt_def* h = kdx_dbh(*image);
  if (!(h->ident.idflag & KDX_DBF_FREE)) return ks::DATACORRUPT;   // a bucket in use on the free list
  const uint32_t old_tail = ctx->plg->ident.blink;
  // The bucket's own links are written before the chain points at it, so a
  // chain never names a bucket whose links are stale.
  ctx->plg->freebktptr = h->freebktptr;
  h->freebktptr = 0;
  h->ident.idflag &= ~(KDX_DBF_FREE | KDX_DBF_REMOVED);
  h->ident.flink = 1;
  h->ident.blink = old_tail == 0 ? 1 : old_tail;
  h->ident.recversion = ctx->plg->recversion;
  st = kdx_write_bucket(ctx, *image, h->ident.flink, h->ident.blink);
  if (kdx_ok(st)) st = set_link(ctx, h->ident.blink, true, blk);
  ctx->plg->ident.blink = blk;
  if (ctx->plg->ident.flink == 1 || ctx->plg->ident.flink == 0) ctx->plg->ident.flink = blk;
  ctx->plg->databktfree = kdx_databkt_free(*image);
  return st;
}

KDX_STATUS kdx_databkt_room_block(kdxctx_def* ctx, uint8_t* buffer, uint32_t bytes, uint32_t avoid,
                                  bool tail_refused, uint32_t* blk, bool* fresh) {
  const uint32_t tail = ctx->plg->ident.blink;
  *fresh = false;
  if (!tail_refused && tail > 1 && tail != avoid && ctx->plg->databktfree >= bytes) {
    *blk = tail;
    return ks::SUCCESS;
  }
  uint8_t* img = nullptr;
  const KDX_STATUS st = kdx_databkt_new(ctx, buffer, &img);
  if (!kdx_ok(st)) return st;
  *blk = kdx_dbh(img)->ident.blknum;
  *fresh = true;
  return st;
}

KDX_STATUS kdx_databkt_unlink(kdxctx_def* ctx, uint8_t* bkt) {
  kdxid_def* h = &kdx_dbh(bkt)->ident;
  const uint32_t me = h->blknum, prev = h->blink, next = h->flink;
  if (prev == me && next == me) return ks::SUCCESS;
  const bool was_tail = ctx->plg->ident.blink == me;
  KDX_STATUS st = set_link(ctx, prev, true, next);
  if (kdx_ok(st)) st = set_link(ctx, next, false, prev);
  if (!kdx_ok(st)) return st;
  if (was_tail) {
    ctx->plg->databktfree = 0;
    if (prev != 1) {
      WorkBuf wb;
      uint8_t* img = nullptr;
      if (kdx_ok(wb.make(ctx)) && kdx_ok(kdx_databkt_read(ctx, prev, wb.get(), &img))) {
        ctx->plg->databktfree = kdx_databkt_free(img);
      }
    }
  }
  h->flink = h->blink = 0;
  return ks::SUCCESS;
}

KDX_STATUS kdx_databkt_release(kdxctx_def* ctx, uint8_t* bkt) {
  kdxdatabkt_def* h = kdx_dbh(bkt);
  h->ident.idflag = (h->ident.idflag | KDX_DBF_FREE) & ~KDX_DBF_REMOVED;
  h->freebktptr = ctx->plg->recyclebktptr;
  h->freeoff = kDataHdrSize;
  h->numfreeptr = h->numptr;
  for (uint32_t i = 0; i < h->numptr; ++i) kdx_slot_set(bkt, i, 0, kdx_slot_seqnum(bkt, i));
  KDX_STATUS st = kdx_write_bucket(ctx, bkt, 0, 0);
  if (!kdx_ok(st)) return st;
  ctx->plg->recyclebktptr = h->ident.blknum;
  ++ctx->plg->recyclebktcnt;
  if (ctx->plg->recyclebktcnt >= kRecycleLimit) st = kdx_recycle_to_free(ctx);
  return st;
}

KDX_STATUS kdx_recycle_to_free(kdxctx_def* ctx) {
  kdxplg_def* plg = ctx->plg;
  if (plg->recyclebktptr == 0) return ks::SUCCESS;
  KDX_STATUS st = ks::SUCCESS;
  if (plg->freebktptr == 0) {
    plg->freebktptr = plg->recyclebktptr;
  } else {
    WorkBuf wb;
    if (!kdx_ok(st = wb.make(ctx))) return st;
    uint8_t* img = nullptr;
    uint32_t p = plg->freebktptr;
    // The free list is walked to its end; a list longer than the file is a loop.
    for (uint32_t steps = 0;; ++steps) {
      if (steps > plg->filesize) return ks::DATACORRUPT;
      st = kdx_databkt_read(ctx, p, wb.get(), &img);
      if (!kdx_ok(st)) return st;
      if (kdx_dbh(img)->freebktptr == 0) break;
      p = kdx_dbh(img)->freebktptr;
    }
    kdx_dbh(img)->freebktptr = plg->recyclebktptr;
    st = kdx_write_bucket(ctx, img, 0, 0);
    if (!kdx_ok(st)) return st;
  }
  plg->recyclebktptr = 0;
  plg->recyclebktcnt = 0;
  ++ctx->file_counters[PLGSTAT_RECYCLES];
  return kdx_write_prologue(ctx);
}

KDX_STATUS kdx_databkt_preallocate(kdxctx_def* ctx, uint32_t records) {
  const uint32_t b = kdx_databkt_bytes(ctx);
  uint32_t r = ctx->plg->maxrecsize;
  if (!(ctx->plg->fileflags & KDX_FF_NOCOMPRESS)) r /= 2;
  const uint32_t per = (b - kDataHdrSize) / (r + 10);
  uint32_t k = per == 0 ? 0 : (records + per - 1) / per;
  if (k == 0) k = 16;
  return grow(ctx, k);
}

// ---- run-length compression ------------------------------------------------------

namespace {

// A zero byte's 0x80 bit set for each zero byte of v; exact for the lowest
// zero byte (a borrow marks only bytes above a true zero), so the words it
// tests hold their first byte lowest (load_le).
inline uint64_t zero_bytes(uint64_t v) {
  return (v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull;
}

// Eight bytes from p, the first one lowest.
inline uint64_t load_le(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

// The first j in [i, end) where a literal copy stops: an escape byte (254) or
// the start of three equal bytes; end when there is none. REQUIRES: the input
// holds end + 2 bytes. Sixteen or eight positions are tested at a time.
size_t literal_stop(const uint8_t* in, size_t i, size_t end) {
#if defined(__SSE2__)
  // Sixteen positions at a time where the processor has the vector compares.
  const __m128i escape = _mm_set1_epi8(static_cast<char>(254));
  for (; i + 16 <= end; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 1));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 2));
    const __m128i stop =
        _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi8(a, b), _mm_cmpeq_epi8(a, c)), _mm_cmpeq_epi8(a, escape));
    const uint32_t mask = static_cast<uint32_t>(_mm_movemask_epi8(stop));
    if (mask != 0) return i + static_cast<size_t>(std::countr_zero(mask));
  }
#endif
  for (; i + 8 <= end; i += 8) {
    const uint64_t a = load_le(in + i), b = load_le(in + i + 1), c = load_le(in + i + 2);
    const uint64_t m = zero_bytes((a ^ b) | (a ^ c)) | zero_bytes(a ^ 0xFEFEFEFEFEFEFEFEull);
    if (m != 0) return i + static_cast<size_t>(std::countr_zero(m) >> 3);
  }
  for (; i < end; ++i) {
    if (in[i] == 254 || (in[i] == in[i + 1] && in[i] == in[i + 2])) return i;
  }
  return end;
}

// The length of the run of in[0] from in[0] (at least `from` bytes, known
// equal), at most `most` bytes; eight bytes are compared at a time.
size_t run_length(const uint8_t* in, size_t from, size_t most) {
  const uint64_t pattern = in[0] * 0x0101010101010101ull;
  size_t run = from;
  for (; run + 8 <= most; run += 8) {
    const uint64_t diff = load_le(in + run) ^ pattern;
    if (diff != 0) return run + static_cast<size_t>(std::countr_zero(diff) >> 3);
  }
  while (run < most && in[run] == in[0]) ++run;
  return run;
}

}  // namespace

// The coder's rules, byte by byte: while three bytes remain, three equal bytes
// start a run (up to 256 copies), any other byte is a literal (254 doubled);
// the last two bytes are literals. Literal stretches are copied whole.
size_t kdx_rle_compress(const uint8_t* in, size_t n, uint8_t* out, size_t minlen) {
  size_t i = 0, o = 0;
  auto put = [&](uint8_t v) {
    if (o >= n) return false;
    out[o++] = v;
    return true;
  };
  auto literal = [&](uint8_t v) { return v == 254 ? put(254) && put(254) : put(v); };
  while (n - i > 2) {
    const size_t j = literal_stop(in, i, n - 2);
    if (o + (j - i) > n) return 0;
    std::memcpy(out + o, in + i, j - i);
    o += j - i;
    i = j;
    if (n - i <= 2) break;
    if (in[i] == in[i + 1] && in[i] == in[i + 2]) {
      const size_t r = n - i;
      size_t run = run_length(in + i, 3, r < 256 ? r : 256);
      if (o + 3 + (r - run) < minlen) {
        // The compressed form may not fall below the smallest record: the run is
        // cut short and everything behind it copied as it is.
        if (r + o + 3 >= minlen + 3) {
          run = r + o + 3 - minlen;
          if (!put(254) || !put(static_cast<uint8_t>(run - 3)) || !put(in[i])) return 0;
          i += run;
        }
        while (i < n) {
          if (!literal(in[i++])) return 0;
        }
        break;
      }
      if (!put(254) || !put(static_cast<uint8_t>(run - 3)) || !put(in[i])) return 0;
      i += run;
      continue;
    }
    if (!literal(in[i++])) return 0;   // an escape byte
  }
  while (i < n) {
    if (!literal(in[i++])) return 0;
  }
  return o < n ? o : 0;
}

namespace {

// The end of the literal bytes from i: the next escape byte (254), or n.
size_t literal_end(const uint8_t* in, size_t i, size_t n) {
  const void* at = std::memchr(in + i, 254, n - i);
  return at == nullptr ? n : static_cast<size_t>(static_cast<const uint8_t*>(at) - in);
}

}  // namespace

size_t kdx_rle_expand(const uint8_t* in, size_t n, uint8_t* out, size_t cap) {
  size_t o = 0;
  for (size_t i = 0; i < n;) {
    if (in[i] != 254) {
      // Literal bytes are copied a run at a time; past cap, as many as fit.
      const size_t end = literal_end(in, i, n);
      const size_t k = end - i;
      if (k > cap - o) {
        std::memcpy(out + o, in + i, cap - o);
        return SIZE_MAX;
      }
      std::memcpy(out + o, in + i, k);
      o += k;
      i = end;
    } else if (i + 1 < n && in[i + 1] == 254) {
      if (o >= cap) return SIZE_MAX;
      out[o++] = 254;
      i += 2;
    } else if (i + 2 < n) {
      const size_t k = size_t{in[i + 1]} + 3;
      if (o + k > cap) return SIZE_MAX;
      std::memset(out + o, in[i + 2], k);
      o += k;
      i += 3;
    } else {
      if (o >= cap) return SIZE_MAX;
      out[o++] = in[i++];
    }
  }
  return o;
}

size_t kdx_rle_expanded_size(const uint8_t* in, size_t n) {
  size_t o = 0;
  for (size_t i = 0; i < n;) {
    if (in[i] != 254) {
      const size_t end = literal_end(in, i, n);
      o += end - i;
      i = end;
    } else if (i + 1 < n && in[i + 1] == 254) {
      ++o;
      i += 2;
    } else if (i + 2 < n) {
      o += size_t{in[i + 1]} + 3;
      i += 3;
    } else {
      ++o;
      ++i;
    }
  }
  return o;
}

}  // namespace tv::kdx
