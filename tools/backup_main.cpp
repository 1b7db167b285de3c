// kdxbackup: online backups of record files while other processes write them.
// Each ".KDX" file matched becomes one backup file (backup_format.h) in the
// output directory; every other file matched is copied there unchanged. A
// worker thread takes a file, locks it and registers the backup in the file's
// shared backup state, writes the description, then walks the data bucket
// chain one bucket per hold of the operation lock. A writer about to overwrite
// a data bucket posts it and waits; the walk copies posted buckets between its
// holds. Every bucket is thus copied as it stood when the backup registered: a
// snapshot after some number of each writer's operations.
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "kdx/backup_coord.h"
#include "kdx/block_io.h"
#include "kdx/cache_api.h"
#include "common/rcutl_system.h"
#include "kdx/cache_section.h"
#include "kdx/data_bucket.h"
#include "kdx/memory.h"
#include "kdx/open_close.h"
#include "kdx/os_layer.h"
#include "kdx/prologue.h"
#include "kdx/record_layout.h"
#include "kdx/record_store.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/file_replace.h"
#include "tools/backup_format.h"
#include "tools/backup_mains.h"
#include "tools/backup_setup.h"
#include "tools/tool_output.h"
#include "tools/tool_path.h"
#include "tools/work_queue.h"

namespace tv::tools {

namespace {

namespace ks = kdx::ks;

constexpr int16_t kOpBackup = 46;         // the walk's operation code
constexpr int16_t kOpBackupRetake = 47;   // retaking the lock between buckets
// One try for the operation lock between rounds of posted buckets: short, so
// a writer waiting for a posted bucket is served within a millisecond or two.
constexpr uint32_t kRetakeTryMs = 1;
// While the file has writers, the walk lets them in once per slice: the
// takers queued for the operation lock get up to kYieldMs for the first of
// them to take it (the walk's next try then queues behind them).
constexpr uint64_t kSliceMs = 5;
constexpr uint32_t kYieldMs = 20;
// The walk copies buckets in their order for at most this long per hold.
constexpr uint64_t kHoldMs = 2;
// While the output's buffers are full, the walk looks this often for posted
// buckets (and room) before it takes the lock again.
constexpr uint32_t kRoomLookUs = 250;
constexpr uint32_t kMostRecord = 1u << 30;

struct BackupCtx;
struct QNode {
  kdxtool_qentry links{};
  BackupCtx* owner = nullptr;
};

struct BackupCtx {
  QNode node;
  std::string in, out, tmp;
  bool plain = false;
  kdx::kdxctx_def* ctx = nullptr;
  uint32_t in_blocks = 0;
  uint64_t cache_size = 0;
  std::vector<uint8_t> bitmap;   // one bit per data bucket: copied already
  platform::ShmSegment marks;    // the same, for the writers (backup_coord.h); closed when none
  uint32_t bkt_blocks = 1;
  std::deque<uint32_t> pending;
  // Images, as at the snapshot, of posted buckets holding later pieces of
  // records not copied yet: those records read their pieces from here.
  std::unordered_map<uint32_t, std::vector<uint8_t>> kept;
  std::vector<uint8_t> bucket;   // the bucket being copied
  WriteBehind* output = nullptr;   // the output, written from its own thread
  uint32_t backed_up = 0, already_done = 0, in_order = 0, out_of_order = 0;
  kdx::KDX_STATUS status = ks::SUCCESS;
  int os_error = 0;
  std::atomic<uint64_t> done_bytes{0};
  BackupCtx() { node.owner = this; }
  ~BackupCtx() {
    if (ctx != nullptr) (void)kdx::kdx_close(ctx);
  }
};

struct State {
  kdxtool_queue ready, copy, done, failed;
  uint32_t files = 0, out_rec = 0, out_copy = 0, errors = 0;   // under the console lock
  uint32_t bad_lines = 0;   // include file lines that named nothing to back up
  std::string description;
  bool prompt = false, stats = false;
  int nbackup = 4, ncopy = 2;
  uint64_t total_bytes = 0;
  std::vector<BackupCtx*> all;   // live contexts for the progress line; owned through the queues
  uint64_t finished_bytes = 0;   // bytes of contexts already freed
};

void push(kdxtool_queue* q, BackupCtx* c) { kdxtool_queue_push(q, &c->node.links); }
BackupCtx* pop(kdxtool_queue* q) {
  kdxtool_qentry* e = nullptr;
  if (kdxtool_queue_pop(q, &e) == 0) return nullptr;
  return reinterpret_cast<QNode*>(e)->owner;
}

void print_locked(const char* fmt, const char* a, const char* b = "") {
  kdxtool_console_lock();
  std::printf(fmt, a, b);
  std::fflush(stdout);
  kdxtool_console_unlock();
}

std::string backup_name(const std::string& in, const std::string& outdir) {
  char name[kMaxFilespec];
  kdxtool_path_name(in.c_str(), name);
  char stem[kMaxFilespec];
  kdxtool_path_strip_ext(name, stem);
  return outdir + stem + ".KDX_BACKUP";
}

// ---- preparing ---------------------------------------------------------------

kdx::KDX_STATUS prepare_copy(State* s, const std::string& in, const std::string& outdir) {
  auto c = std::make_unique<BackupCtx>();
  c->in = in;
  char name[kMaxFilespec];
  kdxtool_path_name(in.c_str(), name);
  c->out = outdir + name;
  c->plain = true;
  uint32_t bytes = 0;
  if (kdx::kdx_ok(kdx::kdx_os_file_size(in.c_str(), &bytes))) s->total_bytes += bytes;
  print_locked("  Preparing backup of %s\n", in.c_str());
  kdxtool_console_lock();
  ++s->files;
  ++s->out_copy;
  kdxtool_console_unlock();
  s->all.push_back(c.get());
  push(&s->copy, c.release());
  return ks::SUCCESS;
}

void fail_prepared(State* s, std::unique_ptr<BackupCtx> c, kdx::KDX_STATUS st) {
  c->status = st;
  kdxtool_console_lock();
  ++s->files;
  ++s->errors;
  kdxtool_console_unlock();
  push(&s->failed, c.release());
}

// Opens the file and queues it; the lock and the backup registration wait
// until a worker takes it, so writers of queued files are not held meanwhile.
kdx::KDX_STATUS prepare_file(State* s, const std::string& in, const std::string& outdir) {
  auto c = std::make_unique<BackupCtx>();
  c->in = in;
  c->out = backup_name(in, outdir);
  c->tmp = c->out + ".tmp";
  kdxtool_console_lock();
  std::printf("  Preparing backup of %s", in.c_str());
  kdx::KDX_STATUS st = kdx::kdx_open(&c->ctx, in.c_str(), kdx::KDX_MODE_BACKUP, 0);
  if (!kdx::kdx_ok(st)) {
    c->ctx = nullptr;
    std::printf("\n");
    char msg[kMaxFilespec + 40];
    std::snprintf(msg, sizeof msg, "Failure to open input file %s", in.c_str());
    kdxtool_print_status(msg, st);
    kdxtool_console_unlock();
    if (st == ks::VERSIONS) return st;
    fail_prepared(s, std::move(c), st);
    return ks::SUCCESS;
  }
  std::string base;
  uint64_t mapped = 0, cmb = 0;
  (void)kdx::kdx_cache_info(c->ctx, &base, &mapped, &cmb);
  c->cache_size = mapped;
  std::printf(", cache size %llu bytes\n", static_cast<unsigned long long>(mapped));
  std::fflush(stdout);
  kdxtool_console_unlock();
  uint32_t bytes = 0;
  if (kdx::kdx_ok(kdx::kdx_os_file_size(in.c_str(), &bytes))) s->total_bytes += bytes;
  c->in_blocks = kdx::kdx_os_size_in_blocks(bytes);
  kdxtool_console_lock();
  ++s->files;
  ++s->out_rec;
  kdxtool_console_unlock();
  s->all.push_back(c.get());
  push(&s->ready, c.release());
  return ks::SUCCESS;
}

// ---- the bucket walk ------------------------------------------------------------

// A bucket whose bit is set was copied already; blocks beyond the file's size
// at the start are buckets added since, which the snapshot does not hold.
bool bucket_done(const BackupCtx* c, uint32_t blk) {
  if (blk >= c->in_blocks + 1) return true;
  const uint32_t bit = blk / c->bkt_blocks;
  return (c->bitmap[bit / 8] >> (bit % 8)) & 1;
}
void set_done(BackupCtx* c, uint32_t blk) {
  if (blk >= c->in_blocks + 1) return;
  const uint32_t bit = blk / c->bkt_blocks;
  c->bitmap[bit / 8] = static_cast<uint8_t>(c->bitmap[bit / 8] | (1u << (bit % 8)));
}

std::atomic<void (*)()> g_read_hook{nullptr};

std::mutex g_limits_mu;
WriteBehindLimits g_limits;   // the defaults unless a test set others

WriteBehindLimits output_limits() {
  std::lock_guard<std::mutex> lock(g_limits_mu);
  return g_limits;
}

void* rl(BackupCtx* c) { return c->ctx->cache != nullptr ? c->ctx->cache->rl : nullptr; }

// The bucket at blk is in the output as it was at the snapshot, and its
// round reads it no more: its writers need not post it any more (the shared
// mark, set first) and those waiting for it go on.
void mark_copied(BackupCtx* c, uint32_t blk) {
  kdx::bk_map_mark(c->marks, blk);
  (void)kdx::bk_mark_copied(rl(c), blk);
  if (kdxbackup_test_hook != nullptr) kdxbackup_test_hook(rl(c), blk);
}

// Ends the writers' marks; the registration is ended already.
void drop_marks(BackupCtx* c) {
  if (c->marks.fd < 0) return;
  (void)platform::shm_unlink(kdx::bk_map_name(c->ctx->cache->base_name).c_str());
  platform::shm_close(&c->marks);
}

// The bucket into c->bucket. Its copy made, the walk's holds on cached images
// go: kept for a whole backup, they would pin every bucket the walk met, and
// a small cache would fill with entries nobody can evict or write back.
kdx::KDX_STATUS read_bucket(BackupCtx* c, uint32_t blk) {
  const kdx::KDX_STATUS st = kdx::kdx_read_bucket(c->ctx, c->bucket.data(), blk, c->bkt_blocks, kdx::KDX_BT_DATABKT);
  kdx::kdx_cache_release_holds(c->ctx);
  return st;
}

// A data bucket in use on the chain (not free or recycled, sane inside).
bool in_use(const uint8_t* b, uint32_t blk) {
  const kdx::kdxdatabkt_def* h = kdx::kdx_dbh(b);
  return h->ident.bkttype == kdx::KDX_BT_DATABKT && h->ident.blknum == blk && !(h->ident.idflag & kdx::KDX_DBF_FREE) &&
         kdx::kdx_ok(kdx::kdx_databkt_sane(b));
}

// Lets the writers waiting for the blocks of a round go on; called when the
// round ends, however it ends.
struct CopiedMarks {
  BackupCtx* c;
  std::vector<uint32_t> blocks;
  ~CopiedMarks() {
    for (uint32_t b : blocks) mark_copied(c, b);
  }
  void add(uint32_t b) {
    if (std::find(blocks.begin(), blocks.end(), b) == blocks.end()) blocks.push_back(b);
  }
};

// A bucket copied already is marked again with the round (a writer may have
// posted it since): it may be one of this round's, still read for a record.
void queue_bucket(BackupCtx* c, CopiedMarks* marks, uint32_t blk) {
  if (bucket_done(c, blk)) {
    marks->add(blk);
    ++c->already_done;
    return;
  }
  if (std::find(c->pending.begin(), c->pending.end(), blk) == c->pending.end()) c->pending.push_back(blk);
}

// The records of the bucket in c->bucket; a later piece of a record queues the
// bucket of its first piece, which writes the record. With `keep` (a posted
// bucket, its writer holding the operation lock until the round ends), the
// bucket's image is kept instead when a first piece is not copied yet: those
// records are written in their own buckets' turn, their pieces read from the
// image. Queued, a later-piece bucket near the file's end (where rewritten
// records' pieces go) sent dozens of first buckets, read from all over the
// file, into the round while every writer waited.
kdx::KDX_STATUS write_records(BackupCtx* c, CopiedMarks* marks, BackupWriter* w, uint32_t blk, bool keep) {
  const uint8_t* b = c->bucket.data();
  const kdx::kdxdatabkt_def* h = kdx::kdx_dbh(b);
  std::vector<uint8_t> rec;
  bool kept = false;
  for (uint32_t i = 0; i < h->numptr; ++i) {
    const uint32_t off = kdx::kdx_slot_recoff(b, i);
    if (off == 0) continue;
    if (uint64_t{off} + 4 > h->freeoff) return ks::DATACORRUPT;
    uint32_t word;
    std::memcpy(&word, b + off, 4);
    if ((word & kdx::kRecContinued) && uint64_t{off} + kdx::kPieceHdrSize <= h->freeoff && b[off + 20] != 0) {
      uint32_t first;
      std::memcpy(&first, b + off + 4, 4);
      if (first == blk || first == 0) continue;
      if (keep && !bucket_done(c, first)) {
        kept = true;
      } else {
        queue_bucket(c, marks, first);
      }
      continue;
    }
    const kdx::kdxrecptr_def rp{blk, static_cast<uint16_t>(i), kdx::kdx_slot_seqnum(b, i)};
    kdx::KDX_STATUS st = kdx::kdx_get_record(c->ctx, b, &rp, kMostRecord, &rec, &c->kept);
    if (!kdx::kdx_ok(st)) return st;
    st = w->put_segment("REC ", rec.data(), static_cast<uint32_t>(rec.size()));
    if (!kdx::kdx_ok(st)) return st;
  }
  if (kept) c->kept[blk] = c->bucket;
  return ks::SUCCESS;
}

// Copies bucket a and whatever its records queue. In the walk's order
// (`in_order`) a is read first for its link to the next bucket; *off_chain
// then says a is no longer a bucket of the chain.
//
// A long record is written from its first piece, which reads its later pieces
// in other buckets without their bucket locks. The round's buckets are
// therefore marked copied only when the round ends: while the walk serves
// posted buckets it does not hold the operation lock, and a writer let go on
// a bucket of later pieces would be writing that bucket while the walk reads
// it for a first piece queued from it. Held to the round's end, every bucket
// the walk reads is either posted (its writer waits) or not yet copied (any
// writer of it posts it and waits).
kdx::KDX_STATUS do_bucket(BackupCtx* c, BackupWriter* w, uint32_t a, uint32_t* next, bool in_order, bool* off_chain) {
  *off_chain = false;
  CopiedMarks marks{c, {}};
  bool have_a = false;
  if (in_order) {
    kdx::KDX_STATUS st = read_bucket(c, a);
    if (!kdx::kdx_ok(st) || !in_use(c->bucket.data(), a)) {
      *off_chain = true;   // taken off the chain meanwhile: the caller starts again
      return ks::SUCCESS;
    }
    *next = kdx::kdx_dbh(c->bucket.data())->ident.flink;
    have_a = true;
  }
  queue_bucket(c, &marks, a);
  while (!c->pending.empty()) {
    const uint32_t b = c->pending.front();
    c->pending.pop_front();
    if (void (*hook)() = g_read_hook.load(std::memory_order_relaxed); hook != nullptr) hook();
    if (!(have_a && b == a)) {
      const kdx::KDX_STATUS st = read_bucket(c, b);
      if (!kdx::kdx_ok(st)) return st;
    }
    have_a = false;
    // A free or recycled bucket holds no records of the snapshot.
    if (in_use(c->bucket.data(), b)) {
      if (b == *next) *next = kdx::kdx_dbh(c->bucket.data())->ident.flink;   // copied out of turn
      const kdx::KDX_STATUS st = write_records(c, &marks, w, b, !in_order && b == a);
      if (!kdx::kdx_ok(st)) return st;
    }
    set_done(c, b);
    marks.add(b);
    ++c->backed_up;
    if (b != a) ++c->out_of_order;
    c->done_bytes.fetch_add(uint64_t{c->bkt_blocks} * 512, std::memory_order_relaxed);
  }
  return ks::SUCCESS;
}

// Ends a try for the operation lock as soon as a writer posts a bucket: the
// writer holds the lock until the bucket is copied.
bool posted(void* section) { return section != nullptr && kdx::bk_posted_hint(section); }

// Whether the output has room for more than a hold of the walk: when not, the
// walk lets the disk catch up before it holds the operation lock again.
bool output_room(const BackupCtx* c) { return c->output == nullptr || c->output->has_room(); }

// The walk of the data bucket chain from the prologue; called and left with
// the operation lock held.
kdx::KDX_STATUS walk_buckets(BackupCtx* c, BackupWriter* w) {
  kdx::kdxctx_def* ctx = c->ctx;
  uint32_t cur = ctx->plg->ident.flink;
  uint32_t next = cur;
  // Every bucket of the file, visited a few times over, bounds a walk that
  // writers keep sending back to the start.
  uint64_t budget = (uint64_t{c->in_blocks} / c->bkt_blocks + 16) * 64;
  uint64_t slice_start = platform::tick_ms();
  uint64_t hold_start = slice_start;
  while (cur != 1) {
    if (budget-- == 0) return ks::DATACORRUPT;
    bool off_chain = cur == 0 || cur > ctx->plg->filesize;
    kdx::KDX_STATUS st = off_chain ? ks::SUCCESS : do_bucket(c, w, cur, &next, true, &off_chain);
    if (kdx::kdx_ok(st) && !off_chain) ++c->in_order;
    if (kdx::kdx_ok(st) && !off_chain && next != 1 && platform::tick_ms() - hold_start < kHoldMs &&
        output_room(c)) {
      cur = next;   // a few buckets per hold: each hold and release costs the writers too
      continue;
    }
    (void)kdx::kdx_op_end(ctx, kOpBackup);
    if (kdxbackup_test_hook != nullptr) kdxbackup_test_hook(rl(c), 0);
    if (platform::tick_ms() - slice_start >= kSliceMs) {
      if (kdx::kdx_cache_writers(ctx) > 0) {
        kdx::kdx_op_yield_to_sleepers(ctx, kYieldMs);
      }
      slice_start = platform::tick_ms();
    }
    if (!kdx::kdx_ok(st)) return st;
    for (;;) {
      // Serve the writers waiting for their buckets, then try for the lock.
      for (;;) {
        uint32_t b = 0;
        st = kdx::bk_next_posted(rl(c), &b);
        if (st == ks::NOBACKUPBKTS) break;
        if (!kdx::kdx_ok(st)) return st;
        bool ignored = false;
        st = do_bucket(c, w, b, &next, false, &ignored);
        if (!kdx::kdx_ok(st)) return st;
        ++c->out_of_order;
      }
      if (!output_room(c)) {
        // The output's buffers wait for the disk: the walk waits for room
        // here, holding nothing, and serves the buckets writers post
        // meanwhile (their round goes to memory past the room: put() waits
        // for the disk only at the limit far beyond it).
        while (!output_room(c) && !posted(rl(c))) c->output->wait_for_room(kRoomLookUs);
        continue;
      }
      st = kdx::kdx_op_begin_try(ctx, kOpBackupRetake, kRetakeTryMs, posted, rl(c));
      if (kdx::kdx_ok(st)) break;
      if (st != ks::SPINLOCKERR) return st;
    }
    hold_start = platform::tick_ms();
    if (off_chain) {
      // The chain changed under the walk: start again from the prologue; the
      // buckets copied already are only passed over.
      st = kdx::kdx_reread_prologue(ctx);
      if (!kdx::kdx_ok(st)) return st;
      cur = next = ctx->plg->ident.flink;
      continue;
    }
    cur = next;
  }
  return ks::SUCCESS;
}

// ---- one file -------------------------------------------------------------------

kdx::KDX_STATUS write_description(State* s, BackupCtx* c, BackupWriter* w) {
  kdx::kdxctx_def* ctx = c->ctx;
  const kdx::kdxplg_def* p = ctx->plg;
  char date[21];
  kdxtool_date_text(date);
  kdx::KDX_STATUS st = w->write_header(date, kdxbackup_data_buffer_size(p->maxrecsize, p->totattrsize, p->databktsize),
                                       s->description.c_str(), c->in.c_str());
  if (kdx::kdx_ok(st)) st = w->put_segment("PLG ", reinterpret_cast<const uint8_t*>(p), 512);
  uint32_t blk = p->keydefptr;
  for (uint32_t n = 0; kdx::kdx_ok(st) && blk != 0 && n < 255; ++n) {
    const kdx::kdxkeydef_def* kd = nullptr;
    for (uint32_t k = 1; k <= p->numkeys && kd == nullptr; ++k) {
      const kdx::kdxkeydef_def* d = kdx::kdx_find_keydef(ctx, k);
      if (d != nullptr && d->ident.blknum == blk) kd = d;
    }
    if (kd == nullptr) return ks::CORRUPT;
    st = w->put_segment("KYDF", reinterpret_cast<const uint8_t*>(kd), 512);
    blk = kd->keydefptr;
  }
  if (!kdx::kdx_ok(st)) return st;
  void* attr = nullptr;
  uint32_t total = 0;
  st = kdx::kdx_read_attributes_alloc(ctx, &attr, &total);
  if (kdx::kdx_ok(st) && total != 0) st = w->put_segment("ATTR", static_cast<const uint8_t*>(attr), total);
  kdx::kdx_free(attr);
  if (kdx::kdx_ok(st)) st = w->put_segment("EHDR", nullptr, 0);
  return st;
}

// Makes the backup complete on disk, then puts it in the old one's place: a
// failed or killed run leaves the last good backup as it was.
kdx::KDX_STATUS commit_output(BackupCtx* c, int fd) {
  int e = platform::file_fsync(fd);
  platform::file_close(fd);
  if (e == 0) e = platform::file_rename(c->tmp.c_str(), c->out.c_str());
  if (e == 0) e = platform::file_sync_folder_of(c->out.c_str());
  if (e != 0) {
    c->os_error = e;
    return ks::WRITEERR;
  }
  return ks::SUCCESS;
}

kdx::KDX_STATUS write_file(State* s, BackupCtx* c) {
  kdx::kdxctx_def* ctx = c->ctx;
  kdx::KDX_STATUS st = kdx::kdx_op_begin(ctx, kOpBackup);
  if (!kdx::kdx_ok(st)) {
    print_locked("???Failure to LOCK the input file %s%s\n", c->in.c_str());
    return st;
  }
  st = rl(c) == nullptr ? ks::BACKUPNOTACTIVE : kdx::bk_begin(rl(c));
  if (!kdx::kdx_ok(st)) {
    (void)kdx::kdx_op_end(ctx, kOpBackup);
    kdxtool_console_lock();
    char msg[kMaxFilespec + 40];
    std::snprintf(msg, sizeof msg, "RecordLock BACKUP Start failure %s", c->in.c_str());
    kdxtool_print_status(msg, st);
    kdxtool_console_unlock();
    return st;
  }
  st = kdx::kdx_reread_prologue(ctx);
  if (kdx::kdx_ok(st)) st = kdx::kdx_reread_definitions(ctx, true);
  if (kdx::kdx_ok(st)) {
    // The snapshot is this moment, not the queueing: the file may have grown
    // since its size was read, and every block the prologue now counts as in
    // use belongs to the snapshot.
    c->in_blocks = std::max(c->in_blocks, ctx->plg->filesize);
    c->bkt_blocks = std::max<uint32_t>(ctx->plg->databktsize, 1);
    c->bitmap.assign(c->in_blocks / c->bkt_blocks / 8 + 2, 0);
    c->bucket.assign(size_t{c->bkt_blocks} * 512, 0);
    // Without the marks the writers post every bucket, as they do of buckets
    // added since the start.
    if (kdx::bk_map_create(rl(c), ctx->cache->base_name, c->in_blocks + 1, &c->marks) != 0) c->marks = {};
  }
  int fd = -1;
  if (kdx::kdx_ok(st)) {
    const int e = platform::file_open(c->tmp.c_str(), platform::kFileWrite | platform::kFileCreate | platform::kFileTruncate, &fd);
    if (e != 0) {
      fd = -1;
      c->os_error = e;
      st = ks::CREATEERR;
      kdxtool_console_lock();
      char msg[kMaxFilespec + 40];
      std::snprintf(msg, sizeof msg, "Failure to create output file %s", c->tmp.c_str());
      kdxtool_print_oserror(msg, c->os_error);
      kdxtool_console_unlock();
    }
  }
  if (kdx::kdx_ok(st)) {
    // The output goes to memory and is written from a thread of its own
    // (without one, from this thread): the walk never waits for the disk
    // while it holds the operation lock or serves a posted bucket.
    WriteBehind behind(fd, output_limits());
    c->output = &behind;
    BackupWriter w(&behind);
    st = write_description(s, c, &w);
    if (kdx::kdx_ok(st)) st = walk_buckets(c, &w);
    // The snapshot is whole once the walk is done: the writers go on now, not
    // after the output is written out and synced (a second or more for a
    // large file). No writer waits for a posted bucket: they were all kept out
    // by the operation lock since the walk's last hold began.
    (void)kdx::bk_end(rl(c));
    drop_marks(c);
    if (ctx->we_locked_file != 0) kdx::kdx_op_end_all(ctx, kOpBackup);
    if (kdx::kdx_ok(st)) {
      char date[24] = {};
      kdxtool_date_text(date);
      st = w.put_segment("EOF ", reinterpret_cast<const uint8_t*>(date), 24);
    }
    if (kdx::kdx_ok(st)) st = w.flush();
    if (w.os_error() != 0) c->os_error = w.os_error();
    if (const int e = behind.finish(); e != 0 && kdx::kdx_ok(st)) {
      c->os_error = e;
      st = ks::WRITEERR;
    }
    c->output = nullptr;
    if (kdx::kdx_ok(st)) {
      st = commit_output(c, fd);
    } else {
      platform::file_close(fd);
    }
    if (!kdx::kdx_ok(st)) (void)platform::file_remove(c->tmp.c_str());
  }
  (void)kdx::bk_end(rl(c));
  drop_marks(c);
  if (ctx->we_locked_file != 0) kdx::kdx_op_end_all(ctx, kOpBackup);
  return st;
}

// ---- workers ----------------------------------------------------------------------

void finish(State* s, BackupCtx* c, bool record_file) {
  if (c->ctx != nullptr) {
    (void)kdx::kdx_close(c->ctx);
    c->ctx = nullptr;
  }
  push(&s->done, c);
  kdxtool_console_lock();
  if (record_file) --s->out_rec;
  else --s->out_copy;
  kdxtool_console_unlock();
}

void backup_thread(State* s) {
  while (BackupCtx* c = pop(&s->ready)) {
    c->status = write_file(s, c);
    finish(s, c, true);
  }
}

void copy_thread(State* s) {
  while (BackupCtx* c = pop(&s->copy)) {
    c->status = kdx::kdx_os_copy_file(c->in.c_str(), c->out.c_str(), 0);
    if (!kdx::kdx_ok(c->status)) c->os_error = static_cast<int>(kdx::kdx_os_last_error());
    else c->done_bytes.store(0);
    finish(s, c, false);
  }
}

// Starts up to `want` workers on a queue; when none starts, the queue's files
// fail (nobody would do them). False when any start failed.
bool start_workers(State* s, int want, void (*body)(State*), kdxtool_queue* q, bool record_file, const char* what,
                   std::vector<std::thread>* threads) {
  bool ok = true;
  if (backup_start_threads(s, want, body, what, threads, &ok) == 0) {
    while (BackupCtx* c = pop(q)) {
      c->status = ks::NOTHREAD;
      finish(s, c, record_file);
    }
  }
  return ok;
}

void usage() {
  static const char* const flags =
      "    flags: OPTIONAL flags separated by a :\n"
      "      PROMPT to prompt user before starting jobs\n"
      "      STATS  to display stats after backup\n";
  std::printf("\nCommand Format:\n"
              "  KDXBACKUP infilespecs outfilepath [description] [flags]\n"
              "    infilespecs: comma separated list of files to backup\n"
              "    outfilepath: directory to store the files in\n"
              "    description: OPTIONAL \"Quoted string to save with backup\"\n"
              "%s"
              "Alternate Command Format:\n"
              "  KDXBACKUP -include filewithspecs [description] [flags]\n"
              "    \"-include\":  tells us to use a textfile for the filespecs\n"
              "    filewithspecs: name of textfile with infilespecs and outfilepaths\n"
              "    description: OPTIONAL \"Quoted string to save with backup\"\n"
              "%s"
              "\n",
              flags, flags);
}

int thread_count(const char* text, int fallback) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text) return fallback;
  return static_cast<int>(std::clamp<long>(v, 1, 64));   // below 1 counts as 1
}

kdx::KDX_STATUS add_specs(State* s, const char* inputs, const char* outdir) {
  return backup_add_specs(inputs, outdir, [s](const std::string& file, const std::string& dir) {
    char ext[kMaxFilespec];
    kdxtool_path_ext(file.c_str(), ext);
    return ::strcasecmp(ext, ".KDX") == 0 ? prepare_file(s, file, dir) : prepare_copy(s, file, dir);
  });
}

// A bad line is reported and counted (the run then ends with 2), and the
// other lines' files are still backed up; files of other versions end it.
kdx::KDX_STATUS include_file(State* s, const char* name) {
  kdx::KDX_STATUS result = ks::SUCCESS;
  const kdx::KDX_STATUS read = backup_read_include(
      name, [&](const std::string& clean, const std::string& inputs, const std::string& out) {
        const kdx::KDX_STATUS st = out.empty() ? ks::BADFILESPEC : add_specs(s, inputs.c_str(), out.c_str());
        if (kdx::kdx_ok(st)) return true;
        std::printf("???Error processing line \"%s\"\n", clean.c_str());
        ++s->bad_lines;
        if (st != ks::VERSIONS) return true;
        result = st;
        return false;
      });
  return kdx::kdx_ok(read) ? result : read;
}

void free_ctx(BackupCtx* c) { delete c; }

}  // namespace

void (*kdxbackup_test_hook)(void* section, uint32_t block) = nullptr;
void kdxbackup_set_read_hook(void (*hook)()) { g_read_hook.store(hook, std::memory_order_relaxed); }

void kdxbackup_set_output_limits(const WriteBehindLimits* limits) {
  std::lock_guard<std::mutex> lock(g_limits_mu);
  g_limits = limits != nullptr ? *limits : WriteBehindLimits{};
}

int kdxbackup_main(int argc, char** argv) {
  std::printf("KDXBACKUP V%s\n", kToolVersion);
  if (argc < 2 || argv[1][0] == '\0' || ::strcasecmp(argv[1], "-help") == 0 || std::strcmp(argv[1], "-?") == 0) {
    usage();
    return 2;
  }
  if (argc < 3 || argv[2][0] == '\0') {
    std::printf("You must specify an output path\n");
    usage();
    return 2;
  }
  State s;
  if (argc > 3) s.description.assign(argv[3], std::min<size_t>(std::strlen(argv[3]), 1023));
  if (argc > 4) {
    std::string words(argv[4]);
    size_t start = 0;
    while (start <= words.size()) {
      size_t colon = words.find(':', start);
      if (colon == std::string::npos) colon = words.size();
      const std::string w = words.substr(start, colon - start);
      if (::strcasecmp(w.c_str(), "PROMPT") == 0) s.prompt = true;
      if (::strcasecmp(w.c_str(), "STATS") == 0) s.stats = true;
      start = colon + 1;
    }
  }
  if (argc > 5) s.nbackup = thread_count(argv[5], 4);
  if (argc > 6) s.ncopy = thread_count(argv[6], 2);

  kdx::KDX_STATUS st =
      ::strcasecmp(argv[1], "-include") == 0 ? include_file(&s, argv[2]) : add_specs(&s, argv[1], argv[2]);
  int exit_code = 0;
  if (!kdx::kdx_ok(st)) {
    if (st == ks::VERSIONS) {
      std::printf(kIncompatibleVersionsText, static_cast<int>(st));
      exit_code = 999;
    } else {
      kdxtool_print_status("Failure to setup files for backup", st);
      exit_code = 2;
    }
    for (kdxtool_queue* q : {&s.ready, &s.copy, &s.failed}) {
      while (BackupCtx* c = pop(q)) free_ctx(c);
    }
    return exit_code;
  }
  char date[21];
  kdxtool_date_text(date);
  std::printf("\n--Backup started %s -- Number of files: %u\n", date, s.files);
  std::fflush(stdout);
  if (s.prompt) {
    std::printf("<ENTER> to continue> \n");
    std::fflush(stdout);
    (void)std::getchar();
  }
  std::vector<std::thread> threads;
  const uint64_t start_ms = platform::tick_ms();
  bool started = start_workers(&s, std::min<int>(static_cast<int>(s.out_rec), s.nbackup), backup_thread, &s.ready,
                               true, "Failure to create Backup thread", &threads);
  started = start_workers(&s, std::min<int>(static_cast<int>(s.out_copy), s.ncopy), copy_thread, &s.copy, false,
                          "Failure to create copy thread", &threads) && started;
  if (!started) exit_code = 2;
  const uint64_t last_progress = backup_collect_done<BackupCtx>(
      &s, pop, [&] { return s.out_rec != 0 || s.out_copy != 0; },
      [&](BackupCtx* c) {
        kdxtool_console_lock();
        const bool good = kdx::kdx_ok(c->status);
        if (good) {
          std::printf("  Successful backup of %s \n                    to %s\n", c->in.c_str(), c->out.c_str());
          if (s.stats && !c->plain) {
            std::printf("Stats for %s\n", c->in.c_str());
            std::printf("  Bkts backed up:     %10u  Bkts already done:  %10u\n", c->backed_up, c->already_done);
            std::printf("  Bkts in order:      %10u  Bkts out of order:  %10u\n", c->in_order, c->out_of_order);
          }
        } else {
          std::printf("  ???Backup of %s FAILED\n", c->in.c_str());
          ++s.errors;
        }
        kdxtool_console_unlock();
        return good;
      },
      [&](BackupCtx* c) {
        push(&s.failed, c);
        exit_code = 2;
      },
      start_ms);
  for (std::thread& t : threads) t.join();
  if (last_progress != start_ms) backup_progress_line(s.total_bytes, s.total_bytes, platform::tick_ms() - start_ms, true);
  std::printf("\n  Files with errors: %u\n", s.errors);
  while (BackupCtx* c = pop(&s.failed)) {
    backup_print_failure(c->in, c->status, c->os_error);
    free_ctx(c);
    exit_code = exit_code == 0 ? 2 : exit_code;
  }
  if (s.bad_lines > 0 && exit_code == 0) exit_code = 2;
  kdxtool_date_text(date);
  std::printf("\n--Backup completed %s\n", date);
  std::fflush(stdout);
  return exit_code;
}

}  // namespace tv::tools
