// Raw block transfers, block locks, CRC-16, bucket checks and the bucket-level
// read and write.
#include "kdx/block_io.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "kdx/cache_api.h"
#include "kdx/cache_section.h"
#include "kdx/change_count.h"
#include "kdx/cluster_sync.h"
#include "kdx/journal.h"
#include "kdx/memory.h"
#include "kdx/op_log.h"
#include "kdx/os_layer.h"
#include "platform/clock.h"
#include "platform/file.h"

namespace tv::kdx {

namespace {

// Eight tables: s[0] is the byte table; s[k][b] is the CRC of byte b followed
// by k zero bytes, so eight input bytes fold into the CRC with eight look-ups
// that do not wait on each other.
constexpr auto make_crc_table() {
  struct Table {
    uint16_t s[8][256];
  } t{};
  for (int i = 0; i < 256; ++i) {
    uint16_t c = static_cast<uint16_t>(i);
    for (int k = 0; k < 8; ++k) c = static_cast<uint16_t>((c & 1) ? (c >> 1) ^ 0xA001 : c >> 1);
    t.s[0][i] = c;
  }
  for (int k = 1; k < 8; ++k) {
    for (int i = 0; i < 256; ++i) {
      const uint16_t prev = t.s[k - 1][i];
      t.s[k][i] = static_cast<uint16_t>((prev >> 8) ^ t.s[0][prev & 0xFF]);
    }
  }
  return t;
}
constexpr auto kCrcTable = make_crc_table();
static_assert(kCrcTable.s[0][1] == 0xC0C1 && kCrcTable.s[0][2] == 0xC181);

std::atomic<uint32_t> g_lock_waits{0};

void keep_error(kdxctx_def* ctx, int err, uint32_t first, uint32_t count) {
  ctx->last_io_err = static_cast<uint32_t>(err);
  ctx->io_err_blk = first;
  ctx->io_err_blk_cnt = count;
  kdx_os_set_last_error(static_cast<uint32_t>(err));
}

// An unaligned caller buffer goes through an aligned temporary when the file
// is open for direct transfers; buffered transfers take any address.
bool aligned(const kdxctx_def* ctx, const void* p) {
  if (!ctx->direct_io) return true;
  const uint32_t a = ctx->sector_size != 0 ? ctx->sector_size : 512;
  return (reinterpret_cast<uintptr_t>(p) & (a - 1)) == 0;
}

// A failed write leaves the context in error: later writes return the first
// failure until the file is closed, so nothing is written on top of a bucket that
// may be half on disk.
bool sticky(KDX_STATUS st) { return st == ks::SEEKERR || st == ks::WRITEERR; }

template <typename Once>
KDX_STATUS with_retry(kdxctx_def* ctx, Once once) {
  uint64_t slept = 0;
  for (;;) {
    const KDX_STATUS st = once();
    if (st != ks::LOCKERR) return st;
    const int32_t timeout = kdx_wait_timeout(ctx);
    platform::sleep_ms(100);
    slept += 100;
    if (timeout > 0 && slept >= static_cast<uint64_t>(timeout)) return ks::RLKTMO;
  }
}

}  // namespace

uint16_t kdx_crc16(const void* data, size_t length, uint16_t crc) {
  const auto* p = static_cast<const uint8_t*>(data);
  const auto& t = kCrcTable.s;
  size_t i = 0;
  for (; i + 8 <= length; i += 8, p += 8) {
    const uint32_t c = crc ^ (uint32_t(p[0]) | uint32_t(p[1]) << 8);
    crc = static_cast<uint16_t>(t[7][c & 0xFF] ^ t[6][c >> 8] ^ t[5][p[2]] ^ t[4][p[3]] ^ t[3][p[4]] ^
                                t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]]);
  }
  for (; i < length; ++i, ++p) crc = static_cast<uint16_t>((crc >> 8) ^ t[0][(crc ^ *p) & 0xFF]);
  return crc;
}

uint16_t kdx_bucket_crc(const kdxid_def* bucket, uint32_t crcmode) {
  const auto* p = reinterpret_cast<const uint8_t*>(bucket);
  const uint32_t size = bucket->blksize;
  uint16_t crc = 0;
  // crc16 (bytes 40-41) counts as 0.
  static const uint8_t kZero[2] = {0, 0};
  auto run = [&](uint32_t from, uint32_t to) {
    if (from < 40 && to > 40) {
      crc = kdx_crc16(p + from, 40 - from, crc);
      crc = kdx_crc16(kZero, 2, crc);
      crc = kdx_crc16(p + 42, to - 42, crc);
    } else {
      crc = kdx_crc16(p + from, to - from, crc);
    }
  };
  if ((crcmode & KDX_IDF_CRCMODE) == KDX_CRCMODE_FAST) {
    run(0, 128);
    run(size - 128, size);
  } else {
    run(0, size);
  }
  return crc;
}

namespace {

// Whether no other open of the file can hold a block lock: an exclusive open
// (modes 0 and 3) attached to the shared cache with no backup opener beside
// it. The lock test of each transfer is then left out (a backup attaching
// meanwhile is seen at the next transfer, as a lock taken right after a test
// always was).
bool alone_with_file(const kdxctx_def* ctx) {
  if (ctx->open_mode != KDX_MODE_EXCLWRITER && ctx->open_mode != KDX_MODE_EXCLUSIVE) return false;
  if (ctx->cache == nullptr || ctx->cache->cmb == nullptr) return false;
  return std::atomic_ref<int16_t>(ctx->cache->cmb->backup_openers).load(std::memory_order_relaxed) == 0;
}

}  // namespace

KDX_STATUS kdx_raw_read_noretry(kdxctx_def* ctx, void* buffer, uint32_t first, uint32_t count) {
  ctx->last_io_err = 0;
  kdx_os_set_last_error(0);
  if (ctx->flags & KDX_CF_TRACE) {
    std::printf(" ?? Read  of %d blocks starting at block #%d\n", static_cast<int>(count), static_cast<int>(first));
  }
  if (first == 0 || ctx->fd < 0) {
    keep_error(ctx, EINVAL, first, count);
    return ks::SEEKERR;
  }
  const uint64_t offset = static_cast<uint64_t>(first - 1) * kBlockSize;
  const size_t bytes = static_cast<size_t>(count) * kBlockSize;
  // Another open's block lock makes the range unreadable, as the system's
  // mandatory byte-range locks did.
  if (!alone_with_file(ctx) && platform::file_lock_test(ctx->fd, offset, bytes, false) == EAGAIN) {
    keep_error(ctx, EAGAIN, first, count);
    return ks::LOCKERR;
  }
  void* target = buffer;
  void* temp = nullptr;
  if (!aligned(ctx, buffer)) {
    if (!kdx_ok(kdx_alloc_aligned(&temp, bytes))) return ks::NOMEM;
    target = temp;
  }
  size_t done = 0;
  const int err = platform::file_pread(ctx->fd, target, bytes, offset, &done);
  KDX_STATUS st = ks::SUCCESS;
  if (err != 0 || done != bytes) {
    // A short read is a block beyond the end of the file: a read failure too.
    keep_error(ctx, err != 0 ? err : ENODATA, first, count);
    st = ks::READERR;
  } else if (temp != nullptr) {
    std::memcpy(buffer, temp, bytes);
  }
  kdx_free(temp);
  return st;
}

KDX_STATUS kdx_raw_write_noretry(kdxctx_def* ctx, const void* buffer, uint32_t first, uint32_t count) {
  ctx->last_io_err = 0;
  kdx_os_set_last_error(0);
  if (ctx->first_error != 0) return ctx->first_error;
  if (ctx->flags & KDX_CF_TRACE) {
    std::printf(" ?? Write of %d blocks starting at block #%d\n", static_cast<int>(count), static_cast<int>(first));
  }
  if (first == 0 || ctx->fd < 0) {
    keep_error(ctx, EINVAL, first, count);
    return ks::SEEKERR;
  }
  const uint64_t offset = static_cast<uint64_t>(first - 1) * kBlockSize;
  const size_t bytes = static_cast<size_t>(count) * kBlockSize;
  if (!alone_with_file(ctx) && platform::file_lock_test(ctx->fd, offset, bytes, true) == EAGAIN) {
    keep_error(ctx, EAGAIN, first, count);
    return ks::LOCKERR;
  }
  // Inside a cluster operation its log so far is kept where every node finds it.
  if (ctx->cluster_held != 0) kdx_cluster_before_write(ctx, first, count);
  // The bytes these blocks had at the last sync point reach the journal first.
  if (ctx->cache != nullptr) {
    if (const KDX_STATUS js = kdx_journal_cover(ctx, first, count); !kdx_ok(js)) {
      keep_error(ctx, EIO, first, count);
      ctx->first_error = ks::WRITEERR;
      return ks::WRITEERR;
    }
  }
  const void* source = buffer;
  void* temp = nullptr;
  if (!aligned(ctx, buffer)) {
    if (!kdx_ok(kdx_alloc_aligned(&temp, bytes))) return ks::NOMEM;
    std::memcpy(temp, buffer, bytes);
    source = temp;
  }
  const int err = platform::file_pwrite(ctx->fd, source, bytes, offset);
  kdx_free(temp);
  if (err != 0) {
    keep_error(ctx, err, first, count);
    ctx->first_error = ks::WRITEERR;
    return ks::WRITEERR;
  }
  return ks::SUCCESS;
}

KDX_STATUS kdx_raw_read(kdxctx_def* ctx, void* buffer, uint32_t first, uint32_t count) {
  return with_retry(ctx, [&] { return kdx_raw_read_noretry(ctx, buffer, first, count); });
}

KDX_STATUS kdx_raw_write(kdxctx_def* ctx, const void* buffer, uint32_t first, uint32_t count) {
  const KDX_STATUS st = with_retry(ctx, [&] { return kdx_raw_write_noretry(ctx, buffer, first, count); });
  if (sticky(st) && ctx->first_error == 0) ctx->first_error = st;
  return st;
}

// A read-only open cannot hold an exclusive byte-range lock: its block locks are
// shared, which still keeps every writer out of the range while it reads.
static bool exclusive_locks(const kdxctx_def* ctx) { return !kdx_mode_readonly(ctx->open_mode); }

KDX_STATUS kdx_lock_block(kdxctx_def* ctx, uint32_t n) {
  const uint64_t before = platform::tick_ms();
  const int err =
      platform::file_lock(ctx->fd, static_cast<uint64_t>(n) * kBlockSize, kBlockSize, exclusive_locks(ctx), true);
  if (platform::tick_ms() != before) g_lock_waits.fetch_add(1, std::memory_order_relaxed);
  if (err != 0) {
    keep_error(ctx, err, n, 1);
    return ks::GENERIC;
  }
  ++ctx->locks_held;
  return ks::SUCCESS;
}

KDX_STATUS kdx_try_lock_block(kdxctx_def* ctx, uint32_t n) {
  const int err =
      platform::file_lock(ctx->fd, static_cast<uint64_t>(n) * kBlockSize, kBlockSize, exclusive_locks(ctx), false);
  if (err != 0) return ks::GENERIC;
  ++ctx->locks_held;
  return ks::SUCCESS;
}

KDX_STATUS kdx_unlock_block(kdxctx_def* ctx, uint32_t n) {
  const int err = platform::file_unlock(ctx->fd, static_cast<uint64_t>(n) * kBlockSize, kBlockSize);
  // Others waiting for the lock get their turn; alone with the file nobody waits.
  if (!alone_with_file(ctx)) platform::sleep_ms(0);
  if (err != 0) {
    keep_error(ctx, err, n, 1);
    return ks::UNLOCKERR;
  }
  if (ctx->locks_held > 0) --ctx->locks_held;
  return ks::SUCCESS;
}

// The file lock nests: byte-range locks of one open do not (the first unlock
// would free them all), so a read-modify-write of the prologue held across
// calls that lock the file themselves keeps it to the end.
KDX_STATUS kdx_lock_file(kdxctx_def* ctx) {
  if (ctx->file_lock_depth > 0) {
    ++ctx->file_lock_depth;
    return ks::SUCCESS;
  }
  const KDX_STATUS st = kdx_lock_block(ctx, 1);
  if (kdx_ok(st)) ctx->file_lock_depth = 1;
  return st;
}

KDX_STATUS kdx_unlock_file(kdxctx_def* ctx) {
  if (ctx->file_lock_depth > 1) {
    --ctx->file_lock_depth;
    return ks::SUCCESS;
  }
  ctx->file_lock_depth = 0;
  return kdx_unlock_block(ctx, 1);
}

uint32_t kdx_lock_wait_count() { return g_lock_waits.load(std::memory_order_relaxed); }

void kdx_crc_stamp(const kdxctx_def* ctx, kdxid_def* bucket) {
  kdx_store_date(bucket->revdate, kdx_date_now());
  if (ctx->flags & KDX_CF_NOCRC) {
    bucket->idflag = (bucket->idflag | KDX_IDF_NOCRC) & ~KDX_IDF_CRCMODE;
    return;
  }
  bucket->idflag = (bucket->idflag & ~(KDX_IDF_NOCRC | KDX_IDF_CRCMODE)) | (ctx->flags & KDX_CF_CRCMODE);
  bucket->crc16 = 0;
  bucket->crc16 = kdx_bucket_crc(bucket, bucket->idflag);
}

KDX_STATUS kdx_crc_check(const kdxid_def* bucket, bool skip) {
  if (skip || (bucket->idflag & KDX_IDF_NOCRC)) return ks::SUCCESS;
  return kdx_bucket_crc(bucket, bucket->idflag) == bucket->crc16 ? ks::SUCCESS : ks::CRCERR;
}

KDX_STATUS kdx_check_bucket(const kdxctx_def* ctx, uint32_t expected, const kdxid_def* bucket, bool skip_crc,
                            size_t available) {
  if (bucket->blknum != expected) return ks::BADBLKNUM;
  if (bucket->bkttype == KDX_BT_ILLEGAL || bucket->bkttype > kMaxBlockType) return ks::BADBKTTYPE;
  if (ctx != nullptr && ctx->plg != nullptr && ctx->plg->maxbktsize != 0 &&
      ctx->plg->maxbktsize < bucket->blksize / kBlockSize) {
    return ks::BADBLKSIZE;
  }
  // Bytes from the disk decide how much the CRC reads: never past what was read.
  if (bucket->blksize < kBlockSize || bucket->blksize % kBlockSize != 0 || bucket->blksize > available) {
    return ks::BADBLKSIZE;
  }
  return kdx_crc_check(bucket, skip_crc);
}

KDX_STATUS kdx_direct_read_bucket(kdxctx_def* ctx, void* buffer, uint32_t first, uint32_t count) {
  const KDX_STATUS st = kdx_raw_read(ctx, buffer, first, count);
  if (!kdx_ok(st)) return st;
  return kdx_check_bucket(ctx, first, static_cast<const kdxid_def*>(buffer), (ctx->flags & KDX_CF_NOCRC) != 0,
                          static_cast<size_t>(count) * kBlockSize);
}

KDX_STATUS kdx_direct_write_bucket(kdxctx_def* ctx, void* bucket, uint32_t head_blocks) {
  if (kdx_mode_readonly(ctx->open_mode)) return ks::WRITEERR;
  auto* hdr = static_cast<kdxid_def*>(bucket);
  if (hdr->blksize < kBlockSize || hdr->blksize % kBlockSize != 0) return ks::BADBLKSIZE;
  const uint32_t blocks = hdr->blksize / kBlockSize;
  kdx_oplog_note(ctx, hdr->blknum, blocks, nullptr);   // before any change
  kdx_crc_stamp(ctx, hdr);
  const uint32_t count = head_blocks != 0 && head_blocks < blocks ? head_blocks : blocks;
  const KDX_STATUS st = kdx_raw_write(ctx, bucket, hdr->blknum, count);
  if (kdx_ok(st)) ++ctx->pending_flush;
  return st;
}

KDX_STATUS kdx_read_bucket_ptr(kdxctx_def* ctx, void** image, void* buffer, uint32_t first, uint32_t count,
                               uint8_t bkttype, uint8_t keynum) {
  return kdx_cache_read(ctx, image, buffer, first, count, bkttype, keynum);
}

KDX_STATUS kdx_read_bucket(kdxctx_def* ctx, void* buffer, uint32_t first, uint32_t count, uint8_t bkttype,
                           uint8_t keynum) {
  void* image = nullptr;
  const KDX_STATUS st = kdx_cache_read(ctx, &image, buffer, first, count, bkttype, keynum);
  if (kdx_ok(st) && image != nullptr && image != buffer) {
    std::memcpy(buffer, image, static_cast<size_t>(count) * kBlockSize);
  }
  return st;
}

KDX_STATUS kdx_write_bucket(kdxctx_def* ctx, void* bucket, uint32_t flink, uint32_t blink) {
  auto* hdr = static_cast<kdxid_def*>(bucket);
  kdx_set_links(hdr, flink, blink);
  if (ctx->plg != nullptr && hdr->blksize >= kBlockSize) {
    const uint32_t last = hdr->blknum + hdr->blksize / kBlockSize - 1;
    if (last > ctx->plg->filesize) ctx->plg->filesize = last;
  }
  return kdx_cache_write(ctx, bucket);
}

// ---- rings of buckets ------------------------------------------------------------

namespace {

// Reads the neighbour at block n (type 1 for block 1, else 6), changes one link
// and writes it back; the in-memory prologue follows a change of block 1.
KDX_STATUS relink(kdxctx_def* ctx, uint32_t n, uint32_t blocks, bool forward, uint32_t value) {
  void* buf = nullptr;
  if (!kdx_ok(kdx_alloc_aligned(&buf, static_cast<size_t>(blocks) * kBlockSize))) return ks::NOMEM;
  KDX_STATUS st = kdx_read_bucket(ctx, buf, n, blocks, n == 1 ? KDX_BT_PROLOGUE : KDX_BT_DATABKT);
  if (kdx_ok(st)) {
    auto* hdr = static_cast<kdxid_def*>(buf);
    const uint32_t f = forward ? value : hdr->flink;
    const uint32_t b = forward ? hdr->blink : value;
    if (n == 1 && ctx->plg != nullptr) kdx_set_links(&ctx->plg->ident, f, b);
    st = kdx_write_bucket(ctx, buf, f, b);
    // Block 1 as stored now differs from the context's copy until its write.
    if (n == 1) kdx_note_plg_written(ctx, false);
  }
  kdx_free(buf);
  return st;
}

uint32_t neighbour_blocks(const kdxctx_def* ctx, uint32_t n, uint32_t own_blocks, bool unlinking) {
  if (n == 1) return 1;
  if (unlinking && ctx->plg != nullptr && n < ctx->plg->totplgsize) return 1;
  return own_blocks;
}

}  // namespace

KDX_STATUS kdx_ring_insert_after(kdxctx_def* ctx, kdxid_def* bucket, uint32_t after) {
  const uint32_t blocks = bucket->blksize / kBlockSize;
  void* buf = nullptr;
  const uint32_t ablocks = neighbour_blocks(ctx, after, blocks, false);
  if (!kdx_ok(kdx_alloc_aligned(&buf, static_cast<size_t>(ablocks) * kBlockSize))) return ks::NOMEM;
  KDX_STATUS st = kdx_read_bucket(ctx, buf, after, ablocks, after == 1 ? KDX_BT_PROLOGUE : KDX_BT_DATABKT);
  uint32_t next = after;
  if (kdx_ok(st)) {
    auto* a = static_cast<kdxid_def*>(buf);
    next = (a->flink == after || a->flink == 0) ? after : a->flink;   // alone: its own ring
    const uint32_t ab = next == after ? bucket->blknum : a->blink;
    if (after == 1 && ctx->plg != nullptr) kdx_set_links(&ctx->plg->ident, bucket->blknum, ab);
    st = kdx_write_bucket(ctx, buf, bucket->blknum, ab);
  }
  kdx_free(buf);
  if (!kdx_ok(st)) return st;
  kdx_set_links(bucket, next, after);
  if (next != after) st = relink(ctx, next, neighbour_blocks(ctx, next, blocks, false), false, bucket->blknum);
  return st;
}

KDX_STATUS kdx_ring_insert_before(kdxctx_def* ctx, kdxid_def* bucket, uint32_t before) {
  const uint32_t blocks = bucket->blksize / kBlockSize;
  void* buf = nullptr;
  const uint32_t bblocks = neighbour_blocks(ctx, before, blocks, false);
  if (!kdx_ok(kdx_alloc_aligned(&buf, static_cast<size_t>(bblocks) * kBlockSize))) return ks::NOMEM;
  KDX_STATUS st = kdx_read_bucket(ctx, buf, before, bblocks, before == 1 ? KDX_BT_PROLOGUE : KDX_BT_DATABKT);
  uint32_t prev = before;
  if (kdx_ok(st)) {
    auto* b = static_cast<kdxid_def*>(buf);
    prev = (b->flink == before || b->blink == 0) ? before : b->blink;
    const uint32_t bf = prev == before ? bucket->blknum : b->flink;
    if (before == 1 && ctx->plg != nullptr) kdx_set_links(&ctx->plg->ident, bf, bucket->blknum);
    st = kdx_write_bucket(ctx, buf, bf, bucket->blknum);
  }
  kdx_free(buf);
  if (!kdx_ok(st)) return st;
  kdx_set_links(bucket, before, prev);
  if (prev != before) st = relink(ctx, prev, neighbour_blocks(ctx, prev, blocks, false), true, bucket->blknum);
  return st;
}

KDX_STATUS kdx_ring_unlink(kdxctx_def* ctx, kdxid_def* bucket) {
  const uint32_t self = bucket->blknum;
  const uint32_t next = bucket->flink;
  const uint32_t prev = bucket->blink;
  const uint32_t blocks = bucket->blksize / kBlockSize;
  if (next == self || next == 0) {
    kdx_set_links(bucket, self, self);
    return ks::SUCCESS;
  }
  KDX_STATUS st = ks::SUCCESS;
  if (next == prev) {
    // Two in the ring: the other one is left alone.
    st = relink(ctx, next, neighbour_blocks(ctx, next, blocks, true), true, next);
    if (kdx_ok(st)) st = relink(ctx, next, neighbour_blocks(ctx, next, blocks, true), false, next);
  } else {
    st = relink(ctx, prev, neighbour_blocks(ctx, prev, blocks, true), true, next);
    if (kdx_ok(st)) st = relink(ctx, next, neighbour_blocks(ctx, next, blocks, true), false, prev);
  }
  if (kdx_ok(st)) kdx_set_links(bucket, self, self);
  return st;
}

void kdx_trace_on(kdxctx_def* ctx) { ctx->flags |= KDX_CF_TRACE; }
void kdx_trace_off(kdxctx_def* ctx) { ctx->flags &= ~KDX_CF_TRACE; }

}  // namespace tv::kdx
