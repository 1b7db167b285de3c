// The cluster-wide operation lock and the cluster write count (cluster_sync.h).
#include "kdx/cluster_sync.h"

#include <string>
#include <vector>

#include "kdx/cache_internal.h"
#include "kdx/cache_section.h"
#include "kdx/op_log.h"
#include "kdx/service_settings.h"
#include "platform/dir.h"
#include "platform/file.h"

namespace tv::kdx {
namespace {

// The head of "<file>.kdxs" (protocol (2), (6)); the guarded operation's log
// entries follow at kGuardOffset.
struct CountHead {
  uint64_t count;      // 0: the file's write count
  uint32_t in_flight;  // 8: 1 while a writing operation's buckets go to the disk
  uint32_t entries;    // 12: log entries kept at kGuardOffset
  uint64_t used;       // 16: their bytes
  uint64_t sum;        // 24: FNV-1a of those bytes: a copy torn by a power loss fails it
};
static_assert(sizeof(CountHead) == 32);

uint64_t sum_of(const uint8_t* p, uint64_t n) {
  uint64_t h = 14695981039346656037ull;
  for (uint64_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}
constexpr uint64_t kGuardOffset = 512;

bool read_head(int fd, CountHead* h) {
  *h = CountHead{};
  size_t done = 0;
  if (platform::file_pread(fd, h, sizeof *h, 0, &done) != 0) return false;
  // A new file (nothing written yet), or one of only the count.
  if (done < sizeof h->count) h->count = 0;
  if (done < sizeof *h) *h = CountHead{h->count, 0, 0, 0, 0};
  return true;
}

bool write_head(int fd, const CountHead& h) { return platform::file_pwrite(fd, &h, sizeof h, 0) == 0; }

// (12) On a network file system the write-count file is locked too, the way
// the cluster lock is held, while it is read and written: it never waits (the
// cluster lock already keeps the others out), but such a file system keeps a
// file's cached pages current only across locks of that file (NFS reads it
// again at a lock and sends its writes at the unlock). False when the lock was
// refused.
bool lock_count(int fd, bool remote, bool exclusive) {
  return fd < 0 || !remote || platform::file_lock(fd, 0, 1, exclusive, true) == 0;
}
void unlock_count(int fd, bool remote) {
  if (fd >= 0 && remote) (void)platform::file_unlock(fd, 0, 1);
}
bool on_network(const char* path) {
  bool network = false;
  // Unknown: locked, which costs two calls and is right everywhere.
  return platform::path_on_network(path, &network) != 0 || network;
}

// (6): a writer died while its buckets went to the disk: the images its
// operation had before are put back, and the count moves so every node drops
// what it cached.
KDX_STATUS repair(kdxctx_def* ctx, CountHead* h) {
  std::vector<uint8_t> bytes(size_t(h->used));
  size_t done = 0;
  if (h->used > (1ull << 30) ||
      platform::file_pread(ctx->cluster_fd, bytes.data(), bytes.size(), kGuardOffset, &done) != 0 ||
      done != bytes.size()) {
    return ks::READERR;
  }
  // (8) A copy that fails its sum was never forced whole, so its operation
  // wrote nothing yet: there is nothing to put back.
  KDX_STATUS s = ks::SUCCESS;
  if (sum_of(bytes.data(), h->used) == h->sum) s = kdx_oplog_restore_disk(ctx, bytes.data(), h->used, h->entries);
  if (!kdx_ok(s)) return s;
  // (8) The images are on the disk before the mark goes.
  if (platform::file_fdatasync(ctx->fd) != 0) return ks::WRITEERR;
  *h = CountHead{h->count + 1, 0, 0, 0, 0};
  return write_head(ctx->cluster_fd, *h) ? ks::SUCCESS : ks::WRITEERR;
}

}  // namespace

namespace {

// A reader's write-count file: opened for reading when it could not be before
// (no writer had made it yet: the count is then 0).
bool reader_count_file(kdxctx_def* ctx) {
  if (ctx->cluster_fd >= 0) return true;
  if (ctx->file_name == nullptr) return false;
  const std::string path = std::string(ctx->file_name) + ".kdxs";
  int fd = -1;
  if (platform::file_open(path.c_str(), platform::kFileRead, &fd) != 0) return false;
  ctx->cluster_fd = fd;
  return true;
}

}  // namespace

KDX_STATUS kdx_cluster_sync_open(kdxctx_def* ctx, const char* file_name) {
  // (9) Every open of a named node takes part, exclusive writers too.
  const bool reader = kdx_mode_readonly(ctx->open_mode);
  if (!kdxx_node_named()) return ks::SUCCESS;
  const std::string path = std::string(file_name) + ".kdxs";
  int fd = -1;
  if (platform::file_open(path.c_str(), platform::kFileRead | platform::kFileWrite | platform::kFileCreate, &fd) != 0) {
    // (7) A reader that may not write beside the file reads the count only.
    if (!reader) return ks::OPENERR;
    if (platform::file_open(path.c_str(), platform::kFileRead, &fd) != 0) fd = -1;
  }
  ctx->cluster_fd = fd;
  ctx->cluster_node = 1;
  ctx->cluster_remote = on_network(file_name) ? 1 : 0;
  return ks::SUCCESS;
}

void kdx_cluster_forget_earlier(int fd, const char* file_name) {
  const std::string path = std::string(file_name) + ".kdxs";
  int cfd = -1;
  if (platform::file_open(path.c_str(), platform::kFileRead | platform::kFileWrite, &cfd) != 0) return;
  if (platform::file_lock(fd, kClusterLockByte, 1, true, true) == 0) {
    CountHead h{};
    const bool remote = on_network(path.c_str());
    if (!lock_count(cfd, remote, true) || !read_head(cfd, &h)) h = CountHead{};
    // (11) An earlier file's operation in flight is never put back into this
    // one; the count moves, so no node keeps a cache of the earlier file.
    if (write_head(cfd, CountHead{h.count + 1, 0, 0, 0, 0})) (void)platform::file_fdatasync(cfd);
    unlock_count(cfd, remote);
    (void)platform::file_unlock(fd, kClusterLockByte, 1);
  }
  platform::file_close(cfd);
}

KDX_STATUS kdx_cluster_force(kdxctx_def* ctx) {
  if (ctx->cluster_node == 0 || ctx->cluster_fd < 0 || kdx_mode_readonly(ctx->open_mode)) return ks::SUCCESS;
  return platform::file_fdatasync(ctx->cluster_fd) == 0 ? ks::SUCCESS : ks::WRITEERR;
}

void kdx_cluster_sync_close(kdxctx_def* ctx) {
  (void)kdx_cluster_force(ctx);   // (8) the last operation's cleared mark
  if (ctx->cluster_held != 0 && ctx->fd >= 0) (void)platform::file_unlock(ctx->fd, kClusterLockByte, 1);
  ctx->cluster_held = 0;
  if (ctx->cluster_fd >= 0) platform::file_close(ctx->cluster_fd);
  ctx->cluster_fd = -1;
  ctx->cluster_node = 0;
}

bool kdx_cluster_enter_read(kdxctx_def* ctx) {
  if (ctx->cluster_node == 0 || ctx->cluster_held != 0 || ctx->cache == nullptr) return false;
  if (platform::file_lock(ctx->fd, kClusterLockByte, 1, false, true) != 0) return false;
  // (3), (4), (6): the node's cache must match the disk, and no operation be
  // left to undo; else the exclusive path drops or repairs first.
  const uint64_t seq = ctx->cache->cmb->cluster_seq;
  CountHead h{};
  const bool has_count = reader_count_file(ctx);
  const bool locked = has_count && lock_count(ctx->cluster_fd, ctx->cluster_remote != 0, false);   // (12)
  const bool current = !kdx_oplog_pending(ctx) &&
                       (has_count ? locked && read_head(ctx->cluster_fd, &h) && h.in_flight == 0 && h.count == seq
                                  : seq == 0);
  if (has_count) unlock_count(ctx->cluster_fd, ctx->cluster_remote != 0);
  if (!current) {
    (void)platform::file_unlock(ctx->fd, kClusterLockByte, 1);
    return false;
  }
  ctx->cluster_held = 2;
  return true;
}

KDX_STATUS kdx_cluster_enter(kdxctx_def* ctx) {
  if (ctx->cluster_node == 0 || ctx->cluster_held != 0 || ctx->cache == nullptr) return ks::SUCCESS;
  // (7) A reader's open may not write: it holds the lock shared, which keeps
  // every writer out while the node's own lock keeps its other readers out.
  const bool reader = kdx_mode_readonly(ctx->open_mode);
  if (platform::file_lock(ctx->fd, kClusterLockByte, 1, !reader, true) != 0) return ks::LOCKERR;
  ctx->cluster_held = reader ? 2 : 1;
  CountHead h{};
  KDX_STATUS rs = ks::SUCCESS;
  if (ctx->cluster_fd >= 0 || (reader && reader_count_file(ctx))) {
    // (12) Held until the cluster lock goes (kdx_cluster_leave).
    if (!lock_count(ctx->cluster_fd, ctx->cluster_remote != 0, !reader)) rs = ks::LOCKERR;
    else rs = read_head(ctx->cluster_fd, &h) ? ks::SUCCESS : ks::READERR;
  }
  // A writer died while its buckets went to the disk: only a writer of the
  // file can put them back, so a reader waits for one.
  if (kdx_ok(rs) && h.in_flight != 0) rs = reader ? ks::LOCKERR : repair(ctx, &h);
  if (!kdx_ok(rs)) {
    ctx->cluster_read = 1;   // nothing of this node's to write
    kdx_cluster_leave(ctx);
    return rs;
  }
  const uint64_t count = h.count;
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

namespace {

// (6): the operation's log so far into the write-count file, marked in flight
// (count: the count the head then carries). Without a log the head is written
// only when `head` is set. False when a write failed.
bool write_guard(kdxctx_def* ctx, uint64_t count, bool head) {
  CountHead h{count, 0, 0, 0, 0};
  const uint8_t* entries = nullptr;
  if (!kdx_oplog_current(ctx, &entries, &h.used, &h.entries) || h.entries == 0) {
    return !head || write_head(ctx->cluster_fd, CountHead{count, 0, 0, 0, 0});
  }
  // (8) Already forced with every entry the log has: nothing new to cover.
  if (ctx->cluster_guarded == 1 && ctx->cluster_guard_used == h.used) return true;
  h.in_flight = 1;
  h.sum = sum_of(entries, h.used);
  ctx->cluster_guarded = 1;
  ctx->cluster_guard_used = 0;
  if (platform::file_pwrite(ctx->cluster_fd, entries, size_t(h.used), kGuardOffset) != 0 ||
      !write_head(ctx->cluster_fd, h) || platform::file_fdatasync(ctx->cluster_fd) != 0) {
    return false;
  }
  ctx->cluster_guard_used = h.used;
  return true;
}

}  // namespace

void kdx_cluster_before_write(kdxctx_def* ctx, uint32_t first, uint32_t count) {
  if (ctx->cluster_held != 1 || ctx->cluster_guarded > 1 || ctx->cache == nullptr) return;
  // (6) A bucket the file did not have (the file grows) overwrites nothing a
  // repair would put back: it waits for no copy (an extension of many
  // buckets would force the growing log once for each).
  if (kdx_oplog_noted_absent(ctx, first, count)) return;
  if (!write_guard(ctx, ctx->cache->cmb->cluster_seq, false) && ctx->first_error == 0) ctx->first_error = ks::WRITEERR;
}

namespace {

// (2), (6), (8): the operation's buckets on the disk, guarded by its copy, the
// count raised; the lock stays held.
void write_out(kdxctx_def* ctx) {
  kdxcmb_def* cmb = ctx->cache->cmb;
  // (2), (6): the count and the operation's whole log first, so a holder
  // killed while writing is undone by the next taker, of any node, and the
  // other nodes read the disk again.
  const uint64_t next = cmb->cluster_seq + 1;
  KDX_STATUS s = write_guard(ctx, next, true) ? ks::SUCCESS : ks::WRITEERR;
  const bool guarded = ctx->cluster_guarded != 0;
  ctx->cluster_guarded = 2;   // complete: the flush's writes add nothing
  if (kdx_ok(s)) {
    cmb->cluster_seq = next;
    s = kdx_cache_flush_file(ctx);
  }
  // A failed write leaves the mark set: the next taker puts the operation
  // back, so no node meets part of it.
  // (8) Every bucket on the disk before the mark goes.
  if (kdx_ok(s) && guarded &&
      (platform::file_fdatasync(ctx->fd) != 0 || !write_head(ctx->cluster_fd, CountHead{next, 0, 0, 0, 0}))) {
    s = ks::WRITEERR;
  }
  if (!kdx_ok(s) && ctx->first_error == 0) ctx->first_error = s;
  ctx->cluster_guarded = 0;
  ctx->cluster_guard_used = 0;
}

}  // namespace

void kdx_cluster_commit(kdxctx_def* ctx) {
  if (ctx->cluster_held != 1 || ctx->cache == nullptr) return;
  if (ctx->cluster_guarded != 0 || kdx_cache_has_dirty(ctx)) write_out(ctx);
}

void kdx_cluster_leave(kdxctx_def* ctx) {
  if (ctx->cluster_held == 0) return;
  if (ctx->cache != nullptr && ctx->cluster_held == 1 &&
      (ctx->cluster_read == 0 || ctx->cluster_guarded != 0 || kdx_cache_has_dirty(ctx))) {
    write_out(ctx);
  }
  ctx->cluster_guarded = 0;
  ctx->cluster_guard_used = 0;
  unlock_count(ctx->cluster_fd, ctx->cluster_remote != 0);   // (12) after its last write
  (void)platform::file_unlock(ctx->fd, kClusterLockByte, 1);
  ctx->cluster_held = 0;
}

}  // namespace tv::kdx
