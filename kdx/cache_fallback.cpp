// Answers of the shared-cache calls for a file that has no shared cache. The
// shared cache module replaces these one by one with the real calls.
#include "kdx/block_io.h"
#include "kdx/cache_api.h"

namespace tv::kdx {

KDX_STATUS kdx_cache_attach(kdxctx_def*, const char*, int64_t, bool) { return ks::SUCCESS; }
KDX_STATUS kdx_cache_detach(kdxctx_def*) { return ks::SUCCESS; }
uint32_t kdx_cache_writers(const kdxctx_def*) { return 0; }

KDX_STATUS kdx_cache_read(kdxctx_def* ctx, void** image, void* buffer, uint32_t first, uint32_t count,
                          uint8_t, uint8_t) {
  *image = buffer;
  return kdx_direct_read_bucket(ctx, buffer, first, count);
}

KDX_STATUS kdx_cache_write(kdxctx_def* ctx, void* bucket) {
  if (kdx_mode_readonly(ctx->open_mode)) return ks::WRITEERR;
  return kdx_direct_write_bucket(ctx, bucket);
}

void kdx_cache_release_holds(kdxctx_def*) {}
KDX_STATUS kdx_cache_invalidate(kdxctx_def*, uint32_t, uint32_t, uint8_t, uint8_t) { return ks::NOTINCACHE; }
KDX_STATUS kdx_cache_flush_file(kdxctx_def*) { return ks::SUCCESS; }
bool kdx_cache_get_prologue(kdxctx_def*, kdxplg_def*) { return false; }
void kdx_cache_put_prologue(kdxctx_def*, const kdxplg_def*) {}
KDX_STATUS kdx_op_lock_event(kdxctx_def*, const char*) { return ks::SUCCESS; }

KDX_STATUS kdx_op_begin(kdxctx_def* ctx, int16_t code) {
  ctx->we_locked_file = static_cast<uint8_t>(ctx->we_locked_file + 1);
  ctx->cur_op = code;
  return ks::SUCCESS;
}

KDX_STATUS kdx_op_end(kdxctx_def* ctx, int16_t code) {
  if (ctx->we_locked_file == 0) return ks::NOTLOCKED;
  ctx->last_op = code;
  ctx->we_locked_file = static_cast<uint8_t>(ctx->we_locked_file - 1);
  return ks::SUCCESS;
}

void kdx_op_end_all(kdxctx_def* ctx, int16_t code) {
  if (ctx->we_locked_file != 0) ctx->last_op = code;
  ctx->we_locked_file = 0;
}

KDX_STATUS kdx_cluster_open(kdxctx_def* ctx) {
  ctx->role = 'M';
  ctx->node_index = -1;
  return ks::SUCCESS;
}

KDX_STATUS kdx_cluster_close(kdxctx_def*) { return ks::SUCCESS; }

}  // namespace tv::kdx
