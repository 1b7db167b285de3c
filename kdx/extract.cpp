// Extracts over keys and over the physical order.
#include "kdx/extract.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "kdx/key_bucket.h"
#include "kdx/key_compare.h"
#include "kdx/prologue.h"
#include "kdx/record_locks.h"
#include "kdx/record_ops.h"

namespace tv::kdx {

namespace {

struct kdxextract_def {
  kdxextract_def* flink = nullptr;
  std::vector<uint8_t> minkey;   // low key value (padded to the key's size for the search)
  std::vector<uint8_t> maxkey;   // high key value
  uint32_t minlen = 0;           // bytes of the low key given
  uint32_t maxlen = 0;           // bytes of the high key given
  kdxrecptr_def inirecptr{};     // physical: start record, then the first delivered
  kdxrecptr_def curdataptr{};    // the record delivered last
  kdxkeyptr_def inikeyptr{};     // keyed: leaf position of the first delivered
  kdxkeyptr_def curkeyptr{};     // leaf position of the last delivered (blk 0 before)
  int32_t direction = 1;
  int32_t match = 1;
  uint8_t number = 1;
  uint8_t keynum = 0;
  bool started = false;
  std::vector<uint8_t> rec;      // the read buffer, kept between reads (zeroed for each)
};

kdxextract_def** link_of(kdxctx_def* ctx, uint8_t number) {
  auto** p = reinterpret_cast<kdxextract_def**>(&ctx->extract_struct);
  while (*p != nullptr && (*p)->number != number) p = &(*p)->flink;
  return p;
}

void end_extract(kdxctx_def* ctx, uint8_t number) {
  kdxextract_def** p = link_of(ctx, number);
  if (*p != nullptr) {
    kdxextract_def* e = *p;
    *p = e->flink;
    delete e;
  }
  ctx->lock_slots[KDX_LS_PENDING] = 0;
  (void)kdx_reclock_release_all(ctx);
}

bool same_rp(const kdxrecptr_def& a, const kdxrecptr_def& b) {
  return a.blkptr == b.blkptr && a.recnum == b.recnum && a.seqnum == b.seqnum;
}

// The limit test of a keyed record: < 0 when `rec` orders past the first n
// bytes of `limit`, 0 inside, > 0 before.
int against(const kdxkeydef_def* kd, const std::vector<uint8_t>& limit, uint32_t n, const std::vector<uint8_t>& rec) {
  return kdx_key_compare_partial(kd, limit.data(), rec.data(), n);
}

KDX_STATUS read_keyed(kdxctx_def* ctx, kdxextract_def* e, kdxrecptr_def* rp, std::vector<uint8_t>* rec,
                      uint32_t* len) {
  kdxkeydef_def* kd = kdx_find_keydef(ctx, e->keynum);
  if (kd == nullptr) return ks::BADKEYNUM;
  const uint32_t cap = static_cast<uint32_t>(rec->size());
  kdxkeyptr_def pos = e->curkeyptr;
  KDX_STATUS st;
  const bool first = !e->started;
  if (first) {
    if (e->direction >= 0) {
      st = e->minlen == 0 ? kdx_key_step(ctx, KDX_OP_KEYFIRST, rp, cap, rec->data(), len, &pos, e->keynum)
                          : kdx_find_by_key(ctx, rp, cap, rec->data(), len, &pos, e->minkey.data(), e->keynum);
    } else {
      st = e->maxlen == 0 ? kdx_key_step(ctx, KDX_OP_KEYLAST, rp, cap, rec->data(), len, &pos, e->keynum)
                          : kdx_find_by_key(ctx, rp, cap, rec->data(), len, &pos, e->maxkey.data(), e->keynum);
      if (st == ks::NOMORE && e->maxlen != 0) {
        st = kdx_key_step(ctx, KDX_OP_KEYLAST, rp, cap, rec->data(), len, &pos, e->keynum);
      }
      // Past the high value: the record before it is the first of the scan.
      while (kdx_ok(st) && e->maxlen != 0 && against(kd, e->maxkey, e->maxlen, *rec) < 0) {
        st = kdx_key_step(ctx, KDX_OP_KEYPREV, rp, cap, rec->data(), len, &pos, e->keynum);
      }
      if (st == ks::NOMORE) st = ks::KEYNOTFOUND;
    }
  } else {
    if (e->direction == 0) return ks::NOMORE;
    st = kdx_key_step(ctx, e->direction > 0 ? KDX_OP_KEYNEXT : KDX_OP_KEYPREV, rp, cap, rec->data(), len, &pos,
                      e->keynum);
    // Round the ring back to the first record delivered: the scan is over.
    if (kdx_ok(st) && pos.blk == e->inikeyptr.blk && pos.num == e->inikeyptr.num && same_rp(*rp, e->inirecptr)) {
      st = ks::NOMORE;
    }
  }
  // A match scan that finds nothing at or after its value found no match.
  if (first && e->match == 0 && st == ks::NOMORE) return ks::KEYNOTFOUND;
  if (!kdx_ok(st) && st != ks::PARTIAL) return st;
  if (rec->size() < ctx->plg->minrecsize) rec->resize(ctx->plg->minrecsize, 0);
  if (e->direction >= 0) {
    if (e->match == 0) {
      if (against(kd, e->minkey, e->minlen, *rec) != 0) return first ? ks::KEYNOTFOUND : ks::NOMORE;
    } else {
      const bool high = e->maxlen != 0;
      if (high || e->minlen != 0) {
        if (against(kd, high ? e->maxkey : e->minkey, high ? e->maxlen : e->minlen, *rec) < 0) return ks::NOMORE;
      }
    }
  } else {
    // Backward: the record may not order before the low key (without one, the
    // high key's records end the scan below their prefix).
    if (e->minlen != 0 && against(kd, e->minkey, e->minlen, *rec) > 0) return first ? ks::KEYNOTFOUND : ks::NOMORE;
  }
  if (first) {
    e->inikeyptr = pos;
    e->inirecptr = *rp;
    e->started = true;
  }
  e->curkeyptr = pos;
  e->curdataptr = *rp;
  return st;
}

KDX_STATUS read_physical(kdxctx_def* ctx, kdxextract_def* e, kdxrecptr_def* rp, std::vector<uint8_t>* rec,
                         uint32_t* len) {
  const uint32_t cap = static_cast<uint32_t>(rec->size());
  KDX_STATUS st;
  const bool first = !e->started;
  if (first) {
    if (e->inirecptr.blkptr != 0) {
      *rp = e->inirecptr;
      st = kdx_read_recptr(ctx, rp, cap, rec->data(), len);
    } else {
      st = kdx_phys_step(ctx, e->direction >= 0 ? KDX_OP_PHYSFIRST : KDX_OP_PHYSLAST, rp, cap, rec->data(), len);
    }
  } else {
    if (e->direction == 0) return ks::NOMORE;
    *rp = e->curdataptr;
    st = kdx_phys_step(ctx, e->direction > 0 ? KDX_OP_PHYSNEXTRETRY : KDX_OP_PHYSPREV, rp, cap, rec->data(), len);
    if (kdx_ok(st) && same_rp(*rp, e->inirecptr)) st = ks::NOMORE;
  }
  if (!kdx_ok(st) && st != ks::PARTIAL) return st;
  if (first) {
    e->inirecptr = *rp;
    e->started = true;
  }
  e->curdataptr = *rp;
  return st;
}

}  // namespace

KDX_STATUS kdx_extract_init_ex(kdxctx_def* ctx, uint8_t number, uint32_t keynum, int32_t direction, int32_t match,
                               uint32_t lowlen, const void* low, uint32_t highlen, const void* high) {
  uint32_t size = 0;
  if (keynum != 0) {
    const kdxkeydef_def* kd = kdx_find_keydef(ctx, keynum);
    if (kd == nullptr) return ks::BADKEYNUM;
    size = kdx_keyval_size(kd);
  }
  if (*link_of(ctx, number) != nullptr) end_extract(ctx, number);
  auto* e = new (std::nothrow) kdxextract_def{};
  if (e == nullptr) return ks::NOMEM;
  e->number = number;
  e->keynum = static_cast<uint8_t>(keynum);
  e->direction = direction;
  e->match = match;
  if (keynum == 0) {
    if (lowlen >= sizeof(kdxrecptr_def) && low != nullptr) std::memcpy(&e->inirecptr, low, sizeof(kdxrecptr_def));
  } else {
    // Values are cut to the key's size and padded with zeros for the search.
    e->minlen = low == nullptr ? 0 : (lowlen < size ? lowlen : size);
    e->maxlen = high == nullptr ? 0 : (highlen < size ? highlen : size);
    e->minkey.assign(size, 0);
    e->maxkey.assign(size, 0);
    if (e->minlen != 0) std::memcpy(e->minkey.data(), low, e->minlen);
    if (e->maxlen != 0) std::memcpy(e->maxkey.data(), high, e->maxlen);
  }
  e->flink = static_cast<kdxextract_def*>(ctx->extract_struct);
  ctx->extract_struct = e;
  return ks::SUCCESS;
}

KDX_STATUS kdx_extract_init(kdxctx_def* ctx, uint32_t keynum, uint32_t lowlen, const void* low, uint32_t highlen,
                            const void* high) {
  return kdx_extract_init_ex(ctx, 1, keynum, 1, 1, lowlen, low, highlen, high);
}

KDX_STATUS kdx_extract_read_ex(kdxctx_def* ctx, uint8_t number, kdxrecptr_def* rp, uint32_t cap, void* buf,
                               uint32_t* len) {
  *len = 0;
  kdxextract_def* e = *link_of(ctx, number);
  if (e == nullptr) return ks::NOMORE;
  // Zeroed afresh for each read: the key tests read the record padded with zeros.
  std::vector<uint8_t>& rec = e->rec;
  rec.assign(ctx->plg->maxrecsize + 64, 0);
  uint32_t n = 0;
  KDX_STATUS st = e->keynum == 0 ? read_physical(ctx, e, rp, &rec, &n) : read_keyed(ctx, e, rp, &rec, &n);
  // The buffer was sized by this open's copy of the prologue before the read
  // brought the copy up to date: a compressed record that another open made
  // longer than any the copy knew fails with 0 and its full length. The scan
  // has not moved, so the same read is made again into a buffer that holds it.
  for (int again = 0; again < 100 && st == ks::GENERIC && n > rec.size(); ++again) {
    rec.assign(std::max(n, ctx->plg->maxrecsize) + 64, 0);
    n = 0;
    st = e->keynum == 0 ? read_physical(ctx, e, rp, &rec, &n) : read_keyed(ctx, e, rp, &rec, &n);
  }
  if (st == ks::PARTIAL) {
    rec.resize(n);
    st = kdx_read_recptr(ctx, rp, n, rec.data(), &n);
  }
  if (!kdx_ok(st)) {
    end_extract(ctx, number);
    return st;
  }
  *len = n;
  if (n > cap) {
    std::memcpy(buf, rec.data(), cap);
    return ks::PARTIAL;
  }
  std::memcpy(buf, rec.data(), n);
  return st;
}

KDX_STATUS kdx_extract_read(kdxctx_def* ctx, kdxrecptr_def* rp, uint32_t cap, void* buf, uint32_t* len) {
  return kdx_extract_read_ex(ctx, 1, rp, cap, buf, len);
}

void kdx_extracts_free(kdxctx_def* ctx) {
  auto* e = static_cast<kdxextract_def*>(ctx->extract_struct);
  while (e != nullptr) {
    kdxextract_def* next = e->flink;
    delete e;
    e = next;
  }
  ctx->extract_struct = nullptr;
}

}  // namespace tv::kdx
