// IPC link: attachment, the channel list, channel blocks and slot ownership.
//
// Invariants:
//  (1) Every channel block reached through a link is checked before use: it is a
//      live pool block at least as long as its recorded length, the length
//      matches its slot count, and its name is terminated. A block that fails is
//      reported as 432 and never written.
//  (2) slots_in_use counts the 9 reserved slots plus the slots from 9 up that
//      are in use; it is never below 9 and only a slot that was in use lowers it
//      (a second release of a free slot does not). Reclaiming recounts it under
//      the channel lock, which mends a count left torn by a killed allocator.
//  (3) A channel is removed (unlinked and freed) only under the list lock and
//      only while it is still on the list, so two releasers never free it twice.
//  (4) A slot from 9 up is in use exactly when its state is not 0; its owner
//      (process, start time, thread) is written under the slot lock together
//      with the state.
//  (5) The channel list is mended (mend_channel_list) before it is changed: a
//      process killed between the two link writes of an insert or remove
//      leaves it half changed, which the next insert or remove would turn into
//      a lost channel or a freed block still on the list.
#include "common/ipc_channel.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "common/atomics.h"
#include "common/ipc_wake.h"
#include "common/owner_lock.h"
#include "common/rcpool.h"
#include "common/rcutl_text.h"
#include "common/run_identity.h"
#include "platform/dir.h"
#include "platform/process.h"
#include "platform/thread.h"

namespace tv::common {
namespace {

std::mutex g_name_mu;
char g_channel_name[kIpcNameSize];
std::atomic<bool> g_attached{false};
std::atomic<int32_t> g_server_slot{-1};

constexpr uint64_t kWalkGuard = 1u << 20;  // longer lists are taken as a cycle
constexpr uint32_t kMaxSlots = 65536;

void preset_lock(IPCLOCK_DEF* l) {
  std::memset(static_cast<void*>(l), 0, sizeof *l);
  l->timeout_ms = kIpcLockTimeoutMs;
}

Status take(IPCLOCK_DEF* l) { return ipclock_acquire(l, kIpcLockTimeoutMs) ? ipcst::OK : ipcst::LOCKTIMEOUT; }
void give(IPCLOCK_DEF* l) { ownerlock_release(l); }
Status take(IpcLockAt4* l) { return ipc_list_lock(l); }
void give(IpcLockAt4* l) { ipc_list_unlock(l); }

uint64_t addr_of(IPCCTX_DEF* ctx, const void* p) {
  uint64_t a = 0;
  (void)ipcpool_from_address(ctx->pool, p, &a);
  return a;
}

uint64_t list_self(IPCCTX_DEF* ctx) { return addr_of(ctx, ctx->list); }

void count_bad_call(IPCCHAN_DEF* chan) { atomic_inc32(&chan->bad_slot_calls); }

// Lowers slots_in_use by one while it is above 9 (invariant 2).
void drop_in_use(IPCCHAN_DEF* chan) {
  std::atomic_ref<int32_t> n(chan->slots_in_use);
  int32_t v = n.load();
  while (v > int32_t(kIpcReservedSlots) && !n.compare_exchange_weak(v, v - 1)) {
  }
}

// Invariant (1).
Status resolve_channel(IPCCTX_DEF* ctx, uint64_t paddr, IPCCHAN_DEF** out) {
  *out = nullptr;
  void* p = nullptr;
  Status st = ipcpool_to_address(ctx->pool, paddr, sizeof(IPCCHAN_DEF), &p);
  if (!status_ok(st)) return ipcst::BADADDR;
  auto* chan = static_cast<IPCCHAN_DEF*>(p);
  uint32_t block = 0;
  if (!status_ok(ipcpool_block_size(ctx->pool, chan, &block))) return ipcst::BADADDR;
  uint32_t n = chan->slot_count;
  if (n < kIpcReservedSlots || n > kMaxSlots || chan->length != ipc_channel_length(n) ||
      block < chan->length || strnlen(chan->name, kIpcNameSize) == kIpcNameSize)
    return ipcst::BADADDR;
  *out = chan;
  return ipcst::OK;
}

// Walks the channel list: calls visit(chan, position) until it returns true.
// 1 when visit stopped the walk, 10 at the end of the list, 432 on a bad link.
template <typename Visit>
Status walk_channels(IPCCTX_DEF* ctx, Visit visit) {
  uint64_t head = list_self(ctx);
  uint64_t next = ctx->list->links.next;
  for (uint64_t k = 0; next != head; ++k) {
    if (k >= kWalkGuard) return ipcst::BADADDR;
    IPCCHAN_DEF* chan = nullptr;
    Status st = resolve_channel(ctx, next, &chan);
    if (!status_ok(st)) return st;
    if (visit(chan, k)) return ipcst::OK;
    next = chan->links.next;
  }
  return ipcst::NOTFOUND;
}

// Invariant (5): puts the channel list right when a process died between the
// two link writes of an insert at its front or a remove. The forward links are
// the list (a remove changes them first); the backward links are rebuilt along
// them. An insert cut short after its successor's back link was set is
// completed, so the new channel is listed, not lost. REQUIRES: the list lock.
Status mend_channel_list(IPCCTX_DEF* ctx) {
  const uint64_t head = list_self(ctx);
  IpcListLinks h = ipc_links_get(&ctx->list->links);
  // The successor of the header names a channel that the header does not.
  uint64_t succ_back = h.prev;
  if (h.next != head) {
    IPCCHAN_DEF* first = nullptr;
    if (!status_ok(resolve_channel(ctx, h.next, &first))) return ipcst::BADADDR;
    succ_back = first->links.prev;
  }
  if (succ_back != head) {
    IPCCHAN_DEF* cut = nullptr;
    if (status_ok(resolve_channel(ctx, succ_back, &cut)) && cut->links.next == h.next && cut->links.prev == head) {
      h.next = succ_back;
      ipc_links_set(&ctx->list->links, h);
    }
  }
  uint64_t prev = head;
  uint64_t next = h.next;
  for (uint64_t k = 0; next != head; ++k) {
    IPCCHAN_DEF* chan = nullptr;
    if (k >= kWalkGuard || !status_ok(resolve_channel(ctx, next, &chan))) return ipcst::BADADDR;
    chan->links.prev = prev;
    prev = next;
    next = chan->links.next;
  }
  h = ipc_links_get(&ctx->list->links);
  h.prev = prev;
  ipc_links_set(&ctx->list->links, h);
  return ipcst::OK;
}

bool slot_number_ok(IPCCHAN_DEF* chan, uint32_t i) { return i < chan->slot_count; }

// Runs work(slot) on slot i of chan under the slot's lock: BADSLOT (the call
// counted as bad) for a number beyond the channel's slots, LOCKTIMEOUT when the
// lock is not had, else what work returns.
template <class Work>
Status with_slot_locked(IPCCHAN_DEF* chan, uint32_t i, Work&& work) {
  if (!slot_number_ok(chan, i)) {
    count_bad_call(chan);
    return ipcst::BADSLOT;
  }
  IPCSLOT_DEF* s = ipc_slot_at(chan, i);
  if (!status_ok(ipc_slot_lock(s))) return ipcst::LOCKTIMEOUT;
  Status st = work(s);
  ipc_slot_unlock(s);
  return st;
}

}  // namespace

// ---- The list lock ----------------------------------------------------------------
//
// The IPCLOCK_DEF protocol on a lock that is only 4-byte aligned: the 64-bit owner
// word ((pid << 32) | tid over bytes 0..7) is taken and given back with one
// compare-exchange that works at that alignment; a waiter looks at the owner
// every 5000 ms and frees the word of a dead owner (one exchange from exactly the
// owner it judged dead); it gives up after the time-out without progress.

bool ipc_list_lock_free_dead_owner(IpcLockAt4* l, uint64_t observed) {
  if (observed == 0 || !os_owner_dead(uint32_t(observed >> 32), uint32_t(observed))) return false;
  uint64_t seen = observed;
  if (!cas64_any_alignment(l, &seen, 0)) return false;  // taken or freed meanwhile
  atomic_write32(&l->lock, 0);
  return true;
}

Status ipc_list_lock(IpcLockAt4* l) {
  const uint64_t me = self_owner_word();
  uint64_t expected = 0;
  if (!cas64_any_alignment(l, &expected, me)) {
    uint32_t count = atomic_read32(&l->count);
    const uint32_t start = tick32();
    uint32_t progress = start, last_check = start;
    for (uint32_t pass = 1;; ++pass) {
      expected = 0;
      if (load64_any_alignment(l) == 0 && cas64_any_alignment(l, &expected, me)) break;
      uint32_t now = tick32();
      uint32_t now_count = atomic_read32(&l->count);
      if (now_count != count) {
        count = now_count;
        progress = last_check = now;
      }
      if (now - last_check >= kIpcLockCheckIntervalMs) {
        if (now - progress > kIpcLockTimeoutMs) return ipcst::LOCKTIMEOUT;
        last_check = now;
        (void)ipc_list_lock_free_dead_owner(l, load64_any_alignment(l));
      }
      for (int i = 0; i < 10; ++i) cpu_relax();
      if (pass % 64 == 0) platform::thread_yield();
    }
    uint32_t waited = tick32() - start;
    if (waited > l->longest_wait) l->longest_wait = waited;
  }
  atomic_write32(&l->lock, 1);
  atomic_inc32(&l->count);
  l->acquired_tick = tick32();
  return ipcst::OK;
}

void ipc_list_unlock(IpcLockAt4* l) {
  uint32_t held = tick32() - l->acquired_tick;
  if (held > l->longest_hold) l->longest_hold = held;
  atomic_write32(&l->lock, 0);
  uint64_t me = load64_any_alignment(l);
  (void)cas64_any_alignment(l, &me, 0);  // full fence: publishes the holder's stores
}

// ---- Attachment -------------------------------------------------------------------

Status ipc_pool_init(IpcPool* pool) {
  IpcChannelList* list = ipcpool_channel_list(pool);
  Status st = ipcpool_list_init(pool, list);  // the links open the header
  if (!status_ok(st)) return st;
  std::memset(static_cast<void*>(&list->lock), 0, sizeof list->lock);
  list->lock.timeout_ms = kIpcLockTimeoutMs;
  list->mark = kIpcPoolMark;
  list->one = 1;
  return ipcst::OK;
}

Status ipc_attach(IPCCTX_DEF** ctx, const char* pool_name, const char* backing_file) {
  *ctx = nullptr;
  ipc_wake_cache_init();
  g_attached.store(true);
  // The context lives in the process's LocalPool; the handle table grows by 1024.
  Status st = rcpool_init_local(1024, 0);
  if (!status_ok(st)) return st;
  void* mem = nullptr;
  st = rcpool_alloc_local(sizeof(IPCCTX_DEF), &mem);  // zeroed
  if (!status_ok(st)) return ipcst::NOMEM;
  auto* c = static_cast<IPCCTX_DEF*>(mem);
  IpcPool* pool = nullptr;
  st = ipcpool_open(pool_name, backing_file, kIpcSegmentSize, ipc_pool_init, &pool);
  if (!status_ok(st)) {
    (void)rcpool_free_local(c);
    return st;
  }
  IpcChannelList* list = ipcpool_channel_list(pool);
  atomic_inc32(&list->attach_count);
  c->list = list;
  c->pool = pool;
  int32_t none = 0;
  if (std::atomic_ref<int32_t>(list->server_slots).compare_exchange_strong(none, 8))
    atomic_write32(&list->server_cursor, 0);
  if (list->mark != kIpcPoolMark) {
    atomic_dec32(&list->attach_count);
    ipcpool_close(pool);
    (void)rcpool_free_local(c);
    return ipcst::NOTREADY;
  }
  *ctx = c;
  return st;
}

Status ipc_default_backing_file(char* out, size_t out_size) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const char* home = std::getenv("HOME");
  char dir[512];
  int n = 0;
  if (runtime && runtime[0] == '/') {
    n = std::snprintf(dir, sizeof dir, "%s/tarvex", runtime);
  } else if (home && home[0] == '/') {
    n = std::snprintf(dir, sizeof dir, "%s/.local/state/tarvex", home);
  } else {
    return kst::CREATEERR;
  }
  if (n < 0 || size_t(n) + 32 >= sizeof dir) return kst::PARTIAL;
  if (!runtime || runtime[0] != '/') {
    // ~/.local and ~/.local/state may be missing on a fresh account.
    char parent[512];
    std::snprintf(parent, sizeof parent, "%s/.local", home);
    (void)platform::dir_create(parent, true);
    std::snprintf(parent, sizeof parent, "%s/.local/state", home);
    (void)platform::dir_create(parent, true);
  }
  int e = platform::dir_create(dir, true);
  if (e != 0 && e != EEXIST) return kst::CREATEERR;
  std::strcat(dir, "/tvhandlers");
  e = platform::dir_create(dir, true);
  if (e != 0 && e != EEXIST) return kst::CREATEERR;
  n = std::snprintf(out, out_size, "%s/%s.GBLPOOL", dir, ipc_handler_pool_name());
  if (n < 0 || size_t(n) >= out_size) return kst::PARTIAL;
  return ipcst::OK;
}

Status ipc_attach_handler_link(IPCCTX_DEF** ctx) {
  *ctx = nullptr;
  char file[600];
  Status st = ipc_default_backing_file(file, sizeof file);
  if (!status_ok(st)) return st;
  const char* pool = ipc_handler_pool_name();
  if (std::strcmp(pool, kIpcPoolName) != 0) {
    // A pool of its own gets wake-up events of its own: the events are named by
    // channel and slot only, so two links with a channel of the same name would
    // otherwise take each other's wake-ups.
    char registry[64];
    std::snprintf(registry, sizeof registry, "TVI_IPC_WAKE_%s", pool);
    ipc_wake_use_registry(registry);
  }
  return ipc_attach(ctx, pool, file);
}

const char* ipc_handler_pool_name() {
  const char* name = std::getenv("TV_HANDLER_POOL");
  if (name == nullptr || name[0] == '\0' || std::strlen(name) > 31) return kIpcPoolName;
  for (const char* p = name; *p; ++p)
    if (!((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9') || *p == '_'))
      return kIpcPoolName;
  return name;
}

void ipc_context_free(IPCCTX_DEF* ctx) {
  if (!ctx) return;
  atomic_dec32(&ctx->list->attach_count);
  ipcpool_close(ctx->pool);
  (void)rcpool_free_local(ctx);
}

void ipc_set_channel_name(const char* name) {
  std::lock_guard<std::mutex> g(g_name_mu);
  size_t n = strnlen(name, kIpcNameSize - 1);
  std::memcpy(g_channel_name, name, n);
  g_channel_name[n] = '\0';
}

void ipc_shutdown_set(IPCCTX_DEF* ctx) { atomic_write32(&ctx->shutdown, 1); }
void ipc_shutdown_clear(IPCCTX_DEF* ctx) { atomic_write32(&ctx->shutdown, 0); }

int32_t ipc_server_slot(IPCCTX_DEF* ctx) {
  int32_t mine = g_server_slot.load();
  if (mine >= 0) return mine;
  std::atomic_ref<int32_t> cursor(ctx->list->server_cursor);
  int32_t n = atomic_read32(&ctx->list->server_slots);
  if (n <= 0 || n > int32_t(kIpcReservedSlots) - 1) n = 8;
  int32_t c = cursor.load();
  for (;;) {
    int32_t in_range = ((c % n) + n) % n;  // a damaged cursor still gives a receive slot
    if (cursor.compare_exchange_weak(c, (in_range + 1) % n)) {
      c = in_range;
      break;
    }
  }
  int32_t expected = -1;
  if (!g_server_slot.compare_exchange_strong(expected, c)) return expected;
  return c;
}

// ---- Channels -----------------------------------------------------------------------

Status ipc_channel_ready(const IPCCHAN_DEF* chan) {
  return chan->state == kIpcChannelReady ? ipcst::OK : ipcst::NOTREADY;
}

Status ipc_channel_lookup(IPCCTX_DEF* ctx, const char* name, IPCCHAN_DEF** chan) {
  *chan = nullptr;
  return walk_channels(ctx, [&](IPCCHAN_DEF* c, uint64_t) {
    if (rcutl_compare_nocase(c->name, name) != 0) return false;
    *chan = c;
    return true;
  });
}

Status ipc_channel_find(IPCCTX_DEF* ctx, const char* name, IPCCHAN_DEF** chan) {
  *chan = nullptr;
  if (!status_ok(take(&ctx->list->lock))) return ipcst::LOCKTIMEOUT;
  Status st = ipc_channel_lookup(ctx, name, chan);
  give(&ctx->list->lock);
  return st;
}

Status ipc_channel_at(IPCCTX_DEF* ctx, IPCCHAN_DEF** chan, uint32_t k) {
  *chan = nullptr;
  if (!status_ok(take(&ctx->list->lock))) return ipcst::LOCKTIMEOUT;
  Status st = walk_channels(ctx, [&](IPCCHAN_DEF* c, uint64_t pos) {
    if (pos != k) return false;
    *chan = c;
    return true;
  });
  give(&ctx->list->lock);
  return st;
}

Status ipc_channel_list_unlocked(IPCCTX_DEF* ctx, uint8_t* array, uint32_t capacity_items, uint32_t* count) {
  uint32_t n = 0;
  Status st = walk_channels(ctx, [&](IPCCHAN_DEF* c, uint64_t) {
    if (n >= capacity_items) return true;
    uint32_t ordinal = n + 1;
    uint64_t address = reinterpret_cast<uintptr_t>(c);
    std::memcpy(array + 12 + 12 * size_t(n), &ordinal, 4);
    std::memcpy(array + 12 + 12 * size_t(n) + 4, &address, 8);
    n++;
    return false;
  });
  std::memcpy(array, &n, 4);
  if (count) *count = n;
  return st;
}

Status ipc_channel_list(IPCCTX_DEF* ctx, uint8_t* array, uint32_t capacity_items, uint32_t* count) {
  if (!status_ok(take(&ctx->list->lock))) return ipcst::LOCKTIMEOUT;
  Status st = ipc_channel_list_unlocked(ctx, array, capacity_items, count);
  give(&ctx->list->lock);
  return st;
}

Status ipc_channel_open(IPCCHAN_DEF** chan, IPCCTX_DEF* ctx, uint32_t slot_count) {
  *chan = nullptr;
  uint32_t n = slot_count == 0 ? kIpcDefaultSlots : slot_count;
  if (n < kIpcReservedSlots || n > kMaxSlots) return ipcst::BADSLOT;
  char name[kIpcNameSize];
  {
    std::lock_guard<std::mutex> g(g_name_mu);
    std::memcpy(name, g_channel_name, sizeof name);
  }
  if (!status_ok(take(&ctx->list->lock))) return ipcst::LOCKTIMEOUT;
  (void)mend_channel_list(ctx);
  (void)ipc_reclaim_all_channels(ctx);
  IPCCHAN_DEF* found = nullptr;
  Status st = ipc_channel_lookup(ctx, name, &found);
  if (st == ipcst::OK) {
    st = ipc_channel_ready(found);
    if (status_ok(st)) *chan = found;
    give(&ctx->list->lock);
    return st;
  }
  if (st != ipcst::NOTFOUND) {
    give(&ctx->list->lock);
    return st;
  }
  uint32_t length = ipc_channel_length(n);
  void* block = nullptr;
  st = ipcpool_alloc(ctx->pool, length, &block);
  if (!status_ok(st)) {
    give(&ctx->list->lock);
    return st == kst::NOSPACE ? ipcst::NOMEM : st;
  }
  std::memset(block, 0, length);
  auto* c = static_cast<IPCCHAN_DEF*>(block);
  preset_lock(&c->lock);
  std::memcpy(c->name, name, sizeof c->name);
  c->length = length;
  c->slot_count = n;
  c->slots_in_use = int32_t(kIpcReservedSlots);
  c->state = kIpcChannelReady;
  c->zero1 = 0;
  c->version = kIpcChannelVersion;
  for (uint32_t i = 0; i < n; i++) {
    IPCSLOT_DEF* s = ipc_slot_at(c, i);
    ipc_slot_init(ctx, s, i);
    preset_lock(&s->lock);
  }
  st = ipcpool_list_insert_after(ctx->pool, &c->links, ctx->list);
  if (!status_ok(st)) {
    (void)ipcpool_free(ctx->pool, block);
    give(&ctx->list->lock);
    return st;
  }
  give(&ctx->list->lock);
  *chan = c;
  return ipcst::CREATED;
}

// ---- Slots --------------------------------------------------------------------------

Status ipc_slot_lock(IPCSLOT_DEF* slot) { return take(&slot->lock); }
void ipc_slot_unlock(IPCSLOT_DEF* slot) { give(&slot->lock); }

void ipc_slot_set_transfer_state(IPCSLOT_DEF* slot, uint32_t state) {
  slot->state = state;
  slot->state_tick = tick32();
}

void ipc_slot_init(IPCCTX_DEF* ctx, IPCSLOT_DEF* slot, uint32_t i) {
  (void)ipcpool_list_init(ctx->pool, &slot->queue);
  slot->number = i;
  slot->context = 0;
  slot->taken = 0;
  slot->spin_until = 0;
  slot->app_state = 0;
  slot->owner_tid = 0;
  slot->owner_pid = 0;
  slot->owner_start = 0;
  slot->packet_count = 0;
  uint32_t now = tick32();
  slot->app_tick = now;
  slot->state_tick = now;
  slot->state = i < kIpcReservedSlots ? kSlotIdle : kSlotFree;
}

Status ipc_packet_check(IPCCTX_DEF* ctx, const IPCPKT_DEF* pkt, uint32_t* capacity) {
  *capacity = 0;
  uint32_t block = 0;
  Status st = ipcpool_block_size(ctx->pool, pkt, &block);
  if (!status_ok(st)) return st == kst::NOTINPOOL ? st : ipcst::BADADDR;
  if (block < kIpcPacketHeaderSize) return ipcst::BADPACKET;
  *capacity = block - kIpcPacketHeaderSize;
  if (pkt->length > *capacity) return ipcst::BADPACKET;
  return ipcst::OK;
}

Status ipc_slot_discard_locked(IPCCTX_DEF* ctx, IPCCHAN_DEF* chan, IPCSLOT_DEF* slot) {
  if (slot->queue.next == 0) {  // never laid out
    count_bad_call(chan);
    return ipcst::BADSLOT;
  }
  ipc_slot_mend_queue(ctx, slot);
  uint64_t self = addr_of(ctx, slot);
  for (uint64_t k = 0; slot->queue.next != self; ++k) {
    void* p = nullptr;
    uint32_t cap = 0;
    Status st = k < kWalkGuard ? ipcpool_to_address(ctx->pool, slot->queue.next, kIpcPacketHeaderSize, &p)
                               : ipcst::BADADDR;
    if (status_ok(st)) st = ipc_packet_check(ctx, static_cast<IPCPKT_DEF*>(p), &cap);
    if (st == ipcst::BADPACKET) st = ipcst::OK;  // a wrong length is no reason to keep the block
    if (status_ok(st)) st = ipcpool_list_remove(ctx->pool, &static_cast<IPCPKT_DEF*>(p)->links);
    if (!status_ok(st)) {
      // The queue is damaged beyond walking: empty it so the slot stays usable
      // (what it held is lost, never freed twice).
      (void)ipcpool_list_init(ctx->pool, &slot->queue);
      slot->packet_count = 0;
      return ipcst::BADADDR;
    }
    slot->packet_count--;
    (void)ipcpool_free(ctx->pool, p);
  }
  slot->packet_count = 0;
  return ipcst::OK;
}

Status ipc_slot_discard(IPCCTX_DEF* ctx, IPCCHAN_DEF* chan, uint32_t i) {
  return with_slot_locked(chan, i, [&](IPCSLOT_DEF* s) { return ipc_slot_discard_locked(ctx, chan, s); });
}

Status ipc_discard_all(IPCCTX_DEF* ctx) {
  if (!status_ok(take(&ctx->list->lock))) return ipcst::LOCKTIMEOUT;
  Status first_error = ipcst::OK;
  Status st = walk_channels(ctx, [&](IPCCHAN_DEF* c, uint64_t) {
    int32_t in_use = atomic_read32(&c->slots_in_use);
    for (uint32_t i = 0; i < c->slot_count && int64_t(i) < in_use; i++) {
      IPCSLOT_DEF* s = ipc_slot_at(c, i);
      if (!status_ok(ipc_slot_lock(s))) {
        if (status_ok(first_error)) first_error = ipcst::LOCKTIMEOUT;
        continue;
      }
      Status d = ipc_slot_discard_locked(ctx, c, s);
      if (!status_ok(d) && status_ok(first_error)) first_error = d;
      ipc_slot_unlock(s);
    }
    return false;
  });
  give(&ctx->list->lock);
  if (st == ipcst::BADADDR) return st;
  return first_error;
}

Status ipc_slot_alloc(IPCCTX_DEF* ctx, IPCCHAN_DEF* chan, int32_t* slot) {
  *slot = -1;
  if (!status_ok(take(&chan->lock))) return ipcst::LOCKTIMEOUT;
  if (atomic_read32(&chan->slots_in_use) >= int32_t(chan->slot_count)) {
    give(&chan->lock);
    return ipcst::NOSLOT;
  }
  atomic_inc32(&chan->slots_in_use);
  if (ipc_test_point) ipc_test_point("alloc.counted");
  for (uint32_t i = kIpcReservedSlots; i < chan->slot_count; i++) {
    IPCSLOT_DEF* s = ipc_slot_at(chan, i);
    if (!status_ok(ipc_slot_lock(s))) continue;  // a stuck slot is skipped, not taken
    if (s->state == kSlotFree) {
      ipc_slot_init(ctx, s, i);
      s->owner_tid = self_tid();
      s->owner_pid = self_pid();
      s->owner_start = platform::current_process_start_time();
      ipc_slot_set_transfer_state(s, kSlotIdle);  // invariant (4)
      if (ipc_test_point) ipc_test_point("alloc.marked");
      ipc_slot_unlock(s);
      give(&chan->lock);
      *slot = int32_t(i);
      return ipcst::OK;
    }
    ipc_slot_unlock(s);
  }
  atomic_write32(&chan->slots_in_use, int32_t(chan->slot_count));
  give(&chan->lock);
  return ipcst::NOSLOT;
}

Status ipc_slot_release(IPCCTX_DEF* ctx, IPCCHAN_DEF* chan, uint32_t i) {
  if (!slot_number_ok(chan, i)) {
    count_bad_call(chan);
    return ipcst::BADSLOT;
  }
  if (!status_ok(take(&chan->lock))) return ipcst::LOCKTIMEOUT;
  IPCSLOT_DEF* s = ipc_slot_at(chan, i);
  if (!status_ok(ipc_slot_lock(s))) {
    give(&chan->lock);
    return ipcst::LOCKTIMEOUT;
  }
  (void)ipc_slot_discard_locked(ctx, chan, s);
  if (i >= kIpcReservedSlots && s->state != kSlotFree) drop_in_use(chan);  // invariant (2)
  ipc_slot_init(ctx, s, i);
  ipc_slot_unlock(s);
  give(&chan->lock);
  if (i != 0) return ipcst::OK;
  // Slot 0 released and no handler slot left: the channel goes (invariant 3).
  if (!status_ok(take(&ctx->list->lock))) return ipcst::OK;
  (void)mend_channel_list(ctx);
  bool listed = false;
  (void)walk_channels(ctx, [&](IPCCHAN_DEF* c, uint64_t) { return listed = (c == chan); });
  if (listed && atomic_read32(&chan->slots_in_use) == int32_t(kIpcReservedSlots)) {
    if (status_ok(ipcpool_list_remove(ctx->pool, &chan->links))) (void)ipcpool_free(ctx->pool, chan);
  }
  give(&ctx->list->lock);
  return ipcst::OK;
}

Status ipc_slot_set_context(IPCCHAN_DEF* chan, uint32_t i, uint64_t value) {
  return with_slot_locked(chan, i, [&](IPCSLOT_DEF* s) {
    s->context = value;
    return ipcst::OK;
  });
}

Status ipc_slot_get_context(IPCCHAN_DEF* chan, uint32_t i, uint64_t* value) {
  return with_slot_locked(chan, i, [&](IPCSLOT_DEF* s) {
    *value = s->context;
    return ipcst::OK;
  });
}

Status ipc_slot_set_state(IPCCHAN_DEF* chan, uint32_t i, int32_t value) {
  return with_slot_locked(chan, i, [&](IPCSLOT_DEF* s) {
    s->app_state = value;
    s->app_tick = tick32();
    return ipcst::OK;
  });
}

Status ipc_slot_get_state(IPCCHAN_DEF* chan, uint32_t i, int32_t* value) {
  return with_slot_locked(chan, i, [&](IPCSLOT_DEF* s) {
    *value = s->app_state;
    return ipcst::OK;
  });
}

// ---- Dead owners --------------------------------------------------------------------

bool ipc_slot_owner_dead(const IPCSLOT_DEF* slot) {
  uint32_t pid = slot->owner_pid;
  if (pid == 0) return false;  // reserved slot, or the owner not yet known
  if (!os_process_alive(pid)) return true;
  if (slot->owner_start != 0 && platform::process_start_time(pid) != slot->owner_start) return true;
  return slot->owner_tid != 0 && !platform::thread_alive_in(pid, slot->owner_tid);
}

// Under the channel lock (so no allocation or release is half done by a live
// process), the slots in use are counted as the pass goes, and slots_in_use is
// set from that count (invariant 2): an allocator killed after counting its slot
// but before marking one leaves the count one too high, which nothing else
// would ever lower.
Status ipc_reclaim_dead_slots(IPCCTX_DEF* ctx, IPCCHAN_DEF* chan) {
  if (!g_attached.load()) return ipcst::OK;
  if (!status_ok(take(&chan->lock))) return ipcst::LOCKTIMEOUT;
  Status result = ipcst::OK;
  int32_t in_use = int32_t(kIpcReservedSlots);
  for (uint32_t i = kIpcReservedSlots; i < chan->slot_count; i++) {
    IPCSLOT_DEF* s = ipc_slot_at(chan, i);
    if (!status_ok(ipc_slot_lock(s))) {
      result = ipcst::LOCKTIMEOUT;
      continue;
    }
    if (s->state != kSlotFree && ipc_slot_owner_dead(s)) {
      (void)ipc_slot_discard_locked(ctx, chan, s);
      ipc_slot_init(ctx, s, i);
      drop_in_use(chan);
    } else if (s->state != kSlotFree) {
      in_use++;
    }
    ipc_slot_unlock(s);
  }
  // A stuck slot lock leaves the count unknown: it is then kept as it is.
  if (status_ok(result)) atomic_write32(&chan->slots_in_use, in_use);
  give(&chan->lock);
  return result;
}

Status ipc_reclaim_all_channels(IPCCTX_DEF* ctx) {
  Status result = ipcst::OK;
  Status st = walk_channels(ctx, [&](IPCCHAN_DEF* c, uint64_t) {
    Status r = ipc_reclaim_dead_slots(ctx, c);
    if (!status_ok(r)) result = r;
    return false;
  });
  return st == ipcst::BADADDR ? st : result;
}

}  // namespace tv::common
