// The operation log: notes of before-images, commit, and the undo of an
// operation whose process died inside it (protocol in op_log.h).
#include "kdx/op_log.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "common/run_identity.h"
#include "kdx/block_io.h"
#include "kdx/cache_internal.h"
#include "kdx/record_ops.h"
#include "platform/file.h"

namespace tv::kdx {

namespace {

std::atomic<void (*)()> g_test_hook{nullptr};

void run_test_hook() {
  if (void (*fn)() = g_test_hook.load(std::memory_order_relaxed); fn != nullptr) fn();
}

kdxoplog_def* log_of(const kdxctx_def* ctx) {
  if (ctx->cache == nullptr) return nullptr;
  return static_cast<kdxoplog_def*>(ctx->cache->oplog);
}

std::atomic_ref<uint64_t> owner_ref(kdxoplog_def* log) { return std::atomic_ref<uint64_t>(log->owner); }
std::atomic_ref<uint32_t> count_ref(kdxoplog_def* log) { return std::atomic_ref<uint32_t>(log->count); }

uint64_t entry_bytes(const kdxoplogent_def& e) {
  return kOpLogEntryHeaderBytes + (e.absent ? 0 : uint64_t(e.blocks) * 512);
}

// The bytes of an image that mean something (kdxoplogent_def): the whole
// image, except the free space of a data or key bucket whose offsets hold.
// During an add (append_only) a data bucket keeps its records in place: invariant (5).
void used_spans(const char* img, uint32_t bytes, bool append_only, uint32_t* head_end, uint32_t* tail_start) {
  *head_end = bytes;
  *tail_start = bytes;
  const uint8_t type = uint8_t(img[kHdrBkttype]);
  uint32_t lo = 0, hi = 0;
  if (type == kBktData) {
    lo = sec_u32(img, 68);   // freeoff
    hi = sec_u32(img, 72);   // recoff
  } else if (type == kBktKey) {
    lo = sec_u32(img, 72);   // freeoff
    hi = sec_u32(img, 76);   // keyoff
  } else {
    return;
  }
  if (sec_u32(img, kHdrBlksize) != bytes || lo < 128 || lo > hi || hi > bytes) return;
  *head_end = type == kBktData && append_only ? 128 : lo;
  *tail_start = hi;
}

// Whether the bucket lies wholly inside the file as it is on the disk.
bool inside_file(const kdxctx_def* ctx, uint32_t first, uint32_t blocks) {
  uint64_t size = 0;
  if (platform::file_size(ctx->fd, &size) != 0) return true;   // let the read tell
  return (uint64_t(first) - 1 + blocks) * 512 <= size;
}

// Drops every cached entry of block `first`, whatever its type, without
// writing it: the bucket did not exist before the operation (protocol (3)).
void drop_block(CacheSec& c, uint32_t first) {
  std::vector<uint64_t> heads;
  heads.push_back(cache_off::kOtherChain);
  heads.push_back(CacheSec::hash_head(kBktData, first, 0));
  for (uint32_t k = 0; k < kKeyNumberNeverCached; ++k) heads.push_back(CacheSec::hash_head(kBktKey, first, k));
  for (uint64_t head : heads) {
    for (uint64_t e = c.list().next(head); e != head;) {
      const uint64_t next = c.list().next(e);
      if (c.block(e) == first) {
        c.set_flags(e, (c.flags(e) & ~(kEntryDirty | kEntryUpdating)) | kEntryReleasePending);
        if (c.holders(e) == 0) c.free_entry(e);
      }
      e = next;
    }
  }
}

// The bucket as it was before the operation, from its kept spans and, between
// them, the bytes the disk holds now (an add's records stay in place, protocol
// (5)): an image kept whole is used as it stands. False when the disk could not
// be read: the bytes between the spans are then unknown.
bool rebuild_from_disk(kdxctx_def* ctx, const kdxoplogent_def& ent, const uint8_t* img, std::vector<uint8_t>* bucket) {
  const uint32_t bytes = ent.blocks * 512;
  bucket->assign(img, img + bytes);
  if (ent.head_end >= ent.tail_start) return true;
  if (!kdx_ok(kdx_raw_read_noretry(ctx, bucket->data(), ent.first, ent.blocks))) return false;
  std::memcpy(bucket->data(), img, ent.head_end);
  std::memcpy(bucket->data() + ent.tail_start, img + ent.tail_start, bytes - ent.tail_start);
  return true;
}

// Puts one before-image back where its bucket lives now: 1, or the failed
// write's status.
KDX_STATUS restore(CacheSec& c, const kdxoplogent_def& ent, char* image) {
  kdxctx_def* ctx = c.ctx();
  const uint8_t type = uint8_t(image[kHdrBkttype]);
  const uint32_t keynum = type == kBktKey ? uint8_t(image[kHdrKeyNumber]) : 0;
  uint64_t e = 0;
  if (!kdx_never_cached(type, keynum) && kdx_ok(c.lookup(type, ent.first, ent.blocks, keynum, &e)) &&
      !(c.flags(e) & kEntryReleasePending)) {
    const uint32_t bytes = ent.blocks * 512;
    std::memcpy(c.image_ptr(e), image, ent.head_end);
    std::memcpy(c.image_ptr(e) + ent.tail_start, image + ent.tail_start, bytes - ent.tail_start);
    c.set_flags(e, (c.flags(e) & ~kEntryUpdating) | kEntryDirty);
    // The cache keeps the prologue's copy clean: the disk is written too.
    if (type != kBktPrologue) return ks::SUCCESS;
  }
  if (type != kBktPrologue) drop_block(c, ent.first);
  // Not in the cache (or clean there): the disk holds the bucket as the
  // operation left it. Only the kept spans come from the image; the bytes
  // between them in the log are another entry's leftovers, never written.
  std::vector<uint8_t> bucket;
  if (!rebuild_from_disk(ctx, ent, reinterpret_cast<const uint8_t*>(image), &bucket)) return ks::READERR;
  return kdx_disk_write_bucket(ctx, bucket.data());
}

}  // namespace

void kdx_oplog_test_hook(void (*fn)()) { g_test_hook.store(fn); }

void kdx_oplog_format(void* view) {
  auto* log = static_cast<kdxoplog_def*>(view);
  std::memset(log, 0, sizeof *log);
  log->magic = kOpLogMagic;
  log->version = kOpLogVersion;
  log->capacity = kOpLogBytes;
}

bool kdx_oplog_active(const kdxctx_def* ctx) {
  const kdxcacheatt_def* att = ctx->cache;
  return att != nullptr && att->oplog != nullptr && att->op_exclusive && !att->log_skip &&
         ctx->we_locked_file != 0;
}

void kdx_oplog_note(kdxctx_def* ctx, uint32_t first, uint32_t blocks, const void* current) {
  if (!kdx_oplog_active(ctx) || first == 0 || blocks == 0) return;
  kdxcacheatt_def* att = ctx->cache;
  if (std::find(att->logged.begin(), att->logged.end(), first) != att->logged.end()) return;
  run_test_hook();
  kdxoplog_def* log = log_of(ctx);
  if (log->owner == 0) {
    // Protocol (1): a fresh log for this operation, owner published first.
    log->used = 0;
    log->overflowed = 0;
    count_ref(log).store(0, std::memory_order_relaxed);
    owner_ref(log).store(tv::common::self_owner_word(), std::memory_order_release);
  }
  att->logged.push_back(first);
  char* base = static_cast<char*>(static_cast<void*>(log));
  const uint32_t bytes = blocks * 512;
  kdxoplogent_def ent{first, blocks, 0, bytes, bytes, 0};
  if (current == nullptr && !inside_file(ctx, first, blocks)) ent.absent = 1;
  const uint64_t at = kOpLogHeaderBytes + log->used;
  if (at + entry_bytes(ent) > log->capacity) {
    log->overflowed = 1;
    return;
  }
  char* img = base + at + kOpLogEntryHeaderBytes;
  if (!ent.absent) {
    if (current != nullptr) {
      const char* cur = static_cast<const char*>(current);
      used_spans(cur, bytes, ctx->cur_op == KDX_OP_PUT, &ent.head_end, &ent.tail_start);
      std::memcpy(img, cur, ent.head_end);
      std::memcpy(img + ent.tail_start, cur + ent.tail_start, bytes - ent.tail_start);
    } else if (!kdx_ok(kdx_raw_read_noretry(ctx, img, first, blocks))) {
      log->overflowed = 1;   // the image could not be had: this change cannot be undone
      return;
    }
  }
  std::memcpy(base + at, &ent, sizeof ent);
  log->used += entry_bytes(ent);   // protocol (2): bytes, then used, then count
  count_ref(log).fetch_add(1, std::memory_order_release);
}

void kdx_oplog_commit(kdxctx_def* ctx) {
  kdxcacheatt_def* att = ctx->cache;
  if (att == nullptr) return;
  att->logged.clear();
  kdxoplog_def* log = log_of(ctx);
  if (log == nullptr || !att->op_exclusive) return;
  if (owner_ref(log).load(std::memory_order_relaxed) == tv::common::self_owner_word()) {
    run_test_hook();
    count_ref(log).store(0, std::memory_order_relaxed);
    owner_ref(log).store(0, std::memory_order_release);
  }
}

bool kdx_oplog_pending(const kdxctx_def* ctx) {
  kdxoplog_def* log = log_of(ctx);
  return log != nullptr && owner_ref(log).load(std::memory_order_acquire) != 0;
}

KDX_STATUS kdx_oplog_undo_locked(kdxctx_def* ctx) {
  kdxoplog_def* log = log_of(ctx);
  if (log == nullptr || owner_ref(log).load(std::memory_order_acquire) == 0) return ks::SUCCESS;
  kdxcacheatt_def* att = ctx->cache;
  char* base = static_cast<char*>(static_cast<void*>(log));
  const uint32_t n = count_ref(log).load(std::memory_order_acquire);
  std::vector<uint64_t> at;
  uint64_t off = kOpLogHeaderBytes;
  for (uint32_t i = 0; i < n; ++i) {
    kdxoplogent_def ent;
    std::memcpy(&ent, base + off, sizeof ent);
    if (off + entry_bytes(ent) > log->capacity || ent.blocks == 0 || ent.blocks > 0xFFFF ||
        ent.head_end > ent.tail_start || ent.tail_start > ent.blocks * 512) {
      break;
    }
    at.push_back(off);
    off += entry_bytes(ent);
  }
  // The undo writes as the dead operation did, and is itself never logged.
  const bool skip = att->log_skip;
  att->log_skip = true;
  const uint8_t mode = ctx->open_mode;
  if (kdx_mode_readonly(mode)) ctx->open_mode = KDX_MODE_SHARED;
  KDX_STATUS result = ks::SUCCESS;
  if (att->cache != nullptr) {
    CacheSec c(ctx);
    for (size_t i = at.size(); i-- > 0;) {
      kdxoplogent_def ent;
      std::memcpy(&ent, base + at[i], sizeof ent);
      if (ent.absent) {
        drop_block(c, ent.first);
      } else if (const KDX_STATUS s = restore(c, ent, base + at[i] + kOpLogEntryHeaderBytes);
                 !kdx_ok(s) && kdx_ok(result)) {
        result = s;
      }
    }
  }
  ctx->open_mode = mode;
  att->log_skip = skip;
  // An image that did not reach the disk leaves the dead operation's change
  // there: the log stays, and the next taker of the lock puts every image
  // back again (each is the bucket as it was before the operation).
  if (!kdx_ok(result)) return result;
  // Protocol (3): every process reads its copies again.
  kdxcmb_def* cmb = att->cmb;
  std::atomic_ref<uint32_t>(cmb->plg_changes).fetch_add(1);
  std::atomic_ref<uint32_t>(cmb->keydef_changes).fetch_add(1);
  std::atomic_ref<uint32_t>(cmb->wrtio).fetch_add(1);
  std::atomic_ref<uint32_t>(cmb->wrtphy).fetch_add(1);
  ++log->undone;
  log->used = 0;
  log->overflowed = 0;
  count_ref(log).store(0, std::memory_order_relaxed);
  owner_ref(log).store(0, std::memory_order_release);
  return ks::SUCCESS;
}

bool kdx_oplog_current(const kdxctx_def* ctx, const uint8_t** entries, uint64_t* used, uint32_t* count) {
  kdxoplog_def* log = log_of(ctx);
  if (log == nullptr || owner_ref(log).load(std::memory_order_acquire) != tv::common::self_owner_word() ||
      log->overflowed != 0) {
    return false;
  }
  *entries = reinterpret_cast<const uint8_t*>(log) + kOpLogHeaderBytes;
  *used = log->used;
  *count = count_ref(log).load(std::memory_order_acquire);
  return true;
}

bool kdx_oplog_noted_absent(const kdxctx_def* ctx, uint32_t first, uint32_t count) {
  const uint8_t* entries = nullptr;
  uint64_t used = 0;
  uint32_t n = 0;
  if (count == 0 || !kdx_oplog_current(ctx, &entries, &used, &n)) return false;
  uint64_t off = 0;
  for (uint32_t i = 0; i < n && off + kOpLogEntryHeaderBytes <= used; ++i) {
    kdxoplogent_def ent;
    std::memcpy(&ent, entries + off, sizeof ent);
    if (ent.first == first) return ent.absent != 0 && count <= ent.blocks;
    off += entry_bytes(ent);
  }
  return false;
}

KDX_STATUS kdx_oplog_restore_disk(kdxctx_def* ctx, const uint8_t* entries, uint64_t used, uint32_t count) {
  std::vector<uint64_t> at;
  uint64_t off = 0;
  for (uint32_t i = 0; i < count; ++i) {
    kdxoplogent_def ent;
    if (off + kOpLogEntryHeaderBytes > used) break;
    std::memcpy(&ent, entries + off, sizeof ent);
    if (off + entry_bytes(ent) > used || ent.blocks == 0 || ent.blocks > 0xFFFF || ent.first == 0) break;
    at.push_back(off);
    off += entry_bytes(ent);
  }
  // The repair is itself never logged (as an undo).
  kdxcacheatt_def* att = ctx->cache;
  const bool skip = att != nullptr && att->log_skip;
  if (att != nullptr) att->log_skip = true;
  KDX_STATUS result = ks::SUCCESS;
  for (size_t i = at.size(); i-- > 0 && kdx_ok(result);) {
    kdxoplogent_def ent;
    std::memcpy(&ent, entries + at[i], sizeof ent);
    if (ent.absent) continue;   // past the end before: the prologue put back no longer names it
    // Only the kept spans come from the image (kdxoplogent_def); the bytes
    // between stay as the disk has them (an add's records, protocol (5)).
    std::vector<uint8_t> bucket;
    if (!rebuild_from_disk(ctx, ent, entries + at[i] + kOpLogEntryHeaderBytes, &bucket)) {
      result = ks::READERR;
      break;
    }
    // Written as the cache writes a bucket (its check sum made anew).
    result = kdx_disk_write_bucket(ctx, bucket.data());
  }
  if (att != nullptr) att->log_skip = skip;
  return result;
}

void kdx_oplog_forget(kdxctx_def* ctx) {
  kdxoplog_def* log = log_of(ctx);
  if (log == nullptr || owner_ref(log).load(std::memory_order_acquire) == 0) return;
  kdxcmb_def* cmb = ctx->cache->cmb;
  std::atomic_ref<uint32_t>(cmb->plg_changes).fetch_add(1);
  std::atomic_ref<uint32_t>(cmb->keydef_changes).fetch_add(1);
  ++log->undone;
  log->used = 0;
  log->overflowed = 0;
  count_ref(log).store(0, std::memory_order_relaxed);
  owner_ref(log).store(0, std::memory_order_release);
}

KDX_STATUS kdx_oplog_undo(kdxctx_def* ctx) {
  kdxcacheatt_def* att = ctx->cache;
  if (att == nullptr || att->oplog == nullptr) return ks::SUCCESS;
  // A reader's or a backup's descriptor cannot write, and images that belong
  // on the disk would be lost: the undo writes through one of its own (as
  // the write-back of an abandoned cache does), or leaves the log to a writer.
  KdxWritableFd rw(ctx);
  if (!rw.ok()) return ks::WRITEERR;
  if (!kdx_cache_take_lock(att)) return ks::SPINLOCKERR;
  KDX_STATUS s = kdx_cache_sync_generation(ctx, true);
  if (kdx_ok(s)) s = kdx_oplog_undo_locked(ctx);
  kdx_cache_give_lock(att);
  return s;
}

}  // namespace tv::kdx
