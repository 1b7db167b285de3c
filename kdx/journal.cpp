// The journal beside a record file: cover before writes, sync points, roll
// back after a power loss (protocol in journal.h).
#include "kdx/journal.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <string>

#include "kdx/block_io.h"
#include "kdx/cache_internal.h"
#include "kdx/memory.h"
#include "kdx/op_log.h"
#include "kdx/service_settings.h"
#include "platform/file.h"
#include "platform/file_replace.h"

namespace tv::kdx {

namespace {

constexpr uint32_t kJnlMagic = 0x4C4E4A4B;     // "KJNL"
constexpr uint32_t kJnlEntryMagic = 0x4E454A4B;  // "KJEN"
constexpr uint32_t kJnlVersion = 3;
constexpr uint64_t kJnlHeadBytes = 512;
// A sync point made outside the operation lock starts its epoch's entries
// after the last epoch's (journal.h (2)); once the live part starts this far
// in (or as far as the file's size, when larger), the next sync point is made
// whole under the lock and starts again at the header.
constexpr uint64_t kJnlFoldAt = 64ull << 20;

// Version 3; versions 2 (no file identity, the sum at 40 over bytes 0..39)
// and 1 (no `start` either, the sum at 32 over bytes 0..31) are still read,
// version 1's entries starting after the header.
struct JnlHeader {
  uint32_t magic;     // 0
  uint32_t version;   // 4
  uint64_t epoch;     // 8
  uint64_t size;      // 16: bytes of the file at the sync point
  uint64_t inode;     // 24: of the file it journals (a stale journal of another file is never applied)
  uint64_t start;     // 32: offset of the epoch's first entry
  uint64_t file_id;   // 40: the file's identity (prologue fileid), 0 for a file without one
  uint64_t sum;       // 48: of the bytes 0..47
};
struct JnlEntry {
  uint32_t magic;     // 0
  uint32_t blocks;    // 4
  uint32_t first;     // 8
  uint32_t zero;      // 12
  uint64_t epoch;     // 16
  uint64_t sum;       // 24: of the bytes 0..23 and the blocks' bytes
};
static_assert(sizeof(JnlHeader) == 56 && sizeof(JnlEntry) == 32);
static_assert(offsetof(JnlHeader, file_id) == 40 && offsetof(JnlHeader, sum) == 48);

uint64_t fnv(const void* data, size_t n, uint64_t h = 1469598103934665603ull) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

kdxoplog_def* shared_of(const kdxctx_def* ctx) {
  return ctx->cache == nullptr ? nullptr : static_cast<kdxoplog_def*>(ctx->cache->oplog);
}

std::atomic_ref<uint64_t> epoch_ref(kdxoplog_def* log) { return std::atomic_ref<uint64_t>(log->jnl_epoch); }

uint64_t inode_of(int fd) {
  uint64_t dev = 0, ino = 0;
  return platform::file_identity(fd, &dev, &ino) == 0 ? ino : 0;
}

// The identity in the prologue on the disk (block 1, read as it is: every
// version of block 1 a power loss may leave holds the same identity); 0 when
// the file has none or block 1 cannot be read.
uint64_t file_id_of(int file_fd) {
  kdxplg_def plg{};
  size_t done = 0;
  if (platform::file_pread(file_fd, &plg, sizeof plg, 0, &done) != 0 || done != sizeof plg) return 0;
  if (plg.ident.bkttype != KDX_BT_PROLOGUE || plg.ident.blknum != 1) return 0;
  return kdx_plg_file_id(plg);
}

// A journal header as read: whether it is one, and whose.
enum class Owner {
  kNone,      // no valid header (a new or damaged journal)
  kThisFile,  // (4) the file's own
  kAnother,   // a valid header kept for another file
};

Owner read_header(int fd, int file_fd, JnlHeader* h) {
  size_t done = 0;
  *h = JnlHeader{};
  if (platform::file_pread(fd, h, sizeof *h, 0, &done) != 0 || done != sizeof *h || h->magic != kJnlMagic) {
    return Owner::kNone;
  }
  if (h->version == 1) {
    uint64_t sum1 = 0;
    std::memcpy(&sum1, reinterpret_cast<const char*>(h) + 32, sizeof sum1);
    if (sum1 != fnv(h, 32)) return Owner::kNone;
    h->start = kJnlHeadBytes;
    h->file_id = 0;
  } else if (h->version == 2) {
    if (h->file_id != fnv(h, 40)) return Owner::kNone;   // version 2's sum stands where the identity is now
    h->file_id = 0;
  } else if (h->version != kJnlVersion || h->sum != fnv(h, 48)) {
    return Owner::kNone;
  }
  if (h->start < kJnlHeadBytes || h->start % 512 != 0) return Owner::kNone;
  // (4) The identity when both have one (a copy keeps it, with the journal
  // beside it); else the inode. A file shorter than at the header's sync point
  // was never that file after it: a file only grows between sync points.
  const uint64_t id = file_id_of(file_fd);
  const bool same = h->file_id != 0 && id != 0 ? h->file_id == id : h->inode == inode_of(file_fd);
  uint64_t now = 0;
  if (!same || platform::file_size(file_fd, &now) != 0 || now < h->size) return Owner::kAnother;
  return Owner::kThisFile;
}

int write_header(int fd, int file_fd, uint64_t epoch, uint64_t size, uint64_t start) {
  char block[kJnlHeadBytes] = {};
  JnlHeader h{kJnlMagic, kJnlVersion, epoch, size, inode_of(file_fd), start, file_id_of(file_fd), 0};
  h.sum = fnv(&h, 48);
  std::memcpy(block, &h, sizeof h);
  if (int e = platform::file_pwrite(fd, block, sizeof block, 0); e != 0) return e;
  return platform::file_fsync(fd);
}

// (3) The entries from the header's start, of its epoch or later ones, in
// order, up to the first that fails its check or goes back in epoch: (offset,
// head) of each.
std::vector<std::pair<uint64_t, JnlEntry>> live_entries(int jfd, const JnlHeader& h) {
  std::vector<std::pair<uint64_t, JnlEntry>> entries;
  uint64_t jsize = 0;
  (void)platform::file_size(jfd, &jsize);
  uint64_t last_epoch = h.epoch;
  for (uint64_t off = h.start; off + kJnlHeadBytes <= jsize;) {
    JnlEntry e{};
    size_t done = 0;
    if (platform::file_pread(jfd, &e, sizeof e, off, &done) != 0 || done != sizeof e) break;
    if (e.magic != kJnlEntryMagic || e.epoch < last_epoch || e.blocks == 0 || e.first == 0 ||
        off + kJnlHeadBytes + uint64_t(e.blocks) * 512 > jsize) {
      break;
    }
    std::vector<char> data(size_t(e.blocks) * 512);
    if (platform::file_pread(jfd, data.data(), data.size(), off + kJnlHeadBytes, &done) != 0 || done != data.size()) break;
    JnlEntry bare = e;
    bare.sum = 0;
    if (fnv(data.data(), data.size(), fnv(&bare, 24)) != e.sum) break;
    entries.emplace_back(off, e);
    last_epoch = e.epoch;
    off += kJnlHeadBytes + data.size();
  }
  return entries;
}

// The journal's lock (byte 0), held for each append, sync point and roll back.
bool lock_journal(int fd) { return platform::file_lock(fd, 0, 1, true, true) == 0; }
void unlock_journal(int fd) { (void)platform::file_unlock(fd, 0, 1); }

bool covered(const kdxcacheatt_def* att, uint32_t b) {
  const size_t w = b / 64;
  return w < att->covered.size() && (att->covered[w] >> (b % 64)) & 1;
}
void mark(kdxcacheatt_def* att, uint32_t b) {
  const size_t w = b / 64;
  if (w >= att->covered.size()) att->covered.resize(w + 1 + w / 2, 0);
  att->covered[w] |= uint64_t(1) << (b % 64);
}

// The part of a bucket that (1) asks to cover now: [*lo, *hi], false when none.
bool uncovered_part(kdxcacheatt_def* att, kdxoplog_def* log, uint32_t first, uint32_t count, uint32_t* lo,
                    uint32_t* hi) {
  const uint64_t epoch = epoch_ref(log).load(std::memory_order_acquire);
  if (epoch == 0) return false;   // the file has no journal
  if (epoch != att->jnl_epoch_seen) {
    att->covered.clear();
    att->jnl_epoch_seen = epoch;
  }
  const uint64_t limit = (log->jnl_size + 511) / 512;   // last block at the sync point
  uint64_t last = uint64_t(first) + count - 1;
  if (last > limit) last = limit;
  bool any = false;
  for (uint64_t b = first; b <= last; ++b) {
    if (covered(att, uint32_t(b))) continue;
    if (!any) *lo = uint32_t(b);
    *hi = uint32_t(b);
    any = true;
  }
  return any;
}

// The journal's descriptor for a cover: a reader that attached before the
// first writer found none (5) and opens the one that writer made.
int journal_fd(kdxctx_def* ctx) {
  if (ctx->cache->jnl_fd < 0) kdx_journal_open(ctx);
  return ctx->cache->jnl_fd;
}

// Appends the blocks' bytes as they are on the disk now (journal lock held).
KDX_STATUS append(kdxctx_def* ctx, kdxoplog_def* log, uint32_t lo, uint32_t hi) {
  const uint32_t n = hi - lo + 1;
  void* buf = nullptr;
  KDX_STATUS st = kdx_alloc_aligned(&buf, kJnlHeadBytes + size_t(n) * 512);
  if (!kdx_ok(st)) return st;
  char* head = static_cast<char*>(buf);
  std::memset(head, 0, kJnlHeadBytes);
  st = kdx_raw_read_noretry(ctx, head + kJnlHeadBytes, lo, n);
  if (kdx_ok(st)) {
    JnlEntry e{kJnlEntryMagic, n, lo, 0, log->jnl_epoch, 0};
    e.sum = fnv(head + kJnlHeadBytes, size_t(n) * 512, fnv(&e, 24));
    std::memcpy(head, &e, sizeof e);
    if (platform::file_pwrite(ctx->cache->jnl_fd, head, kJnlHeadBytes + size_t(n) * 512, log->jnl_tail) != 0) {
      st = ks::WRITEERR;
    } else {
      log->jnl_tail += kJnlHeadBytes + uint64_t(n) * 512;
    }
  }
  kdx_free(buf);
  return st;
}

}  // namespace

std::string kdx_journal_path(const char* file_name) {
  const std::string tag = kdxx_node_tag();
  return std::string(file_name) + (tag.empty() ? "" : "." + tag) + ".kdxj";
}

void kdx_journal_open(kdxctx_def* ctx) {
  kdxcacheatt_def* att = ctx->cache;
  if (att == nullptr || att->jnl_fd >= 0 || ctx->file_name == nullptr) return;
  // A node of a cluster with memory of its own keeps none: it would never be
  // rolled back, and the in-flight copy keeps the power-loss promise instead
  // (cluster_sync.h (10)).
  if (ctx->cluster_node != 0 && kdxx_node_tag()[0] != 0) return;
  const std::string path = kdx_journal_path(ctx->file_name);
  int fd = -1;
  using platform::kFileCreate;
  using platform::kFileExclusive;
  using platform::kFileRead;
  using platform::kFileWrite;
  // A reader never makes one (5): readers alone never write the file, and the
  // first writer to attach makes it and starts it (kdx_journal_join).
  const bool may_create = ctx->open_mode != KDX_MODE_READER || ctx->cluster_node != 0;
  if (may_create && platform::file_open(path.c_str(), kFileRead | kFileWrite | kFileCreate | kFileExclusive, &fd) == 0) {
    // A new journal: empty, of no epoch until the attach starts it; its name
    // reaches the disk before any entry is relied on.
    (void)platform::file_sync_folder_of(path.c_str());
  } else if (platform::file_open(path.c_str(), kFileRead | kFileWrite, &fd) != 0) {
    return;
  }
  att->jnl_fd = fd;
}

void kdx_journal_close(kdxctx_def* ctx) {
  kdxcacheatt_def* att = ctx->cache;
  if (att == nullptr || att->jnl_fd < 0) return;
  platform::file_close(att->jnl_fd);
  att->jnl_fd = -1;
}

KDX_STATUS kdx_journal_start(kdxctx_def* ctx, bool roll_back) {
  kdxcacheatt_def* att = ctx->cache;
  att->jnl_epoch_seen = 0;
  att->covered.clear();
  if (att->jnl_fd < 0) return ks::SUCCESS;
  const int jfd = att->jnl_fd;
  if (!lock_journal(jfd)) return ks::WRITEERR;
  KDX_STATUS st = ks::SUCCESS;
  JnlHeader h{};
  const Owner owner = read_header(jfd, ctx->fd, &h);
  const bool valid = owner != Owner::kNone;
  if (roll_back && owner == Owner::kAnother && !live_entries(jfd, h).empty()) {
    // (4) Changes after a sync point that cannot be undone here: the file may
    // be half written, so it is not opened; the journal stays as it is for
    // its own file (or for the operator to remove).
    unlock_journal(jfd);
    return ks::CORRUPT;
  }
  if (roll_back && owner == Owner::kThisFile) {
    const std::vector<std::pair<uint64_t, JnlEntry>> entries = live_entries(jfd, h);
    for (size_t i = entries.size(); i-- > 0 && kdx_ok(st);) {
      const JnlEntry& e = entries[i].second;
      std::vector<char> data(size_t(e.blocks) * 512);
      size_t done = 0;
      if (platform::file_pread(jfd, data.data(), data.size(), entries[i].first + kJnlHeadBytes, &done) != 0 ||
          platform::file_pwrite(ctx->fd, data.data(), data.size(), (uint64_t(e.first) - 1) * 512) != 0) {
        st = ks::WRITEERR;
      }
    }
    uint64_t now = 0;
    if (kdx_ok(st) && platform::file_size(ctx->fd, &now) == 0 && now > h.size &&
        platform::file_truncate(ctx->fd, h.size) != 0) {
      st = ks::WRITEERR;
    }
  }
  // (2) The file as it is now is the new sync point. The journal is cut back
  // to its header first: the epochs start again from the header's, and no
  // entry left past the tail by an earlier attach may ever join a later
  // epoch's entries.
  uint64_t size = 0;
  if (kdx_ok(st) && (platform::file_fsync(ctx->fd) != 0 || platform::file_size(ctx->fd, &size) != 0)) st = ks::WRITEERR;
  if (kdx_ok(st) && platform::file_truncate(jfd, kJnlHeadBytes) != 0) st = ks::WRITEERR;
  const uint64_t epoch = (valid ? h.epoch : 0) + 1;
  if (kdx_ok(st) && write_header(jfd, ctx->fd, epoch, size, kJnlHeadBytes) != 0) st = ks::WRITEERR;
  if (kdx_ok(st)) {
    att->jnl_epoch_seen = epoch;
    att->jnl_start_size = size;
  }
  unlock_journal(jfd);
  return st;
}

bool kdx_journal_guards(const kdxctx_def* ctx) {
  kdxoplog_def* log = shared_of(ctx);
  return log != nullptr && ctx->cache->jnl_fd >= 0 && epoch_ref(log).load() != 0;
}

KDX_STATUS kdx_journal_join(kdxctx_def* ctx) {
  kdxcacheatt_def* att = ctx->cache;
  kdxoplog_def* log = shared_of(ctx);
  // (5) Only when no writer came yet: one attached without a journal (it
  // could not be made) leaves the file without one for the session, and a
  // later start would name as a sync point a file its operations are writing.
  if (log == nullptr || att->jnl_fd < 0 || ctx->cluster_node != 0 || att->cmb->writers != 0 || log->owner != 0 ||
      epoch_ref(log).load(std::memory_order_acquire) != 0) {
    return ks::SUCCESS;
  }
  KDX_STATUS st = kdx_journal_start(ctx, false);
  if (!kdx_ok(st) || att->jnl_epoch_seen == 0) return st;
  log->jnl_size = att->jnl_start_size;
  log->jnl_tail = kJnlHeadBytes;
  log->jnl_start = kJnlHeadBytes;
  log->jnl_durable = att->jnl_epoch_seen;
  // Publish order: the size and offsets above, then the epoch that makes
  // every other attached process cover its writes (uncovered_part's acquire).
  epoch_ref(log).store(att->jnl_epoch_seen, std::memory_order_release);
  return ks::SUCCESS;
}

KDX_STATUS kdx_journal_cover(kdxctx_def* ctx, uint32_t first, uint32_t count) {
  kdxoplog_def* log = shared_of(ctx);
  if (log == nullptr) return ks::SUCCESS;
  kdxcacheatt_def* att = ctx->cache;
  uint32_t lo = 0, hi = 0;
  if (!uncovered_part(att, log, first, count, &lo, &hi)) return ks::SUCCESS;
  if (journal_fd(ctx) < 0 || !lock_journal(att->jnl_fd)) return ks::WRITEERR;
  KDX_STATUS st = append(ctx, log, lo, hi);
  if (kdx_ok(st) && platform::file_fsync(att->jnl_fd) != 0) st = ks::WRITEERR;
  unlock_journal(att->jnl_fd);
  if (kdx_ok(st)) {
    for (uint32_t b = lo; b <= hi; ++b) mark(att, b);
  }
  return st;
}

KDX_STATUS kdx_journal_cover_many(kdxctx_def* ctx, const std::vector<std::pair<uint32_t, uint32_t>>& buckets) {
  kdxoplog_def* log = shared_of(ctx);
  if (log == nullptr) return ks::SUCCESS;
  kdxcacheatt_def* att = ctx->cache;
  std::vector<std::pair<uint32_t, uint32_t>> parts;
  for (const auto& [first, count] : buckets) {
    uint32_t lo = 0, hi = 0;
    if (uncovered_part(att, log, first, count, &lo, &hi)) parts.emplace_back(lo, hi);
  }
  if (parts.empty()) return ks::SUCCESS;
  if (journal_fd(ctx) < 0 || !lock_journal(att->jnl_fd)) return ks::WRITEERR;
  KDX_STATUS st = ks::SUCCESS;
  for (size_t i = 0; i < parts.size() && kdx_ok(st); ++i) st = append(ctx, log, parts[i].first, parts[i].second);
  if (kdx_ok(st) && platform::file_fsync(att->jnl_fd) != 0) st = ks::WRITEERR;
  unlock_journal(att->jnl_fd);
  if (kdx_ok(st)) {
    for (const auto& [lo, hi] : parts) {
      for (uint32_t b = lo; b <= hi; ++b) mark(att, b);
    }
  }
  return st;
}

KDX_STATUS kdx_journal_cover_append(kdxctx_def* ctx, const std::vector<std::pair<uint32_t, uint32_t>>& buckets,
                                    KdxJournalCover* cover) {
  cover->epoch = 0;
  cover->parts.clear();
  kdxoplog_def* log = shared_of(ctx);
  if (log == nullptr) return ks::SUCCESS;
  kdxcacheatt_def* att = ctx->cache;
  for (const auto& [first, count] : buckets) {
    uint32_t lo = 0, hi = 0;
    if (uncovered_part(att, log, first, count, &lo, &hi)) cover->parts.emplace_back(lo, hi);
  }
  if (cover->parts.empty()) return ks::SUCCESS;
  if (journal_fd(ctx) < 0 || !lock_journal(att->jnl_fd)) return ks::WRITEERR;
  KDX_STATUS st = ks::SUCCESS;
  for (size_t i = 0; i < cover->parts.size() && kdx_ok(st); ++i) {
    st = append(ctx, log, cover->parts[i].first, cover->parts[i].second);
  }
  // Read under the journal lock: a sync point raises the epoch under it.
  if (kdx_ok(st)) cover->epoch = log->jnl_epoch;
  unlock_journal(att->jnl_fd);
  return st;
}

KDX_STATUS kdx_journal_cover_force(kdxctx_def* ctx, const KdxJournalCover& cover) {
  if (cover.epoch == 0) return ks::SUCCESS;
  return platform::file_fsync(ctx->cache->jnl_fd) == 0 ? ks::SUCCESS : ks::WRITEERR;
}

bool kdx_journal_cover_mark(kdxctx_def* ctx, const KdxJournalCover& cover) {
  kdxoplog_def* log = shared_of(ctx);
  if (cover.epoch == 0 || log == nullptr) return true;   // nothing was asked of the journal
  kdxcacheatt_def* att = ctx->cache;
  // The epoch is raised under the cache lock, which the caller holds again.
  if (epoch_ref(log).load(std::memory_order_acquire) != cover.epoch || att->jnl_epoch_seen != cover.epoch) return false;
  for (const auto& [lo, hi] : cover.parts) {
    for (uint32_t b = lo; b <= hi; ++b) mark(att, b);
  }
  return true;
}

KDX_STATUS kdx_journal_sync_begin(kdxctx_def* ctx, KdxSyncPoint* sp) {
  *sp = KdxSyncPoint{};
  kdxcacheatt_def* att = ctx->cache;
  if (att == nullptr || kdx_mode_readonly(ctx->open_mode)) return ks::SUCCESS;
  if (!kdx_cache_take_lock(att)) return ks::SPINLOCKERR;
  KDX_STATUS st = kdx_cache_sync_generation(ctx, true);
  if (kdx_ok(st) && att->cache != nullptr) {
    CacheSec c(ctx);
    st = c.write_dirty();
  }
  kdxoplog_def* log = shared_of(ctx);
  const bool journal = log != nullptr && epoch_ref(log).load() != 0 && att->jnl_fd >= 0;
  uint64_t file_bytes = 0;
  if (kdx_ok(st) && journal && platform::file_size(ctx->fd, &file_bytes) != 0) st = ks::WRITEERR;
  const uint64_t fold_at = kdx_journal_fold_at != 0 ? kdx_journal_fold_at : std::max(kJnlFoldAt, file_bytes);
  if (kdx_ok(st) && journal && log->jnl_start >= fold_at) {
    // The whole sync point here, under both locks: the journal starts again
    // after its header.
    uint64_t size = 0;
    if (platform::file_fsync(ctx->fd) != 0 || !lock_journal(att->jnl_fd)) {
      st = ks::WRITEERR;
    } else {
      const uint64_t epoch = log->jnl_epoch + 1;
      if (platform::file_size(ctx->fd, &size) != 0 || write_header(att->jnl_fd, ctx->fd, epoch, size, kJnlHeadBytes) != 0) {
        st = ks::WRITEERR;
      } else {
        log->jnl_size = size;
        log->jnl_tail = kJnlHeadBytes;
        log->jnl_start = kJnlHeadBytes;
        log->jnl_durable = epoch;
        epoch_ref(log).store(epoch, std::memory_order_release);
      }
      unlock_journal(att->jnl_fd);
    }
  } else if (kdx_ok(st) && journal) {
    // (2) The new epoch begins now, in memory: what is on the disk (forced or
    // not) is the state it starts from, and from here every write of a block
    // inside that size is covered by an entry of the new epoch, after every
    // entry of the old one, which the header on the disk still names.
    uint64_t size = 0;
    if (!lock_journal(att->jnl_fd)) {
      st = ks::WRITEERR;
    } else {
      if (platform::file_size(ctx->fd, &size) != 0) {
        st = ks::WRITEERR;
      } else {
        sp->epoch = log->jnl_epoch + 1;
        sp->size = size;
        sp->start = log->jnl_tail;
        log->jnl_size = size;
        log->jnl_start = log->jnl_tail;
        epoch_ref(log).store(sp->epoch, std::memory_order_release);
      }
      unlock_journal(att->jnl_fd);
    }
    sp->force = kdx_ok(st);
  } else if (kdx_ok(st)) {
    sp->force = true;   // no journal: the file is only forced
  }
  kdx_cache_give_lock(att);
  return st;
}

KDX_STATUS kdx_journal_sync_finish(kdxctx_def* ctx, const KdxSyncPoint& sp) {
  if (!sp.force) return ks::SUCCESS;
  if (kdx_journal_sync_hook != nullptr) kdx_journal_sync_hook(ctx);
  if (platform::file_fsync(ctx->fd) != 0) return ks::WRITEERR;
  if (sp.epoch == 0) return ks::SUCCESS;
  kdxcacheatt_def* att = ctx->cache;
  kdxoplog_def* log = shared_of(ctx);
  if (att == nullptr || log == nullptr || att->jnl_fd < 0 || !lock_journal(att->jnl_fd)) return ks::WRITEERR;
  KDX_STATUS st = ks::SUCCESS;
  // A later sync point already forced its own header: the file was forced
  // after this one's state, and the journal names a later one.
  if (log->jnl_durable < sp.epoch) {
    // No entry of this epoch yet (and none of a later one): the journal can
    // start again after its header. The lock is kept until the header is
    // forced, so no entry lands there while the disk's header still names
    // the old epoch's start.
    const bool restart = epoch_ref(log).load(std::memory_order_acquire) == sp.epoch && log->jnl_tail == sp.start;
    const uint64_t start = restart ? kJnlHeadBytes : sp.start;
    if (write_header(att->jnl_fd, ctx->fd, sp.epoch, sp.size, start) != 0) {
      st = ks::WRITEERR;
    } else {
      log->jnl_durable = sp.epoch;
      if (restart) {
        log->jnl_tail = kJnlHeadBytes;
        log->jnl_start = kJnlHeadBytes;
      }
    }
  }
  unlock_journal(att->jnl_fd);
  return st;
}

KDX_STATUS kdx_journal_sync_point(kdxctx_def* ctx) {
  KdxSyncPoint sp;
  KDX_STATUS st = kdx_journal_sync_begin(ctx, &sp);
  if (kdx_ok(st)) st = kdx_journal_sync_finish(ctx, sp);
  return st;
}

void (*kdx_journal_sync_hook)(kdxctx_def* ctx) = nullptr;
uint64_t kdx_journal_fold_at = 0;

}  // namespace tv::kdx
