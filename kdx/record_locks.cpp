// Record locks of a file context: routing and bookkeeping over the lock table.
#include "kdx/record_locks.h"

#include <cstring>

#include "kdx/block_io.h"
#include "kdx/cache_internal.h"
#include "kdx/service_client.h"
#include "kdx/service_locks.h"

namespace tv::kdx {
namespace {

enum class Route { kNotNeeded, kNone, kRemote, kBlocks, kTable };

Route route(const kdxctx_def* ctx, const kdxrecptr_def* name) {
  if (ctx->open_mode != KDX_MODE_SHARED) return Route::kNotNeeded;
  if (name != nullptr && name->blkptr == 0) return Route::kNone;
  if (ctx->role != 'M' && ctx->role != 0 && ctx->remote_handle != 0) return Route::kRemote;
  if (ctx->cache == nullptr || ctx->cache->rl == nullptr) return Route::kBlocks;
  return Route::kTable;
}

// A lock of a lost open is refused; one granted while its open was lost (its
// node's service died during the wait, letting go the locks the service held
// there for other nodes' programs) is given back and refused.
KDX_STATUS guarded(kdxctx_def* ctx, const RlRequester& rq, const kdxrecptr_def& name, KDX_STATUS s) {
  if (ctx->service_guard == 0 || (s != ks::SUCCESS && s != ks::GRANTED) || kdx_service_guard_ok(ctx)) return s;
  (void)rl_unlock(rq, name);
  return ks::RLKERR;
}

kdxrecptr_def slot_name(uint64_t v) {
  kdxrecptr_def n;
  std::memcpy(&n, &v, sizeof n);
  return n;
}
uint64_t slot_value(const kdxrecptr_def& n) {
  uint64_t v;
  std::memcpy(&v, &n, sizeof v);
  return v;
}

// The lock table's view of the context's bookkeeping, copied in and back.
class Requester {
 public:
  explicit Requester(kdxctx_def* ctx) : ctx_(ctx), rq_{ctx->cache->rl, kdx_ctx_identity(ctx), &st_} {
    st_.locks_held = ctx->locks_held;
    st_.bkt_lock_block = ctx->bucket_lock_blk;
    st_.last_lock = slot_name(ctx->lock_slots[KDX_LS_LASTGRANTED]);
    std::memcpy(st_.position, ctx->prog_position, 16);
    st_.longest_wait_ms = ctx->longest_wait_ms;
    std::memcpy(st_.longest_wait_position, ctx->longest_wait_pos, 16);
    st_.journal_seq = ctx->journal_seq;
    st_.special_flags = ctx->special_lock_flags;
  }
  ~Requester() {
    ctx_->locks_held = st_.locks_held;
    ctx_->bucket_lock_blk = st_.bkt_lock_block;
    ctx_->lock_slots[KDX_LS_LASTGRANTED] = slot_value(st_.last_lock);
    std::memcpy(ctx_->prog_position, st_.position, 16);
    ctx_->longest_wait_ms = st_.longest_wait_ms;
    std::memcpy(ctx_->longest_wait_pos, st_.longest_wait_position, 16);
    ctx_->special_lock_flags = st_.special_flags;
  }
  const RlRequester& rq() const { return rq_; }

 private:
  kdxctx_def* ctx_;
  kdxrlctx_def st_{};
  RlRequester rq_;
};

}  // namespace

KDX_STATUS kdx_reclock_lock(kdxctx_def* ctx, const kdxrecptr_def* name, uint16_t op) {
  switch (route(ctx, name)) {
    case Route::kNotNeeded: return ks::LOCKNOTNEEDED;
    case Route::kNone: return ks::SUCCESS;
    case Route::kRemote: return kdx_service_lock(ctx, KDXX_LK_LOCK, name);
    case Route::kBlocks: return kdx_lock_block(ctx, name->blkptr) == ks::SUCCESS ? ks::SUCCESS : ks::RLKERR;
    case Route::kTable: break;
  }
  if (!kdx_service_guard_ok(ctx)) return ks::RLKERR;
  Requester r(ctx);
  return guarded(ctx, r.rq(), *name, rl_lock(r.rq(), *name, op));
}

KDX_STATUS kdx_reclock_try_lock(kdxctx_def* ctx, const kdxrecptr_def* name, uint16_t op) {
  switch (route(ctx, name)) {
    case Route::kNotNeeded: return ks::LOCKNOTNEEDED;
    case Route::kNone: return ks::SUCCESS;
    case Route::kRemote: return kdx_service_lock(ctx, KDXX_LK_TRY, name);
    case Route::kBlocks:
      return kdx_try_lock_block(ctx, name->blkptr) == ks::SUCCESS ? ks::SUCCESS : ks::RLKALREADY;
    case Route::kTable: break;
  }
  if (!kdx_service_guard_ok(ctx)) return ks::RLKERR;
  Requester r(ctx);
  return guarded(ctx, r.rq(), *name, rl_try_lock(r.rq(), *name, op));
}

KDX_STATUS kdx_reclock_request(kdxctx_def* ctx, const kdxrecptr_def* name, uint16_t op) {
  switch (route(ctx, name)) {
    case Route::kNotNeeded: return ks::LOCKNOTNEEDED;
    case Route::kNone: return ks::SUCCESS;
    case Route::kRemote: return kdx_service_lock(ctx, KDXX_LK_REQUEST, name);
    case Route::kBlocks:
      return kdx_try_lock_block(ctx, name->blkptr) == ks::SUCCESS ? ks::SUCCESS : ks::RLKPENDING;
    case Route::kTable: break;
  }
  if (!kdx_service_guard_ok(ctx)) return ks::RLKERR;
  Requester r(ctx);
  return guarded(ctx, r.rq(), *name, rl_request(r.rq(), *name, op));
}

KDX_STATUS kdx_reclock_unlock(kdxctx_def* ctx, const kdxrecptr_def* name) {
  switch (route(ctx, name)) {
    case Route::kNotNeeded: return ks::LOCKNOTNEEDED;
    case Route::kNone: return ks::SUCCESS;
    case Route::kRemote: return kdx_service_lock(ctx, KDXX_LK_RELEASE, name);
    case Route::kBlocks: return kdx_unlock_block(ctx, name->blkptr) == ks::SUCCESS ? ks::SUCCESS : ks::RULKERR;
    case Route::kTable: break;
  }
  Requester r(ctx);
  return rl_unlock(r.rq(), *name);
}

KDX_STATUS kdx_reclock_release_all(kdxctx_def* ctx) {
  switch (route(ctx, nullptr)) {
    case Route::kNotNeeded: return ks::LOCKNOTNEEDED;
    case Route::kNone: return ks::SUCCESS;
    case Route::kRemote: return kdx_service_lock(ctx, KDXX_LK_RELEASE_ALL, nullptr);
    case Route::kBlocks:
      for (int slot : {KDX_LS_LASTGRANTED, KDX_LS_PENDING, KDX_LS_THIRD}) {
        kdxrecptr_def n = slot_name(ctx->lock_slots[slot]);
        if (n.blkptr != 0) (void)kdx_unlock_block(ctx, n.blkptr);
      }
      return ks::SUCCESS;
    case Route::kTable: break;
  }
  Requester r(ctx);
  return rl_unlock_all(r.rq());
}

KDX_STATUS kdx_reclock_find(kdxctx_def* ctx, const kdxrecptr_def* name, uint64_t* head) {
  if (route(ctx, name) == Route::kNotNeeded) return ks::LOCKNOTNEEDED;
  if (ctx->cache == nullptr || ctx->cache->rl == nullptr) return ks::RLKNOTFOUND;
  return rl_find(ctx->cache->rl, *name, head);
}

KDX_STATUS kdx_reclock_query(kdxctx_def* ctx, const kdxrecptr_def* name, uint8_t head_copy[128],
                             uint8_t entry_copy[127]) {
  if (route(ctx, name) == Route::kNotNeeded) return ks::LOCKNOTNEEDED;
  if (ctx->cache == nullptr || ctx->cache->rl == nullptr) return ks::RLKNOTFOUND;
  Requester r(ctx);
  return rl_query(r.rq(), *name, head_copy, entry_copy);
}

KDX_STATUS kdx_reclock_shared_write_test(const kdxctx_def* ctx) {
  return ctx->open_mode == KDX_MODE_SHARED ? 0 : ks::LOCKNOTNEEDED;
}

KDX_STATUS kdx_reclock_release_pending(kdxctx_def* ctx) {
  kdxrecptr_def n = slot_name(ctx->lock_slots[KDX_LS_PENDING]);
  (void)kdx_reclock_unlock(ctx, &n);
  ctx->lock_slots[KDX_LS_PENDING] = 0;
  return 0;
}

KDX_STATUS kdx_reclock_lock_bucket(kdxctx_def* ctx, uint32_t block, uint16_t op) {
  const kdxrecptr_def name{block, 0xFFFF, 0xFFFF};
  if (route(ctx, &name) != Route::kTable) return kdx_reclock_lock(ctx, &name, op);
  if (!kdx_service_guard_ok(ctx)) return ks::RLKERR;
  Requester r(ctx);
  const KDX_STATUS s = rl_lock_bucket(r.rq(), block, op);
  if (ctx->service_guard == 0 || (s != ks::SUCCESS && s != ks::GRANTED) || kdx_service_guard_ok(ctx)) return s;
  (void)rl_unlock_bucket(r.rq(), block);
  return ks::RLKERR;
}

KDX_STATUS kdx_reclock_unlock_bucket(kdxctx_def* ctx, uint32_t block) {
  const kdxrecptr_def name{block, 0xFFFF, 0xFFFF};
  if (route(ctx, &name) != Route::kTable) return kdx_reclock_unlock(ctx, &name);
  Requester r(ctx);
  return rl_unlock_bucket(r.rq(), block);
}

}  // namespace tv::kdx
