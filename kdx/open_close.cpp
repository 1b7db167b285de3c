// Open, close, flush, file flags and getters of a record file.
#include "kdx/open_close.h"

#include <cstring>

#include "kdx/block_index.h"
#include "kdx/block_io.h"
#include "kdx/cache_section.h"
#include "kdx/cache_api.h"
#include "kdx/cluster_block.h"
#include "kdx/cluster_sync.h"
#include "kdx/config.h"
#include "kdx/data_bucket.h"
#include "kdx/extract.h"
#include "kdx/journal.h"
#include "kdx/internal.h"
#include "kdx/memory.h"
#include "kdx/os_layer.h"
#include "kdx/prologue.h"
#include "kdx/record_locks.h"
#include "kdx/service_client.h"

namespace tv::kdx {

void kdx_context_free(kdxctx_def* ctx) {
  kdx_extracts_free(ctx);
  kdx_cluster_sync_close(ctx);
  if (ctx->fd >= 0) (void)kdx_os_close_file(ctx);
  kdx_os_event_close(&ctx->oplock_event);
  kdx_unload_prologue(ctx);
  kdx_free(ctx->bkt[0]);
  ctx->bkt[0] = nullptr;
  kdx_free(ctx->keyscan);
  kdx_free(ctx->cluster_buf);
  kdx_free(ctx->file_name);
  kdx_idlist_destroy(ctx->block_list);
  kdx_free(ctx);
}

KDX_STATUS kdx_context_new(kdxctx_def** out) {
  void* mem = nullptr;
  if (!kdx_ok(kdx_alloc(&mem, sizeof(kdxctx_def)))) return ks::NOMEM;
  auto* ctx = static_cast<kdxctx_def*>(mem);
  ctx->fd = -1;
  ctx->node_index = -1;
  ctx->cluster_fd = -1;
  ctx->role = 'M';
  ctx->pid = kdx_os_pid();
  if (!kdx_ok(kdx_idlist_create(&ctx->block_list))) {
    kdx_free(ctx);
    return ks::NOMEM;
  }
  *out = ctx;
  return ks::SUCCESS;
}

namespace {

enum class OpenKind { kNormal, kService, kAttachOnly };

// Undoes a failed open before its prologue update ran: nothing is written back.
void abandon(kdxctx_def* ctx) {
  if (ctx->cache != nullptr) (void)kdx_cache_detach(ctx);
  ctx->oplock = nullptr;
  if (ctx->we_locked_file != 0) kdx_op_end_all(ctx, KDX_OP_CLOSE);
  kdx_context_free(ctx);
}

KDX_STATUS keep_name(kdxctx_def* ctx, const char* name) {
  const size_t n = std::strlen(name) + 1;
  void* p = nullptr;
  if (!kdx_ok(kdx_alloc(&p, n))) return ks::NOMEM;
  std::memcpy(p, name, n);
  ctx->file_name = static_cast<char*>(p);
  return ks::SUCCESS;
}

// A node that is not the master reaches the file through its machine's
// record-file service (kdxx_service), which forwards to the master's.
KDX_STATUS remote_open(kdxctx_def* ctx) { return kdx_service_open(ctx); }
KDX_STATUS remote_close(kdxctx_def* ctx) { return kdx_service_close(ctx); }

// A context of the record-file service of a named node (cluster_sync.h (14)):
// it writes nothing of the file.
bool service_of_node(const kdxctx_def* ctx, OpenKind kind) { return kind == OpenKind::kService && ctx->cluster_node != 0; }

// Open-time prologue update (operation code 44).
// A reader's open and close write nothing of the file: their brackets are
// shared (the other readers' gets go on meanwhile), as a get's is. A node of
// a cluster takes the lock, which brings its cache up to the disk
// (cluster_sync.h); a dead operation's log is undone under the lock either way
// (kdx_op_begin_read takes it then).
bool shared_bracket(const kdxctx_def* ctx) { return ctx->open_mode == KDX_MODE_READER && ctx->cluster_node == 0; }

KDX_STATUS open_update(kdxctx_def* ctx, OpenKind kind) {
  KDX_STATUS st = shared_bracket(ctx) ? kdx_op_begin_read(ctx, KDX_OP_OPENPLG) : kdx_op_begin(ctx, KDX_OP_OPENPLG);
  if (!kdx_ok(st)) return st;
  const uint8_t mode = ctx->open_mode;
  const bool exclusive = mode == KDX_MODE_EXCLWRITER || mode == KDX_MODE_EXCLUSIVE;
  // The count of open writers is read and written under one file lock, so two
  // openers never both count from the same value.
  const bool writes = !kdx_mode_readonly(mode) && !service_of_node(ctx, kind);
  // The prologue and key definitions were read at open, before any lock: an
  // exclusive opener keeps them, since nobody else writes, but a node of a
  // cluster may have just put back another node's operation in flight
  // (cluster_sync.h (6), (9)), so it reads them again as every other opener does.
  const bool reread = !exclusive || ctx->cluster_node != 0;
  if (writes) st = kdx_lock_file(ctx);
  if (kdx_ok(st) && reread) st = kdx_reread_prologue(ctx);
  if (kdx_ok(st)) st = kdx_reread_definitions(ctx, reread);
  if (kdx_ok(st) && exclusive) {
    ctx->plg->openwrtcnt = 0xFFFFFFFFu;
    st = kdx_write_prologue(ctx);
  } else if (kdx_ok(st) && mode == KDX_MODE_SHARED && writes) {
    ++ctx->plg->openwrtcnt;
    st = kdx_write_prologue(ctx);
  }
  if (writes && ctx->file_lock_depth != 0) (void)kdx_unlock_file(ctx);
  if (kdx_ok(st) && ctx->bkt[0] == nullptr) {
    const uint32_t blocks = ctx->plg->databktsize;
    void* p = nullptr;
    if (blocks == 0 || blocks > kMaxDataBktBlocks || !kdx_ok(kdx_alloc_aligned(&p, size_t{blocks} * kBlockSize))) {
      st = ks::OTHER;
    }
    ctx->bkt[0] = static_cast<uint8_t*>(p);
  }
  (void)kdx_op_end(ctx, KDX_OP_OPENPLG);
  return st;
}

KDX_STATUS open_common(kdxctx_def** out, const char* name, uint32_t open_flags, int64_t cache_size, OpenKind kind) {
  *out = nullptr;
  (void)kdx_read_config();
  const uint32_t mode = open_flags & KDX_OPEN_MODEMASK;
  if (mode > KDX_MODE_BACKUP) return ks::OPENMODE;
  kdxctx_def* ctx = nullptr;
  KDX_STATUS st = kdx_context_new(&ctx);
  if (!kdx_ok(st)) return st;
  ctx->open_mode = static_cast<uint8_t>(mode);
  ctx->cache_size = static_cast<uint64_t>(cache_size);
  st = kdx_os_open_file(ctx, name, mode);
  const uint32_t cfg = kdx_config_word();
  if (open_flags & KDX_OPEN_NOCRCLOAD) ctx->flags |= KDX_CF_NOCRC;
  if (cfg & KDX_CFG_CRCALWAYS) ctx->flags |= KDX_CF_CRCONCACHE;
  if (cfg & KDX_CFG_NOCRC) ctx->flags |= KDX_CF_NOCRC;
  if (kdx_ok(st)) st = keep_name(ctx, name);
  if (kdx_ok(st)) st = kdx_cluster_sync_open(ctx, name);
  KDX_STATUS result = ks::SUCCESS;
  if (kdx_ok(st) && kind != OpenKind::kAttachOnly) {
    st = kdx_load_prologue(ctx);
    result = st;
  }
  if (kdx_ok(st)) {
    const KDX_STATUS cs = kdx_cache_attach(ctx, name, cache_size, false);
    if (!kdx_ok(cs) && cs != ks::NOTLOCAL) st = cs;
    // The attach wrote an abandoned cache's work to the file: the prologue and
    // definitions read before it are read again.
    if (kdx_ok(st) && ctx->cache != nullptr && ctx->cache->recovered && kind != OpenKind::kAttachOnly) {
      kdx_unload_prologue(ctx);
      st = kdx_load_prologue(ctx);
      result = st;
    }
  }
  if (kdx_ok(st)) {
    ctx->role = 'M';
    if (mode == KDX_MODE_SHARED && kind == OpenKind::kNormal) st = kdx_cluster_open(ctx);
    // Joined as another node's second or later: the file is reached through the
    // record-file service (a full table leaves no role and stays refused).
    if (st == ks::TOOMANYNODES && (ctx->role == 'P' || ctx->role == 'N')) st = ks::SUCCESS;
  }
  if (kdx_ok(st) && ctx->role != 'M') {
    st = remote_open(ctx);
    if (!kdx_ok(st)) ctx->role = 'M';
  }
  // A master of a named node takes its record locks in its node's own table:
  // the open holds only while the node's service that serves the other nodes
  // (and stamps the heartbeat that keeps them from taking over) lives.
  if (kdx_ok(st) && ctx->role == 'M' && mode == KDX_MODE_SHARED && kind == OpenKind::kNormal &&
      ctx->cluster_node != 0) {
    kdx_service_guard_open(ctx);
  }
  if (kdx_ok(st) && ctx->cache != nullptr && kind == OpenKind::kNormal) st = kdx_op_lock_event(ctx, name);
  if (kind != OpenKind::kAttachOnly) {
    if (kdx_ok(st)) {
      st = open_update(ctx, kind);
    }
    if (!kdx_ok(st)) {
      abandon(ctx);
      return st;
    }
    const bool writable = !kdx_mode_readonly(ctx->open_mode);
    if (kdx_ok(st) && !service_of_node(ctx, kind) &&
        (ctx->cache == nullptr || (writable && kdx_cache_writers(ctx) == 1))) {
      st = kdx_recycle(ctx);
    }
  }
  if (!kdx_ok(st)) {
    (void)kdx_close(ctx);
    return st;
  }
  *out = ctx;
  return result;
}

// Prologue write at close (operation code 43).
KDX_STATUS close_prologue(kdxctx_def* ctx) {
  const uint8_t mode = ctx->open_mode;
  if (kdx_mode_readonly(mode)) return ks::SUCCESS;
  if (mode > KDX_MODE_BACKUP) return ks::OPENMODE;
  KDX_STATUS st = kdx_op_begin(ctx, KDX_OP_CLOSEPLG);
  if (!kdx_ok(st)) return st;
  st = kdx_lock_file(ctx);   // the count of open writers: read and written under one lock
  const bool locked = kdx_ok(st);
  if (locked) st = kdx_reread_prologue(ctx);   // keeps the in-memory statistics slots
  if (kdx_ok(st)) {
    if (mode == KDX_MODE_SHARED) {
      if (ctx->plg->openwrtcnt != 0 && ctx->plg->openwrtcnt != 0xFFFFFFFFu) --ctx->plg->openwrtcnt;
    } else {
      ctx->plg->openwrtcnt = 0;
    }
    st = kdx_reread_definitions(ctx, true);
  }
  for (uint32_t p = kdx_ok(st) ? ctx->plg->keydefptr : 0, i = 0; kdx_ok(st) && p != 0 && i < 255; ++i) {
    auto* kd = static_cast<kdxkeydef_def*>(kdx_idlist_find(ctx->block_list, p));
    if (kd == nullptr) break;
    st = kdx_write_keydef(ctx, kd);
    p = kd->keydefptr;
  }
  if (kdx_ok(st)) st = kdx_write_prologue(ctx);
  if (locked) (void)kdx_unlock_file(ctx);
  (void)kdx_op_end(ctx, KDX_OP_CLOSEPLG);
  return st;
}

KDX_STATUS close_common(kdxctx_def* ctx, bool service) {
  if (ctx == nullptr) return ks::OPENERR;
  const int16_t code = service ? KDX_OP_SERVICECLOSE : KDX_OP_CLOSE;
  // A record journal still open (the file was not closed through the
  // journaling close) is closed with its file, without a record of the close.
  if (ctx->journal != nullptr) {
    (void)kdx_close(static_cast<kdxctx_def*>(ctx->journal));
    ctx->journal = nullptr;
  }
  KDX_STATUS result = ks::SUCCESS;
  // The close's sync point writes the whole dirty cache under the operation
  // lock: most of it is written before, outside the lock. A write or forcing
  // that failed there is this close's failure, and the sync point is not made:
  // a forcing that failed may have lost what it should have forced, so the
  // journal must keep its images (as when the sync point itself fails).
  bool ahead_ok = true;
  // A node of a cluster has no dirty bucket between operations, but a dead
  // operation's may be cached: they are dropped under the lock, never written.
  if (ctx->cache != nullptr && !kdx_mode_readonly(ctx->open_mode) && ctx->cluster_node == 0) {
    // The closing context uses none of its cached images any more: its holds
    // go first, or the write-ahead would pass over every bucket it held.
    if (ctx->we_locked_file == 0) kdx_cache_release_holds(ctx);
    result = kdx_cache_write_ahead(ctx);
    ahead_ok = kdx_ok(result);
  }
  // The service's context of a named node wrote nothing at its open and
  // writes nothing now: it holds no operation lock nor the cluster lock, and
  // its node's cache may be older than the disk (its prologue and key
  // definitions, written here, put back every other node's later work).
  // A lost open (its node's service gone, service_client.h) writes nothing
  // either: its prologue and key definitions are as its node last knew them,
  // and the cluster block is the new master's.
  const bool lost = !kdx_service_guard_ok(ctx);
  const bool writes = !(service && ctx->cluster_node != 0) && !lost;
  const bool in_bracket =
      writes && kdx_ok(shared_bracket(ctx) ? kdx_op_begin_read(ctx, code) : kdx_op_begin(ctx, code));
  if (writes && ctx->plg != nullptr && ctx->fd >= 0) {
    const KDX_STATUS ps = close_prologue(ctx);
    if (kdx_ok(result)) result = ps;
  }
  // A writer's close is a sync point (journal.h (2)): begun inside the
  // bracket, so no operation is half written to the disk; its file forced
  // and its header written after the bracket, while the other writers go on.
  KdxSyncPoint sync;
  bool sync_begun = false;
  if (in_bracket && ahead_ok && ctx->cache != nullptr && !kdx_mode_readonly(ctx->open_mode)) {
    // A node of a cluster makes it whole inside (the other nodes' writes are
    // not this journal's).
    const KDX_STATUS js = ctx->cluster_node == 0 ? kdx_journal_sync_begin(ctx, &sync) : kdx_journal_sync_point(ctx);
    sync_begun = kdx_ok(js) && ctx->cluster_node == 0;
    if (kdx_ok(result) && !kdx_ok(js)) result = js;
  }
  (void)kdx_reclock_release_pending(ctx);
  ctx->lock_slots[KDX_LS_PENDING] = 0;
  if (ctx->cache != nullptr) {
    if (in_bracket) (void)kdx_op_end(ctx, code);
    if (sync_begun) {
      const KDX_STATUS js = kdx_journal_sync_finish(ctx, sync);
      if (kdx_ok(result) && !kdx_ok(js)) result = js;
    }
    const KDX_STATUS ds = kdx_cache_detach(ctx);
    if (kdx_ok(result) && !kdx_ok(ds)) result = ds;
    ctx->oplock = nullptr;
  }
  if (!kdx_mode_readonly(ctx->open_mode)) {
    const KDX_STATUS fs = kdx_os_fsync(ctx);
    if (kdx_ok(result) && !kdx_ok(fs)) result = fs;
  }
  if (ctx->we_locked_file != 0) kdx_op_end_all(ctx, code);
  if (ctx->open_mode == KDX_MODE_SHARED && ctx->fd >= 0) {
    if (lost) {
      result = ks::RLKERR;
      if (ctx->cluster_buf != nullptr) kdx_clu_free(ctx->cluster_buf);
      ctx->cluster_buf = nullptr;
    } else if (!service) {
      const KDX_STATUS cs = kdx_cluster_close(ctx);
      if (cs == ks::CORRUPT) result = cs;
    }
    if (ctx->role != 'M') {
      const KDX_STATUS rs = remote_close(ctx);
      if (kdx_ok(result) && !kdx_ok(rs)) result = rs;
    }
  }
  kdx_context_free(ctx);
  if (kdx_config_word() & KDX_CFG_MEMCLOSE) kdx_print_mem_stats();
  return result;
}

}  // namespace

KDX_STATUS kdx_open(kdxctx_def** out, const char* name, uint32_t open_flags, int64_t cache_size) {
  return open_common(out, name, open_flags, cache_size, OpenKind::kNormal);
}

KDX_STATUS kdx_open_for_service(kdxctx_def** out, const char* name) {
  return open_common(out, name, KDX_MODE_SHARED, 0, OpenKind::kService);
}

KDX_STATUS kdx_open_attach_only(kdxctx_def** out, const char* name, uint32_t open_flags) {
  return open_common(out, name, open_flags, 0, OpenKind::kAttachOnly);
}

KDX_STATUS kdx_close(kdxctx_def* ctx) { return close_common(ctx, false); }
KDX_STATUS kdx_close_for_service(kdxctx_def* ctx) { return close_common(ctx, true); }

KDX_STATUS kdx_cache_flush_only(kdxctx_def* ctx) {
  KDX_STATUS st = kdx_op_begin(ctx, KDX_OP_FLUSH);
  if (!kdx_ok(st)) return st;
  st = kdx_cache_flush_file(ctx);
  (void)kdx_op_end(ctx, KDX_OP_FLUSH);
  return st;
}

KDX_STATUS kdx_flush_cache(kdxctx_def* ctx) {
  KDX_STATUS st = kdx_op_begin(ctx, KDX_OP_FLUSH);
  if (!kdx_ok(st)) return st;
  // The cache keeps a bucket whose write failed dirty and reports it at the next
  // flush; this form answers success once the bracket was entered.
  (void)kdx_cache_flush_file(ctx);
  (void)kdx_op_end(ctx, KDX_OP_FLUSH);
  return ks::SUCCESS;
}

KDX_STATUS kdx_flush_and_sync(kdxctx_def* ctx) {
  KDX_STATUS st = kdx_op_begin(ctx, KDX_OP_FLUSH);
  if (!kdx_ok(st)) return st;
  // Written, forced, and the journal emptied; the other writers do not wait
  // for the disk.
  if (ctx->cache != nullptr) return kdx_sync_point_ending_flush(ctx);
  st = kdx_cache_flush_file(ctx);
  if (kdx_ok(st)) st = kdx_os_fsync(ctx);
  (void)kdx_op_end(ctx, KDX_OP_FLUSH);
  return st;
}

KDX_STATUS kdx_recycle(kdxctx_def* ctx) {
  KDX_STATUS st = kdx_op_begin(ctx, KDX_OP_RECYCLE);
  if (!kdx_ok(st)) return st;
  st = kdx_reread_prologue(ctx);
  // A writer moves the buckets emptied since the last move to the free list.
  if (kdx_ok(st) && !kdx_mode_readonly(ctx->open_mode) && ctx->plg->recyclebktptr != 0) {
    st = kdx_recycle_to_free(ctx);
  }
  (void)kdx_op_end(ctx, KDX_OP_RECYCLE);
  return st;
}

namespace {
KDX_STATUS change_flags(kdxctx_def* ctx, int16_t code, uint32_t bits, bool set) {
  if (kdx_mode_readonly(ctx->open_mode)) return ks::WRITEERR;
  KDX_STATUS st = kdx_op_begin(ctx, code);
  if (!kdx_ok(st)) return st;
  st = kdx_reread_prologue(ctx);
  if (kdx_ok(st)) {
    if (set) ctx->plg->fileflags |= bits;
    else ctx->plg->fileflags &= ~bits;
    st = kdx_write_prologue(ctx);
  }
  (void)kdx_op_end(ctx, code);
  return st;
}
}  // namespace

KDX_STATUS kdx_clear_file_flags(kdxctx_def* ctx, uint32_t bits) { return change_flags(ctx, KDX_OP_CLRFLAGS, bits, false); }
KDX_STATUS kdx_set_file_flags(kdxctx_def* ctx, uint32_t bits) { return change_flags(ctx, KDX_OP_SETFLAGS, bits, true); }

KDX_STATUS kdx_get_file_flags(kdxctx_def* ctx, uint32_t* flags) {
  *flags = 0;
  KDX_STATUS st = kdx_op_begin(ctx, KDX_OP_GETFLAGS);
  if (!kdx_ok(st)) return st;
  st = kdx_reread_prologue(ctx);
  if (kdx_ok(st)) *flags = ctx->plg->fileflags;
  (void)kdx_op_end(ctx, KDX_OP_GETFLAGS);
  return st;
}

void kdx_set_timeout1(kdxctx_def* ctx, int32_t ms) {
  ctx->timeout1_ms = ms;
  if (ctx->timeout2_ms == 0) ctx->timeout2_ms = ms;
}

void kdx_set_timeout2(kdxctx_def* ctx, int32_t ms) {
  ctx->timeout2_ms = ms;
  if (ctx->timeout1_ms == 0) ctx->timeout1_ms = ms;
}

KDX_STATUS kdx_shared_write_test(const kdxctx_def* ctx) {
  return ctx->open_mode == KDX_MODE_SHARED ? 0 : ks::LOCKNOTNEEDED;
}

KDX_STATUS kdx_get_file_info(const kdxctx_def* ctx, KdxFileInfo* out) {
  *out = KdxFileInfo{};
  const kdxplg_def* p = ctx->plg;
  if (p == nullptr) return ks::CORRUPT;
  *out = KdxFileInfo{p->filesize,   p->totreccnt,  p->maxrecsize,  p->numkeys,   p->databktsize,
                     p->minrecsize, p->inirecsize, p->openwrtcnt,  p->plgversion, p->recversion,
                     p->fileflags,  p->totattrsize, p->smallestrecsize};
  return ks::SUCCESS;
}

KDX_STATUS kdx_get_key_info(const kdxctx_def* ctx, uint32_t keynum, KdxKeyInfo* out) {
  *out = KdxKeyInfo{};
  const kdxkeydef_def* kd = kdx_find_keydef(ctx, keynum);
  if (kd == nullptr) return ks::BADKEYNUM;
  out->keybktsize = kd->keybktsize;
  out->valuesize = kd->keysize - 8;
  out->keyflag = kd->keyflag;
  out->numsegs = kd->numsegs;
  out->numlevels = kd->numlevels;
  out->keytype = kd->keytype;
  out->autoseqbase = kd->autoseqbase;
  out->autoseqnum = kd->autoseqnum;
  std::memcpy(out->keyname, kd->keyname, 31);
  out->keyname[31] = '\0';
  for (int i = 0; i < 4; ++i) out->stats[i] = kd->stats[i];
  return ks::SUCCESS;
}

KDX_STATUS kdx_get_key_segment(const kdxctx_def* ctx, uint32_t keynum, uint32_t segnum, uint32_t* segoff,
                               uint32_t* segsize, uint32_t* segdatatype) {
  *segoff = *segsize = *segdatatype = 0;
  const kdxkeydef_def* kd = kdx_find_keydef(ctx, keynum);
  if (kd == nullptr) return ks::BADKEYNUM;
  // The segment asked for, not always the first.
  if (segnum >= kd->numsegs || segnum >= static_cast<uint32_t>(kMaxKeySegs)) return ks::BADKEYSEG;
  *segoff = kd->keysegs[segnum].segoff;
  *segsize = kd->keysegs[segnum].segsize;
  *segdatatype = kd->keysegs[segnum].segdatatype;
  return ks::SUCCESS;
}

}  // namespace tv::kdx
