// The record journal: its name, records, opening and appending, and the
// journaling entry points over the record operations.
#include "kdx/record_journal.h"

#include <cstring>

#include "common/rcutl_path.h"
#include "kdx/cache_api.h"
#include "kdx/cache_internal.h"
#include "kdx/create.h"
#include "kdx/extract.h"
#include "kdx/open_close.h"
#include "kdx/record_locks.h"
#include "kdx/record_ops.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/process.h"

namespace tv::kdx {

namespace {

// Creation parameters of a journal: no keys, compressed variable-length
// records, CRC fast mode, 127-block data buckets filled to 100%.
constexpr uint32_t kJnlFileFlags = 0x110;
constexpr uint32_t kJnlBucketBlocks = 127;
constexpr uint32_t kJnlFill = 100;

kdxctx_def* journal_of(const kdxctx_def* ctx) { return static_cast<kdxctx_def*>(ctx->journal); }

uint32_t round4(uint32_t n) { return (n + 3u) & ~3u; }

// Made under a name of its own and renamed into place when whole: an opener
// that tries the journal's name before taking the file's lock (4) finds no
// file or a finished one, never one still being written (it failed with 26
// on the half-written blocks, or 40 on the maker's exclusive open).
KDX_STATUS create_journal(const std::string& name) {
  kdxfile_def* def = nullptr;
  KDX_STATUS st = kdx_new_file_def(&def, 0, 0, kJnlBucketBlocks, kJnlFill, kJnlFileFlags);
  if (!kdx_ok(st)) return st;
  const std::string fresh = name + ".new" + std::to_string(platform::current_pid());
  kdxctx_def* j = nullptr;
  st = kdx_create(&j, fresh.c_str(), def, 0);
  if (!kdx_ok(st)) return st;
  st = kdx_close(j);
  if (kdx_ok(st) && platform::file_rename(fresh.c_str(), name.c_str()) != 0) st = ks::OPENERR;
  if (!kdx_ok(st)) (void)platform::file_remove(fresh.c_str());
  return st;
}

// The bracket that keeps an operation and its journal record together (2): an
// outer level around the operation, ended after the append.
class Bracket {
 public:
  Bracket(kdxctx_def* ctx, int16_t code) : ctx_(ctx), code_(code) {
    active_ = kdx_jnl_active(ctx) && kdx_ok(kdx_op_begin(ctx, code));
  }
  ~Bracket() {
    if (!active_) return;
    if (ctx_->we_locked_file == 1) kdx_cache_release_holds(ctx_);
    (void)kdx_op_end(ctx_, code_);
  }
  Bracket(const Bracket&) = delete;
  Bracket& operator=(const Bracket&) = delete;

 private:
  kdxctx_def* ctx_;
  int16_t code_;
  bool active_ = false;
};

// (5) A journaled read made exact (record_ops.h): the read and its record stand
// together in the journal, as (2) keeps an operation and its record. The
// read's last bracket is ended when this goes, after the append.
class ExactRead {
 public:
  explicit ExactRead(kdxctx_def* ctx) : ctx_(ctx) { ctx_->read_exact = kdx_jnl_active(ctx) ? 1 : 0; }
  ~ExactRead() {
    ctx_->read_exact = 0;
    kdx_end_kept_read(ctx_);
  }
  ExactRead(const ExactRead&) = delete;
  ExactRead& operator=(const ExactRead&) = delete;

 private:
  kdxctx_def* ctx_;
};

uint8_t* data_at(kdxjnl_def* rec, uint32_t off) { return rec->bytes.data() + off; }

void put_recptr(uint8_t* p, const kdxrecptr_def& rp) {
  kdx_jnl_put_u32(p, rp.blkptr);
  p[4] = uint8_t(rp.recnum);
  p[5] = uint8_t(rp.recnum >> 8);
  p[6] = uint8_t(rp.seqnum);
  p[7] = uint8_t(rp.seqnum >> 8);
}

uint64_t opaque(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Appends a record of `type` with no data (the header types).
KDX_STATUS journal_bare(kdxctx_def* ctx, uint32_t type) {
  kdxjnl_def rec;
  kdx_jnl_alloc(&rec, type, jnl_off::kData, kdx_ctx_identity(ctx));
  return kdx_jnl_write(ctx, &rec);
}

// The operation's status, or the append's failure after a success (3).
KDX_STATUS report(KDX_STATUS op, KDX_STATUS append) { return kdx_ok(op) && !kdx_ok(append) ? append : op; }

// Refusals of an add that leave the file as it was but for the auto-sequence
// numbers already drawn: journaled, so the replay draws them too.
bool add_refusal(KDX_STATUS st) { return st == ks::DUPKEY || st == ks::RECTOOBIG || st == ks::RECTOOSMALL; }

}  // namespace

uint32_t kdx_jnl_u32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint64_t kdx_jnl_u64(const uint8_t* p) { return uint64_t(kdx_jnl_u32(p)) | uint64_t(kdx_jnl_u32(p + 4)) << 32; }
void kdx_jnl_put_u32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void kdx_jnl_put_u64(uint8_t* p, uint64_t v) {
  kdx_jnl_put_u32(p, uint32_t(v));
  kdx_jnl_put_u32(p + 4, uint32_t(v >> 32));
}

std::string kdx_jnl_name(const char* file_name) {
  std::string name = file_name;
  size_t cut = name.size();
  for (size_t i = name.size(); i-- > 0;) {
    if (common::rcutl_is_separator(name[i])) break;
    if (name[i] == '.') {
      cut = i;
      break;
    }
  }
  return name.substr(0, cut) + ".KDX_JNL";
}

void kdx_jnl_alloc(kdxjnl_def* rec, uint32_t type, uint32_t length, uint64_t context_identity) {
  const uint32_t n = round4(length < jnl_off::kData ? jnl_off::kData : length);
  rec->bytes.assign(n, 0);
  uint8_t* b = rec->bytes.data();
  kdx_jnl_put_u32(b + jnl_off::kLength, n);
  kdx_jnl_put_u32(b + jnl_off::kType, type);
  kdx_jnl_put_u64(b + jnl_off::kContext, context_identity);
  kdx_jnl_put_u32(b + jnl_off::kPid, platform::current_pid());
  kdx_jnl_put_u64(b + jnl_off::kTick, uint32_t(platform::tick_ms()));
}

bool kdx_jnl_active(const kdxctx_def* ctx) { return ctx != nullptr && ctx->journal != nullptr; }

KDX_STATUS kdx_jnl_open(kdxctx_def* ctx) {
  if (ctx->journal != nullptr) return ks::SUCCESS;
  const std::string name = kdx_jnl_name(ctx->file_name);
  kdxctx_def* j = nullptr;
  KDX_STATUS st = kdx_open(&j, name.c_str(), KDX_MODE_SHARED, 0);
  if (st == ks::OPENERR) {
    // (4) Only one opener of the file makes the journal: under its lock, the
    // open is tried again before creating.
    const bool locked = kdx_ok(kdx_op_begin(ctx, KDX_OP_OPENPLG));
    st = kdx_open(&j, name.c_str(), KDX_MODE_SHARED, 0);
    if (st == ks::OPENERR) {
      st = create_journal(name);
      if (kdx_ok(st)) st = kdx_open(&j, name.c_str(), KDX_MODE_SHARED, 0);
    }
    if (locked) (void)kdx_op_end(ctx, KDX_OP_OPENPLG);
  }
  if (!kdx_ok(st)) return st;
  // Each append changes the journal's prologue (its record count): kept in the
  // shared cache's copy and written with the journal's flushes, not in place
  // per append. The cache and its operation log keep it through a kill.
  j->flags |= KDX_CF_DEFERPLG;
  ctx->journal = j;
  return st;
}

KDX_STATUS kdx_jnl_write(kdxctx_def* ctx, kdxjnl_def* rec) {
  kdxctx_def* j = journal_of(ctx);
  if (j == nullptr) return ks::OPENERR;
  kdxrecptr_def rp{};
  const KDX_STATUS st = kdx_put_record(j, &rp, rec->bytes.data(), static_cast<uint32_t>(rec->bytes.size()));
  if (kdx_ok(st) && j->plg != nullptr) ctx->journal_seq = j->plg->totreccnt;
  rec->bytes.clear();
  rec->bytes.shrink_to_fit();
  return st;
}

namespace jnl {

KDX_STATUS kdx_open_journaled(kdxctx_def** out, const char* name, uint32_t open_flags, int64_t cache_size) {
  KDX_STATUS st = kdx::kdx_open(out, name, open_flags & ~KDX_OPEN_JOURNAL, cache_size);
  if (!kdx_ok(st) || !(open_flags & KDX_OPEN_JOURNAL)) return st;
  kdxctx_def* ctx = *out;
  const KDX_STATUS js = kdx_jnl_open(ctx);
  if (!kdx_ok(js)) return js;
  // The full path: a replay from another folder opens the same file.
  char full[4096];
  const char* journaled = common::rcutl_full_path(name, full, sizeof full) ? full : name;
  const uint32_t n = static_cast<uint32_t>(std::strlen(journaled));
  kdxjnl_def rec;
  kdx_jnl_alloc(&rec, JNL_FILE_OPEN, (n + 52) & ~3u, kdx_ctx_identity(ctx));
  kdx_jnl_put_u64(data_at(&rec, 32), static_cast<uint64_t>(cache_size));
  *data_at(&rec, 40) = static_cast<uint8_t>(open_flags);
  kdx_jnl_put_u32(data_at(&rec, 44), n);
  std::memcpy(data_at(&rec, 48), journaled, n);
  const KDX_STATUS ws = kdx_jnl_write(ctx, &rec);
  if (!kdx_ok(ws)) {
    (void)kdx::kdx_close(journal_of(ctx));
    ctx->journal = nullptr;
    return ws;
  }
  return st;
}

KDX_STATUS kdx_add_record(kdxctx_def* ctx, kdxrecptr_def* rp, const void* data, uint32_t len) {
  Bracket b(ctx, KDX_OP_PUT);
  const KDX_STATUS st = kdx_put_record(ctx, rp, data, len);
  if (!kdx_jnl_active(ctx) || (!kdx_ok(st) && !add_refusal(st))) return st;
  kdxjnl_def rec;
  kdx_jnl_alloc(&rec, JNL_RECORD_ADD, len + 44, kdx_ctx_identity(ctx));
  kdx_jnl_put_u64(data_at(&rec, 32), opaque(rp));
  kdx_jnl_put_u32(data_at(&rec, 40), len);
  if (len != 0) std::memcpy(data_at(&rec, 44), data, len);
  return report(st, kdx_jnl_write(ctx, &rec));
}

KDX_STATUS kdx_read_recptr(kdxctx_def* ctx, const kdxrecptr_def* rp, uint32_t cap, void* buf, uint32_t* len) {
  ExactRead exact(ctx);
  const KDX_STATUS st = kdx::kdx_read_recptr(ctx, rp, cap, buf, len);
  if (!kdx_jnl_active(ctx) || (!kdx_ok(st) && st != ks::PARTIAL)) return st;
  kdxjnl_def rec;
  kdx_jnl_alloc(&rec, JNL_RECORD_READ_RECPTR, 68, kdx_ctx_identity(ctx));
  kdx_jnl_put_u64(data_at(&rec, 32), opaque(rp));
  kdx_jnl_put_u32(data_at(&rec, 40), cap);
  kdx_jnl_put_u64(data_at(&rec, 44), opaque(buf));
  kdx_jnl_put_u64(data_at(&rec, 52), opaque(len));
  put_recptr(data_at(&rec, 60), *rp);
  return report(st, kdx_jnl_write(ctx, &rec));
}

KDX_STATUS kdx_update_record(kdxctx_def* ctx, const kdxrecptr_def* rp, const void* data, uint32_t len) {
  Bracket b(ctx, KDX_OP_UPDATE);
  const KDX_STATUS st = kdx::kdx_update_record(ctx, rp, data, len);
  if (!kdx_jnl_active(ctx) || !kdx_ok(st)) return st;
  kdxjnl_def rec;
  kdx_jnl_alloc(&rec, JNL_RECORD_UPDATE, len + 52, kdx_ctx_identity(ctx));
  kdx_jnl_put_u64(data_at(&rec, 32), opaque(data));
  kdx_jnl_put_u32(data_at(&rec, 40), len);
  put_recptr(data_at(&rec, 44), *rp);
  if (len != 0) std::memcpy(data_at(&rec, 52), data, len);
  return report(st, kdx_jnl_write(ctx, &rec));
}

KDX_STATUS kdx_remove_record(kdxctx_def* ctx, const kdxrecptr_def* rp) {
  Bracket b(ctx, KDX_OP_DELETE);
  const KDX_STATUS st = kdx::kdx_delete_record(ctx, rp);
  if (!kdx_jnl_active(ctx) || !kdx_ok(st)) return st;
  kdxjnl_def rec;
  kdx_jnl_alloc(&rec, JNL_RECORD_DELETE, 48, kdx_ctx_identity(ctx));
  kdx_jnl_put_u64(data_at(&rec, 32), opaque(rp));
  put_recptr(data_at(&rec, 40), *rp);
  return report(st, kdx_jnl_write(ctx, &rec));
}

KDX_STATUS kdx_extract_init(kdxctx_def* ctx, uint8_t number, uint32_t keynum, int32_t direction, int32_t match,
                            uint32_t lowlen, const void* low, uint32_t highlen, const void* high) {
  const KDX_STATUS st = kdx_extract_init_ex(ctx, number, keynum, direction, match, lowlen, low, highlen, high);
  if (!kdx_jnl_active(ctx) || !kdx_ok(st)) return st;
  const uint32_t lo = low == nullptr ? 0 : lowlen;
  const uint32_t hi = high == nullptr ? 0 : highlen;
  kdxjnl_def rec;
  kdx_jnl_alloc(&rec, JNL_EXTRACT_INIT, lo + hi + 54, kdx_ctx_identity(ctx));
  *data_at(&rec, 32) = number;
  *data_at(&rec, 33) = static_cast<uint8_t>(keynum);
  kdx_jnl_put_u32(data_at(&rec, 36), static_cast<uint32_t>(direction));
  kdx_jnl_put_u32(data_at(&rec, 40), static_cast<uint32_t>(match));
  kdx_jnl_put_u32(data_at(&rec, 44), lo);
  kdx_jnl_put_u32(data_at(&rec, 48), hi);
  if (lo != 0) std::memcpy(data_at(&rec, 52), low, lo);
  if (hi != 0) std::memcpy(data_at(&rec, 53 + lo), high, hi);
  return report(st, kdx_jnl_write(ctx, &rec));
}

KDX_STATUS kdx_extract_read(kdxctx_def* ctx, uint8_t number, kdxrecptr_def* rp, uint32_t cap, void* buf,
                            uint32_t* len) {
  ExactRead exact(ctx);
  const KDX_STATUS st = kdx_extract_read_ex(ctx, number, rp, cap, buf, len);
  if (!kdx_jnl_active(ctx)) return st;
  if (!kdx_ok(st) && st != ks::PARTIAL) {
    // The extract ended and gave up every record lock of the context.
    const KDX_STATUS ws = journal_bare(ctx, JNL_REC_UNLOCKALL);
    return kdx_ok(ws) ? st : ws;
  }
  kdxjnl_def rec;
  kdx_jnl_alloc(&rec, JNL_EXTRACT_READ, 64, kdx_ctx_identity(ctx));
  *data_at(&rec, 32) = number;
  kdx_jnl_put_u64(data_at(&rec, 36), opaque(rp));
  kdx_jnl_put_u32(data_at(&rec, 44), cap);
  kdx_jnl_put_u64(data_at(&rec, 48), opaque(buf));
  kdx_jnl_put_u64(data_at(&rec, 56), opaque(len));
  return report(st, kdx_jnl_write(ctx, &rec));
}

KDX_STATUS kdx_flush_journaled(kdxctx_def* ctx) {
  const KDX_STATUS st = kdx_flush_and_sync(ctx);
  if (!kdx_jnl_active(ctx) || !kdx_ok(st)) return st;
  KDX_STATUS ws = journal_bare(ctx, JNL_FLUSH_DATA_FULL);
  // The journal is forced with the file: both hold the same point.
  if (kdx_ok(ws)) ws = kdx_flush_and_sync(journal_of(ctx));
  return report(st, ws);
}

KDX_STATUS kdx_file_unlock(kdxctx_def* ctx) {
  const KDX_STATUS st = kdx::kdx_file_unlock(ctx);
  if (!kdx_jnl_active(ctx) || !kdx_ok(st)) return st;
  return report(st, journal_bare(ctx, JNL_FILE_UNLOCK));
}

KDX_STATUS kdx_unlock_record(kdxctx_def* ctx, const kdxrecptr_def* rp) {
  KDX_STATUS st;
  if (std::memcmp(&ctx->lock_slots[KDX_LS_PENDING], rp, sizeof *rp) == 0) {
    (void)kdx_reclock_release_pending(ctx);
    st = ks::SUCCESS;
  } else {
    st = kdx_reclock_unlock(ctx, rp);
  }
  if (st == ks::LOCKNOTNEEDED) st = ks::SUCCESS;
  if (!kdx_jnl_active(ctx) || !kdx_ok(st)) return st;
  kdxjnl_def rec;
  kdx_jnl_alloc(&rec, JNL_REC_UNLOCK, 40, kdx_ctx_identity(ctx));
  put_recptr(data_at(&rec, 32), *rp);
  return report(st, kdx_jnl_write(ctx, &rec));
}

KDX_STATUS kdx_unlock_all(kdxctx_def* ctx) {
  KDX_STATUS st = kdx_reclock_release_all(ctx);
  ctx->lock_slots[KDX_LS_PENDING] = 0;
  if (st == ks::LOCKNOTNEEDED) st = ks::SUCCESS;
  if (!kdx_jnl_active(ctx) || !kdx_ok(st)) return st;
  return report(st, journal_bare(ctx, JNL_REC_UNLOCKALL));
}

KDX_STATUS kdx_close_journaled(kdxctx_def* ctx) {
  if (ctx == nullptr) return ks::OPENERR;
  KDX_STATUS js = ks::SUCCESS;
  if (kdx_jnl_active(ctx)) {
    js = journal_bare(ctx, JNL_FILE_CLOSE);
    const KDX_STATUS cs = kdx::kdx_close(journal_of(ctx));
    if (kdx_ok(js)) js = cs;
    ctx->journal = nullptr;
  }
  const KDX_STATUS st = kdx::kdx_close(ctx);
  return report(st, js);
}

}  // namespace jnl
}  // namespace tv::kdx
