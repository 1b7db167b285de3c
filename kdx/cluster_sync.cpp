// The cluster-wide operation lock and the cluster write count (cluster_sync.h).
#include "kdx/cluster_sync.h"

#include <string>

#include "kdx/cache_internal.h"
#include "kdx/cache_section.h"
#include "kdx/op_log.h"
#include "kdx/service_settings.h"
#include "platform/file.h"

namespace tv::kdx {
namespace {

bool read_count(int fd, uint64_t* count) {
  *count = 0;
  size_t done = 0;
  if (platform::file_pread(fd, count, sizeof *count, 0, &done) != 0) return false;
  if (done != sizeof *count) *count = 0;   // a new file: nothing written yet
  return true;
}

}  // namespace

KDX_STATUS kdx_cluster_sync_open(kdxctx_def* ctx, const char* file_name) {
  if (ctx->open_mode != KDX_MODE_SHARED || !kdxx_node_named()) return ks::SUCCESS;
  const std::string path = std::string(file_name) + ".kdxs";
  int fd = -1;
  if (platform::file_open(path.c_str(), platform::kFileRead | platform::kFileWrite | platform::kFileCreate, &fd) != 0) {
    return ks::OPENERR;
  }
  ctx->cluster_fd = fd;
  ctx->cluster_node = 1;
  return ks::SUCCESS;
}

void kdx_cluster_sync_close(kdxctx_def* ctx) {
  if (ctx->cluster_held != 0 && ctx->fd >= 0) (void)platform::file_unlock(ctx->fd, kClusterLockByte, 1);
  ctx->cluster_held = 0;
  if (ctx->cluster_fd >= 0) platform::file_close(ctx->cluster_fd);
  ctx->cluster_fd = -1;
  ctx->cluster_node = 0;
}

KDX_STATUS kdx_cluster_enter(kdxctx_def* ctx) {
  if (ctx->cluster_node == 0 || ctx->cluster_held != 0 || ctx->cache == nullptr) return ks::SUCCESS;
  if (platform::file_lock(ctx->fd, kClusterLockByte, 1, true, true) != 0) return ks::LOCKERR;
  ctx->cluster_held = 1;
  uint64_t count = 0;
  if (!read_count(ctx->cluster_fd, &count)) {
    kdx_cluster_leave(ctx);
    return ks::READERR;
  }
  kdxcmb_def* cmb = ctx->cache->cmb;
  const bool dead = kdx_oplog_pending(ctx);   // (4)
  if (dead || count != cmb->cluster_seq) {
    const KDX_STATUS s = kdx_cache_drop_all(ctx, dead);   // (3)
    if (!kdx_ok(s)) {
      kdx_cluster_leave(ctx);
      return s;
    }
    if (dead) kdx_oplog_forget(ctx);
    cmb->cluster_seq = count;
  }
  return ks::SUCCESS;
}

void kdx_cluster_leave(kdxctx_def* ctx) {
  if (ctx->cluster_held == 0) return;
  kdxcmb_def* cmb = ctx->cache != nullptr ? ctx->cache->cmb : nullptr;
  if (cmb != nullptr && (ctx->cluster_read == 0 || kdx_cache_has_dirty(ctx))) {
    // (2): the count first, so a holder killed while writing still makes the
    // other nodes read the disk again.
    const uint64_t next = cmb->cluster_seq + 1;
    KDX_STATUS s = platform::file_pwrite(ctx->cluster_fd, &next, sizeof next, 0) == 0 ? ks::SUCCESS : ks::WRITEERR;
    if (kdx_ok(s)) {
      cmb->cluster_seq = next;
      s = kdx_cache_flush_file(ctx);
    }
    if (!kdx_ok(s) && ctx->first_error == 0) ctx->first_error = s;
  }
  (void)platform::file_unlock(ctx->fd, kClusterLockByte, 1);
  ctx->cluster_held = 0;
}

}  // namespace tv::kdx
