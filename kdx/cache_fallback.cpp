// Answers of the cluster calls until the cluster block module stands: every
// node is master.
#include "kdx/block_io.h"
#include "kdx/cache_api.h"

namespace tv::kdx {

KDX_STATUS kdx_cluster_open(kdxctx_def* ctx) {
  ctx->role = 'M';
  ctx->node_index = -1;
  return ks::SUCCESS;
}

KDX_STATUS kdx_cluster_close(kdxctx_def*) { return ks::SUCCESS; }

}  // namespace tv::kdx
