// Record operations: add, read, rewrite, delete, keyed and physical navigation,
// record locks, key flags.
#include "kdx/record_ops.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "kdx/cache_api.h"
#include "kdx/cache_section.h"
#include "kdx/data_bucket.h"
#include "kdx/key_compare.h"
#include "kdx/prologue.h"
#include "kdx/record_locks.h"
#include "kdx/record_store.h"

namespace tv::kdx {

namespace {

// One engine operation: the bracket (operation lock at the outermost level) and,
// at its end, the release of the cache holds it took.
class Frame {
 public:
  enum class Kind { kWrite, kRead };
  Frame(kdxctx_def* ctx, int16_t code, Kind kind = Kind::kWrite) : ctx_(ctx), code_(code) {
    st_ = kind == Kind::kRead ? kdx_op_begin_read(ctx, code) : kdx_op_begin(ctx, code);
  }
  ~Frame() { end(); }
  [[nodiscard]] KDX_STATUS status() const { return st_; }
  // The bracket was ended by kdx_lock_record.
  void detach() { ended_ = true; }
  // Left open for a journaled read's record; kdx_end_kept_read ends it.
  void keep() {
    if (!kdx_ok(st_) || ended_) return;
    ended_ = true;
    ctx_->read_kept = code_;
  }
  void end() {
    if (!kdx_ok(st_) || ended_) return;
    ended_ = true;
    if (ctx_->we_locked_file == 1) kdx_cache_release_holds(ctx_);
    (void)kdx_op_end(ctx_, code_);
  }

 private:
  kdxctx_def* ctx_;
  int16_t code_;
  KDX_STATUS st_;
  bool ended_ = false;
};

uint64_t rp_value(const kdxrecptr_def& rp) {
  uint64_t v;
  std::memcpy(&v, &rp, 8);
  return v;
}

// The prologue again from the cache or disk when others may have written it.
KDX_STATUS refresh(kdxctx_def* ctx) {
  if (ctx->open_mode == KDX_MODE_EXCLWRITER || ctx->open_mode == KDX_MODE_EXCLUSIVE) return ks::SUCCESS;
  return kdx_refresh_prologue(ctx);
}

// The file's key definitions, key 1 first: the usual few are held in place,
// with no allocation per operation.
class KeyList {
 public:
  explicit KeyList(const kdxctx_def* ctx) {
    for (uint32_t k = 1; k <= ctx->plg->numkeys; ++k) {
      kdxkeydef_def* kd = kdx_find_keydef(ctx, k);
      if (kd == nullptr) continue;
      if (n_ < kInline) inline_[n_] = kd;
      else more_.push_back(kd);
      ++n_;
    }
  }
  [[nodiscard]] size_t size() const { return n_; }
  [[nodiscard]] kdxkeydef_def* operator[](size_t i) const { return i < kInline ? inline_[i] : more_[i - kInline]; }
  [[nodiscard]] kdxkeydef_def* front() const { return (*this)[0]; }
  class Iter {
   public:
    Iter(const KeyList* l, size_t i) : l_(l), i_(i) {}
    kdxkeydef_def* operator*() const { return (*l_)[i_]; }
    Iter& operator++() {
      ++i_;
      return *this;
    }
    bool operator!=(const Iter& o) const { return i_ != o.i_; }

   private:
    const KeyList* l_;
    size_t i_;
  };
  [[nodiscard]] Iter begin() const { return Iter(this, 0); }
  [[nodiscard]] Iter end() const { return Iter(this, n_); }

 private:
  static constexpr size_t kInline = 8;
  kdxkeydef_def* inline_[kInline] = {};
  std::vector<kdxkeydef_def*> more_;
  size_t n_ = 0;
};

KeyList keys_of(const kdxctx_def* ctx) { return KeyList(ctx); }

// The length of a record as it will be stored: its own, at least the smallest
// (fixed-length files: inirecsize, longer ones refused). A fixed length
// below minrecsize is stored at minrecsize, so a record of that stored length
// (as a read gives it back) is written again as it is.
KDX_STATUS padded_length(const kdxctx_def* ctx, uint32_t len, uint32_t* want) {
  const kdxplg_def* p = ctx->plg;
  *want = len;
  if (p->fileflags & KDX_FF_FIXEDLEN) {
    const uint32_t fixed = p->inirecsize > p->minrecsize ? p->inirecsize : p->minrecsize;
    if (len > fixed) return ks::RECTOOBIG;
    *want = fixed;
  }
  if (*want < p->minrecsize) *want = p->minrecsize;
  return ks::SUCCESS;
}

// The record padded with zeros to that length.
KDX_STATUS pad(const kdxctx_def* ctx, const void* data, uint32_t len, std::vector<uint8_t>* out) {
  uint32_t want = 0;
  if (KDX_STATUS st = padded_length(ctx, len, &want); st != ks::SUCCESS) return st;
  out->assign(want, 0);
  if (len != 0) std::memcpy(out->data(), data, len);
  return ks::SUCCESS;
}

// The padded record of an add (pad), in place when it is short.
class PaddedRecord {
 public:
  KDX_STATUS make(const kdxctx_def* ctx, const void* data, uint32_t len) {
    uint32_t want = 0;
    if (KDX_STATUS st = padded_length(ctx, len, &want); st != ks::SUCCESS) return st;
    if (want > sizeof inline_) {
      KDX_STATUS st = pad(ctx, data, len, &more_);
      data_ = more_.data();
      size_ = static_cast<uint32_t>(more_.size());
      return st;
    }
    if (len != 0) std::memcpy(inline_, data, len);
    std::memset(inline_ + len, 0, want - len);
    data_ = inline_;
    size_ = want;
    return ks::SUCCESS;
  }
  [[nodiscard]] uint8_t* data() { return data_; }
  [[nodiscard]] uint32_t size() const { return size_; }

 private:
  uint8_t inline_[1024];
  std::vector<uint8_t> more_;
  uint8_t* data_ = inline_;
  uint32_t size_ = 0;
};

void note_sizes(kdxctx_def* ctx, uint32_t len) {
  kdxplg_def* p = ctx->plg;
  if (len > p->maxrecsize) p->maxrecsize = len;
  if (p->smallestrecsize == 0 || p->smallestrecsize > len) p->smallestrecsize = len;
}

// Reads a whole record of unknown length.
KDX_STATUS fetch_all(kdxctx_def* ctx, const kdxrecptr_def& rp, std::vector<uint8_t>* out) {
  out->resize(ctx->plg->maxrecsize + 64);
  uint32_t len = 0;
  KDX_STATUS st = kdx_rec_fetch(ctx, &rp, static_cast<uint32_t>(out->size()), out->data(), &len);
  if (st == ks::PARTIAL || (st == ks::GENERIC && len > out->size())) {
    out->resize(len);
    st = kdx_rec_fetch(ctx, &rp, len, out->data(), &len);
  }
  if (kdx_ok(st)) out->resize(len);
  return st;
}

bool locked_by_us(const kdxctx_def* ctx, const kdxrecptr_def& rp) {
  if (ctx->open_mode != KDX_MODE_SHARED) return true;
  return ctx->lock_slots[KDX_LS_PENDING] == rp_value(rp);
}

bool is_vanished(KDX_STATUS st) { return st == ks::DELETED || st == ks::BADRECNUM; }

// A read that handed out a record (all of it or its first bytes).
bool delivered(KDX_STATUS st) { return kdx_ok(st) || st == ks::PARTIAL; }

bool same_record(const kdxrecptr_def& a, const kdxrecptr_def& b) {
  return a.blkptr == b.blkptr && a.recnum == b.recnum && a.seqnum == b.seqnum;
}

// Only shared writers (mode 1) lock the records they read (kdx_lock_record).
bool needs_record_lock(const kdxctx_def* ctx) { return ctx->open_mode == KDX_MODE_SHARED; }

}  // namespace

void kdx_release_pending(kdxctx_def* ctx) {
  if (ctx->lock_slots[KDX_LS_PENDING] != 0) (void)kdx_reclock_release_pending(ctx);
}

void kdx_end_kept_read(kdxctx_def* ctx) {
  if (ctx->read_kept == 0) return;
  const int16_t code = ctx->read_kept;
  ctx->read_kept = 0;
  if (ctx->we_locked_file == 1) kdx_cache_release_holds(ctx);
  (void)kdx_op_end(ctx, code);
  if (!kdx_mode_readonly(ctx->open_mode)) kdx_flush_if_due(ctx);
}

const char* kdx_dup_key_name(const kdxctx_def* ctx) { return ctx->dup_key_name == nullptr ? "" : ctx->dup_key_name; }

KDX_STATUS kdx_lock_record(kdxctx_def* ctx, const kdxrecptr_def* rp, int16_t code) {
  if (ctx->open_mode != KDX_MODE_SHARED) {
    (void)kdx_op_end(ctx, code);
    return ks::LOCKNOTNEEDED;
  }
  KDX_STATUS st = kdx_reclock_try_lock(ctx, rp, static_cast<uint16_t>(code));
  ctx->cur_op = KDX_OP_LOCKWAIT;
  if (ctx->we_locked_file == 1) kdx_cache_release_holds(ctx);
  (void)kdx_op_end(ctx, code);
  KDX_STATUS result = ks::CREATED;   // 3: at the first try
  if (!kdx_ok(st)) {
    // The operation lock is given up before the wait, so the holder can finish.
    st = kdx_reclock_lock(ctx, rp, static_cast<uint16_t>(code));
    if (!kdx_ok(st)) return st;
    result = ks::SUCCESS;
  }
  ctx->lock_slots[KDX_LS_PENDING] = rp_value(*rp);
  return result;
}

KDX_STATUS kdx_record_padded(const kdxctx_def* ctx, const void* data, uint32_t len, std::vector<uint8_t>* out) {
  return pad(ctx, data, len, out);
}
void kdx_record_note_sizes(kdxctx_def* ctx, uint32_t len) { note_sizes(ctx, len); }

KDX_STATUS kdx_put_record(kdxctx_def* ctx, kdxrecptr_def* rp, const void* data, uint32_t len) {
  *rp = kdxrecptr_def{};
  kdx_release_pending(ctx);
  if (kdx_mode_readonly(ctx->open_mode)) return ks::WRITEERR;
  Frame f(ctx, KDX_OP_PUT);
  if (!kdx_ok(f.status())) return f.status();
  KDX_STATUS st = refresh(ctx);
  if (!kdx_ok(st)) return st;
  PaddedRecord rec;
  st = rec.make(ctx, data, len);
  if (!kdx_ok(st)) return st;
  const kdxplg_def copy = *ctx->plg;
  const KeyList keys = keys_of(ctx);
  if (!(ctx->flags & KDX_CF_NOAUTOSEQ)) {
    for (kdxkeydef_def* kd : keys) {
      if (!(kd->keyflag & KDX_KF_AUTOSEQ)) continue;
      st = kdx_keydef_refresh(ctx, kd);
      if (!kdx_ok(st)) return st;
      for (uint32_t s = 0; s < kd->numsegs && s < static_cast<uint32_t>(kMaxKeySegs); ++s) {
        const kdxkeyseg_def& seg = kd->keysegs[s];
        if (seg.segdatatype != KDX_DT_AUTOSEQNUM && seg.segdatatype != KDX_DT_AUTOSEQNUM_DESC) continue;
        if (seg.segoff + 4 > rec.size()) continue;
        std::memcpy(rec.data() + seg.segoff, &kd->autoseqnum, 4);
        ++kd->autoseqnum;
      }
      st = kdx_keydef_write(ctx, kd);
      if (!kdx_ok(st)) return st;
    }
  }
  // The duplicate test's descent of the first key also finds its entry's
  // place when no later test descends another key: the insert goes there
  // without a descent of its own (kdx_key_insert_found).
  bool first_placed = false;
  for (kdxkeydef_def* kd : keys) {
    if (!(kd->keyflag & KDX_KF_NODUPS)) continue;
    bool place_kept = false;
    st = kdx_key_value_test(ctx, kd, rec.data(), &place_kept);
    if (st == ks::SUCCESS) {
      ++ctx->key_counters[KEYSTAT_DUPFAILURES];
      ctx->dup_key_name = kd->keyname;
      return ks::DUPKEY;
    }
    if (st != ks::KEYNOTFOUND) return st;
    first_placed = kd == keys.front() && place_kept;
  }
  const uint32_t n = static_cast<uint32_t>(rec.size());
  note_sizes(ctx, n);
  st = kdx_rec_store(ctx, rp, rec.data(), n);
  if (!kdx_ok(st)) {
    // Buckets the store linked or grew stay: the prologue names them.
    *rp = kdxrecptr_def{};
    (void)kdx_write_prologue_if_changed(ctx, &copy);
    return st;
  }
  size_t made = 0;
  for (; made < keys.size(); ++made) {
    st = made == 0 && first_placed ? kdx_key_insert_found(ctx, keys[0], rp, rec.data())
                                   : kdx_key_insert(ctx, keys[made], rp, rec.data());
    if (!kdx_ok(st)) break;
  }
  if (!kdx_ok(st)) {
    // Half an add is undone: the entries made, in reverse, then the data.
    if (st == ks::DUPKEY) ctx->dup_key_name = keys[made]->keyname;
    for (size_t i = made; i-- > 0;) (void)kdx_key_delete(ctx, keys[i], rp, rec.data());
    (void)kdx_rec_remove(ctx, rp);
    *rp = kdxrecptr_def{};
    (void)kdx_write_prologue_if_changed(ctx, &copy);
    return st;
  }
  return kdx_write_prologue_if_changed(ctx, &copy);
}

KDX_STATUS kdx_read_recptr(kdxctx_def* ctx, const kdxrecptr_def* rp, uint32_t cap, void* buf, uint32_t* len) {
  *len = 0;
  kdx_end_kept_read(ctx);
  kdx_release_pending(ctx);
  const bool exact = ctx->read_exact != 0;
  Frame f(ctx, KDX_OP_READPTR, Frame::Kind::kRead);
  if (!kdx_ok(f.status())) return f.status();
  if (!needs_record_lock(ctx)) {
    // Nothing to wait for: the record is read in this one bracket.
    KDX_STATUS st = refresh(ctx);
    if (kdx_ok(st)) st = kdx_rec_fetch(ctx, rp, cap, static_cast<uint8_t*>(buf), len);
    if (exact && delivered(st)) {
      f.keep();   // kdx_end_kept_read makes the flush that is due
      return st;
    }
    f.end();
    if (!kdx_mode_readonly(ctx->open_mode)) kdx_flush_if_due(ctx);
    return st;
  }
  KDX_STATUS st = kdx_lock_record(ctx, rp, KDX_OP_READPTR);   // ends the first bracket
  f.detach();
  if (!kdx_ok(st)) return st;
  Frame g(ctx, KDX_OP_READPTR, Frame::Kind::kRead);
  if (!kdx_ok(g.status())) return g.status();
  st = refresh(ctx);
  if (kdx_ok(st)) st = kdx_rec_fetch(ctx, rp, cap, static_cast<uint8_t*>(buf), len);
  const bool keep = exact && delivered(st);
  if (keep) {
    g.keep();
  } else {
    g.end();
  }
  if (!kdx_ok(st) || kdx_mode_readonly(ctx->open_mode)) kdx_release_pending(ctx);
  // A kept bracket's end makes the flush that is due.
  if (!keep && !kdx_mode_readonly(ctx->open_mode)) kdx_flush_if_due(ctx);
  return st;
}

KDX_STATUS kdx_update_record(kdxctx_def* ctx, const kdxrecptr_def* rp, const void* data, uint32_t len) {
  if (kdx_mode_readonly(ctx->open_mode)) return ks::WRITEERR;
  if (!locked_by_us(ctx, *rp)) return ks::RNOTLOCKED;
  Frame f(ctx, KDX_OP_UPDATE);
  if (!kdx_ok(f.status())) return f.status();
  std::vector<uint8_t> rec;
  KDX_STATUS st = pad(ctx, data, len, &rec);
  if (kdx_ok(st)) st = refresh(ctx);
  if (!kdx_ok(st)) return st;
  const kdxplg_def copy = *ctx->plg;
  std::vector<uint8_t> old;
  st = fetch_all(ctx, *rp, &old);
  if (!kdx_ok(st)) return st;
  if (old == rec) return ks::SUCCESS;   // the same bytes: nothing is written
  // Short old records (written before minrecsize grew) are compared padded.
  if (old.size() < ctx->plg->minrecsize) old.resize(ctx->plg->minrecsize, 0);
  note_sizes(ctx, static_cast<uint32_t>(rec.size()));
  const KeyList keys = keys_of(ctx);
  std::vector<kdxkeydef_def*> changed;
  for (kdxkeydef_def* kd : keys) {
    if (kdx_rec_keys_equal(kd, old.data(), rec.data()) == ks::SUCCESS) continue;
    if (kd->keyflag & KDX_KF_NOCHANGE) return ks::KEYCHANGE;
    if (kd->keyflag & KDX_KF_NODUPS) {
      st = kdx_key_value_exists(ctx, kd, rec.data());
      if (st == ks::SUCCESS) {
        ++ctx->key_counters[KEYSTAT_DUPFAILURES];
        ctx->dup_key_name = kd->keyname;
        return ks::DUPKEY;
      }
      if (st != ks::KEYNOTFOUND) return st;
    }
    changed.push_back(kd);
  }
  // Each changed key's entry is replaced; a failure puts the replaced entries
  // back in reverse order, so the index never names new values over old data.
  size_t done = 0;
  for (; done < changed.size(); ++done) {
    st = kdx_key_replace(ctx, changed[done], rp, old.data(), rec.data());
    if (!kdx_ok(st)) break;
  }
  if (kdx_ok(st)) st = kdx_rec_rewrite(ctx, rp, rec.data(), static_cast<uint32_t>(rec.size()));
  if (!kdx_ok(st)) {
    for (size_t i = done; i-- > 0;) (void)kdx_key_replace(ctx, changed[i], rp, rec.data(), old.data());
    (void)kdx_write_prologue_if_changed(ctx, &copy);
    return st;
  }
  return kdx_write_prologue_if_changed(ctx, &copy);
}

KDX_STATUS kdx_delete_record(kdxctx_def* ctx, const kdxrecptr_def* rp) {
  if (kdx_mode_readonly(ctx->open_mode)) return ks::WRITEERR;
  Frame f(ctx, KDX_OP_DELETE);
  if (!kdx_ok(f.status())) return f.status();
  ++ctx->file_counters[PLGSTAT_DELETECNT];
  if (!locked_by_us(ctx, *rp)) return ks::RNOTLOCKED;
  KDX_STATUS st = refresh(ctx);
  if (!kdx_ok(st)) return st;
  const kdxplg_def copy = *ctx->plg;
  std::vector<uint8_t> rec;
  st = fetch_all(ctx, *rp, &rec);
  if (!kdx_ok(st)) return st;
  if (rec.size() < ctx->plg->minrecsize) rec.resize(ctx->plg->minrecsize, 0);
  st = kdx_rec_remove(ctx, rp);
  if (!kdx_ok(st)) {
    (void)kdx_write_prologue_if_changed(ctx, &copy);
    return st;
  }
  KDX_STATUS first = ks::SUCCESS;
  for (kdxkeydef_def* kd : keys_of(ctx)) {
    const KDX_STATUS ks_ = kdx_key_delete(ctx, kd, rp, rec.data());
    if (!kdx_ok(ks_) && kdx_ok(first)) first = ks_;
  }
  if (ctx->plg->totreccnt == 0) {
    const KDX_STATUS rs = kdx_recycle_to_free(ctx);
    if (!kdx_ok(rs) && kdx_ok(first)) first = rs;
  }
  st = kdx_write_prologue_if_changed(ctx, &copy);
  return kdx_ok(first) ? st : first;
}

namespace {

// Steps a key position per code; the first steps of the find forms position.
KDX_STATUS key_position(kdxctx_def* ctx, int16_t code, kdxrecptr_def* rp, kdxkeyptr_def* pos, const void* keyval,
                        uint32_t keynum) {
  switch (code) {
    case KDX_OP_FINDBYKEY: *rp = kdxrecptr_def{}; return kdx_key_find_ge(ctx, rp, pos, keyval, keynum);
    case KDX_OP_KEYFIRST: return kdx_key_first(ctx, rp, pos, keynum);
    case KDX_OP_KEYLAST: return kdx_key_last(ctx, rp, pos, keynum);
    case KDX_OP_KEYNEXT: return kdx_key_next(ctx, rp, pos, keynum);
    case KDX_OP_KEYPREV: return kdx_key_prev(ctx, rp, pos, keynum);
    default: return ks::GENERIC;
  }
}

}  // namespace

namespace {

// Positions by key (`keyval` for a find, null for a step), locks the record
// when the open mode wants it and reads it, in a second bracket when the lock
// had to be waited for. A record that went while its lock was waited for is
// passed over with `step_on`. With `one_bracket`, a read that locks no record
// is done inside the positioning bracket.
KDX_STATUS read_at_key(kdxctx_def* ctx, int16_t code, int16_t step_on, kdxrecptr_def* rp, uint32_t cap, void* buf,
                       uint32_t* len, kdxkeyptr_def* pos, const void* keyval, uint32_t keynum, bool one_bracket) {
  *len = 0;
  kdx_end_kept_read(ctx);
  kdx_release_pending(ctx);
  const bool exact = ctx->read_exact != 0;
  for (int guard = 0; guard < 1000000; ++guard) {
    // Where this try starts, for an exact read's second positioning.
    const kdxkeyptr_def start_pos = *pos;
    const kdxrecptr_def start_rp = *rp;
    KdxKeyScanMark mark;
    if (exact) kdx_keyscan_mark(ctx, &mark);
    KDX_STATUS st;
    {
      Frame f(ctx, code, Frame::Kind::kRead);
      if (!kdx_ok(f.status())) return f.status();
      st = refresh(ctx);
      if (kdx_ok(st)) st = key_position(ctx, code, rp, pos, keyval, keynum);
      if (!kdx_ok(st)) return st;
      if (one_bracket && !needs_record_lock(ctx)) {
        // Nothing to wait for: the record is read in this one bracket.
        st = kdx_rec_fetch(ctx, rp, cap, static_cast<uint8_t*>(buf), len);
        if (exact && delivered(st)) f.keep();
        return st;
      }
      st = kdx_lock_record(ctx, rp, code);
      f.detach();
    }
    if (!kdx_ok(st)) return st;
    const bool waited = st == ks::SUCCESS;
    Frame g(ctx, code, Frame::Kind::kRead);
    if (!kdx_ok(g.status())) return g.status();
    st = refresh(ctx);   // another process may have written between the brackets
    if (exact && kdx_ok(st)) {
      // The record was found before its lock (and any wait for it): found
      // again now, it must be the same one, else this try starts over.
      kdxrecptr_def again_rp = start_rp;
      kdxkeyptr_def again_pos = start_pos;
      kdx_keyscan_restore(ctx, mark);
      const KDX_STATUS ps = key_position(ctx, code, &again_rp, &again_pos, keyval, keynum);
      if (!kdx_ok(ps) || !same_record(again_rp, *rp)) {
        g.end();
        kdx_release_pending(ctx);
        kdx_keyscan_restore(ctx, mark);
        *pos = start_pos;
        *rp = start_rp;
        continue;
      }
      *pos = again_pos;
    }
    if (kdx_ok(st)) st = kdx_rec_fetch(ctx, rp, cap, static_cast<uint8_t*>(buf), len);
    if (exact && delivered(st)) {
      g.keep();
    } else {
      g.end();
    }
    if (waited && is_vanished(st)) {
      // The record went while the lock was waited for: step on from here.
      kdx_release_pending(ctx);
      code = step_on;
      continue;
    }
    if (!kdx_ok(st) || kdx_mode_readonly(ctx->open_mode)) kdx_release_pending(ctx);
    return st;
  }
  return ks::GENERIC;
}

}  // namespace

KDX_STATUS kdx_find_by_key(kdxctx_def* ctx, kdxrecptr_def* rp, uint32_t cap, void* buf, uint32_t* len,
                           kdxkeyptr_def* pos, const void* keyval, uint32_t keynum) {
  kdxkeydef_def* kd = kdx_find_keydef(ctx, keynum);
  if (kd == nullptr) return ks::BADKEYNUM;
  // The value is read at the key's full size (on the stack when it is small).
  const uint32_t n = kdx_keyval_size(kd);
  uint8_t local[256];
  std::vector<uint8_t> heap;
  uint8_t* val = local;
  if (n > sizeof local) {
    heap.resize(n);
    val = heap.data();
  }
  std::memcpy(val, keyval, n);
  return read_at_key(ctx, KDX_OP_FINDBYKEY, KDX_OP_KEYNEXT, rp, cap, buf, len, pos, val, keynum, true);
}

KDX_STATUS kdx_key_step(kdxctx_def* ctx, int16_t code, kdxrecptr_def* rp, uint32_t cap, void* buf, uint32_t* len,
                        kdxkeyptr_def* pos, uint32_t keynum) {
  if (kdx_find_keydef(ctx, keynum) == nullptr) return ks::BADKEYNUM;
  const bool backward = code == KDX_OP_KEYLAST || code == KDX_OP_KEYPREV;
  return read_at_key(ctx, code, backward ? KDX_OP_KEYPREV : KDX_OP_KEYNEXT, rp, cap, buf, len, pos, nullptr, keynum,
                     false);
}

namespace {

// Moves *rp to the next (or previous) live record in physical order, starting
// at *rp itself when `include` is set. 108 at the end of the chain.
KDX_STATUS phys_seek(kdxctx_def* ctx, kdxrecptr_def* rp, bool forward, bool include) {
  kdxrecptr_def cur = *rp;
  uint32_t numptr = 0, flink = 1, blink = 1;
  bool first = true;
  for (uint64_t steps = 0; steps < (uint64_t{ctx->plg->filesize} + 2) * 65536; ++steps) {
    if (cur.blkptr <= 1) return ks::NOMORE;
    if (!(first && include)) {
      // Step one slot; the bucket's slot count is needed to know where it ends.
      KDX_STATUS st = kdx_rec_probe(ctx, &cur, &numptr, &flink, &blink);
      if (!kdx_ok(st) && !is_vanished(st)) return st;
      if (forward) {
        if (uint32_t{cur.recnum} + 1 < numptr) {
          ++cur.recnum;
        } else {
          if (flink <= 1) return ks::NOMORE;
          cur = kdxrecptr_def{flink, 0, 0};
        }
      } else {
        if (cur.recnum > 0 && cur.recnum <= numptr) {
          --cur.recnum;
        } else {
          if (blink <= 1) return ks::NOMORE;
          kdxrecptr_def probe{blink, 0, 0};
          st = kdx_rec_probe(ctx, &probe, &numptr, &flink, &blink);
          if (!kdx_ok(st) && !is_vanished(st)) return st;
          cur = kdxrecptr_def{probe.blkptr, static_cast<uint16_t>(numptr == 0 ? 0 : numptr - 1), 0};
          if (numptr == 0) {
            first = false;
            continue;
          }
        }
      }
    }
    first = false;
    KDX_STATUS st = kdx_rec_probe(ctx, &cur, &numptr, &flink, &blink);
    if (kdx_ok(st)) {
      *rp = cur;
      return st;
    }
    if (!is_vanished(st)) return st;
  }
  return ks::DATACORRUPT;
}

}  // namespace

KDX_STATUS kdx_phys_step(kdxctx_def* ctx, int16_t code, kdxrecptr_def* rp, uint32_t cap, void* buf, uint32_t* len) {
  *len = 0;
  kdx_end_kept_read(ctx);
  kdx_release_pending(ctx);
  const bool exact = ctx->read_exact != 0;
  bool forward = code == KDX_OP_PHYSFIRST || code == KDX_OP_PHYSNEXTRETRY || code == KDX_OP_PHYSNEXT;
  if (!needs_record_lock(ctx) && (code == KDX_OP_PHYSNEXTRETRY || code == KDX_OP_PHYSNEXT)) {
    // Nothing to lock: the next record is found and read in one bracket from
    // the cached buckets when it can be, else the way below.
    Frame f(ctx, code, Frame::Kind::kRead);
    if (!kdx_ok(f.status())) return f.status();
    KDX_STATUS st = refresh(ctx);
    if (!kdx_ok(st)) return st;
    if (kdx_rec_next_peek(ctx, rp, cap, static_cast<uint8_t*>(buf), len)) {
      if (exact) f.keep();
      return ks::SUCCESS;
    }
  }
  // The record the code finds from *r (inside a bracket).
  auto position = [&](kdxrecptr_def* r) -> KDX_STATUS {
    if (code == KDX_OP_PHYSFIRST) {
      *r = kdxrecptr_def{ctx->plg->ident.flink, 0, 0};
      return phys_seek(ctx, r, true, true);
    }
    if (code == KDX_OP_PHYSLAST) {
      *r = kdxrecptr_def{ctx->plg->ident.blink, 0, 0};
      uint32_t numptr = 0, fl = 1, bl = 1;
      if (r->blkptr <= 1) return ks::NOMORE;
      const KDX_STATUS ps = kdx_rec_probe(ctx, r, &numptr, &fl, &bl);
      if (!kdx_ok(ps) && !is_vanished(ps)) return ps;
      r->recnum = static_cast<uint16_t>(numptr == 0 ? 0 : numptr - 1);
      return phys_seek(ctx, r, false, numptr != 0);
    }
    return phys_seek(ctx, r, forward, false);
  };
  for (int guard = 0; guard < 1000000; ++guard) {
    const kdxrecptr_def start_rp = *rp;
    KDX_STATUS st;
    {
      Frame f(ctx, code, Frame::Kind::kRead);
      if (!kdx_ok(f.status())) return f.status();
      st = refresh(ctx);
      if (!kdx_ok(st)) return st;
      st = position(rp);
      if (!kdx_ok(st)) return st;
      st = kdx_lock_record(ctx, rp, code);
      f.detach();
    }
    if (!kdx_ok(st)) return st;
    const bool waited = st == ks::SUCCESS;
    Frame g(ctx, code, Frame::Kind::kRead);
    if (!kdx_ok(g.status())) return g.status();
    st = refresh(ctx);   // another process may have written between the brackets
    if (exact && kdx_ok(st)) {
      // As in read_at_key: found again now, the record must be the same.
      kdxrecptr_def again = start_rp;
      const KDX_STATUS ps = position(&again);
      if (!kdx_ok(ps) || !same_record(again, *rp)) {
        g.end();
        kdx_release_pending(ctx);
        *rp = start_rp;
        continue;
      }
    }
    if (kdx_ok(st)) st = kdx_rec_fetch(ctx, rp, cap, static_cast<uint8_t*>(buf), len);
    if (exact && delivered(st)) {
      g.keep();
    } else {
      g.end();
    }
    if (is_vanished(st) && (waited || code == KDX_OP_PHYSFIRST || code == KDX_OP_PHYSLAST)) {
      kdx_release_pending(ctx);
      code = forward ? KDX_OP_PHYSNEXTRETRY : KDX_OP_PHYSPREV;
      continue;
    }
    if (!kdx_ok(st) || kdx_mode_readonly(ctx->open_mode)) kdx_release_pending(ctx);
    return st;
  }
  return ks::GENERIC;
}

namespace {

// Finds by key and reads the whole record into *rec (zero-padded past it).
// The buffer is sized by this open's copy of the prologue, which the find
// brings up to date only as it reads: a record another open made longer than
// any the copy knew comes back cut (8) or, compressed, not at all (0), with
// its full length. The find is then made again into a buffer that holds it.
KDX_STATUS find_whole(kdxctx_def* ctx, kdxrecptr_def* rp, std::vector<uint8_t>* rec, kdxkeyptr_def* pos,
                      const void* keyval, uint32_t keynum) {
  rec->assign(ctx->plg->maxrecsize + 64, 0);
  uint32_t len = 0;
  KDX_STATUS st = kdx_find_by_key(ctx, rp, static_cast<uint32_t>(rec->size()), rec->data(), &len, pos, keyval, keynum);
  for (int again = 0; again < 100 && (st == ks::GENERIC || st == ks::PARTIAL) && len > rec->size(); ++again) {
    rec->assign(std::max(len, ctx->plg->maxrecsize) + 64, 0);
    len = 0;
    st = kdx_find_by_key(ctx, rp, static_cast<uint32_t>(rec->size()), rec->data(), &len, pos, keyval, keynum);
  }
  return st;
}

}  // namespace

KDX_STATUS kdx_delete_by_key(kdxctx_def* ctx, const void* keyval, uint32_t keynum) {
  kdxkeydef_def* kd = kdx_find_keydef(ctx, keynum);
  if (kd == nullptr) return ks::BADKEYNUM;
  kdxrecptr_def rp{};
  kdxkeyptr_def pos{};
  std::vector<uint8_t> rec;
  KDX_STATUS st = find_whole(ctx, &rp, &rec, &pos, keyval, keynum);
  // The find brought the record count up to date: an empty file has no more
  // records, a file without the key has no such key.
  if (st == ks::NOMORE || st == ks::KEYNOTFOUND) return ctx->plg->totreccnt == 0 ? ks::NOMORE : ks::KEYNOTFOUND;
  if (!kdx_ok(st)) return st;
  if (rec.size() < ctx->plg->minrecsize) rec.resize(ctx->plg->minrecsize, 0);
  if (kdx_key_compare_record(kd, keyval, rec.data()) != 0) {
    kdx_release_pending(ctx);
    return ks::KEYNOTFOUND;
  }
  return kdx_delete_record(ctx, &rp);
}

KDX_STATUS kdx_put_or_update(kdxctx_def* ctx, kdxrecptr_def* rp, const void* data, uint32_t len) {
  kdxkeydef_def* kd = kdx_find_keydef(ctx, 1);
  // The lookup is made even when this open's copy of the prologue counts no
  // records: another open may have added some since.
  if (kd != nullptr && (kd->keyflag & KDX_KF_NODUPS)) {
    std::vector<uint8_t> rec;
    KDX_STATUS st = pad(ctx, data, len, &rec);
    if (!kdx_ok(st)) return st;
    std::vector<uint8_t> val(kdx_keyval_size(kd));
    kdx_keyval_from_record(kd, val.data(), rec.data());
    std::vector<uint8_t> found;
    kdxkeyptr_def pos{};
    st = find_whole(ctx, rp, &found, &pos, val.data(), 1);
    if (kdx_ok(st)) {
      if (found.size() < ctx->plg->minrecsize) found.resize(ctx->plg->minrecsize, 0);
      if (kdx_key_compare_record(kd, val.data(), found.data()) == 0) return kdx_update_record(ctx, rp, data, len);
      // The find landed on the next larger key and, in a shared open, locked
      // that record: it is none of this call's business.
      kdx_release_pending(ctx);
    } else if (st != ks::NOMORE && st != ks::KEYNOTFOUND) {
      return st;
    }
  }
  return kdx_put_record(ctx, rp, data, len);
}

namespace {
KDX_STATUS key_flags(kdxctx_def* ctx, int16_t code, uint32_t keynum, uint32_t bits, uint32_t* out) {
  kdxkeydef_def* kd = kdx_find_keydef(ctx, keynum);
  if (kd == nullptr) return ks::BADKEYNUM;
  Frame f(ctx, code);
  if (!kdx_ok(f.status())) return f.status();
  KDX_STATUS st = kdx_keydef_refresh(ctx, kd);
  if (!kdx_ok(st)) return st;
  if (code == KDX_OP_GETKEYFLAGS) {
    *out = kd->keyflag;
    return ks::SUCCESS;
  }
  if (kdx_mode_readonly(ctx->open_mode)) return ks::WRITEERR;
  if (code == KDX_OP_SETKEYFLAGS) kd->keyflag |= bits;
  else kd->keyflag &= ~bits;
  return kdx_keydef_write(ctx, kd);
}
}  // namespace

KDX_STATUS kdx_clear_key_flags(kdxctx_def* ctx, uint32_t keynum, uint32_t bits) {
  return key_flags(ctx, KDX_OP_CLRKEYFLAGS, keynum, bits, nullptr);
}
KDX_STATUS kdx_get_key_flags(kdxctx_def* ctx, uint32_t keynum, uint32_t* flags) {
  *flags = 0;
  return key_flags(ctx, KDX_OP_GETKEYFLAGS, keynum, 0, flags);
}
KDX_STATUS kdx_set_key_flags(kdxctx_def* ctx, uint32_t keynum, uint32_t bits) {
  return key_flags(ctx, KDX_OP_SETKEYFLAGS, keynum, bits, nullptr);
}

KDX_STATUS kdx_set_autoseq(kdxctx_def* ctx, uint32_t keynum, uint32_t value) {
  kdxkeydef_def* kd = kdx_find_keydef(ctx, keynum);
  if (kd == nullptr) return ks::BADKEYNUM;
  if (!(kd->keyflag & KDX_KF_AUTOSEQ)) return ks::SUCCESS;
  Frame f(ctx, KDX_OP_SETKEYFLAGS);
  if (!kdx_ok(f.status())) return f.status();
  KDX_STATUS st = kdx_keydef_refresh(ctx, kd);
  if (!kdx_ok(st)) return st;
  kd->autoseqnum = value;
  return kdx_keydef_write(ctx, kd);
}

}  // namespace tv::kdx
