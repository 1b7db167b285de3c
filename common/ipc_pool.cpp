// The IPC link's global pool: a single 64 MB shared segment in the segmented-pool
// format (control block, bookended blocks, size-ordered free list with merging).
//
// Invariants:
//  (1) A new segment is laid out exactly once: the layer that lays it out holds
//      the pool lock and re-checks the published type word under it, so neither
//      two openers nor an opener racing the segment's creator lay it out twice.
//  (2) The control block's start type "STRT" (byte 4) is stored last, with
//      release order: a process that sees it sees a fully built pool, channel
//      list header included.
//  (3) Pool addresses are offsets into the one segment (segment index 0). Every
//      address or bookend read from shared memory is range-checked before use;
//      a damaged block is never freed or merged (its status is returned instead).
//  (4) The free list is ordered by size, largest first; a block is on it exactly
//      when its bookends say "FREE". "ZERO" blocks (48 bytes of bookends) are on
//      no list and are absorbed by a neighbour's merge.
#include "common/ipc_pool.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>

#include "common/owner_lock.h"
#include "platform/clock.h"
#include "platform/shm.h"

namespace tv::common {

// ---- Control block ------------------------------------------------------------

namespace {

struct PoolControl {
  uint32_t start_size;        // 0: C = G - 48
  uint32_t start_type;        // 4: "STRT", published last (invariant 2)
  uint8_t reserved0[16];      // 8
  IpcListLinks free_list;     // 24: largest first; 24/24 when empty
  IPCLOCK_DEF lock;           // 40: pool lock, time-out 30000 ms
  uint8_t reserved1[16];      // 88
  uint32_t flags;             // 104: 0x02 = may not grow
  uint32_t lka_head;          // 108: pool address of the first look-aside head, 1012
  uint32_t granule;           // 112: 48
  uint32_t granule2;          // 116: 48
  uint32_t lka_limit;         // 120: 8208
  uint32_t lka_lists;         // 124: 171
  uint32_t segment_slots;     // 128: 2^(31 - shift)
  uint32_t segments;          // 132: 1
  uint32_t index_bits;        // 136: 31 - shift
  uint32_t largest_block;     // 140: (span - 144) rounded down to the granule
  uint32_t span;              // 144: 2^shift
  uint32_t shift;             // 148
  uint64_t offset_mask;       // 152: span - 1
  uint32_t first_size;        // 160: bytes of the first segment
  uint32_t further_size;      // 164: bytes of further segments
  uint8_t reserved2[20];      // 168
  char name[32];              // 188
  char backing_file[256];     // 220
  uint8_t user[512];          // 476: the IPC link's channel-list header
  uint8_t fill;               // 988: 0x7E
  uint8_t kind;               // 989: 2 = global
  uint8_t reserved3[22];      // 990
  // 1012: 171 look-aside heads of 16 bytes (only 4-byte aligned: written bytewise)
};
static_assert(offsetof(PoolControl, start_type) == 4);
static_assert(offsetof(PoolControl, free_list) == 24);
static_assert(offsetof(PoolControl, lock) == 40);
static_assert(offsetof(PoolControl, flags) == 104);
static_assert(offsetof(PoolControl, lka_head) == 108);
static_assert(offsetof(PoolControl, granule) == 112);
static_assert(offsetof(PoolControl, lka_limit) == 120);
static_assert(offsetof(PoolControl, segment_slots) == 128);
static_assert(offsetof(PoolControl, segments) == 132);
static_assert(offsetof(PoolControl, largest_block) == 140);
static_assert(offsetof(PoolControl, span) == 144);
static_assert(offsetof(PoolControl, shift) == 148);
static_assert(offsetof(PoolControl, offset_mask) == 152);
static_assert(offsetof(PoolControl, first_size) == 160);
static_assert(offsetof(PoolControl, further_size) == 164);
static_assert(offsetof(PoolControl, name) == 188);
static_assert(offsetof(PoolControl, backing_file) == 220);
static_assert(offsetof(PoolControl, user) == kIpcListOffsetInControl);
static_assert(offsetof(PoolControl, fill) == 988);
static_assert(offsetof(PoolControl, kind) == 989);

constexpr uint32_t kLkaFirst = 1012;
constexpr uint32_t kLkaLimit = 8208;
constexpr uint32_t kLkaLists = kLkaLimit / kPoolGranule;                                      // 171
constexpr uint32_t kControlBlock = (1036 + 16 * kLkaLists + kPoolGranule - 1) / kPoolGranule * kPoolGranule;  // G
static_assert(kControlBlock == 3792);
constexpr uint64_t kFreeHead = 24;  // pool address of the free-list head
constexpr uint32_t kFlagNoGrow = 0x02;

struct Bookend {
  uint32_t size;              // size asked for (free blocks: the rounded size)
  uint32_t type;              // "USED", "FREE", "ZERO", "STRT", "END "
  uint8_t reserved[16];       // 0
};
static_assert(sizeof(Bookend) == kPoolBookend);

constexpr uint32_t round_granule(uint64_t v) {
  return uint32_t((v + kPoolGranule - 1) / kPoolGranule * kPoolGranule);
}

}  // namespace

struct IpcPool {
  platform::ShmSegment seg;
  uint8_t* base = nullptr;
  uint64_t usable = 0;  // segment bytes rounded down to the granule
  char name[32] = {};
};

namespace {

PoolControl* control_of(IpcPool* p) { return reinterpret_cast<PoolControl*>(p->base); }

Bookend* bookend_at(IpcPool* p, uint64_t off) { return reinterpret_cast<Bookend*>(p->base + off); }

void set_bookends(IpcPool* p, uint64_t off, uint32_t size, uint32_t type) {
  uint32_t r = round_granule(size);
  Bookend b{size, type, {}};
  std::memcpy(bookend_at(p, off), &b, sizeof b);
  std::memcpy(bookend_at(p, off + kPoolBookend + r), &b, sizeof b);
}

// The first byte where ordinary blocks may start and the start of the "END " block.
uint64_t blocks_begin() { return kControlBlock; }
uint64_t blocks_end(IpcPool* p) { return p->usable - 2 * kPoolBookend; }

// Checks the block at `off` (invariant 3): inside the block area, both bookends
// equal, and of `type` when one is given. *rounded = its data span.
Status check_block(IpcPool* p, uint64_t off, uint32_t type, uint32_t* rounded) {
  if (off < blocks_begin() || off + 2 * kPoolBookend > blocks_end(p) ||
      (off - blocks_begin()) % kPoolGranule != 0)
    return kst::NOTINPOOL;
  const Bookend* s = bookend_at(p, off);
  uint32_t r = round_granule(s->size);
  if (off + 2 * kPoolBookend + r > blocks_end(p)) return kst::POOLADDR;
  const Bookend* e = bookend_at(p, off + kPoolBookend + r);
  if (e->size != s->size) return kst::BADSIZE;
  if (e->type != s->type) return kst::TYPEMISMATCH;
  if (type != 0 && s->type != type) return kst::TYPEMISMATCH;
  *rounded = r;
  return kst::SUCCESS;
}

void* links_at(IpcPool* p, uint64_t paddr) {
  void* q = nullptr;
  if (!status_ok(ipcpool_to_address(p, paddr, sizeof(IpcListLinks), &q))) return nullptr;
  return q;
}

// Files a block of data span `size` (a multiple of the granule) as free: merges it
// with free neighbours, then inserts it by size (invariant 4). Pool lock held.
Status file_free(IpcPool* p, uint64_t off, uint32_t size) {
  for (;;) {
    bool merged = false;
    // Previous neighbour: its end bookend lies just before this block.
    if (off >= blocks_begin() + 2 * kPoolBookend) {
      const Bookend* pe = bookend_at(p, off - kPoolBookend);
      if (pe->type == kPoolTypeFree || pe->type == kPoolTypeZero) {
        uint64_t prev = off - 2 * kPoolBookend - round_granule(pe->size);
        uint32_t pr = 0;
        if (status_ok(check_block(p, prev, pe->type, &pr))) {
          if (pe->type == kPoolTypeFree) {
            Status st = ipcpool_list_remove(p, links_at(p, prev + kPoolBookend));
            if (!status_ok(st)) return st;
          }
          size = pr + size + 2 * kPoolBookend;
          off = prev;
          merged = true;
        }
      }
    }
    // Next neighbour.
    uint64_t next = off + 2 * kPoolBookend + size;
    if (!merged && next + 2 * kPoolBookend <= blocks_end(p)) {
      const Bookend* ns = bookend_at(p, next);
      if (ns->type == kPoolTypeFree || ns->type == kPoolTypeZero) {
        uint32_t nr = 0;
        if (status_ok(check_block(p, next, ns->type, &nr))) {
          if (ns->type == kPoolTypeFree) {
            Status st = ipcpool_list_remove(p, links_at(p, next + kPoolBookend));
            if (!status_ok(st)) return st;
          }
          size = size + nr + 2 * kPoolBookend;
          merged = true;
        }
      }
    }
    set_bookends(p, off, size, size == 0 ? kPoolTypeZero : kPoolTypeFree);
    if (!merged) break;
  }
  if (size == 0) return kst::SUCCESS;
  // The predecessor: the last block larger than this one (or the head).
  PoolControl* c = control_of(p);
  uint64_t pred = kFreeHead;
  uint64_t node = c->free_list.next;
  for (uint64_t guard = p->usable / kPoolGranule; node != kFreeHead && guard > 0; --guard) {
    uint32_t r = 0;
    Status st = check_block(p, node - kPoolBookend, kPoolTypeFree, &r);
    if (!status_ok(st)) return kst::NOTFREE;
    if (bookend_at(p, node - kPoolBookend)->size <= size) break;
    pred = node;
    void* l = links_at(p, node);
    if (!l) return kst::POOLADDR;
    node = ipc_links_get(l).next;
  }
  void* entry = links_at(p, off + kPoolBookend);
  void* before = links_at(p, pred);
  if (!entry || !before) return kst::POOLADDR;
  return ipcpool_list_insert_after(p, entry, before);
}

// Lays out a new segment: control block, one free block, the "END " block.
// Invariant (1): called with the pool lock held and the type word not yet "STRT".
Status lay_out(IpcPool* p, const char* name, const char* backing_file, uint32_t segment_size,
               Status (*creator_init)(IpcPool*)) {
  PoolControl* c = control_of(p);
  c->start_size = kControlBlock - 2 * kPoolBookend;
  c->free_list = {kFreeHead, kFreeHead};
  c->flags = kFlagNoGrow;  // this pool is one segment
  c->lka_head = kLkaFirst;
  c->granule = c->granule2 = kPoolGranule;
  c->lka_limit = kLkaLimit;
  c->lka_lists = kLkaLists;
  uint32_t shift = 0;
  while ((uint64_t(1) << shift) < segment_size) shift++;
  c->shift = shift;
  c->span = uint32_t(1) << shift;
  c->offset_mask = c->span - 1;
  c->index_bits = 31 - shift;
  c->segment_slots = uint32_t(1) << (31 - shift);
  c->largest_block = (c->span - 144) / kPoolGranule * kPoolGranule;
  c->first_size = segment_size;
  c->further_size = segment_size / 2;
  c->segments = 1;
  std::strncpy(c->name, name, sizeof c->name - 1);
  if (backing_file) std::strncpy(c->backing_file, backing_file, sizeof c->backing_file - 1);
  c->fill = 0x7E;
  c->kind = 2;
  for (uint32_t i = 0; i < kLkaLists; i++) {
    uint64_t self = kLkaFirst + 16 * i;
    uint64_t head[2] = {self, self};
    std::memcpy(p->base + self, head, sizeof head);
  }
  Bookend cb{c->start_size, kPoolTypeStrt, {}};
  std::memcpy(p->base + kControlBlock - kPoolBookend, &cb, sizeof cb);
  set_bookends(p, blocks_end(p), 0, kPoolTypeEnd);
  Status st = file_free(p, blocks_begin(), uint32_t(blocks_end(p) - blocks_begin() - 2 * kPoolBookend));
  if (!status_ok(st)) return st;
  if (creator_init) {
    st = creator_init(p);
    if (!status_ok(st)) return kst::SECTIONERR;
  }
  std::atomic_ref<uint32_t>(c->start_type).store(kPoolTypeStrt, std::memory_order_release);
  return kst::CREATED;
}

bool layout_known(IpcPool* p, uint32_t segment_size) {
  PoolControl* c = control_of(p);
  return c->start_size == kControlBlock - 2 * kPoolBookend && c->granule == kPoolGranule &&
         c->kind == 2 && c->segments == 1 && c->first_size == segment_size &&
         uint64_t(c->span) >= segment_size && c->span != 0 && (c->span & (c->span - 1)) == 0;
}

}  // namespace

// ---- Opening ------------------------------------------------------------------

Status ipcpool_open(const char* name, const char* backing_file, uint32_t segment_size,
                    Status (*creator_init)(IpcPool*), IpcPool** out) {
  *out = nullptr;
  if (!name || std::strlen(name) >= 27) return kst::PARTIAL;
  if (backing_file && std::strlen(backing_file) >= 256) return kst::PARTIAL;
  if (segment_size < 2 * kControlBlock || segment_size > 0x40000000u) return kst::GENERIC;
  auto* p = new (std::nothrow) IpcPool;
  if (!p) return kst::NOMEM;
  std::strncpy(p->name, name, sizeof p->name - 1);
  int e = EAGAIN;
  for (int tries = 0; tries < 100000 && e == EAGAIN; ++tries) {
    e = platform::shm_open_map(name, platform::ShmOpen::kCreateOrAttach, segment_size, &p->seg);
    if (e == EAGAIN) platform::sleep_ms(0);  // its creator is sizing it
  }
  if (e != 0) {
    delete p;
    return e == ENOMEM ? kst::MAPERR : kst::SECTIONERR;
  }
  if (p->seg.size < segment_size) {
    platform::shm_close(&p->seg);
    delete p;
    return kst::TYPEMISMATCH;
  }
  p->base = static_cast<uint8_t*>(p->seg.addr);
  p->usable = uint64_t(segment_size) / kPoolGranule * kPoolGranule;
  PoolControl* c = control_of(p);
  Status st = kst::SUCCESS;
  uint32_t type = std::atomic_ref<uint32_t>(c->start_type).load(std::memory_order_acquire);
  if (type != kPoolTypeStrt) {
    if (type != 0) {
      st = kst::TYPEMISMATCH;
    } else if (!ipclock_acquire(&c->lock, kIpcLockTimeoutMs)) {
      st = kst::LOCKTIMEOUT;
    } else {
      // Invariant (1): the lock holder re-checks before laying out.
      if (std::atomic_ref<uint32_t>(c->start_type).load(std::memory_order_acquire) != kPoolTypeStrt) {
        c->lock.timeout_ms = kIpcLockTimeoutMs;
        st = lay_out(p, name, backing_file, segment_size, creator_init);
      }
      ownerlock_release(&c->lock);
    }
  }
  if (status_ok(st) && !layout_known(p, segment_size)) st = kst::TYPEMISMATCH;
  if (!status_ok(st)) {
    ipcpool_close(p);
    return st;
  }
  *out = p;
  return st;
}

void ipcpool_close(IpcPool* pool) {
  if (!pool) return;
  platform::shm_close(&pool->seg);
  delete pool;
}

void ipcpool_unlink(const char* name) { (void)platform::shm_unlink(name); }

uint8_t* ipcpool_control(IpcPool* pool) { return pool->base; }

IpcChannelList* ipcpool_channel_list(IpcPool* pool) {
  return reinterpret_cast<IpcChannelList*>(pool->base + kIpcListOffsetInControl);
}

// ---- Addresses ----------------------------------------------------------------

Status ipcpool_to_address(IpcPool* pool, uint64_t paddr, size_t size, void** out) {
  *out = nullptr;
  PoolControl* c = control_of(pool);
  uint64_t index = paddr >> c->shift;
  uint64_t off = paddr & c->offset_mask;
  if (index >= c->segments || index != 0) return kst::POOLADDR;
  if (off + size > pool->usable || off + size < off) return kst::POOLADDR;
  *out = pool->base + off;
  return kst::SUCCESS;
}

Status ipcpool_from_address(IpcPool* pool, const void* p, uint64_t* out) {
  auto* b = static_cast<const uint8_t*>(p);
  if (b < pool->base || b >= pool->base + pool->usable) return kst::NOTINPOOL;
  *out = uint64_t(b - pool->base);
  return kst::SUCCESS;
}

// ---- Blocks -------------------------------------------------------------------

Status ipcpool_alloc(IpcPool* pool, uint32_t size, void** data_out) {
  *data_out = nullptr;
  PoolControl* c = control_of(pool);
  if (size == 0 || size > c->largest_block) return kst::BADSIZE;
  uint32_t r = round_granule(size);
  if (!ipclock_acquire(&c->lock, kIpcLockTimeoutMs)) return kst::LOCKTIMEOUT;
  Status st = kst::NOSPACE;
  uint64_t chosen = 0;
  uint32_t chosen_size = 0;
  uint64_t node = c->free_list.next;
  for (uint64_t guard = pool->usable / kPoolGranule; node != kFreeHead && guard > 0; --guard) {
    uint32_t br = 0;
    if (!status_ok(check_block(pool, node - kPoolBookend, kPoolTypeFree, &br))) {
      st = kst::NOTFREE;
      chosen = 0;
      break;
    }
    if (br < r) break;
    chosen = node - kPoolBookend;
    chosen_size = br;
    if (br == r) break;
    void* l = links_at(pool, node);
    if (!l) {
      st = kst::POOLADDR;
      chosen = 0;
      break;
    }
    node = ipc_links_get(l).next;
  }
  if (chosen != 0) {
    st = ipcpool_list_remove(pool, links_at(pool, chosen + kPoolBookend));
    if (status_ok(st)) {
      set_bookends(pool, chosen, size, kPoolTypeUsed);
      if (chosen_size > r) st = file_free(pool, chosen + 2 * kPoolBookend + r, chosen_size - r - 2 * kPoolBookend);
      if (status_ok(st)) {
        *data_out = pool->base + chosen + kPoolBookend;
        st = kst::SUCCESS;
      }
    }
  }
  ownerlock_release(&c->lock);
  return st;
}

Status ipcpool_block_size(IpcPool* pool, const void* data, uint32_t* size_out) {
  *size_out = 0;
  uint64_t off = 0;
  Status st = ipcpool_from_address(pool, data, &off);
  if (!status_ok(st)) return st;
  if (off < kPoolBookend) return kst::NOTINPOOL;
  uint32_t r = 0;
  st = check_block(pool, off - kPoolBookend, kPoolTypeUsed, &r);
  if (!status_ok(st)) return st;
  *size_out = bookend_at(pool, off - kPoolBookend)->size;
  return kst::SUCCESS;
}

Status ipcpool_free(IpcPool* pool, void* data) {
  if (!data) return kst::POOLADDR;
  uint64_t off = 0;
  Status st = ipcpool_from_address(pool, data, &off);
  if (!status_ok(st) || off < kPoolBookend) return kst::NOTINPOOL;
  PoolControl* c = control_of(pool);
  if (!ipclock_acquire(&c->lock, kIpcLockTimeoutMs)) return kst::LOCKTIMEOUT;
  uint32_t r = 0;
  st = check_block(pool, off - kPoolBookend, kPoolTypeUsed, &r);
  if (status_ok(st)) st = file_free(pool, off - kPoolBookend, r);
  ownerlock_release(&c->lock);
  return st;
}

Status ipcpool_free_space(IpcPool* pool, uint64_t* bytes, uint32_t* blocks) {
  *bytes = 0;
  *blocks = 0;
  PoolControl* c = control_of(pool);
  if (!ipclock_acquire(&c->lock, kIpcLockTimeoutMs)) return kst::LOCKTIMEOUT;
  Status st = kst::SUCCESS;
  uint64_t node = c->free_list.next;
  for (uint64_t guard = pool->usable / kPoolGranule; node != kFreeHead && guard > 0; --guard) {
    uint32_t r = 0;
    if (!status_ok(check_block(pool, node - kPoolBookend, kPoolTypeFree, &r))) {
      st = kst::NOTFREE;
      break;
    }
    *bytes += r;
    ++*blocks;
    void* l = links_at(pool, node);
    if (!l) {
      st = kst::POOLADDR;
      break;
    }
    node = ipc_links_get(l).next;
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
  void* succ = links_at(pool, p.next);
  if (!succ) return kst::POOLADDR;
  IpcListLinks s = ipc_links_get(succ);
  ipc_links_set(entry, {p.next, s.prev});
  s.prev = self;
  ipc_links_set(succ, s);
  p = ipc_links_get(pred);  // pred may be succ (a list of one)
  p.next = self;
  ipc_links_set(pred, p);
  return kst::SUCCESS;
}

Status ipcpool_list_remove(IpcPool* pool, void* entry) {
  if (!entry) return kst::POOLADDR;
  IpcListLinks e = ipc_links_get(entry);
  void* prev = links_at(pool, e.prev);
  void* next = links_at(pool, e.next);
  if (!prev || !next) return kst::POOLADDR;
  IpcListLinks pl = ipc_links_get(prev);
  pl.next = e.next;
  ipc_links_set(prev, pl);
  IpcListLinks nl = ipc_links_get(next);
  nl.prev = e.prev;
  ipc_links_set(next, nl);
  ipc_links_set(entry, {0, 0});
  return kst::SUCCESS;
}

}  // namespace tv::common
