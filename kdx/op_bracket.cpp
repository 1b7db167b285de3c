// The operation bracket of a file context, the operation lock it takes at its
// outermost level, the operation lock's event, and file lock / file unlock.
#include <atomic>

#include "kdx/cache_internal.h"
#include "kdx/cluster_sync.h"
#include "kdx/file_sync.h"
#include "kdx/op_log.h"
#include "kdx/service_client.h"
#include "platform/clock.h"
#include "platform/thread.h"

namespace tv::kdx {

KDX_STATUS kdx_op_lock_event(kdxctx_def* ctx, const char*) {
  if (ctx->cache == nullptr) return ks::SUCCESS;
  ctx->oplock = &ctx->cache->cmb->op_lock;
  // Named from the file's identity, not the path as typed: every process that
  // opens the file by any path meets the same event.
  if (!kdx_op_lock_event_open(ctx->cache->base_name, &ctx->oplock_event)) return ks::EVENTERR;
  return ks::SUCCESS;
}

namespace {

// The operation lock taken exclusively: the lock, then no reader left inside.
// An operation log left set is an operation whose process died inside it
// (op_log.h protocol (1)): it is undone before this operation begins.
// try_ms non-zero: one short try instead of the full wait (180 when not taken).
KDX_STATUS lock_exclusive(kdxctx_def* ctx, uint32_t try_ms = 0, bool (*stop)(void*) = nullptr, void* stop_arg = nullptr) {
  KDX_STATUS s = ks::SUCCESS;
  if (try_ms == 0) {
    s = kdx_op_lock_rec(ctx->oplock, &ctx->oplock_event);
  } else if (ctx->oplock != nullptr && kdx_op_lock_try(ctx->oplock, try_ms, stop, stop_arg) != 1) {
    s = ks::SPINLOCKERR;
  }
  if (!kdx_ok(s) || ctx->oplock == nullptr) return s;
  kdx_op_wait_readers(kdx_cmb_of(ctx->oplock));
  if (ctx->cache != nullptr) {
    ctx->cache->op_now = kdx_cache_now();
    ctx->cache->op_exclusive = true;
    ctx->cache->logged.clear();
    if (ctx->cluster_node != 0) {
      s = kdx_cluster_enter(ctx);   // after the node's lock (cluster_sync.h (1))
    } else if (kdx_oplog_pending(ctx)) {
      s = kdx_oplog_undo(ctx);
    }
    if (!kdx_ok(s)) {
      ctx->cache->op_exclusive = false;
      kdx_op_unlock_rec(ctx->oplock, &ctx->oplock_event);
    }
  }
  return s;
}

// Ends what the outermost level took: the reader slot, or the lock (the
// operation's log committed first).
void unlock_outermost(kdxctx_def* ctx) {
  if (ctx->op_read_slot != 0) {
    kdx_cluster_leave(ctx);   // the shared cluster lock of a node's read
    kdx_op_read_leave(kdx_cmb_of(ctx->oplock), ctx->op_read_slot);
    ctx->op_read_slot = 0;
    return;
  }
  if (ctx->cache != nullptr) {
    kdx_cluster_leave(ctx);   // its buckets on the disk, before its log ends
    kdx_oplog_commit(ctx);
    ctx->cache->op_exclusive = false;
    ctx->cache->caller_lock = false;
  }
  kdx_op_unlock_rec(ctx->oplock, &ctx->oplock_event);
}

// A lost open (its node's service gone, service_client.h) begins nothing:
// looked at before anything is taken and again once the locks are held, as
// their wait may have lasted past the service's end.
KDX_STATUS refuse_lost(kdxctx_def* ctx, bool taken) {
  if (taken) {
    ctx->cluster_read = 1;   // nothing of this operation to write
    unlock_outermost(ctx);
  }
  ctx->we_locked_file = uint8_t(ctx->we_locked_file - 1);
  return ks::RLKERR;
}

KDX_STATUS begin(kdxctx_def* ctx, int16_t code, bool shared) {
  ctx->we_locked_file = uint8_t(ctx->we_locked_file + 1);
  if (!kdx_service_guard_ok(ctx)) return refuse_lost(ctx, false);
  ctx->cur_op = 0;
  bool clocked = false;
  if (ctx->we_locked_file < 2) {
    ctx->op_read_slot = 0;
    // A node of a cluster reads under the cluster lock too, shared
    // (cluster_sync.h (7)).
    ctx->cluster_read = shared ? 1 : 0;
    if (shared && ctx->oplock != nullptr) ctx->op_read_slot = kdx_op_read_enter(kdx_cmb_of(ctx->oplock));
    // A dead operation's changes are still in place, or (a node of a cluster)
    // the cache is older than the disk: put right under the lock before
    // anything is read.
    if (ctx->op_read_slot != 0 && (ctx->cluster_node != 0 ? !kdx_cluster_enter_read(ctx) : kdx_oplog_pending(ctx))) {
      kdx_op_read_leave(kdx_cmb_of(ctx->oplock), ctx->op_read_slot);
      ctx->op_read_slot = 0;
    }
    if (ctx->op_read_slot == 0) {
      clocked = true;   // by lock_exclusive
      KDX_STATUS s = lock_exclusive(ctx);
      if (!kdx_ok(s)) {
        ctx->we_locked_file = uint8_t(ctx->we_locked_file - 1);
        return s;
      }
    }
    if (!kdx_service_guard_ok(ctx)) return refuse_lost(ctx, true);
  }
  // One clock read an operation: the cache's optimistic reads of its buckets
  // test their entries' age against it (a nested operation inside a caller's
  // long file lock reads it again).
  if (ctx->cache != nullptr && !clocked) ctx->cache->op_now = kdx_cache_now();
  ctx->cur_op = code;
  return ks::SUCCESS;
}

}  // namespace

KDX_STATUS kdx_op_begin(kdxctx_def* ctx, int16_t code) { return begin(ctx, code, false); }

KDX_STATUS kdx_op_begin_read(kdxctx_def* ctx, int16_t code) { return begin(ctx, code, true); }

KDX_STATUS kdx_op_begin_try(kdxctx_def* ctx, int16_t code, uint32_t wait_ms, bool (*stop)(void*), void* stop_arg) {
  if (ctx->we_locked_file != 0) return begin(ctx, code, false);  // nested: nothing to take
  ctx->op_read_slot = 0;
  ctx->cluster_read = 0;
  if (!kdx_service_guard_ok(ctx)) return ks::RLKERR;
  KDX_STATUS s = lock_exclusive(ctx, wait_ms == 0 ? 1 : wait_ms, stop, stop_arg);
  if (!kdx_ok(s)) return s;
  ctx->we_locked_file = 1;
  if (!kdx_service_guard_ok(ctx)) return refuse_lost(ctx, true);
  ctx->cur_op = code;
  return ks::SUCCESS;
}

KDX_STATUS kdx_op_end(kdxctx_def* ctx, int16_t code) {
  if (ctx->we_locked_file == 0) return ks::NOTLOCKED;
  ctx->last_op = code;
  const uint8_t was = ctx->we_locked_file;
  ctx->we_locked_file = uint8_t(was - 1);
  if (was == 1) unlock_outermost(ctx);
  // An operation inside the caller's file lock is whole at its own end: on the
  // disk too for a node of a cluster (cluster_sync.h (13)).
  if (was == 2 && ctx->cache != nullptr && ctx->cache->caller_lock) {
    kdx_cluster_commit(ctx);
    kdx_oplog_commit(ctx);
  }
  return ks::SUCCESS;
}

void kdx_op_yield_to_sleepers(kdxctx_def* ctx, uint32_t max_ms) {
  KdxLockRec* rec = ctx->oplock;
  if (rec == nullptr || !kdx_op_lock_queued(rec)) return;
  const uint32_t count = std::atomic_ref<uint32_t>(rec->lock.count).load(std::memory_order_acquire);
  const uint64_t until = tv::platform::tick_ms() + max_ms;
  while (std::atomic_ref<uint32_t>(rec->lock.count).load(std::memory_order_acquire) == count &&
         tv::platform::tick_ms() < until) {
    tv::platform::thread_yield();
  }
}

void kdx_op_end_all(kdxctx_def* ctx, int16_t code) {
  if (ctx->we_locked_file == 0) return;
  ctx->last_op = code;
  ctx->we_locked_file = 0;
  unlock_outermost(ctx);
}

KDX_STATUS kdx_file_lock(kdxctx_def* ctx) {
  const uint8_t was = ctx->we_locked_file;
  ctx->we_locked_file = uint8_t(was + 1);
  if (was == 0 || was == 255) {
    ctx->op_read_slot = 0;
    ctx->cluster_read = 0;
    if (!kdx_service_guard_ok(ctx)) return ks::RLKERR;   // a lost open (as above)
    KDX_STATUS s = lock_exclusive(ctx);
    if (!kdx_ok(s)) return s;  // the count stays raised, as the caller's unlock expects
    if (ctx->cache != nullptr) ctx->cache->caller_lock = true;
    if (!kdx_service_guard_ok(ctx)) {
      ctx->cluster_read = 1;   // held until the caller's unlock, which writes nothing
      return ks::RLKERR;
    }
  }
  ctx->cur_op = KDX_OP_FILELOCK;
  return ks::SUCCESS;
}

KDX_STATUS kdx_file_unlock(kdxctx_def* ctx) { return kdx_op_end(ctx, KDX_OP_FILELOCK); }

}  // namespace tv::kdx
