// The bulk load: records stored in arrival order, key entries sorted per key by
// the external sort, then each key's levels written bottom-up (bulk_load.h).
//
// The build of one key keeps, per level, the bucket being filled and the
// level's first bucket (written last, when the level's ring can be closed):
//  (1) entries go into a bucket in sorted order until it holds the key's fill
//      share of what fits; the next entry opens a new bucket, linked after it;
//  (2) a level gets a parent level when its second bucket opens; each bucket's
//      entry above carries the key buffer of its lowest entry (key_bucket.h
//      invariant (3));
//  (3) the leaves begin at the empty root the file was created with and are
//      chained through the key definition; an upper level is a ring of its own;
//      the one bucket of the top level is the root.
//
// The records go into the tail data bucket kept in a private image (TailStore):
//  (4) a record of one piece is appended to the image where the keyed store
//      would put it (the tail when it has the room, else a new bucket linked
//      as tail), so the buckets come out byte for byte as the keyed add's;
//  (5) the image is written through the cache once, when the next record
//      opens a new bucket and before every end of an operation, so each
//      operation's log notes the bucket as it was at the operation's start;
//  (6) a record of several pieces goes through the keyed store (the image
//      written first), which may change the tail: the image is read again.
#include "kdx/bulk_load.h"

#include <cstring>
#include <memory>
#include <vector>

#include "kdx/cache_api.h"
#include "kdx/data_bucket.h"
#include "kdx/key_internal.h"
#include "kdx/memory.h"
#include "kdx/prologue.h"
#include "kdx/record_ops.h"
#include "kdx/record_store.h"
#include "kdx/utlsort.h"

namespace tv::kdx {

using namespace keyimpl;

namespace {

// The key whose entries the sort of this thread compares now: the sort's
// comparison routine takes no argument of its own, and the order must be the
// key's (kdx_key_compare_dup), not a second copy of it.
thread_local const kdxkeydef_def* t_sort_key = nullptr;
int compare_entries(const void* a, const void* b, uint32_t) { return kdx_key_compare_dup(t_sort_key, a, b); }

// The sort's segments over a key buffer (record pointer, key value) in the
// key's order: the key's own segments, then the record pointer's block and
// number, when every segment is of a type the sort compares as the key does
// (text, case-blind text and the number types: the sort then orders by a
// prefix of the first text segment); else one segment over the whole buffer
// compared by the key's own comparison. The build checks the order it is
// given either way.
std::vector<utlsort_segment_def> sort_segments(const kdxkeydef_def* kd) {
  std::vector<utlsort_segment_def> segs;
  uint32_t off = kRecPtrSize;
  const uint32_t n = kd->numsegs <= kMaxKeySegs ? kd->numsegs : kMaxKeySegs;
  bool native = n > 0;
  for (uint32_t i = 0; i < n && native; ++i) {
    const kdxkeyseg_def& ks = kd->keysegs[i];
    const uint16_t t = ks.segdatatype;
    const uint16_t fixed = kdx_keytype_entry(t);
    native = ((t >= KDX_DT_CHAR && t <= KDX_DT_CHARNOCASE_DESC) ||
              (t >= KDX_DT_BYTE && t <= KDX_DT_AUTOSEQNUM_DESC && fixed == ks.segsize)) &&
             ks.segsize > 0;
    segs.push_back(utlsort_segment_def{nullptr, ks.segsize, t, off, 0, 0, 0});
    off += ks.segsize;
  }
  if (native && off == kd->keysize) {
    segs.push_back(utlsort_segment_def{nullptr, 4, KDX_DT_ULONGWORD, 0, 0, 0, 0});
    segs.push_back(utlsort_segment_def{nullptr, 2, KDX_DT_UWORD, 4, 0, 0, 0});
    return segs;
  }
  return {utlsort_segment_def{compare_entries, kd->keysize, KDX_DT_CUSTOMFIX1, 0, 0, 0, 0}};
}

KDX_STATUS sort_status(int s) { return s == kSortSuccess ? ks::SUCCESS : static_cast<KDX_STATUS>(200 + s); }

// The operation bracket of the load's writes, ended and taken again every
// kSpan buckets so that one operation's log stays small. Each operation ends
// with the prologue written when it changed (the file grew by key buckets).
class Bracket {
 public:
  explicit Bracket(kdxctx_def* ctx) : ctx_(ctx) { begin(); }
  ~Bracket() { (void)end(); }
  [[nodiscard]] KDX_STATUS status() const { return st_; }
  [[nodiscard]] KDX_STATUS tick() {
    if (++n_ < kSpan) return st_;
    n_ = 0;
    const KDX_STATUS st = end();
    if (!kdx_ok(st)) return st_ = st;
    begin();
    return st_;
  }
  [[nodiscard]] KDX_STATUS end() {
    if (!kdx_ok(st_)) return st_;
    const KDX_STATUS st = kdx_write_prologue_if_changed(ctx_, &copy_);
    if (ctx_->we_locked_file == 1) kdx_cache_release_holds(ctx_);
    (void)kdx_op_end(ctx_, KDX_OP_PUT);
    st_ = ks::GENERIC;
    return st;
  }

 private:
  void begin() {
    st_ = kdx_op_begin(ctx_, KDX_OP_PUT);
    if (kdx_ok(st_)) copy_ = *ctx_->plg;
  }
  static constexpr uint32_t kSpan = 32;
  kdxctx_def* ctx_;
  KDX_STATUS st_ = ks::GENERIC;
  kdxplg_def copy_{};
  uint32_t n_ = 0;
};

struct Level {
  BucketBuf cur;                  // the bucket being filled
  BucketBuf first;                // the level's first bucket, once a second one opened
  uint32_t buckets = 0;           // buckets opened on the level
  std::vector<uint8_t> first_key; // key buffer of the level's lowest entry
};

class KeyBuilder {
 public:
  KeyBuilder(kdxctx_def* ctx, kdxkeydef_def* kd, Bracket* br) : ctx_(ctx), kd_(kd), br_(br) {}

  [[nodiscard]] KDX_STATUS init() {
    const uint32_t size = bucket_bytes(kd_);
    uint32_t cap = (size - kKeyEntriesOffset) / (entry_size(kd_) + 4);
    if (size <= kKeyEntriesOffset || cap < 2) return ks::BADKEYDEF;
    if (cap > kMaxKeyEntries) cap = kMaxKeyEntries;
    fill_ = kd_->fillpct >= 1 && kd_->fillpct <= 100 ? cap * kd_->fillpct / 100 : cap;
    if (fill_ < 2) fill_ = 2;
    return next_.alloc(kd_);
  }

  // Appends the next entry in key order to the leaves.
  [[nodiscard]] KDX_STATUS add_leaf(const uint8_t* keybuf) {
    kdxrecptr_def rp;
    std::memcpy(&rp, keybuf, sizeof rp);
    return push(0, kdxkeyptr_def{rp.blkptr, rp.recnum}, keybuf);
  }

  // Closes every level's ring, writes the last buckets and the definition.
  [[nodiscard]] KDX_STATUS finish() {
    if (levels_.empty()) return ks::SUCCESS;   // an empty key keeps its empty root
    for (size_t l = 0; l < levels_.size(); ++l) {
      Level& lv = *levels_[l];
      kdxkeybkt_def* last = lv.cur.get();
      kdxkeybkt_def* first = lv.buckets > 1 ? lv.first.get() : last;
      if (l == 0) {
        // invariant (3): the leaf chain runs through the key definition.
        first->ident.blink = kd_->ident.blknum;
        last->ident.flink = kd_->ident.blknum;
        kd_->ident.flink = first->ident.blknum;
        kd_->ident.blink = last->ident.blknum;
      } else {
        first->ident.blink = last->ident.blknum;
        last->ident.flink = first->ident.blknum;
      }
      close_layout(last);
      KDX_STATUS st = write(last);
      if (kdx_ok(st) && first != last) st = write(first);
      if (!kdx_ok(st)) return st;
    }
    kd_->numlevels = static_cast<uint16_t>(levels_.size());
    kd_->keyrootbkt = levels_.back()->cur.get()->ident.blknum;
    forget_leaf(ctx_, kd_);
    return kdx_keydef_write(ctx_, kd_);
  }

 private:
  [[nodiscard]] KDX_STATUS write(kdxkeybkt_def* b) {
    const KDX_STATUS st = write_bucket(ctx_, b);
    return kdx_ok(st) ? br_->tick() : st;
  }

  // The offset array at the end of the bucket for entries laid out from 128.
  void close_layout(kdxkeybkt_def* b) const {
    const uint32_t n = b->numptr;
    const uint32_t esize = entry_size(kd_);
    b->keyoff = bucket_bytes(kd_) - 4 * n;
    std::memset(bytes(b) + b->freeoff, 0, b->keyoff - b->freeoff);
    for (uint32_t i = 0; i < n; ++i) set_offset(b, i, kKeyEntriesOffset + i * esize);
  }

  // A new bucket for `level` in b: the file's empty root for the first leaf,
  // else one from the key's free list (the file grows by it).
  [[nodiscard]] KDX_STATUS open_bucket(uint32_t level, kdxkeybkt_def* b) {
    if (level == 0 && levels_[0]->buckets == 0) {
      kdxkeydef_def scratch;
      std::memcpy(&scratch, kd_, sizeof scratch);
      kdx_keybkt_init_root(&scratch, b, kd_->keyrootbkt);
      b->ident.flink = 0;
      b->ident.blink = 0;
      return ks::SUCCESS;
    }
    const KDX_STATUS st = kdx_keybkt_new(ctx_, kd_, b, static_cast<uint16_t>(level));
    if (!kdx_ok(st)) return st;
    b->numptr = 0;
    b->freeoff = kKeyEntriesOffset;
    b->keyoff = bucket_bytes(kd_);
    return br_->tick();
  }

  [[nodiscard]] KDX_STATUS push(uint32_t level, const kdxkeyptr_def& kp, const uint8_t* keybuf) {
    if (level >= kMaxKeyLevels) return ks::KEYCORRUPT;
    KDX_STATUS st = ks::SUCCESS;
    if (level == levels_.size()) {
      levels_.push_back(std::make_unique<Level>());
      st = levels_.back()->cur.alloc(kd_);
      if (!kdx_ok(st)) return st;
    }
    Level& lv = *levels_[level];
    kdxkeybkt_def* b = lv.cur.get();
    const uint32_t ksize = kd_->keysize;
    if (lv.buckets == 0) {
      st = open_bucket(level, b);
      if (!kdx_ok(st)) return st;
      lv.buckets = 1;
      lv.first_key.assign(keybuf, keybuf + ksize);
    } else if (b->numptr >= fill_) {
      // invariant (1): the full bucket is linked to the next and let go.
      kdxkeybkt_def* nb = next_.get();
      st = open_bucket(level, nb);
      if (!kdx_ok(st)) return st;
      b->ident.flink = nb->ident.blknum;
      nb->ident.blink = b->ident.blknum;
      close_layout(b);
      if (lv.buckets == 1) {
        st = lv.first.alloc(kd_);
        if (kdx_ok(st)) std::memcpy(lv.first.get(), b, bucket_bytes(kd_));
      } else {
        st = write(b);
      }
      if (!kdx_ok(st)) return st;
      std::memcpy(b, nb, bucket_bytes(kd_));
      ++lv.buckets;
      // invariant (2): the parent level takes the first bucket's entry with the second's.
      if (lv.buckets == 2) {
        const std::vector<uint8_t> low = lv.first_key;
        st = push(level + 1, kdxkeyptr_def{lv.first.get()->ident.blknum, 0}, low.data());
        if (!kdx_ok(st)) return st;
      }
      st = push(level + 1, kdxkeyptr_def{b->ident.blknum, 0}, keybuf);
      if (!kdx_ok(st)) return st;
    }
    uint8_t* e = bytes(b) + b->freeoff;
    put_keyptr(e, kp);
    std::memcpy(e + kKeyPtrSize, keybuf, ksize);
    b->freeoff += entry_size(kd_);
    ++b->numptr;
    return ks::SUCCESS;
  }

  kdxctx_def* ctx_;
  kdxkeydef_def* kd_;
  Bracket* br_;
  uint32_t fill_ = 0;
  BucketBuf next_;
  std::vector<std::unique_ptr<Level>> levels_;
};

// The tail data bucket of a load in a private image (invariants (4)-(6)).
class TailStore {
 public:
  explicit TailStore(kdxctx_def* ctx) : ctx_(ctx) {}
  ~TailStore() { kdx_free(img_); }
  TailStore(const TailStore&) = delete;
  TailStore& operator=(const TailStore&) = delete;

  // Stores len bytes (padded already) as kdx_rec_store stores them.
  [[nodiscard]] KDX_STATUS store(kdxrecptr_def* rp, const uint8_t* data, uint32_t len) {
    *rp = kdxrecptr_def{};
    kdxplg_def* plg = ctx_->plg;
    if (len < plg->minrecsize) return ks::RECTOOSMALL;
    const uint32_t b = kdx_databkt_bytes(ctx_);
    bool compressed = false;
    uint32_t n = len;
    const uint8_t* bytes = kdx_rec_pack(ctx_, data, &n, &compressed, &packed_);
    if (n > b - kDataHdrSize - 4 - kDataSlotSize) {
      // invariant (6)
      KDX_STATUS st = flush();
      held_ = false;
      if (kdx_ok(st)) st = kdx_rec_store(ctx_, rp, data, len);
      return st;
    }
    KDX_STATUS st = ks::SUCCESS;
    if (img_ == nullptr && !kdx_ok(st = kdx_alloc_aligned(reinterpret_cast<void**>(&img_), b))) return st;
    const uint32_t room = n + 4 + kDataSlotSize;
    if (!held_) st = take_tail(room);
    if (kdx_ok(st) && (!held_ || kdx_databkt_free(img_) < room)) st = open_new();
    if (kdx_ok(st)) st = kdx_databkt_newslot(img_, rp);
    if (!kdx_ok(st)) {
      *rp = kdxrecptr_def{};
      return st;
    }
    kdx_rec_put_plain(img_, rp->recnum, bytes, n, compressed);
    plg->databktfree = kdx_databkt_free(img_);
    ++plg->totreccnt;
    dirty_ = true;
    return ks::SUCCESS;
  }

  // Writes the image when it holds records the cache has not (invariant (5)).
  [[nodiscard]] KDX_STATUS flush() {
    if (!dirty_) return ks::SUCCESS;
    dirty_ = false;
    return kdx_databkt_write(ctx_, img_);
  }

 private:
  // The file's tail into the image when the prologue says it has `room` and
  // it holds the current record version (as the keyed store's room search).
  [[nodiscard]] KDX_STATUS take_tail(uint32_t room) {
    const uint32_t tail = ctx_->plg->ident.blink;
    if (tail <= 1 || ctx_->plg->databktfree < room) return ks::SUCCESS;
    uint8_t* img = nullptr;
    const KDX_STATUS st = kdx_databkt_read(ctx_, tail, img_, &img);
    if (!kdx_ok(st)) return st;
    if (img != img_) std::memcpy(img_, img, kdx_databkt_bytes(ctx_));
    held_ = kdx_dbh(img_)->ident.recversion == ctx_->plg->recversion;
    return ks::SUCCESS;
  }

  // A new bucket linked as tail into the image, the full one written first.
  [[nodiscard]] KDX_STATUS open_new() {
    KDX_STATUS st = flush();
    if (!kdx_ok(st)) return st;
    held_ = false;
    uint8_t* img = nullptr;
    st = kdx_databkt_new(ctx_, img_, &img);
    if (!kdx_ok(st)) return st;
    if (img != img_) std::memcpy(img_, img, kdx_databkt_bytes(ctx_));
    held_ = true;
    return ks::SUCCESS;
  }

  kdxctx_def* ctx_;
  uint8_t* img_ = nullptr;       // the tail's image, databktsize blocks
  bool held_ = false;            // img_ is the file's tail
  bool dirty_ = false;           // img_ holds records not yet written
  std::vector<uint8_t> packed_;  // the compressed form of the record being stored
};

}  // namespace

struct KdxBulkLoad {
  kdxctx_def* ctx = nullptr;
  std::vector<kdxkeydef_def*> keys;
  std::vector<UtlsortContext*> sorts;   // one per key, in keys' order
  std::vector<uint8_t> rec, keybuf;
  std::unique_ptr<TailStore> tail;
  uint64_t count = 0;
  KDX_STATUS status = ks::SUCCESS;      // the first failure, repeated
  // The operation the records go into: kRecordsPerOperation adds share one,
  // left open between calls (the file is the load's alone).
  std::unique_ptr<Bracket> op;
  uint32_t op_records = 0;
  static constexpr uint32_t kRecordsPerOperation = 64;
  [[nodiscard]] KDX_STATUS end_op() {
    if (op == nullptr) return ks::SUCCESS;
    KDX_STATUS st = tail->flush();   // invariant (5)
    const KDX_STATUS es = op->end();
    if (kdx_ok(st)) st = es;
    op.reset();
    op_records = 0;
    return st;
  }
  ~KdxBulkLoad() {
    (void)end_op();
    if (ctx != nullptr) ctx->flags &= ~KDX_CF_BULKLOAD;
    for (UtlsortContext* s : sorts) (void)utlsort_api_cleanup(s);
  }
};

KDX_STATUS kdx_bulk_begin(kdxctx_def* ctx, KdxBulkLoad** out) {
  *out = nullptr;
  if (ctx == nullptr || ctx->plg == nullptr) return ks::CORRUPT;
  if (kdx_mode_readonly(ctx->open_mode)) return ks::WRITEERR;
  if (ctx->plg->totreccnt != 0) return ks::BADKEYDEF;
  auto bl = std::make_unique<KdxBulkLoad>();
  bl->ctx = ctx;
  bl->tail = std::make_unique<TailStore>(ctx);
  for (uint32_t k = 1; k <= ctx->plg->numkeys; ++k) {
    kdxkeydef_def* kd = kdx_find_keydef(ctx, k);
    if (kd == nullptr) continue;
    // Every key still the empty leaf root the file was made with.
    if (kd->numlevels != 1 || kd->keyrootbkt == 0) return ks::BADKEYDEF;
    if ((kd->keyflag & KDX_KF_AUTOSEQ) && !(ctx->flags & KDX_CF_NOAUTOSEQ)) return ks::BADKEYDEF;
    if (kd->keysize < kRecPtrSize) return ks::BADKEYDEF;
    bl->keys.push_back(kd);
  }
  // The sorts share the default budget; past it each writes runs.
  const uint64_t n = bl->keys.empty() ? 1 : bl->keys.size();
  uint64_t budget = utlsort_memory_limit() / n;
  if (budget < (8u << 20)) budget = 8u << 20;
  for (kdxkeydef_def* kd : bl->keys) {
    const std::vector<utlsort_segment_def> segs = sort_segments(kd);
    UtlsortContext* s = nullptr;
    t_sort_key = kd;
    const int r = utlsort_api_init_userpass(&s, static_cast<uint32_t>(budget), 0, kd->keysize, 1,
                                            static_cast<uint32_t>(segs.size()), segs.data());
    if (r != kSortSuccess) return r == 0 ? ks::BADKEYDEF : sort_status(r);
    bl->sorts.push_back(s);
  }
  ctx->flags |= KDX_CF_BULKLOAD;
  *out = bl.release();
  return ks::SUCCESS;
}

KDX_STATUS kdx_bulk_add(KdxBulkLoad* bl, const void* data, uint32_t len, kdxrecptr_def* rp) {
  *rp = kdxrecptr_def{};
  if (!kdx_ok(bl->status)) return bl->status;
  kdxctx_def* ctx = bl->ctx;
  KDX_STATUS st = kdx_record_padded(ctx, data, len, &bl->rec);
  if (!kdx_ok(st)) return st;   // this record only, as an add refuses it
  if (bl->op == nullptr) {
    bl->op = std::make_unique<Bracket>(ctx);
    st = bl->op->status();
    if (!kdx_ok(st)) {
      bl->op.reset();
      return bl->status = st;
    }
  }
  const uint32_t n = static_cast<uint32_t>(bl->rec.size());
  kdx_record_note_sizes(ctx, n);
  st = bl->tail->store(rp, bl->rec.data(), n);
  if (kdx_ok(st) && ++bl->op_records >= KdxBulkLoad::kRecordsPerOperation) st = bl->end_op();
  if (!kdx_ok(st)) {
    (void)bl->end_op();
    return bl->status = st;
  }
  for (size_t i = 0; i < bl->keys.size(); ++i) {
    kdxkeydef_def* kd = bl->keys[i];
    bl->keybuf.resize(kd->keysize);
    kdx_key_from_record(kd, bl->keybuf.data(), rp, bl->rec.data());
    t_sort_key = kd;
    st = sort_status(utlsort_api_pass_record(bl->sorts[i], bl->keybuf.data(), kd->keysize));
    if (!kdx_ok(st)) return bl->status = st;
  }
  ++bl->count;
  return ks::SUCCESS;
}

KDX_STATUS kdx_bulk_finish(KdxBulkLoad* bl) {
  if (!kdx_ok(bl->status)) return bl->status;
  const KDX_STATUS os = bl->end_op();
  if (!kdx_ok(os)) return bl->status = os;
  kdxctx_def* ctx = bl->ctx;
  for (size_t i = 0; i < bl->keys.size(); ++i) {
    kdxkeydef_def* kd = bl->keys[i];
    Bracket br(ctx);
    KDX_STATUS st = br.status();
    KeyBuilder kb(ctx, kd, &br);
    if (kdx_ok(st)) st = kb.init();
    std::vector<uint8_t> prev;
    const bool nodups = (kd->keyflag & KDX_KF_NODUPS) != 0;
    while (kdx_ok(st)) {
      const void* r = nullptr;
      uint32_t len = 0;
      t_sort_key = kd;
      const int sr = utlsort_api_return_record(bl->sorts[i], &r, &len);
      if (sr == kSortNoMore) break;
      st = sort_status(sr);
      if (!kdx_ok(st)) break;
      const auto* e = static_cast<const uint8_t*>(r);
      if (len != kd->keysize) {
        st = ks::KEYCORRUPT;
        break;
      }
      if (!prev.empty()) {
        if (kdx_key_compare_dup(kd, prev.data(), e) >= 0) {
          st = ks::KEYCORRUPT;   // the sort's order is not the key's
          break;
        }
        if (nodups && kdx_key_compare(kd, prev.data() + kRecPtrSize, e + kRecPtrSize) == 0) {
          ctx->dup_key_name = kd->keyname;
          st = ks::DUPKEY;
          break;
        }
      }
      prev.assign(e, e + len);
      st = kb.add_leaf(e);
    }
    if (kdx_ok(st)) st = kb.finish();
    const KDX_STATUS es = br.end();
    if (kdx_ok(st)) st = es;
    (void)utlsort_api_cleanup(bl->sorts[i]);
    bl->sorts[i] = nullptr;
    if (!kdx_ok(st)) return bl->status = st;
  }
  return ks::SUCCESS;
}

void kdx_bulk_end(KdxBulkLoad* bl) { delete bl; }

uint64_t kdx_bulk_count(const KdxBulkLoad* bl) { return bl->count; }

}  // namespace tv::kdx
