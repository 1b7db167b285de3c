// The record-file channel kind: channel operations onto engine calls.
#include "channels/kdx_channel.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>

#include "channels/channel_ops.h"
#include "compiler/pcode.h"
#include "compiler/symbol_table.h"
#include "interp/dispatch.h"
#include "interp/status_table.h"
#include "kdx/cache_section.h"
#include "kdx/change_count.h"
#include "kdx/kdx.h"
#include "kdx/lock_table.h"
#include "kdx/record_locks.h"
#include "runtime/pool.h"
#include "runtime/status_codes.h"
#include "runtime/string_ops.h"

namespace tv::channels {

namespace {

constexpr int kPoolRecordFiles = 2;
constexpr int kEofInp = 245;
constexpr int kFileError = 324;
constexpr int kBadFileName = 314;
constexpr uint32_t kNameMax = 1023;
constexpr int16_t kFreeFlush = 0x4000;
constexpr uint32_t kOfferMax = kdxchan_offer_max;

bool g_debug_mode = false;

// The program position kept with each record-lock request, where the lock
// monitor reads it (also from another process, by address): the running
// routine's name (the address of a copy that lives as long as the process, its
// length), 0, the line within the routine (u16) and the statement word (u32,
// -1 for a statement typed at the prompt). Zeros outside a program.
void program_position(uint8_t out[16]) {
  std::memset(out, 0, 16);
  const compiler::PCODE_INSTR* pc = interp::pcode$current;
  if (pc == nullptr || pc->line_ref == 0) return;
  if (pc->line_ref < 0 || !compiler::program$exists()) {
    const int32_t immediate = -1;
    std::memcpy(out + 12, &immediate, 4);
    return;
  }
  static std::mutex names_lock;
  static auto* names = new std::unordered_set<std::string>();   // never freed: holders' addresses stay valid
  std::string name = compiler::routine$name_of(pc);
  if (name.size() > 255) name.resize(255);
  const std::string* kept = nullptr;
  {
    std::lock_guard<std::mutex> hold(names_lock);
    kept = &*names->insert(std::move(name)).first;
  }
  const uint64_t addr = reinterpret_cast<uint64_t>(kept->data());
  std::memcpy(out, &addr, 8);
  out[8] = static_cast<uint8_t>(kept->size());
  const uint16_t line = static_cast<uint16_t>(pc->group_line_count < 0 ? 0 : pc->group_line_count);
  std::memcpy(out + 10, &line, 2);
}

// Key table entry: four signed 32-bit fields per key.
struct KeyTableEntry {
  int32_t position;    // segoff of the key's first segment
  int32_t length;      // keysize - 8
  int32_t number;      // 1, 2, ...
  int32_t no_change;   // 1 when the key may not change on update
};
static_assert(sizeof(KeyTableEntry) == 16);

// The channel's kind block: the engine context and the record offered for the
// next read at the current address (kdxchan$offer_record).
struct KindCell {
  kdx::kdxctx_def* ctx;                  // null until the open succeeds
  kdx::KdxWriteCounts offer_counts;      // the file's write counts the offered record was read under
  uint32_t offer_length;                 // bytes of offer
  bool offered;                          // the next read may be answered with offer
  char offer[kOfferMax];                 // the offered record
};

KindCell* cell_of(const ChannelBlock* b) { return static_cast<KindCell*>(b->kind_block); }

kdx::kdxctx_def* ctx_of(const ChannelBlock* b) {
  if (b->kind_block == nullptr) return nullptr;
  return cell_of(b)->ctx;
}

kdx::kdxrecptr_def* cur_of(ChannelBlock* b) { return reinterpret_cast<kdx::kdxrecptr_def*>(b->current_address); }

// An offered record stands in for an engine read only where a read takes no
// record lock: another open's writes are then seen through the write counts.
bool may_offer(const kdx::kdxctx_def* ctx) { return ctx != nullptr && ctx->open_mode != kdx::KDX_MODE_SHARED; }

// The read at the current address answered with the offered record, as
// kdx_read_recptr would deliver it while no process wrote the file since the
// record was read; false sends the caller to the engine.
bool read_offered(ChannelBlock* b, uint32_t cap) {
  KindCell* cell = cell_of(b);
  kdx::KdxWriteCounts now;
  if (!may_offer(cell->ctx) || !kdx::kdx_write_counts(cell->ctx, &now) || !(now == cell->offer_counts)) return false;
  if (cell->offer_length == 0 || cell->offer_length > cap) return false;
  std::memcpy(b->record_buffer, cell->offer, cell->offer_length);
  b->record_length = static_cast<int32_t>(cell->offer_length);
  b->last_status = static_cast<int32_t>(kdx::ks::SUCCESS);
  return true;
}


bool may_write(const ChannelBlock* b) { return (b->io_flags & (runtime::kIoOutput | 0x4)) != 0; }

// The status kept in the block, then its run-time error. A failure that maps
// to FILEERROR leaves the engine's own text as that error's cause.
int mapped(ChannelBlock* b, kdx::KDX_STATUS st) {
  b->last_status = static_cast<int32_t>(st);
  const int error = kdx::kdx_status_to_runtime_error(st);
  if (error == tv::status::FILEERROR) {
    const char* text = kdx::kdx_status_text_of(st);
    interp::map$engine_error(st, text != nullptr ? text : "KDX Error");
  }
  return error;
}

}  // namespace

void kdxchan$set_debug_mode(bool on) { g_debug_mode = on; }

int kdxchan$open(ChannelBlock* b) {
  if (b->name_length < 0 || static_cast<uint32_t>(b->name_length) > kNameMax) return kBadFileName;
  int st = runtime::pool$get(&b->kind_block, kPoolRecordFiles, sizeof(KindCell));
  if (st != 0) return st;
  std::memset(b->kind_block, 0, sizeof(KindCell));
  char name[kNameMax + 1];
  std::memcpy(name, b->file_name, static_cast<size_t>(b->name_length));
  name[b->name_length] = '\0';
  uint32_t mode = (b->access_flags & runtime::kOptLock) ? kdx::KDX_MODE_EXCLWRITER
                  : may_write(b)                          ? kdx::KDX_MODE_SHARED
                                                          : kdx::KDX_MODE_READER;
  if (!g_debug_mode) mode |= kdx::KDX_OPEN_NOCRCLOAD;
  kdx::kdxctx_def* ctx = nullptr;
  kdx::kdx_reclock_position_hook = program_position;
  const kdx::KDX_STATUS ks = kdx::kdx_open(&ctx, name, mode, int64_t{b->open_value} << 20);
  if (!kdx::kdx_ok(ks)) {
    runtime::pool$free(&b->kind_block);
    return mapped(b, ks);
  }
  b->last_status = static_cast<int32_t>(ks);
  cell_of(b)->ctx = ctx;
  st = runtime::pool$get(&b->current_address, kPoolRecordFiles, 8);
  if (st != 0) return st;
  std::memset(b->current_address, 0, 8);
  b->cursize = 8;
  const kdx::kdxplg_def* plg = ctx->plg;
  b->keys = plg->numkeys;
  if (plg->numkeys != 0) b->access_flags |= runtime::kOptIndexed;
  else b->access_flags &= static_cast<uint8_t>(~runtime::kOptIndexed);
  b->record_flags &= static_cast<uint8_t>(~runtime::kOrgRelative);
  // The engine pads every record to minrecsize, which a file made with a
  // record size below 32 exceeds: such a file's records are that long, so the
  // channel's record size must hold them or every read would come back short.
  const uint32_t longest = plg->maxrecsize > plg->minrecsize ? plg->maxrecsize : plg->minrecsize;
  b->reclen = b->margin = static_cast<int32_t>(longest);
  if (plg->numkeys != 0) {
    st = runtime::pool$get(&b->key_table, kPoolRecordFiles, int64_t{plg->numkeys} * 16);
    if (st != 0) return st;
    auto* table = static_cast<KeyTableEntry*>(b->key_table);
    for (uint32_t i = 0; i < plg->numkeys; ++i) {
      const kdx::kdxkeydef_def* kd = kdx::kdx_find_keydef(ctx, i + 1);
      table[i] = KeyTableEntry{};
      if (kd == nullptr) continue;
      table[i].position = static_cast<int32_t>(kd->keysegs[0].segoff);
      table[i].length = static_cast<int32_t>(kd->keysize - 8);
      table[i].number = static_cast<int32_t>(i + 1);
      table[i].no_change = (kd->keyflag & kdx::KDX_KF_NOCHANGE) ? 1 : 0;
    }
  }
  return 0;
}

int kdxchan$put(ChannelBlock* b) {
  const kdx::KDX_STATUS st =
      kdx::kdx_put_record(ctx_of(b), cur_of(b), b->write_buffer, static_cast<uint32_t>(b->write_fill));
  if (!kdx::kdx_ok(st)) return mapped(b, st);
  b->last_status = static_cast<int32_t>(st);
  b->write_fill = 0;
  b->col = 1;
  return 0;
}

int kdxchan$get(ChannelBlock* b) {
  kdx::kdxctx_def* ctx = ctx_of(b);
  uint32_t len = 0;
  kdx::KDX_STATUS st;
  const uint32_t cap = b->record_length < 0 ? 0 : static_cast<uint32_t>(b->record_length);
  KindCell* cell = cell_of(b);
  const bool offered = cell->offered;   // one read uses the offer or drops it
  cell->offered = false;
  if (b->record_flags & runtime::kOrgSeekPending) {
    b->record_flags &= static_cast<uint8_t>(~runtime::kOrgSeekPending);
    if (offered && read_offered(b, cap)) return 0;
    st = kdx::kdx_read_recptr(ctx, cur_of(b), cap, b->record_buffer, &len);
  } else {
    st = kdx::kdx_extract_read(ctx, cur_of(b), cap, b->record_buffer, &len);
  }
  b->record_length = static_cast<int32_t>(len < cap ? len : cap);
  if (!kdx::kdx_ok(st)) return mapped(b, st);
  b->last_status = static_cast<int32_t>(st);
  return 0;
}

int kdxchan$find(ChannelBlock* b) {
  if (!(b->access_flags & runtime::kOptIndexed)) return kFileError;
  int32_t klen = b->key_value_length, rlen = b->range_end_length;
  if (b->match_mode == 99) {
    if (!(b->key_flags & 0x2)) {
      klen = b->key_value == nullptr ? 0 : runtime::trimmed_length(klen, b->key_value);
      rlen = b->range_end == nullptr ? 0 : runtime::trimmed_length(rlen, b->range_end);
    } else {
      klen = rlen = b->partial_key_length;
    }
  }
  const kdx::KDX_STATUS st = kdx::kdx_extract_init(ctx_of(b), static_cast<uint32_t>(b->key_number),
                                                   static_cast<uint32_t>(klen < 0 ? 0 : klen), b->key_value,
                                                   static_cast<uint32_t>(rlen < 0 ? 0 : rlen), b->range_end);
  if (!kdx::kdx_ok(st)) return mapped(b, st);
  b->last_status = static_cast<int32_t>(st);
  return 0;
}

int kdxchan$update(ChannelBlock* b) {
  const kdx::KDX_STATUS st =
      kdx::kdx_update_record(ctx_of(b), cur_of(b), b->write_buffer, static_cast<uint32_t>(b->write_fill));
  if (!kdx::kdx_ok(st)) return mapped(b, st);
  b->last_status = static_cast<int32_t>(st);
  b->write_fill = 0;
  return 0;
}

int kdxchan$delete(ChannelBlock* b) {
  const kdx::KDX_STATUS st = kdx::kdx_delete_record(ctx_of(b), cur_of(b));
  if (!kdx::kdx_ok(st)) return mapped(b, st);
  b->last_status = static_cast<int32_t>(st);
  b->write_fill = 0;
  b->col = 1;
  return 0;
}

int kdxchan$unlock(ChannelBlock* b) {
  kdx::kdxctx_def* ctx = ctx_of(b);
  if ((b->free_value & kFreeFlush) && (b->io_flags & runtime::kIoOutput)) {
    if (kdx::kdx_ok(kdx::kdx_flush_cache(ctx))) (void)kdx::kdx_os_fsync(ctx);
  }
  const kdx::KDX_STATUS st = kdx::kdx_reclock_release_all(ctx);
  ctx->lock_slots[kdx::KDX_LS_PENDING] = 0;
  b->last_status = static_cast<int32_t>(st);
  (void)kdx::kdx_status_to_runtime_error(st);   // recorded as the last engine status
  return 0;
}

int kdxchan$rewind(ChannelBlock* b) {
  const kdx::KDX_STATUS st = kdx::kdx_extract_init(ctx_of(b), 0, 0, nullptr, 0, nullptr);
  b->last_status = static_cast<int32_t>(st);
  if (b->current_address != nullptr) std::memset(b->current_address, 0, 8);
  if (!kdx::kdx_ok(st)) return mapped(b, st);
  return 0;
}

int kdxchan$close(ChannelBlock* b) {
  kdx::kdxctx_def* ctx = ctx_of(b);
  if (ctx == nullptr) return 0;
  kdx::kdx_flush_if_due(ctx);
  b->last_status = static_cast<int32_t>(kdx::kdx_close(ctx));
  std::memset(b->kind_block, 0, sizeof(KindCell));
  return 0;
}

bool kdxchan$write_counts(ChannelBlock* b, kdx::KdxWriteCounts* out) {
  if (b == nullptr || b->kind != runtime::kKindRecordFile || b->kind_block == nullptr) return false;
  kdx::kdxctx_def* ctx = ctx_of(b);
  return may_offer(ctx) && kdx::kdx_write_counts(ctx, out);
}

void kdxchan$offer_record(ChannelBlock* b, const kdx::KdxWriteCounts& counts, std::string_view record) {
  if (b == nullptr || b->kind != runtime::kKindRecordFile || b->kind_block == nullptr) return;
  KindCell* cell = cell_of(b);
  cell->offered = false;
  if (record.empty() || record.size() > kOfferMax || cell->ctx == nullptr) return;
  std::memcpy(cell->offer, record.data(), record.size());
  cell->offer_length = static_cast<uint32_t>(record.size());
  cell->offer_counts = counts;
  cell->offered = true;
}

uint32_t kdxchan$record_count(ChannelBlock* b) {
  const kdx::kdxctx_def* ctx = ctx_of(b);
  return ctx == nullptr || ctx->plg == nullptr ? 0 : ctx->plg->totreccnt;
}

namespace {
int open_hook(ChannelBlock* b) { return kdxchan$open(b); }
int close_hook(ChannelBlock* b, bool) { return kdxchan$close(b); }
int remove_hook(ChannelBlock* b, const runtime::DESC_S*) { return kdxchan$delete(b); }
int count_hook(ChannelBlock* b, int64_t* count) {
  *count = kdxchan$record_count(b);
  return 0;
}
const KindBackend kRecordFileBackend = [] {
  KindBackend k;
  k.open = open_hook;
  k.close = close_hook;
  k.read = kdxchan$get;
  k.put = kdxchan$put;
  k.update = kdxchan$update;
  k.remove = remove_hook;
  k.free = kdxchan$unlock;
  k.rewind = kdxchan$rewind;
  k.find = kdxchan$find;
  k.record_count = count_hook;
  return k;
}();
}  // namespace

void kdxchan$install() { set_kind_backend(runtime::kKindRecordFile, &kRecordFileBackend); }

}  // namespace tv::channels
