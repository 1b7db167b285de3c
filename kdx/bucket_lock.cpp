// Bucket locks over the record-lock table, with the one-lock-per-context rule
// kept in the context itself (so it holds in every open mode).
#include "kdx/bucket_lock.h"

#include <cstdio>

#include "kdx/record_locks.h"

namespace tv::kdx {

namespace {

kdxrecptr_def bucket_lock_name(uint32_t block) { return kdxrecptr_def{block, 0xFFFF, 0xFFFF}; }

}  // namespace

KDX_STATUS kdx_bkt_lock(kdxctx_def* ctx, uint32_t block, uint16_t reason) {
  if (ctx->bucket_lock_blk != 0) {
    std::printf("Cannot lock bkt block %u because %u already locked\n", block, ctx->bucket_lock_blk);
    std::fflush(stdout);
    return ks::RLKERR;
  }
  const kdxrecptr_def name = bucket_lock_name(block);
  const KDX_STATUS st = kdx_reclock_lock(ctx, &name, reason);
  if (kdx_ok(st)) ctx->bucket_lock_blk = block;
  return st;
}

KDX_STATUS kdx_bkt_unlock(kdxctx_def* ctx, uint32_t block) {
  if (block != ctx->bucket_lock_blk) {
    std::printf("Attempt to unlock bkt block %u instead of %u\n", block, ctx->bucket_lock_blk);
    std::fflush(stdout);
    return ks::RULKERR;
  }
  const kdxrecptr_def name = bucket_lock_name(block);
  const KDX_STATUS st = kdx_reclock_unlock(ctx, &name);
  if (kdx_ok(st)) ctx->bucket_lock_blk = 0;
  return st;
}

}  // namespace tv::kdx
