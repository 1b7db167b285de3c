// The engine's side of the record-file service: open, close and lock requests.
#include "kdx/service_client.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "kdx/cluster_block.h"
#include "kdx/service_comm.h"
#include "kdx/service_locks.h"
#include "kdx/service_settings.h"
#include "platform/dir.h"
#include "platform/file.h"

namespace tv::kdx {
namespace {

// What a context keeps of its service: its wait queue.
struct ServiceConn {
  RcWaitQueHandle queue;
  int32_t number = -1;
};

bool attach() {
  static std::once_flag once;
  std::call_once(once, [] {
    // A named node's memory is the one its settings name. Otherwise the memory
    // in use stays: the machine's own, or one a test process named for itself
    // (beside its own event registry, which decides who builds the memory).
    if (kdxx_node_named()) common::kdxx_gblmem_use_base_name(kdxx_node_settings()->memory.c_str());
  });
  return kdxx_node_settings() != nullptr && kdxx_comm_attach();
}

// Sends b and waits for its answer; null when the service is gone.
KDXX_COMM_BUF_DEF* round_trip(ServiceConn* sc, KDXX_COMM_BUF_DEF* b) {
  b->waitquenum = sc->number;
  if (!kdxx_send_command(b)) return nullptr;
  return kdxx_wait_buffer(&sc->queue);
}

KDXX_COMM_BUF_DEF* new_buffer(const kdxctx_def* ctx, uint16_t type) {
  KDXX_COMM_BUF_DEF* b = kdxx_get_free_buffer();
  if (b == nullptr) return nullptr;
  common::osrunid_init(&b->runid, 0);
  (void)ctx;
  b->cmdtype = type;
  b->bufsize = kdxx_bufsize_of(type);
  return b;
}

}  // namespace

void kdx_service_guard_open(kdxctx_def* ctx) {
  ctx->service_guard = attach() ? kdxx_service_guard() : 0;
  ctx->service_lost = 0;
}

bool kdx_service_guard_check(kdxctx_def* ctx) {
  if (ctx->service_lost == 0 && kdxx_service_guard_holds(ctx->service_guard)) return true;
  ctx->service_lost = 1;
  return false;
}

bool kdx_service_file_id(int fd, char out[64]) {
  uint64_t dev = 0, ino = 0;
  if (platform::file_identity(fd, &dev, &ino) != 0) return false;
  std::snprintf(out, 64, "%08X%08X%08X", unsigned(dev & 0xFFFFFFFFu), unsigned(ino & 0xFFFFFFFFu),
                unsigned(ino >> 32));
  return true;
}

KDX_STATUS kdx_service_open(kdxctx_def* ctx) {
  char fileid[64];
  if (!kdx_service_file_id(ctx->fd, fileid)) return ks::OPENERR;
  // The service runs in another folder than the program: a relative name is
  // made whole here, against this program's current folder.
  std::string full;
  if (ctx->file_name == nullptr || platform::path_canonical(ctx->file_name, &full) != 0 || full.empty() ||
      full.size() >= sizeof(KDXX_CMD_FILE_DEF::filename)) {
    return ks::BADFILESPEC;
  }
  if (!attach() || !kdxx_service_alive()) return ks::RLKERR;  // no service on this node
  auto* sc = new (std::nothrow) ServiceConn;
  if (sc == nullptr) return ks::NOMEM;
  if (!kdxx_waitque_alloc(&sc->queue)) {
    delete sc;
    return ks::RLKERR;
  }
  sc->number = common::rcwaitque_get_number(sc->queue.queue);
  KDX_STATUS st = ks::RLKERR;
  if (KDXX_COMM_BUF_DEF* b = new_buffer(ctx, KDXX_CMD_OPEN)) {
    KDXX_CMD_FILE_DEF* f = kdxx_file_body(b);
    std::snprintf(f->filename, sizeof f->filename, "%s", full.c_str());
    std::memcpy(f->fileid, fileid, sizeof f->fileid);
    f->openmode = ctx->open_mode;
    kdx_clu_other_master_address(ctx, f->masterip);
    f->masterip[sizeof f->masterip - 1] = 0;
    if (KDXX_COMM_BUF_DEF* a = round_trip(sc, b)) {
      if ((a->status & 1) != 0 && kdxx_file_body(a)->open != 0) {
        ctx->remote_handle = uint32_t(kdxx_file_body(a)->open);
        st = ks::SUCCESS;
      } else if (a->status == int32_t(ks::BADFILESPEC)) {
        // The service (this node's or the master's) serves files only under
        // its data folders.
        std::fprintf(stderr, "kdxx: the record-file service refused to open %s: outside the data folders\n",
                     full.c_str());
        st = ks::BADFILESPEC;
      }
      kdxx_free_buffer(a);
    }
  } else {
    st = ks::NOMEM;
  }
  if (!kdx_ok(st)) {
    kdxx_waitque_release(&sc->queue, sc->number);
    delete sc;
    return st;
  }
  ctx->service_conn = sc;
  return ks::SUCCESS;
}

KDX_STATUS kdx_service_close(kdxctx_def* ctx) {
  auto* sc = static_cast<ServiceConn*>(ctx->service_conn);
  if (sc == nullptr) return ks::SUCCESS;
  KDX_STATUS st = ks::RLKERR;
  if (KDXX_COMM_BUF_DEF* b = new_buffer(ctx, KDXX_CMD_CLOSE)) {
    kdxx_file_body(b)->open = ctx->remote_handle;
    kdxx_file_body(b)->openmode = ctx->open_mode;
    if (KDXX_COMM_BUF_DEF* a = round_trip(sc, b)) {
      if ((a->status & 1) != 0) st = ks::SUCCESS;
      kdxx_free_buffer(a);
    }
  }
  kdxx_waitque_release(&sc->queue, sc->number);
  delete sc;
  ctx->service_conn = nullptr;
  ctx->remote_handle = 0;
  return st;
}

KDX_STATUS kdx_service_lock(kdxctx_def* ctx, int32_t cmd, const kdxrecptr_def* name) {
  auto* sc = static_cast<ServiceConn*>(ctx->service_conn);
  if (sc == nullptr || ctx->remote_handle == 0) return ks::RLKERR;
  KDXX_COMM_BUF_DEF* b = new_buffer(ctx, KDXX_CMD_LOCK);
  if (b == nullptr) return ks::RLKERR;
  KDXX_CMD_LOCK_DEF* l = kdxx_lock_body(b);
  l->cmd = cmd;
  l->open = ctx->remote_handle;
  if (name != nullptr) l->recptr = *name;
  KDXX_COMM_BUF_DEF* a = round_trip(sc, b);
  if (a == nullptr) return ks::RLKERR;
  const bool granted = (a->status & 1) != 0;
  const bool waited = a->status == int32_t(ks::GRANTED);
  const int32_t state = kdxx_lock_body(a)->lockstate;
  kdxx_free_buffer(a);
  if (granted) return waited ? ks::GRANTED : ks::SUCCESS;
  if (cmd == KDXX_LK_TRY && state == KDXX_LS_WAITING) return ks::RLKALREADY;
  if (cmd == KDXX_LK_REQUEST && state == KDXX_LS_WAITING) return ks::RLKPENDING;
  return ks::RLKERR;
}

}  // namespace tv::kdx
