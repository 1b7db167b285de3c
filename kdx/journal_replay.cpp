// Replay of a record journal: the replay state, one replay context per
// journaled context, the checks of each record, and the statistics.
#include "kdx/journal_replay.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "kdx/cache_internal.h"
#include "kdx/cache_section.h"
#include "kdx/extract.h"
#include "kdx/lock_table.h"
#include "kdx/open_close.h"
#include "kdx/record_journal.h"
#include "kdx/record_locks.h"
#include "kdx/record_ops.h"
#include "platform/clock.h"
#include "platform/dir.h"

namespace tv::kdx {

namespace {

struct ReplayContext {
  kdxctx_def* ctx = nullptr;   // the file opened for replay
  uint64_t identity = 0;       // the journaled context
  uint32_t pid = 0;            // and its process
  uint8_t extract_key[256] = {};   // key number of each extract number, from EXTRACT_INIT
};

struct Totals {
  uint64_t rdphy = 0, rdio = 0, wrtphy = 0, wrtio = 0;
  uint64_t lock_waits = 0, lock_ticks = 0;
};

struct Replay {
  kdxctx_def* journal = nullptr;
  std::vector<uint8_t> buf;             // the record read
  uint32_t len = 0;                     // its length
  kdxrecptr_def at{};                   // its place in the journal
  bool first_pending = true;            // the record at `at` is the first, not yet replayed
  bool ended = false;
  uint32_t replayed = 0;
  uint64_t start_tick = 0;
  uint32_t prev_tick = 0;
  uint32_t flags = 0;
  std::string replacement;
  std::string folder;                   // the journal's folder, resolved
  std::vector<ReplayContext> contexts;
  uint32_t per_type[kJnlTypeCount + 1] = {};
  uint32_t per_key[256] = {};
  uint32_t last_numkeys = 0;
  Totals totals;
};

std::unique_ptr<Replay> g_replay;
std::string g_refused;

constexpr KDX_STATUS kMalformed = ks::DATACORRUPT;

// A record carried out with success (the replay goes on).
KDX_STATUS done(KDX_STATUS* op) {
  *op = ks::SUCCESS;
  return ks::SUCCESS;
}

// The folder part of a path ("." for a bare name).
std::string folder_of(const std::string& path) {
  const size_t cut = path.find_last_of('/');
  if (cut == std::string::npos) return ".";
  return cut == 0 ? "/" : path.substr(0, cut);
}

// (1) The file a FILE_OPEN may open: the replacement, or a journaled name whose
// resolved folder is the journal's. "" when refused.
std::string file_to_open(const Replay& r, const std::string& journaled) {
  if (!r.replacement.empty()) return r.replacement;
  std::string name = journaled;
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  if (name.empty() || name.back() == '/') return "";
  if (name[0] != '/') name = r.folder + "/" + name;
  std::string resolved;
  if (platform::path_canonical(name.c_str(), &resolved) != 0) return "";
  return folder_of(resolved) == r.folder ? resolved : "";
}

// The statistics of a replayed file added to the totals when it is the last
// replay context on its cache (the counters are the file's, not the context's).
void add_file_totals(Replay& r, const ReplayContext& rc) {
  kdxctx_def* ctx = rc.ctx;
  if (ctx->cache == nullptr) return;
  for (const ReplayContext& o : r.contexts) {
    if (o.ctx != ctx && o.ctx->cache != nullptr && o.ctx->cache->cmb == ctx->cache->cmb) return;
  }
  uint32_t rdphy = 0, rdio = 0, wrtphy = 0, wrtio = 0;
  (void)kdx_cache_counters(ctx, &rdphy, &rdio, &wrtphy, &wrtio);
  r.totals.rdphy += rdphy;
  r.totals.rdio += rdio;
  r.totals.wrtphy += wrtphy;
  r.totals.wrtio += wrtio;
  if (ctx->cache->rl != nullptr) {
    RlStats s{};
    rl_stats(ctx->cache->rl, &s);
    r.totals.lock_waits += static_cast<uint32_t>(s.contention);
    r.totals.lock_ticks += s.wait_total_ms;
  }
}

KDX_STATUS close_context(Replay& r, size_t i) {
  add_file_totals(r, r.contexts[i]);
  const KDX_STATUS st = kdx_close(r.contexts[i].ctx);
  r.contexts.erase(r.contexts.begin() + static_cast<std::ptrdiff_t>(i));
  return st;
}

// (4) The pending locks of every context but `keep` set aside.
void set_aside(Replay& r, const kdxctx_def* keep) {
  for (ReplayContext& rc : r.contexts) {
    kdxctx_def* c = rc.ctx;
    if (c == keep || c->lock_slots[KDX_LS_PENDING] == 0) continue;
    c->lock_slots[KDX_LS_SAVEDPENDING] = c->lock_slots[KDX_LS_PENDING];
    (void)kdx_reclock_release_pending(c);
  }
}

// (4) Taken back where nobody took them meanwhile (a try: a wait here would
// wait for this very thread).
void take_back(Replay& r) {
  for (ReplayContext& rc : r.contexts) {
    kdxctx_def* c = rc.ctx;
    const uint64_t saved = c->lock_slots[KDX_LS_SAVEDPENDING];
    if (saved == 0) continue;
    c->lock_slots[KDX_LS_SAVEDPENDING] = 0;
    kdxrecptr_def name;
    std::memcpy(&name, &saved, sizeof name);
    if (kdx_ok(kdx_reclock_try_lock(c, &name, 42))) c->lock_slots[KDX_LS_PENDING] = saved;
  }
}

kdxrecptr_def recptr_at(const uint8_t* p) {
  kdxrecptr_def rp;
  rp.blkptr = kdx_jnl_u32(p);
  rp.recnum = static_cast<uint16_t>(p[4] | p[5] << 8);
  rp.seqnum = static_cast<uint16_t>(p[6] | p[7] << 8);
  return rp;
}

// (2) The record's own lengths fit the bytes read.
bool well_formed(const uint8_t* b, uint32_t len) {
  if (len < jnl_off::kData || len % 4 != 0 || kdx_jnl_u32(b + jnl_off::kLength) != len) return false;
  auto at_least = [&](uint64_t need) { return uint64_t(len) >= need; };
  switch (kdx_jnl_u32(b + jnl_off::kType)) {
    case JNL_FILE_OPEN: {
      if (!at_least(48)) return false;
      const uint64_t n = kdx_jnl_u32(b + 44);
      if (!at_least(49 + n)) return false;
      return std::memchr(b + 48, 0, n) == nullptr && b[48 + n] == 0;
    }
    case JNL_RECORD_ADD: return at_least(44) && at_least(44 + uint64_t(kdx_jnl_u32(b + 40)));
    case JNL_RECORD_READ_RECPTR: return at_least(68);
    case JNL_EXTRACT_INIT:
      return at_least(52) && at_least(54 + uint64_t(kdx_jnl_u32(b + 44)) + kdx_jnl_u32(b + 48));
    case JNL_EXTRACT_READ: return at_least(64);
    case JNL_RECORD_UPDATE: return at_least(52) && at_least(52 + uint64_t(kdx_jnl_u32(b + 40)));
    case JNL_REC_UNLOCK: return at_least(40);
    case JNL_RECORD_DELETE: return at_least(48);
    case JNL_FLUSH_DATA_FULL:
    case JNL_FILE_UNLOCK:
    case JNL_REC_UNLOCKALL:
    case JNL_FILE_CLOSE: return true;
    default: return false;
  }
}

// Reads the next journal record into r.buf (the first one at the start).
KDX_STATUS read_next(Replay& r, bool first) {
  r.buf.resize(r.journal->plg->maxrecsize + 64);
  uint32_t len = 0;
  KDX_STATUS st = kdx_phys_step(r.journal, first ? KDX_OP_PHYSFIRST : KDX_OP_PHYSNEXTRETRY, &r.at,
                                static_cast<uint32_t>(r.buf.size()), r.buf.data(), &len);
  if (st == ks::PARTIAL || (st == ks::GENERIC && len > r.buf.size())) {
    r.buf.resize(len);
    st = kdx_read_recptr(r.journal, &r.at, len, r.buf.data(), &len);
  }
  r.len = kdx_ok(st) ? len : 0;
  return st;
}

// The replayed read's buffer: the journaled capacity, at most the largest
// record a file can hold (a bucket of 127 blocks).
std::vector<uint8_t> read_buffer(uint32_t cap) { return std::vector<uint8_t>(std::min<uint32_t>(cap, 65024)); }

bool read_ok(KDX_STATUS st) { return kdx_ok(st) || st == ks::PARTIAL; }

// Performs one well-formed record; (3) gives the status that ends the replay,
// or 1 with *op the operation's status.
KDX_STATUS perform(Replay& r, uint32_t type, ReplayContext* rc, KDX_STATUS* op) {
  const uint8_t* b = r.buf.data();
  const uint32_t pid = kdx_jnl_u32(b + jnl_off::kPid);
  const uint64_t identity = kdx_jnl_u64(b + jnl_off::kContext);
  const bool analyze = (r.flags & KDX_REPLAY_ANALYZE) != 0;
  if (type == JNL_FILE_OPEN) {
    *op = ks::GENERIC;
    if (rc != nullptr) return done(op);
    const std::string journaled(reinterpret_cast<const char*>(b + 48), kdx_jnl_u32(b + 44));
    const std::string name = file_to_open(r, journaled);
    if (name.empty()) {
      g_refused = journaled;
      return *op = ks::BADFILESPEC;
    }
    const uint32_t flags = b[40] & ~KDX_OPEN_JOURNAL;
    const auto cache = static_cast<int64_t>(kdx_jnl_u64(b + 32));
    kdxctx_def* ctx = nullptr;
    *op = kdx_open(&ctx, name.c_str(), flags, cache);
    if (!kdx_ok(*op)) return *op;
    r.contexts.push_back(ReplayContext{ctx, identity, pid});
    r.last_numkeys = ctx->plg != nullptr ? ctx->plg->numkeys : 0;
    return ks::SUCCESS;
  }
  if (rc == nullptr) return *op = kMalformed;   // a context the journal never opened
  kdxctx_def* ctx = rc->ctx;
  if (type == JNL_EXTRACT_INIT) rc->extract_key[b[32]] = b[33];
  if (type == JNL_EXTRACT_READ) {
    ++r.per_key[rc->extract_key[b[32]]];
  }
  if (analyze && type != JNL_FILE_CLOSE && type != JNL_EXTRACT_READ) return done(op);
  switch (type) {
    case JNL_RECORD_ADD: {
      kdxrecptr_def rp{};
      *op = kdx_put_record(ctx, &rp, b + 44, kdx_jnl_u32(b + 40));
      const bool refused = *op == ks::DUPKEY || *op == ks::RECTOOBIG || *op == ks::RECTOOSMALL;
      return kdx_ok(*op) || refused ? ks::SUCCESS : *op;
    }
    case JNL_RECORD_READ_RECPTR: {
      const kdxrecptr_def rp = recptr_at(b + 60);
      std::vector<uint8_t> buf = read_buffer(kdx_jnl_u32(b + 40));
      uint32_t len = 0;
      set_aside(r, ctx);
      *op = kdx_read_recptr(ctx, &rp, static_cast<uint32_t>(buf.size()), buf.data(), &len);
      take_back(r);
      return read_ok(*op) ? ks::SUCCESS : *op;
    }
    case JNL_EXTRACT_INIT: {
      const uint32_t lo = kdx_jnl_u32(b + 44), hi = kdx_jnl_u32(b + 48);
      *op = kdx_extract_init_ex(ctx, b[32], b[33], static_cast<int32_t>(kdx_jnl_u32(b + 36)),
                                static_cast<int32_t>(kdx_jnl_u32(b + 40)), lo, lo != 0 ? b + 52 : nullptr, hi,
                                hi != 0 ? b + 53 + lo : nullptr);
      return kdx_ok(*op) ? ks::SUCCESS : *op;
    }
    case JNL_EXTRACT_READ: {
      if (analyze) return done(op);
      std::vector<uint8_t> buf = read_buffer(kdx_jnl_u32(b + 44));
      kdxrecptr_def rp{};
      uint32_t len = 0;
      set_aside(r, ctx);
      *op = kdx_extract_read_ex(ctx, b[32], &rp, static_cast<uint32_t>(buf.size()), buf.data(), &len);
      take_back(r);
      return read_ok(*op) ? ks::SUCCESS : *op;
    }
    case JNL_RECORD_UPDATE: {
      const kdxrecptr_def rp = recptr_at(b + 44);
      *op = kdx_update_record(ctx, &rp, b + 52, kdx_jnl_u32(b + 40));
      return kdx_ok(*op) ? ks::SUCCESS : *op;
    }
    case JNL_FLUSH_DATA_FULL:
      *op = kdx_flush_and_sync(ctx);
      return kdx_ok(*op) ? ks::SUCCESS : *op;
    case JNL_FILE_UNLOCK:
      // The file lock itself is not journaled: nothing is held to end.
      *op = ctx->we_locked_file != 0 ? kdx_file_unlock(ctx) : ks::SUCCESS;
      return ks::SUCCESS;
    case JNL_REC_UNLOCK: {
      const kdxrecptr_def rp = recptr_at(b + 32);
      if (std::memcmp(&ctx->lock_slots[KDX_LS_PENDING], &rp, sizeof rp) == 0) {
        *op = kdx_reclock_release_pending(ctx) == 0 ? ks::SUCCESS : ks::RULKERR;
      } else {
        *op = kdx_reclock_unlock(ctx, &rp);
      }
      return ks::SUCCESS;
    }
    case JNL_REC_UNLOCKALL:
      *op = kdx_reclock_release_all(ctx);
      ctx->lock_slots[KDX_LS_PENDING] = 0;
      return ks::SUCCESS;
    case JNL_FILE_CLOSE: {
      for (size_t i = 0; i < r.contexts.size(); ++i) {
        if (&r.contexts[i] == rc) {
          *op = close_context(r, i);
          break;
        }
      }
      return kdx_ok(*op) ? ks::SUCCESS : *op;
    }
    case JNL_RECORD_DELETE: {
      const kdxrecptr_def rp = recptr_at(b + 40);
      *op = kdx_delete_record(ctx, &rp);
      return kdx_ok(*op) ? ks::SUCCESS : *op;
    }
    default: return *op = kMalformed;
  }
}

uint32_t hit_percent(uint64_t requests, uint64_t physical) {
  const uint64_t r = requests == 0 ? 1 : requests;
  const uint64_t hits = r > physical ? r - physical : 0;
  if (hits > 39999999) return static_cast<uint32_t>(hits / (r / 100));
  return static_cast<uint32_t>(hits * 100 / r);
}

struct TypeLine {
  const char* count;
  const char* rate;
};
constexpr TypeLine kTypeLines[kJnlTypeCount] = {
    {"  JNL_FILE_OPENs:         %10u", "  JNL_FILE_OPENs/sec:         %10u\n"},
    {"  JNL_RECORD_ADDs:        %10u", "  JNL_RECORD_ADDs/sec:        %10u\n"},
    {"  JNL_RECORD_READ_RECPTRs:%10u", "  JNL_RECORD_READ_RECPTRs/sec:%10u\n"},
    {"  JNL_EXTRACT_INITs:      %10u", "  JNL_EXTRACT_INITs/sec:      %10u\n"},
    {"  JNL_EXTRACT_READs:      %10u", "  JNL_EXTRACT_READs/sec:      %10u\n"},
    {"  JNL_RECORD_UPDATEs:     %10u", "  JNL_RECORD_UPDATEs/sec:     %10u\n"},
    {"  JNL_FLUSH_DATA_FULLs:   %10u", "  JNL_FLUSH_DATA_FULLs/sec:   %10u\n"},
    {"  JNL_FILE_UNLOCKs:       %10u", "  JNL_FILE_UNLOCKs/sec:       %10u\n"},
    {"  JNL_REC_UNLOCKs:        %10u", "  JNL_REC_UNLOCKs/sec:        %10u\n"},
    {"  JNL_REC_UNLOCKALLs:     %10u", "  JNL_REC_UNLOCKALLs/sec:     %10u\n"},
    {"  JNL_FILE_CLOSEs:        %10u", "  JNL_FILE_CLOSEs/sec:        %10u\n"},
    {"  JNL_RECORD_DELETEs:     %10u", "  JNL_RECORD_DELETEs/sec:     %10u\n"},
};

void print_stats(const Replay& r, std::FILE* out) {
  uint64_t ms = platform::tick_ms() - r.start_tick;
  uint32_t s = static_cast<uint32_t>((ms + 500) / 1000);
  if (s == 0) s = 1;
  std::fprintf(out, "\nFile stats for journal replay of %u records for %u seconds:\n", r.replayed, s);
  for (uint32_t t = 1; t <= kJnlTypeCount; ++t) {
    std::fprintf(out, kTypeLines[t - 1].count, r.per_type[t]);
    std::fprintf(out, kTypeLines[t - 1].rate, r.per_type[t] / s);
  }
  std::fprintf(out, "Printing stats for extract reads by keys\n");
  for (uint32_t k = 0; k <= r.last_numkeys && k < 256; ++k) {
    std::fprintf(out, "  Key# %3d extract reads  %10u", static_cast<int>(k), r.per_key[k]);
    std::fprintf(out, "  Key# %3d extract reads/sec  %10u\n", static_cast<int>(k), r.per_key[k] / s);
  }
  const Totals& t = r.totals;
  std::fprintf(out, "Printing caching statistics:\n");
  std::fprintf(out, "  Cache Read  Stats: Hit%% %3d - RDPHY  %10d - RDIO  %10d\n",
               static_cast<int>(hit_percent(t.rdio, t.rdphy)), static_cast<int>(t.rdphy), static_cast<int>(t.rdio));
  std::fprintf(out, "  Cache Write Stats: Hit%% %3d - WRTPHY %10d - WRTIO %10d\n",
               static_cast<int>(hit_percent(t.wrtio, t.wrtphy)), static_cast<int>(t.wrtphy),
               static_cast<int>(t.wrtio));
  std::fprintf(out, "\n");
  std::fprintf(out, "   Reads I/Os per second %10u - Writes I/Os per second %10u\n", static_cast<uint32_t>(t.rdio / s),
               static_cast<uint32_t>(t.wrtio / s));
  std::fprintf(out, "   Reads PHY  per second %10u - Writes PHY  per second %10u\n",
               static_cast<uint32_t>(t.rdphy / s), static_cast<uint32_t>(t.wrtphy / s));
  std::fprintf(out, "\n");
  const uint64_t w = t.lock_waits == 0 ? 1 : t.lock_waits;
  std::fprintf(out, "   Lock Stats: Waits %u - Ticks %llu - Ticks per Wait %llu\n", static_cast<uint32_t>(w),
               static_cast<unsigned long long>(t.lock_ticks), static_cast<unsigned long long>((t.lock_ticks + w / 2) / w));
  std::fflush(out);
}

}  // namespace

KDX_STATUS kdx_jnl_replay_start(const char* journal, const char* replacement, uint32_t flags) {
  if (g_replay != nullptr) return ks::RLKALREADY;
  g_refused.clear();
  auto r = std::make_unique<Replay>();
  r->flags = flags;
  if (replacement != nullptr) r->replacement = replacement;
  std::string resolved;
  if (platform::path_canonical(journal, &resolved) != 0) return ks::BADFILESPEC;
  r->folder = folder_of(resolved);
  KDX_STATUS st = kdx_open(&r->journal, journal, KDX_MODE_EXCLWRITER, 0);
  if (!kdx_ok(st)) return st;
  r->start_tick = platform::tick_ms();
  st = read_next(*r, true);
  if (kdx_ok(st)) {
    r->prev_tick = static_cast<uint32_t>(kdx_jnl_u64(r->buf.data() + jnl_off::kTick));
  } else if (st == ks::NOMORE) {
    r->ended = true;
  } else {
    (void)kdx_close(r->journal);
    return st;
  }
  g_replay = std::move(r);
  return ks::SUCCESS;
}

KDX_STATUS kdx_jnl_replay_next(KDX_STATUS* op_status) {
  *op_status = ks::GENERIC;
  if (g_replay == nullptr) return ks::OPENERR;
  Replay& r = *g_replay;
  if (r.ended) return *op_status = ks::NOMORE;
  KDX_STATUS st = ks::SUCCESS;
  if (r.first_pending) {
    r.first_pending = false;
  } else {
    st = read_next(r, false);
  }
  if (!kdx_ok(st)) {
    r.ended = true;
    return *op_status = st;
  }
  const uint8_t* b = r.buf.data();
  if (r.len > r.buf.size() || !well_formed(b, r.len)) {
    r.ended = true;
    return *op_status = kMalformed;
  }
  const uint32_t type = kdx_jnl_u32(b + jnl_off::kType);
  const uint64_t identity = kdx_jnl_u64(b + jnl_off::kContext);
  const uint32_t pid = kdx_jnl_u32(b + jnl_off::kPid);
  ReplayContext* rc = nullptr;
  for (ReplayContext& c : r.contexts) {
    if (c.identity == identity && c.pid == pid) rc = &c;
  }
  const bool unlock = (r.flags & KDX_REPLAY_UNLOCK) != 0;
  if (unlock && rc != nullptr) set_aside(r, rc->ctx);
  ++r.replayed;
  const auto tick = static_cast<uint32_t>(kdx_jnl_u64(b + jnl_off::kTick));
  if (!(r.flags & KDX_REPLAY_NOWAIT)) {
    const auto gap = static_cast<int32_t>(tick - r.prev_tick);
    if (gap > 0) platform::sleep_ms(static_cast<uint32_t>(gap));
  }
  r.prev_tick = tick;
  ++r.per_type[type];
  st = perform(r, type, rc, op_status);
  if (unlock) take_back(r);
  if (!kdx_ok(st)) {
    r.ended = true;
    *op_status = st;
    return st;
  }
  return ks::SUCCESS;
}

KDX_STATUS kdx_jnl_replay_stats(std::FILE* out) {
  if (g_replay == nullptr) return ks::OPENERR;
  Replay& r = *g_replay;
  KDX_STATUS result = ks::SUCCESS;
  while (!r.contexts.empty()) {
    const KDX_STATUS st = close_context(r, r.contexts.size() - 1);
    if (kdx_ok(result) && !kdx_ok(st)) result = st;
  }
  const KDX_STATUS js = kdx_close(r.journal);
  if (kdx_ok(result) && !kdx_ok(js)) result = js;
  if ((r.flags & KDX_REPLAY_STATS) && out != nullptr) print_stats(r, out);
  g_replay.reset();
  return result;
}

std::string kdx_jnl_replay_refused_name() { return g_refused; }

}  // namespace tv::kdx
