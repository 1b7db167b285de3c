// The IPC link's global pool over the common library's segmented pools: a
// global pool (kind 2) with 64 MB segments, built by the first process to arrive
// (the section protocol of rcutl_section) and attached by the others, plus list
// operations that work on heads at any 4-byte alignment.
//
// Invariants:
//  (1) A pool address read from shared memory is turned into a pointer only when
//      the whole object it names (`size` bytes) lies inside one mapped segment.
//  (2) One pool object per pool and process, counted: it goes with the last
//      close in this process.
//  (3) The list operations read and write links bytewise, so the channel-list
//      head at byte 476 of the control block (4-byte aligned) is handled like
//      any 8-byte aligned entry; they change nothing unless every address they
//      need resolves.
#include "common/ipc_pool.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include "common/rcpool.h"
#include "platform/shm.h"
#include "platform/thread.h"

namespace tv::common {

struct IpcPool {
  RcPool* rc = nullptr;
};

namespace {

// The creator's initialiser of the pool being built by this thread: rcpool_create
// calls back with its own pool object, which the wrapper does not know yet.
thread_local Status (*t_creator)(IpcPool*) = nullptr;

Status creator_bridge(void* pool, int) {
  IpcPool wrapper;
  wrapper.rc = static_cast<RcPool*>(pool);
  return t_creator ? t_creator(&wrapper) : kst::SUCCESS;
}

// Several contexts of one process share the process's one pool object; it is
// deleted when the last of them closes (deleting it under another context would
// unmap the pool beneath that one).
std::mutex g_refs_mu;
std::unordered_map<RcPool*, int>& refs() {
  static auto* m = new std::unordered_map<RcPool*, int>;
  return *m;
}

constexpr uint32_t round_granule(uint32_t v) { return (v + kPoolGranule - 1) / kPoolGranule * kPoolGranule; }

}  // namespace

void (*ipc_test_point)(const char* point) = nullptr;

// ---- Opening ------------------------------------------------------------------

Status ipcpool_open(const char* name, const char* backing_file, uint32_t segment_size,
                    Status (*creator_init)(IpcPool*), IpcPool** out) {
  *out = nullptr;
  auto* p = new (std::nothrow) IpcPool;
  if (!p) return kst::NOMEM;
  t_creator = creator_init;
  Status st = rcpool_create(&p->rc, kPoolGlobal, segment_size, name, backing_file, creator_bridge);
  t_creator = nullptr;
  if (!status_ok(st)) {
    delete p;
    return st;
  }
  {
    std::lock_guard<std::mutex> g(g_refs_mu);
    refs()[p->rc]++;
  }
  *out = p;
  return st;
}

void ipcpool_close(IpcPool* pool) {
  if (!pool) return;
  bool last = false;
  {
    std::lock_guard<std::mutex> g(g_refs_mu);
    auto it = refs().find(pool->rc);
    last = it == refs().end() || --it->second <= 0;
    if (last && it != refs().end()) refs().erase(it);
  }
  if (last) rcpool_delete(pool->rc);
  delete pool;
}

uint8_t* ipcpool_control(IpcPool* pool) { return reinterpret_cast<uint8_t*>(rcpool_control(pool->rc)); }

IpcChannelList* ipcpool_channel_list(IpcPool* pool) {
  return reinterpret_cast<IpcChannelList*>(ipcpool_control(pool) + kIpcListOffsetInControl);
}

// ---- Addresses ----------------------------------------------------------------

Status ipcpool_to_address(IpcPool* pool, uint64_t paddr, size_t size, void** out) {
  *out = nullptr;
  void* p = nullptr;
  Status st = rcpool_to_address(pool->rc, paddr, &p);
  if (!status_ok(st)) return kst::POOLADDR;
  RcPoolSegment* seg = nullptr;
  uint32_t index = 0;
  if (!status_ok(rcpool_segment_of(pool->rc, p, &seg, &index))) return kst::POOLADDR;
  // Invariant (1): the object ends inside the segment.
  if (size > 0 && static_cast<uint8_t*>(p) + (size - 1) > seg->last) return kst::POOLADDR;
  *out = p;
  return kst::SUCCESS;
}

Status ipcpool_from_address(IpcPool* pool, const void* p, uint64_t* out) {
  return rcpool_from_address(pool->rc, p, out);
}

// ---- Blocks -------------------------------------------------------------------

Status ipcpool_alloc(IpcPool* pool, uint32_t size, void** data_out) {
  Status st = rcpool_alloc(pool->rc, size, data_out);
  return status_ok(st) ? kst::SUCCESS : st;
}

Status ipcpool_free(IpcPool* pool, void* data) {
  Status st = rcpool_free(pool->rc, data);
  return status_ok(st) ? kst::SUCCESS : st;
}

Status ipcpool_block_size(IpcPool* pool, const void* data, uint32_t* size_out) {
  *size_out = 0;
  uint8_t* block = nullptr;
  Status st = rcpool_check_bookends(pool->rc, rcpool_control(pool->rc), const_cast<void*>(data), kBookUsed, &block);
  if (!status_ok(st)) return st;
  *size_out = reinterpret_cast<const RCPOOL_BOOKEND*>(block)->size;
  return kst::SUCCESS;
}

Status ipcpool_check(IpcPool* pool) { return rcpool_check(pool->rc, 0); }

Status ipcpool_used_blocks(IpcPool* pool, uint64_t* bytes, uint32_t* blocks) {
  *bytes = 0;
  *blocks = 0;
  RCPOOL_DEF* c = rcpool_control(pool->rc);
  if (!ipclock_acquire_default(&c->lock)) return kst::LOCKTIMEOUT;
  Status st = rcpool_sync_segments(pool->rc, c);
  const uint32_t granule = c->granule;
  const uint32_t control_span = round_granule(c->start.size + 2 * kPoolBookend);
  RcPoolSegment* segs = rcpool_segments(pool->rc);
  for (uint32_t s = 0; status_ok(st) && s < c->seg_count; s++) {
    uint8_t* base = segs[s].base;
    uint64_t off = s == 0 ? control_span : 2 * kPoolBookend;
    while (off + kPoolBookend <= segs[s].usable) {
      const auto* b = reinterpret_cast<const RCPOOL_BOOKEND*>(base + off);
      if (b->type == kBookEnd) break;
      uint32_t r = (b->size + granule - 1) / granule * granule;
      if (b->type == kBookUsed) {
        ++*blocks;
        *bytes += r;
      }
      off += 2 * kPoolBookend + r;
    }
  }
  ownerlock_release(&c->lock);
  return st;
}

// ---- Lists --------------------------------------------------------------------

IpcListLinks ipc_links_get(const void* entry) {
  IpcListLinks l;
  std::memcpy(&l, entry, sizeof l);
  return l;
}

void ipc_links_set(void* entry, const IpcListLinks& links) { std::memcpy(entry, &links, sizeof links); }

Status ipcpool_list_init(IpcPool* pool, void* entry) {
  uint64_t self = 0;
  Status st = ipcpool_from_address(pool, entry, &self);
  if (!status_ok(st)) return st;
  ipc_links_set(entry, {self, self});
  return kst::SUCCESS;
}

Status ipcpool_list_insert_after(IpcPool* pool, void* entry, void* pred) {
  if (!entry || !pred) return kst::POOLADDR;
  uint64_t self = 0;
  Status st = ipcpool_from_address(pool, entry, &self);
  if (!status_ok(st)) return st;
  IpcListLinks p = ipc_links_get(pred);
  void* succ = nullptr;
  st = ipcpool_to_address(pool, p.next, sizeof(IpcListLinks), &succ);
  if (!status_ok(st)) return st;
  IpcListLinks s = ipc_links_get(succ);
  ipc_links_set(entry, {p.next, s.prev});
  s.prev = self;
  ipc_links_set(succ, s);
  if (ipc_test_point) ipc_test_point("list.insert_half");
  p = ipc_links_get(pred);  // pred may be succ (a list of one)
  p.next = self;
  ipc_links_set(pred, p);
  return kst::SUCCESS;
}

Status ipcpool_list_remove(IpcPool* pool, void* entry) {
  if (!entry) return kst::POOLADDR;
  IpcListLinks e = ipc_links_get(entry);
  void* prev = nullptr;
  void* next = nullptr;
  Status st = ipcpool_to_address(pool, e.prev, sizeof(IpcListLinks), &prev);
  if (status_ok(st)) st = ipcpool_to_address(pool, e.next, sizeof(IpcListLinks), &next);
  if (!status_ok(st)) return st;
  IpcListLinks pl = ipc_links_get(prev);
  pl.next = e.next;
  ipc_links_set(prev, pl);
  if (ipc_test_point) ipc_test_point("list.remove_half");
  IpcListLinks nl = ipc_links_get(next);
  nl.prev = e.prev;
  ipc_links_set(next, nl);
  ipc_links_set(entry, {0, 0});
  return kst::SUCCESS;
}

void ipcpool_unlink(const char* name) {
  // Each segment n is the section "name" (n = 1) or "name<n>", with its "_SYNC" event.
  char seg[64];
  for (int n = 1; n <= 32; n++) {
    if (n == 1)
      std::snprintf(seg, sizeof seg, "%s", name);
    else
      std::snprintf(seg, sizeof seg, "%s%d", name, n);
    (void)platform::shm_unlink(seg);
    std::strncat(seg, "_SYNC", sizeof seg - std::strlen(seg) - 1);
    (void)platform::shm_unlink(seg);
  }
}

}  // namespace tv::common
