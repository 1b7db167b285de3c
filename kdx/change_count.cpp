// Change counts of the prologue and the key definitions in the cache control block.
#include "kdx/change_count.h"

#include <atomic>

#include "kdx/cache_section.h"

namespace tv::kdx {

namespace {

uint32_t* count_word(const kdxctx_def* ctx, bool keydefs) {
  if (ctx->cache == nullptr || ctx->cache->cmb == nullptr) return nullptr;
  return keydefs ? &ctx->cache->cmb->keydef_changes : &ctx->cache->cmb->plg_changes;
}

uint64_t load(const kdxctx_def* ctx, bool keydefs) {
  uint32_t* w = count_word(ctx, keydefs);
  if (w == nullptr) return 0;
  return uint64_t{std::atomic_ref<uint32_t>(*w).load(std::memory_order_acquire)} + 1;
}

// Raises a count: the seen value it had before (rule (2)), 0 without a cache.
uint64_t raise(kdxctx_def* ctx, bool keydefs) {
  uint32_t* w = count_word(ctx, keydefs);
  if (w == nullptr) return 0;
  return uint64_t{std::atomic_ref<uint32_t>(*w).fetch_add(1, std::memory_order_acq_rel)} + 1;
}

uint64_t next(uint64_t seen) { return (seen & 0xFFFFFFFFu) + 1; }   // the count wraps at 32 bits

}  // namespace

uint64_t kdx_plg_count(const kdxctx_def* ctx) { return load(ctx, false); }
uint64_t kdx_keydef_count(const kdxctx_def* ctx) { return load(ctx, true); }

bool kdx_plg_current(const kdxctx_def* ctx) {
  return ctx->plg_seen != 0 && ctx->plg_seen == kdx_plg_count(ctx);
}

bool kdx_keydef_current(const kdxctx_def* ctx, uint32_t keynum) {
  return keynum < 256 && ctx->keydef_seen[keynum] != 0 && ctx->keydef_seen[keynum] == kdx_keydef_count(ctx);
}

void kdx_note_plg_written(kdxctx_def* ctx, bool ok) {
  const uint64_t before = raise(ctx, false);
  ctx->plg_seen = before == 0 || !ok ? 0 : next(before);   // rule (3): ours is what was written
}

void kdx_note_keydef_written(kdxctx_def* ctx, uint32_t keynum, bool ok) {
  const uint64_t before = raise(ctx, true);
  if (before == 0) return;
  for (uint64_t& seen : ctx->keydef_seen) {
    if (seen == before) seen = next(before);
  }
  if (keynum < 256) ctx->keydef_seen[keynum] = ok ? next(before) : 0;
}

bool kdx_write_counts(const kdxctx_def* ctx, KdxWriteCounts* out) {
  if (ctx->cache == nullptr || ctx->cache->cmb == nullptr) return false;
  kdxcmb_def* cmb = ctx->cache->cmb;
  auto word = [](uint32_t& w) { return std::atomic_ref<uint32_t>(w).load(std::memory_order_acquire); };
  out->cache_writes = word(cmb->wrtio);
  out->disk_writes = word(cmb->wrtphy);
  out->prologue = word(cmb->plg_changes);
  out->keydefs = word(cmb->keydef_changes);
  return true;
}

void kdx_forget_seen(kdxctx_def* ctx) {
  ctx->plg_seen = 0;
  for (uint64_t& seen : ctx->keydef_seen) seen = 0;
}

}  // namespace tv::kdx
