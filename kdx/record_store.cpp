// Storing, fetching, rewriting and removing records in data buckets.
#include "kdx/record_store.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "kdx/block_io.h"
#include "kdx/bucket_lock.h"
#include "kdx/cache_api.h"
#include "kdx/data_bucket.h"
#include "kdx/memory.h"
#include "kdx/prologue.h"
#include "kdx/record_layout.h"

namespace tv::kdx {

namespace {

// One bucket held under its bucket lock for the life of the object; the lock is
// released on every path (the release's own status is not the caller's result).
class LockedBucket {
 public:
  LockedBucket(kdxctx_def* ctx, uint8_t* buffer) : ctx_(ctx), buffer_(buffer) {}
  ~LockedBucket() { release(); }
  KDX_STATUS take(uint32_t blk, uint16_t reason) {
    release();
    KDX_STATUS st = kdx_bkt_lock(ctx_, blk, reason);
    if (!kdx_ok(st)) return st;
    blk_ = blk;
    return kdx_databkt_read(ctx_, blk, buffer_, &img_);
  }
  void release() {
    if (blk_ != 0) (void)kdx_bkt_unlock(ctx_, blk_);
    blk_ = 0;
    img_ = nullptr;
  }
  uint8_t* img() { return img_; }
  uint32_t blk() const { return blk_; }

 private:
  kdxctx_def* ctx_;
  uint8_t* buffer_;
  uint8_t* img_ = nullptr;
  uint32_t blk_ = 0;
};

// The work buffer of one storage routine: the context's data bucket buffer
// (the routines here never hold two bucket images in it at once), or a private
// one when the context has none.
struct Buf {
  void* p = nullptr;
  bool owned = false;
  ~Buf() {
    if (owned) kdx_free(p);
  }
  KDX_STATUS make(const kdxctx_def* ctx) {
    if (ctx->bkt[0] != nullptr) {
      p = ctx->bkt[0];
      return ks::SUCCESS;
    }
    owned = true;
    return kdx_alloc_aligned(&p, kdx_databkt_bytes(ctx));
  }
  uint8_t* get() { return static_cast<uint8_t*>(p); }
};

uint32_t load_u32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

kdxrecptr_def load_rp(const uint8_t* p) {
  kdxrecptr_def r;
  std::memcpy(&r, p, 8);
  return r;
}

bool same_rp(const kdxrecptr_def& a, const kdxrecptr_def& b) {
  return a.blkptr == b.blkptr && a.recnum == b.recnum && a.seqnum == b.seqnum;
}

// Writes a plain record into a slot already taken (invariant (1)).
void put_plain(uint8_t* bkt, uint32_t slot, const uint8_t* data, uint32_t len, bool compressed) {
  kdxdatabkt_def* h = kdx_dbh(bkt);
  const uint32_t off = h->freeoff;
  const uint32_t word = len | (compressed ? kRecCompressed : 0);
  std::memcpy(bkt + off, &word, 4);
  std::memcpy(bkt + off + 4, data, len);
  h->freeoff += len + 4;
  kdx_slot_set(bkt, slot, off, kdx_slot_seqnum(bkt, slot));
}

void put_piece(uint8_t* bkt, uint32_t slot, const uint8_t* data, uint32_t len, bool compressed,
               const kdxrecptr_def& first, const kdxrecptr_def& next, uint32_t piece) {
  kdxdatabkt_def* h = kdx_dbh(bkt);
  const uint32_t off = h->freeoff;
  uint8_t hdr[kPieceHdrSize] = {};
  const uint32_t word = len | kRecContinued | (compressed ? kRecCompressed : 0);
  std::memcpy(hdr, &word, 4);
  std::memcpy(hdr + 4, &first, 8);
  std::memcpy(hdr + 12, &next, 8);
  hdr[20] = static_cast<uint8_t>(piece);
  std::memcpy(bkt + off, hdr, kPieceHdrSize);
  std::memcpy(bkt + off + kPieceHdrSize, data, len);
  h->freeoff += len + kPieceHdrSize;
  kdx_slot_set(bkt, slot, off, kdx_slot_seqnum(bkt, slot));
}

// Compresses when the file allows it and it pays; `out` then holds the bytes.
const uint8_t* maybe_compress(const kdxctx_def* ctx, const uint8_t* data, uint32_t* len, bool* compressed,
                              std::vector<uint8_t>* out) {
  *compressed = false;
  if (ctx->plg->fileflags & KDX_FF_NOCOMPRESS) return data;
  out->resize(*len);
  const size_t n = kdx_rle_compress(data, *len, out->data(), ctx->plg->minrecsize);
  if (n == 0 || n >= *len) return data;
  *len = static_cast<uint32_t>(n);
  *compressed = true;
  return out->data();
}

// Takes, under its bucket lock, a bucket for `room` bytes (other than
// `avoid`): the tail when the prologue says it has the room, it has it and it
// holds the current record version, else a new bucket (empty: as much room as
// any bucket has). The tail is read once, under its lock (an older record
// version would need the whole bucket widened first, so such a tail is left
// for a new bucket).
KDX_STATUS take_room(kdxctx_def* ctx, LockedBucket* lb, uint8_t* buffer, uint32_t room, uint32_t avoid,
                     uint16_t reason) {
  for (int pass = 0; pass < 2; ++pass) {
    uint32_t blk = 0;
    bool fresh = false;
    KDX_STATUS st = kdx_databkt_room_block(ctx, buffer, room, avoid, pass > 0, &blk, &fresh);
    if (!kdx_ok(st)) return st;
    st = lb->take(blk, reason);
    if (!kdx_ok(st) || fresh) return st;
    const uint8_t* img = lb->img();
    if (kdx_databkt_free(img) >= room && kdx_dbh(img)->ident.recversion == ctx->plg->recversion) return ks::SUCCESS;
    lb->release();
  }
  return ks::DATAFULL;
}

// Takes a slot in a bucket with room for `room` bytes (other than `avoid`) and
// writes the bucket, leaving the slot reserved (Recoff 0, counted as in use).
KDX_STATUS reserve_slot(kdxctx_def* ctx, uint8_t* buffer, uint32_t room, uint32_t avoid, kdxrecptr_def* rp) {
  LockedBucket lb(ctx, buffer);
  KDX_STATUS st = take_room(ctx, &lb, buffer, room, avoid, KDX_BLR_WRITEPIECE);
  if (kdx_ok(st)) st = kdx_databkt_newslot(lb.img(), rp);
  if (kdx_ok(st)) st = kdx_databkt_write(ctx, lb.img());
  return st;
}

// Writes the pieces of a record from its reserved first slot `first` onward;
// `start` bytes of data go after the pieces already written (piece numbers
// continue from `piece`). Each further piece's slot is reserved before the piece
// naming it is written, so the chain never names a slot nobody holds.
KDX_STATUS write_chain(kdxctx_def* ctx, uint8_t* buffer, const kdxrecptr_def& first, kdxrecptr_def cur,
                       const uint8_t* data, uint32_t len, bool compressed, uint32_t piece) {
  const uint32_t b = kdx_databkt_bytes(ctx);
  uint32_t done = 0;
  for (;; ++piece) {
    if (piece > 254) return ks::RECTOOBIG;
    LockedBucket lb(ctx, buffer);
    KDX_STATUS st = lb.take(cur.blkptr, KDX_BLR_WRITEPIECE);
    if (!kdx_ok(st)) return st;
    const uint32_t avail = kdx_databkt_free(lb.img());
    if (avail < kPieceHdrSize) return ks::PIECETOOBIG;
    const uint32_t rest = len - done;
    const uint32_t n = rest < avail - kPieceHdrSize ? rest : avail - kPieceHdrSize;
    kdxrecptr_def next{};
    if (n < rest) {
      lb.release();
      const uint32_t want = rest - n + 30 < b - kDataHdrSize ? rest - n + 30 : b - kDataHdrSize - kDataSlotSize;
      st = reserve_slot(ctx, buffer, want, cur.blkptr, &next);
      if (!kdx_ok(st)) return st;
      st = lb.take(cur.blkptr, KDX_BLR_WRITEPIECE);
      if (!kdx_ok(st)) return st;
      if (kdx_databkt_free(lb.img()) < n + kPieceHdrSize) return ks::PIECETOOBIG;
    }
    put_piece(lb.img(), cur.recnum, data + done, n, compressed, first, next, piece);
    st = kdx_databkt_write(ctx, lb.img());
    if (!kdx_ok(st)) return st;
    done += n;
    if (done >= len) return ks::SUCCESS;
    cur = next;
  }
}

// Removes the pieces of a record from `rp` on along the next pointers (`rp`
// itself included); emptied buckets are unlinked and recycled.
KDX_STATUS remove_chain(kdxctx_def* ctx, uint8_t* buffer, kdxrecptr_def rp, uint16_t reason, bool count_extents) {
  for (uint32_t steps = 0; rp.blkptr != 0; ++steps) {
    if (steps > 256) return ks::DATACORRUPT;
    LockedBucket lb(ctx, buffer);
    KDX_STATUS st = lb.take(rp.blkptr, reason);
    if (!kdx_ok(st)) return st;
    st = kdx_rec_check(lb.img(), &rp);
    if (!kdx_ok(st)) return st;
    uint8_t* img = lb.img();
    const uint32_t off = kdx_slot_recoff(img, rp.recnum);
    kdxrecptr_def next{};
    if (load_u32(img + off) & kRecContinued) {
      next = load_rp(img + off + 12);
      if (same_rp(next, rp)) next = kdxrecptr_def{};
    }
    kdx_databkt_remove_bytes(img, rp.recnum);
    kdxdatabkt_def* h = kdx_dbh(img);
    if (count_extents && steps > 0) ++ctx->file_counters[PLGSTAT_EXTENTDELS];
    if (h->numfreeptr == h->numptr) {
      if (count_extents && steps > 0) ++ctx->file_counters[PLGSTAT_EXTENTBKTDELS];
      st = kdx_databkt_unlink(ctx, img);
      if (kdx_ok(st)) st = kdx_databkt_release(ctx, img);
    } else {
      if (ctx->plg->ident.blink != h->ident.blknum) h->ident.idflag |= KDX_DBF_REMOVED;
      st = kdx_databkt_write(ctx, img);
    }
    if (!kdx_ok(st)) return st;
    rp = next;
  }
  return ks::SUCCESS;
}

// Whether the file's version 1 is shared by two layouts (kdx_version_one_shared).
// The ID block is read once per open: it is never written after create. A
// failed read counts as a file made since (records read as they are stored).
bool version_one_shared(kdxctx_def* ctx) {
  const kdxrecupd_def* ru = kdx_recupd(ctx);
  if (ru == nullptr || !kdx_version_one_shared(*ru, true)) return false;
  if ((ctx->flags & KDX_CF_IDBLKSEEN) == 0) {
    ctx->flags |= KDX_CF_IDBLKSEEN;
    void* buf = nullptr;
    if (ctx->plg->idblkptr != 0 && kdx_ok(kdx_alloc_aligned(&buf, kBlockSize))) {
      if (kdx_ok(kdx_raw_read(ctx, buf, ctx->plg->idblkptr, 1)) &&
          kdx_made_at_version_one(*static_cast<const kdxid_def*>(buf))) {
        ctx->flags |= KDX_CF_MADEATONE;
      }
      kdx_free(buf);
    }
  }
  return (ctx->flags & KDX_CF_MADEATONE) != 0;
}

// Whether a record stored at `version` is widened when read.
bool needs_widening(kdxctx_def* ctx, uint8_t version) {
  return kdx_needs_widening(version, ctx->plg->recversion, version == 1 && version_one_shared(ctx));
}

// Inserts the zero bytes of every record version after `from` (record-update
// block, kdx_widen_record): 54 when an offset lies beyond the record or the
// largest record size.
KDX_STATUS widen(kdxctx_def* ctx, uint8_t from, std::vector<uint8_t>* rec) {
  const kdxrecupd_def* ru = kdx_recupd(ctx);
  if (ru == nullptr) return ks::SUCCESS;
  const bool shared = from == 1 && version_one_shared(ctx);
  return kdx_widen_record(*ru, from, ctx->plg->recversion, shared, ctx->plg->maxrecsize, SIZE_MAX, rec)
             ? ks::SUCCESS
             : ks::RECUPDERR;
}

}  // namespace

// Puts records only into free space and slots, never moving a record already
// in a bucket: the operation log notes an add's data buckets without their
// records (op_log.h invariant (5)).
KDX_STATUS kdx_rec_store(kdxctx_def* ctx, kdxrecptr_def* rp, const uint8_t* data, uint32_t len) {
  *rp = kdxrecptr_def{};
  if (len < ctx->plg->minrecsize) return ks::RECTOOSMALL;
  const uint32_t b = kdx_databkt_bytes(ctx);
  std::vector<uint8_t> packed;
  bool compressed = false;
  uint32_t n = len;
  const uint8_t* bytes = maybe_compress(ctx, data, &n, &compressed, &packed);
  Buf buf;
  KDX_STATUS st = buf.make(ctx);
  if (!kdx_ok(st)) return st;
  if (n <= b - 138) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      LockedBucket lb(ctx, buf.get());
      st = take_room(ctx, &lb, buf.get(), n + 10, 0, KDX_BLR_WRITE);
      if (kdx_ok(st)) st = kdx_databkt_newslot(lb.img(), rp);
      if (kdx_ok(st)) {
        put_plain(lb.img(), rp->recnum, bytes, n, compressed);
        st = kdx_databkt_write(ctx, lb.img());
      }
      if (kdx_ok(st)) break;
      *rp = kdxrecptr_def{};
    }
    if (!kdx_ok(st)) return st;
  } else {
    if (n > 255 * (b - 158)) return ks::RECTOOBIG;
    st = reserve_slot(ctx, buf.get(), n + 30 < b - kDataHdrSize ? n + 30 : kPieceHdrSize + kDataSlotSize + 1, 0, rp);
    if (kdx_ok(st)) st = write_chain(ctx, buf.get(), *rp, *rp, bytes, n, compressed, 0);
    if (!kdx_ok(st)) {
      // The pieces written so far go again; the reserved first slot too.
      if (rp->blkptr != 0) (void)remove_chain(ctx, buf.get(), *rp, KDX_BLR_DELPIECE, false);
      *rp = kdxrecptr_def{};
      return st;
    }
  }
  ++ctx->plg->totreccnt;
  return ks::SUCCESS;
}

namespace {

// The stored bytes of a record (all pieces joined) and its flags.
KDX_STATUS gather(kdxctx_def* ctx, uint8_t* buffer, const kdxrecptr_def& rp, std::vector<uint8_t>* out,
                  bool* compressed, uint8_t* version) {
  kdxrecptr_def cur = rp;
  out->clear();
  for (uint32_t steps = 0;; ++steps) {
    if (steps > 256) return ks::DATACORRUPT;
    LockedBucket lb(ctx, buffer);
    KDX_STATUS st = lb.take(cur.blkptr, steps == 0 ? KDX_BLR_READ : KDX_BLR_READPIECE);
    if (!kdx_ok(st)) return st;
    st = kdx_rec_check(lb.img(), &cur);
    if (!kdx_ok(st)) return steps == 0 ? st : ks::DATACORRUPT;
    const uint8_t* img = lb.img();
    const uint32_t off = kdx_slot_recoff(img, cur.recnum);
    const uint32_t word = load_u32(img + off);
    const bool cont = (word & kRecContinued) != 0;
    const uint32_t hdr = cont ? kPieceHdrSize : 4;
    const uint32_t n = word & kRecLenMask;
    if (off + hdr + n > kdx_dbh(img)->freeoff) return ks::DATACORRUPT;
    if (steps == 0) {
      *compressed = (word & kRecCompressed) != 0;
      *version = kdx_dbh(img)->ident.recversion;
    }
    out->insert(out->end(), img + off + hdr, img + off + hdr + n);
    if (!cont) return steps == 0 ? ks::SUCCESS : ks::DATACORRUPT;
    if (steps == 0 && img[off + 20] != 0) return ks::DELETED;   // a later piece is no record
    const kdxrecptr_def next = load_rp(img + off + 12);
    if (next.blkptr == 0 || same_rp(next, cur)) return ks::SUCCESS;
    cur = next;
  }
}

// A record rewritten into a data bucket of an older record version would be
// read widened again by that version's later segments: the bucket is first
// brought to the current version. The records whose first piece it holds are
// read widened, the bucket's version is raised, and each is written back at
// its pointer. This runs inside the rewrite's operation, whose log undoes it
// with the rewrite when it fails part-way.
KDX_STATUS bring_to_current_version(kdxctx_def* ctx, uint8_t* buffer, uint32_t blk) {
  std::vector<kdxrecptr_def> firsts;
  {
    LockedBucket lb(ctx, buffer);
    KDX_STATUS st = lb.take(blk, KDX_BLR_REWRITE);
    if (!kdx_ok(st)) return st;
    const uint8_t* img = lb.img();
    const kdxdatabkt_def* h = kdx_dbh(img);
    if (h->ident.recversion >= ctx->plg->recversion) return ks::SUCCESS;
    for (uint32_t i = 0; i < h->numptr; ++i) {
      const uint32_t off = kdx_slot_recoff(img, i);
      if (off == 0) continue;
      if (uint64_t{off} + 4 > h->freeoff) return ks::DATACORRUPT;
      if ((load_u32(img + off) & kRecContinued) != 0) {
        if (uint64_t{off} + kPieceHdrSize > h->freeoff) return ks::DATACORRUPT;
        if (img[off + 20] != 0) continue;   // a later piece of a record that starts elsewhere
      }
      firsts.push_back(kdxrecptr_def{blk, static_cast<uint16_t>(i), kdx_slot_seqnum(img, i)});
    }
  }
  std::vector<std::vector<uint8_t>> recs(firsts.size());
  for (size_t k = 0; k < firsts.size(); ++k) {
    std::vector<uint8_t> stored;
    bool compressed = false;
    uint8_t version = 0;
    KDX_STATUS st = gather(ctx, buffer, firsts[k], &stored, &compressed, &version);
    if (!kdx_ok(st)) return st;
    if (stored.empty()) return ks::DATACORRUPT;
    std::vector<uint8_t>& rec = recs[k];
    if (compressed) {
      rec.resize(kdx_rle_expanded_size(stored.data(), stored.size()));
      if (rec.empty() || kdx_rle_expand(stored.data(), stored.size(), rec.data(), rec.size()) == SIZE_MAX) {
        return ks::DATACORRUPT;
      }
    } else {
      rec.swap(stored);
    }
    if (needs_widening(ctx, version)) st = widen(ctx, version, &rec);
    if (!kdx_ok(st)) return st;
  }
  {
    LockedBucket lb(ctx, buffer);
    KDX_STATUS st = lb.take(blk, KDX_BLR_REWRITE);
    if (!kdx_ok(st)) return st;
    kdx_dbh(lb.img())->ident.recversion = ctx->plg->recversion;
    st = kdx_databkt_write(ctx, lb.img());
    if (!kdx_ok(st)) return st;
  }
  for (size_t k = 0; k < firsts.size(); ++k) {
    const KDX_STATUS st = kdx_rec_rewrite(ctx, &firsts[k], recs[k].data(), static_cast<uint32_t>(recs[k].size()));
    if (!kdx_ok(st)) return st;
  }
  return ks::SUCCESS;
}

// Finds a record of one piece in a bucket the cache holds, read without the
// cache lock in a shared bracket (kdx_cache_peek): every header and slot value
// is read once into a local and checked against the bucket's size before it is
// used. *data and *word give the stored bytes and their length word; they
// count only when kdx_cache_peek_valid(ctx, *seq) holds after they were used.
bool locate_optimistic(kdxctx_def* ctx, const kdxrecptr_def& rp, const uint8_t** data, uint32_t* word,
                       uint8_t* version, uint32_t* seq) {
  const uint32_t bytes = kdx_databkt_bytes(ctx);
  const uint8_t* img = nullptr;
  if (bytes < kDataHdrSize || !kdx_cache_peek(ctx, rp.blkptr, bytes / kBlockSize, KDX_BT_DATABKT, 0, &img, seq)) {
    return false;
  }
  // The slot's line is fetched while the header's is: the two misses overlap.
  if (uint64_t{kDataSlotSize} * (uint32_t{rp.recnum} + 1) <= bytes) {
    __builtin_prefetch(img + bytes - kDataSlotSize * (uint32_t{rp.recnum} + 1));
  }
  kdxdatabkt_def h;
  std::memcpy(&h, img, sizeof h);
  if (h.ident.blksize != bytes || h.ident.blknum != rp.blkptr || (h.ident.idflag & KDX_DBF_FREE) ||
      !kdx_ok(kdx_databkt_sane(reinterpret_cast<const uint8_t*>(&h))) || rp.recnum >= h.numptr) {
    return false;
  }
  const uint32_t slot = bytes - kDataSlotSize * (uint32_t{rp.recnum} + 1);   // >= recoff: inside
  const uint32_t off = load_u32(img + slot);
  uint16_t seqnum;
  std::memcpy(&seqnum, img + slot + 4, 2);
  if (off < kDataHdrSize || seqnum != rp.seqnum || uint64_t{off} + 4 > h.freeoff) return false;
  const uint32_t w = load_u32(img + off);
  const uint32_t n = w & kRecLenMask;
  if ((w & kRecContinued) || n == 0 || uint64_t{off} + 4 + n > h.freeoff) return false;
  *data = img + off + 4;
  *word = w;
  *version = h.ident.recversion;
  return true;
}

// Peeks the data bucket at blk: its image and header copy, or false when the
// cache does not hold it as a whole, sane data bucket of the file's size.
bool peek_bucket(kdxctx_def* ctx, uint32_t blk, const uint8_t** img, kdxdatabkt_def* h, uint32_t* seq) {
  const uint32_t bytes = kdx_databkt_bytes(ctx);
  if (bytes < kDataHdrSize || !kdx_cache_peek(ctx, blk, bytes / kBlockSize, KDX_BT_DATABKT, 0, img, seq)) return false;
  std::memcpy(h, *img, sizeof *h);
  return h->ident.blksize == bytes && h->ident.blknum == blk && !(h->ident.idflag & KDX_DBF_FREE) &&
         kdx_ok(kdx_databkt_sane(reinterpret_cast<const uint8_t*>(h)));
}

}  // namespace

bool kdx_rec_next_peek(kdxctx_def* ctx, kdxrecptr_def* rp, uint32_t cap, uint8_t* buf, uint32_t* len) {
  constexpr int kMostBuckets = 4;   // buckets looked at before the locked way takes over
  const uint32_t bytes = kdx_databkt_bytes(ctx);
  uint32_t blk = rp->blkptr;
  uint32_t from = uint32_t{rp->recnum} + 1;
  uint32_t first_seq = 0;
  for (int n = 0; n < kMostBuckets; ++n) {
    if (blk <= 1) return false;
    const uint8_t* img = nullptr;
    kdxdatabkt_def h;
    uint32_t seq = 0;
    if (!peek_bucket(ctx, blk, &img, &h, &seq)) return false;
    if (n == 0) first_seq = seq;
    else if (seq != first_seq) return false;
    // The slot table grows down from the bucket's end: numptr slots fit above
    // the header (kdx_databkt_sane checked freeoff and numptr against the size).
    for (uint32_t r = from; r < h.numptr; ++r) {
      const uint32_t slot = bytes - kDataSlotSize * (r + 1);
      if (slot < kDataHdrSize) return false;
      const uint32_t off = load_u32(img + slot);
      if (off < kDataHdrSize || uint64_t{off} + 4 > h.freeoff) continue;   // an empty slot
      const uint32_t word = load_u32(img + off);
      if (word & kRecContinued) return false;
      const uint32_t stored = word & kRecLenMask;
      if (stored == 0 || uint64_t{off} + 4 + stored > h.freeoff) return false;
      if (needs_widening(ctx, h.ident.recversion)) return false;
      uint16_t seqnum;
      std::memcpy(&seqnum, img + slot + 4, 2);
      const uint8_t* data = img + off + 4;
      size_t n_out = stored;
      if (word & kRecCompressed) {
        // Expanded in one pass: a record past cap leaves it to the locked way.
        n_out = kdx_rle_expand(data, stored, buf, cap);
        if (n_out == SIZE_MAX) return false;
      } else {
        if (n_out > cap) return false;
        std::memcpy(buf, data, n_out);
      }
      if (!kdx_cache_peek_valid(ctx, first_seq)) return false;
      *rp = kdxrecptr_def{blk, static_cast<uint16_t>(r), seqnum};
      *len = static_cast<uint32_t>(n_out);
      return true;
    }
    blk = h.ident.flink;
    from = 0;
  }
  return false;
}

KDX_STATUS kdx_rec_fetch(kdxctx_def* ctx, const kdxrecptr_def* rp, uint32_t cap, uint8_t* buf, uint32_t* len) {
  *len = 0;
  std::vector<uint8_t> stored;
  bool compressed = false;
  uint8_t version = 0;
  KDX_STATUS st = ks::SUCCESS;
  bool peeked = false;
  for (uint32_t tries = 0; tries < kPeekTries && !peeked; ++tries) {
    const uint8_t* data = nullptr;
    uint32_t word = 0, seq = 0;
    if (!locate_optimistic(ctx, *rp, &data, &word, &version, &seq)) break;
    const uint32_t n = word & kRecLenMask;
    compressed = (word & kRecCompressed) != 0;
    if (!compressed && !needs_widening(ctx, version) && n <= cap) {
      // The usual record (plain, of the file's version, fitting): straight
      // into the caller's buffer.
      std::memcpy(buf, data, n);
      if (kdx_cache_peek_valid(ctx, seq)) {
        *len = n;
        return ks::SUCCESS;
      }
    } else {
      stored.assign(data, data + n);
      peeked = kdx_cache_peek_valid(ctx, seq);
    }
  }
  if (!peeked) {
    stored.clear();
    Buf wb;
    st = wb.make(ctx);
    if (!kdx_ok(st)) return st;
    st = gather(ctx, wb.get(), *rp, &stored, &compressed, &version);
  }
  if (!kdx_ok(st)) return st;
  // Every record holds at least one byte (stored and expanded): a length of 0
  // read from the disk is a damaged record header.
  if (stored.empty()) return ks::DATACORRUPT;
  std::vector<uint8_t> rec;
  if (compressed) {
    rec.resize(kdx_rle_expanded_size(stored.data(), stored.size()));
    if (rec.empty()) return ks::DATACORRUPT;
    if (kdx_rle_expand(stored.data(), stored.size(), rec.data(), rec.size()) == SIZE_MAX) return ks::GENERIC;
  } else {
    rec.swap(stored);
  }
  if (needs_widening(ctx, version)) {
    st = widen(ctx, version, &rec);
    if (!kdx_ok(st)) return st;
  }
  *len = static_cast<uint32_t>(rec.size());
  if (rec.size() > cap) {
    if (compressed) return ks::GENERIC;
    std::memcpy(buf, rec.data(), cap);
    return ks::PARTIAL;
  }
  std::memcpy(buf, rec.data(), rec.size());
  return ks::SUCCESS;
}

KDX_STATUS kdx_get_record(kdxctx_def* ctx, const uint8_t* bkt, const kdxrecptr_def* rp, uint32_t cap,
                          std::vector<uint8_t>* out, const std::unordered_map<uint32_t, std::vector<uint8_t>>* kept) {
  out->clear();
  KDX_STATUS st = kdx_rec_check(bkt, rp);
  if (!kdx_ok(st)) return st;
  const uint32_t bytes = kdx_databkt_bytes(ctx);
  std::vector<uint8_t> stored;
  std::vector<uint8_t> other;   // a later piece's bucket, read without its bucket lock
  const uint8_t* img = bkt;
  kdxrecptr_def cur = *rp;
  bool compressed = false;
  const uint8_t version = kdx_dbh(bkt)->ident.recversion;
  for (uint32_t steps = 0;; ++steps) {
    if (steps > 256) return ks::DATACORRUPT;
    if (steps > 0) {
      other.resize(bytes);
      const std::vector<uint8_t>* image = nullptr;
      if (kept != nullptr) {
        const auto k = kept->find(cur.blkptr);
        if (k != kept->end() && k->second.size() == bytes) image = &k->second;
      }
      if (image != nullptr) {
        std::memcpy(other.data(), image->data(), bytes);
        st = ks::SUCCESS;
      } else {
        st = kdx_read_bucket(ctx, other.data(), cur.blkptr, ctx->plg->databktsize, KDX_BT_DATABKT);
      }
      if (kdx_ok(st)) st = kdx_databkt_sane(other.data());
      if (kdx_ok(st)) st = kdx_rec_check(other.data(), &cur);
      if (!kdx_ok(st)) return ks::DATACORRUPT;
      img = other.data();
    }
    const uint32_t off = kdx_slot_recoff(img, cur.recnum);
    const uint32_t word = load_u32(img + off);
    const bool cont = (word & kRecContinued) != 0;
    const uint32_t hdr = cont ? kPieceHdrSize : 4;
    const uint32_t n = word & kRecLenMask;
    if (uint64_t{off} + hdr + n > kdx_dbh(img)->freeoff) return ks::DATACORRUPT;
    if (steps == 0) compressed = (word & kRecCompressed) != 0;
    if (steps == 0 && cont && img[off + 20] != 0) return ks::DELETED;   // a later piece is no record
    stored.insert(stored.end(), img + off + hdr, img + off + hdr + n);
    if (!cont) {
      if (steps != 0) return ks::DATACORRUPT;
      break;
    }
    const kdxrecptr_def next = load_rp(img + off + 12);
    if (next.blkptr == 0 || same_rp(next, cur)) break;
    cur = next;
  }
  if (stored.empty()) return ks::DATACORRUPT;
  if (compressed) {
    out->resize(kdx_rle_expanded_size(stored.data(), stored.size()));
    if (out->empty() || out->size() > cap ||
        kdx_rle_expand(stored.data(), stored.size(), out->data(), out->size()) == SIZE_MAX) {
      return ks::DATACORRUPT;
    }
  } else {
    out->swap(stored);
  }
  if (needs_widening(ctx, version)) st = widen(ctx, version, out);
  if (kdx_ok(st) && out->size() > cap) st = ks::DATACORRUPT;
  return st;
}

KDX_STATUS kdx_rec_rewrite(kdxctx_def* ctx, const kdxrecptr_def* rp, const uint8_t* data, uint32_t len) {
  if (len < ctx->plg->minrecsize) return ks::RECTOOSMALL;
  const uint32_t b = kdx_databkt_bytes(ctx);
  std::vector<uint8_t> packed;
  bool compressed = false;
  uint32_t n = len;
  const uint8_t* bytes = maybe_compress(ctx, data, &n, &compressed, &packed);
  if (n > 255 * (b - 158)) return ks::RECTOOBIG;
  Buf buf;
  KDX_STATUS st = buf.make(ctx);
  if (!kdx_ok(st)) return st;
  st = bring_to_current_version(ctx, buf.get(), rp->blkptr);
  if (!kdx_ok(st)) return st;
  LockedBucket lb(ctx, buf.get());
  st = lb.take(rp->blkptr, KDX_BLR_REWRITE);
  if (kdx_ok(st)) st = kdx_rec_check(lb.img(), rp);
  if (!kdx_ok(st)) return st;
  uint8_t* img = lb.img();
  kdxdatabkt_def* h = kdx_dbh(img);
  const uint32_t off = kdx_slot_recoff(img, rp->recnum);
  const uint32_t word = load_u32(img + off);
  const bool cont = (word & kRecContinued) != 0;
  const uint32_t old = (word & kRecLenMask) + (cont ? kPieceHdrSize : 4);
  kdxrecptr_def old_next{};
  if (cont) {
    old_next = load_rp(img + off + 12);
    if (same_rp(old_next, *rp)) old_next = kdxrecptr_def{};
  }
  const uint32_t room = kdx_databkt_free(img) + old;
  // Whatever cannot be written leaves the record as it was: the room is known
  // before the old bytes go.
  if (room < kPieceHdrSize) return ks::PIECETOOBIG;
  if (n + 4 <= room) {
    kdx_databkt_remove_bytes(img, rp->recnum);
    --h->numfreeptr;   // the same slot is taken back
    put_plain(img, rp->recnum, bytes, n, compressed);
    st = kdx_databkt_write(ctx, img);
    lb.release();
    if (kdx_ok(st) && old_next.blkptr != 0) st = remove_chain(ctx, buf.get(), old_next, KDX_BLR_REWRITEPIECE, true);
    return st;
  }
  // The record becomes (or stays) continued: piece 0 keeps the record's slot
  // with what this bucket holds, the rest goes to pieces in other buckets. The
  // old further pieces are removed first so their room can be used again.
  kdx_databkt_remove_bytes(img, rp->recnum);
  --h->numfreeptr;
  st = kdx_databkt_write(ctx, img);   // the slot stays reserved, Recoff 0
  lb.release();
  if (kdx_ok(st) && old_next.blkptr != 0) st = remove_chain(ctx, buf.get(), old_next, KDX_BLR_REWRITEPIECE, true);
  if (kdx_ok(st)) st = write_chain(ctx, buf.get(), *rp, *rp, bytes, n, compressed, 0);
  return st;
}

KDX_STATUS kdx_rec_remove(kdxctx_def* ctx, const kdxrecptr_def* rp) {
  Buf buf;
  KDX_STATUS st = buf.make(ctx);
  if (!kdx_ok(st)) return st;
  st = remove_chain(ctx, buf.get(), *rp, KDX_BLR_DELPIECE, true);
  if (!kdx_ok(st)) return st;
  if (ctx->plg->totreccnt != 0) --ctx->plg->totreccnt;
  return ks::SUCCESS;
}

KDX_STATUS kdx_rec_read_piece(kdxctx_def* ctx, kdxrecptr_def* rp, uint32_t cap, uint8_t* buf, uint32_t* len,
                              uint32_t* piece, bool* compressed) {
  *len = 0;
  *piece = 0;
  *compressed = false;
  Buf wb;
  KDX_STATUS st = wb.make(ctx);
  if (!kdx_ok(st)) return st;
  LockedBucket lb(ctx, wb.get());
  st = lb.take(rp->blkptr, KDX_BLR_RAWPIECE);
  if (kdx_ok(st)) st = kdx_rec_check(lb.img(), rp);
  if (!kdx_ok(st)) return st;
  const uint8_t* img = lb.img();
  const uint32_t off = kdx_slot_recoff(img, rp->recnum);
  const uint32_t word = load_u32(img + off);
  const bool cont = (word & kRecContinued) != 0;
  const uint32_t hdr = cont ? kPieceHdrSize : 4;
  const uint32_t n = word & kRecLenMask;
  if (off + hdr + n > kdx_dbh(img)->freeoff) return ks::DATACORRUPT;
  *len = n;
  *compressed = (word & kRecCompressed) != 0;
  std::memcpy(buf, img + off + hdr, n < cap ? n : cap);
  kdxrecptr_def next{};
  if (cont) {
    *piece = img[off + 20];
    next = load_rp(img + off + 12);
    if (same_rp(next, *rp)) next = kdxrecptr_def{};
  }
  *rp = next;
  return n > cap ? ks::PARTIAL : ks::SUCCESS;
}

KDX_STATUS kdx_rec_probe(kdxctx_def* ctx, kdxrecptr_def* rp, uint32_t* numptr, uint32_t* flink,
                         uint32_t* blink) {
  *numptr = 0;
  *flink = *blink = 1;
  Buf wb;
  KDX_STATUS st = wb.make(ctx);
  if (!kdx_ok(st)) return st;
  LockedBucket lb(ctx, wb.get());
  st = lb.take(rp->blkptr, KDX_BLR_CACHECOPY);
  if (!kdx_ok(st)) return st;
  const uint8_t* img = lb.img();
  const kdxdatabkt_def* h = kdx_dbh(img);
  *numptr = h->numptr;
  *flink = h->ident.flink;
  *blink = h->ident.blink;
  if (h->ident.idflag & KDX_DBF_FREE) return ks::DELETED;
  if (rp->recnum >= h->numptr) return ks::DELETED;
  const uint32_t off = kdx_slot_recoff(img, rp->recnum);
  rp->seqnum = kdx_slot_seqnum(img, rp->recnum);
  if (off < kDataHdrSize || off + 4 > h->freeoff) return ks::DELETED;
  const uint32_t word = load_u32(img + off);
  if ((word & kRecContinued) && (off + kPieceHdrSize > h->freeoff || img[off + 20] != 0)) return ks::DELETED;
  return ks::SUCCESS;
}

}  // namespace tv::kdx
