// Segmented pools: creation, the process's pool list, segments and address
// translation (the block layer is rcpool_block.cpp, the checkers rcpool_check.cpp).
#include "common/rcpool.h"

#include <cstdlib>
#include <cstring>

#include "common/rcpool_internal.h"
#include "common/rcutl_path.h"
#include "common/rcutl_section.h"
#include "common/rcutl_text.h"

namespace tv::common {

using namespace pool_detail;

namespace {

constexpr uint32_t kGranule = 48;
constexpr uint32_t kLkaLimit = 8208;
constexpr uint32_t kDefaultSpanShift = 28;
constexpr uint32_t kPoolLockTimeoutMs = 30000;

struct Guard {
  explicit Guard(OWNERLOCK_DEF* l) : lock(l) { (void)ownerlock_acquire(lock); }
  ~Guard() { ownerlock_release(lock); }
  OWNERLOCK_DEF* lock;
};

struct PoolList {
  PoolList() { lock.timeout_ms = kOwnerLockPoolTimeoutMs; }
  OWNERLOCK_DEF lock{};   // never held while a pool lock is taken
  RcPool* first = nullptr;
  RcPool* last = nullptr;
  uint32_t count = 0;
  uint32_t most = 0;
};

PoolList& pools() {
  static PoolList* list = new PoolList;  // lives until the process ends
  return *list;
}

uint32_t control_size(uint32_t lists) { return round_up32(1036ull + 16ull * lists, kGranule); }

// Segment n (from 1) of a pool: the pool's name, followed by n from the second on.
Status segment_names(const RCPOOL_DEF* copy, uint32_t n, char* name, char* file) {
  std::strcpy(name, copy->name);
  if (n >= 2) rcutl_append_decimal(name, n);
  std::strcpy(file, copy->file);
  if (n >= 2 && file[0]) return rcutl_insert_number_before_ext(file, n);
  return kst::SUCCESS;
}

void record_descriptor(RcPool* pool, uint32_t index, uint32_t size, void* base, oshandle section) {
  RcPoolSegment& d = segs(pool)[index];
  const uint32_t usable = size / kGranule * kGranule;
  d.base = static_cast<uint8_t*>(base);
  d.last = d.base + usable - 1;
  d.section = section;
  d.usable = usable;
  d.allocated = size;
  d.reserved = 0;
}

// The middle block of a fresh segment, written "USED" at `at` and then freed.
Status free_middle(RcPool* pool, uint8_t* base, uint32_t at, uint32_t size) {
  RCPOOL_DEF* copy = copy_of(pool);
  (void)rcpool_set_bookends_exact(base + at, size, kBookUsed);
  return release_block(pool, reinterpret_cast<RCPOOL_DEF*>(segs(pool)[0].base),
                       round_up32(size, copy->granule), base + at);
}

}  // namespace

namespace pool_detail {

Status pool_lock(RCPOOL_DEF* c) {
  return ipclock_acquire_default(&c->lock) == 1 ? kst::SUCCESS : kst::LOCKTIMEOUT;
}

void pool_unlock(RCPOOL_DEF* c) { ownerlock_release(&c->lock); }

RcPoolSegment* segment_holding(RcPool* pool, const void* p, uint64_t length) {
  const RCPOOL_DEF* copy = copy_of(pool);
  const uintptr_t a = reinterpret_cast<uintptr_t>(p);
  for (uint32_t i = 0; i < copy->seg_count; ++i) {
    RcPoolSegment& d = segs(pool)[i];
    if (d.base == nullptr) continue;
    const uintptr_t lo = reinterpret_cast<uintptr_t>(d.base);
    const uintptr_t end = lo + d.usable;
    if (a >= lo && a < end && length <= end - a) return &d;
  }
  return nullptr;
}

Status translate_locked(RcPool* pool, uint64_t address, uint8_t** out) {
  *out = nullptr;
  RCPOOL_DEF* copy = copy_of(pool);
  RCPOOL_DEF* c = reinterpret_cast<RCPOOL_DEF*>(segs(pool)[0].base);
  const uint64_t index = address >> copy->shift;
  const uint64_t offset = address & copy->offset_mask;
  if (index >= shared_count(c)) return kst::POOLADDR;
  if (index >= copy->seg_count) {
    // Another process added it and this one has not mapped it yet: map, never
    // translate through an empty descriptor.
    const Status st = rcpool_sync_segments(pool, c);
    if (!status_ok(st)) return st;
    if (index >= copy->seg_count) return kst::POOLADDR;
  }
  RcPoolSegment& d = segs(pool)[index];
  if (d.base == nullptr || offset >= d.usable) return kst::POOLADDR;
  *out = d.base + offset;
  return kst::SUCCESS;
}

uint64_t walk_limit(RcPool* pool) {
  const RCPOOL_DEF* copy = copy_of(pool);
  uint64_t total = 0;
  for (uint32_t i = 0; i < copy->seg_count; ++i) total += segs(pool)[i].usable;
  return total / copy->granule + 2;
}

}  // namespace pool_detail

uint64_t rcutl_round_up(uint64_t value, uint64_t unit) { return (value + unit - 1) / unit * unit; }

Status rcutl_ceil_log2(uint64_t value, uint32_t* result) {
  uint32_t bits = 0;
  const uint64_t v = value == 0 ? 0 : value - 1;
  while (bits < 64 && (v >> bits) != 0) ++bits;
  *result = bits;
  return bits >= 32 ? 0 : kst::SUCCESS;
}

uint32_t rcutl_allocation_granularity() { return 65536; }

RCPOOL_DEF* rcpool_control(RcPool* pool) { return reinterpret_cast<RCPOOL_DEF*>(segs(pool)[0].base); }
RCPOOL_DEF* rcpool_control_copy(RcPool* pool) { return copy_of(pool); }
RcPoolSegment* rcpool_segments(RcPool* pool) { return segs(pool); }

// ---- segment initialisers --------------------------------------------------------

Status rcpool_init_segment(uint32_t size, void* base_v, oshandle section, void* pool_v) {
  auto* pool = static_cast<RcPool*>(pool_v);
  auto* base = static_cast<uint8_t*>(base_v);
  RCPOOL_DEF* copy = copy_of(pool);
  const uint32_t g = control_size(copy->lka_count);
  copy->seg_count = 1;
  record_descriptor(pool, 0, size, base, section);
  const uint32_t usable = segs(pool)[0].usable;
  if (usable < g + 96 + copy->granule) return kst::BADSIZE;
  std::memcpy(base, copy, g);
  auto* c = reinterpret_cast<RCPOOL_DEF*>(base);
  c->free_list.next = c->free_list.prev = kFreeListHead;
  for (uint32_t i = 0; i < c->lka_count; ++i) {
    const uint64_t addr = c->lka_heads + 16ull * i;
    auto* head = reinterpret_cast<RCPOOL_LIST*>(base + addr);
    head->next = head->prev = addr;
  }
  rcpool_set_control_bookends(c, g - 48);
  (void)rcpool_set_bookends_exact(base + usable - 48, 0, kBookEnd);
  return free_middle(pool, base, g, usable - g - 96);
}

Status rcpool_layout_extension(uint32_t size, void* base_v, oshandle section, void* pool_v) {
  auto* pool = static_cast<RcPool*>(pool_v);
  auto* base = static_cast<uint8_t*>(base_v);
  const uint32_t n = copy_of(pool)->seg_count;
  record_descriptor(pool, n - 1, size, base, section);
  const uint32_t usable = segs(pool)[n - 1].usable;
  if (usable < 144 + kGranule) return kst::BADSIZE;
  (void)rcpool_set_bookends_exact(base, 0, kBookStrt);
  (void)rcpool_set_bookends_exact(base + usable - 48, 0, kBookEnd);
  return free_middle(pool, base, 48, usable - 144);
}

Status rcpool_record_first_segment(uint32_t size, void* base_v, oshandle section, void* pool_v) {
  auto* pool = static_cast<RcPool*>(pool_v);
  auto* c = static_cast<RCPOOL_DEF*>(base_v);
  RCPOOL_DEF* copy = copy_of(pool);
  // Refuse a layout this code does not know; then take the builder's geometry, so
  // every process translates pool addresses alike.
  if (size < 1100 || c->start.type != kBookStrt || c->granule != kGranule || c->shift < 16 ||
      c->shift > 30 || c->span != (1u << c->shift) || c->lka_heads != 1012 ||
      c->lka_count != c->lka_limit / c->granule || c->seg_slots != (1u << (31 - c->shift)) ||
      c->seg_slots > copy->seg_slots || c->lka_count != copy->lka_count) {
    return kst::SECTIONERR;
  }
  copy->seg_slots = c->seg_slots;  // fits: this object has room for at least as many
  copy->span = c->span;
  copy->shift = c->shift;
  copy->offset_mask = c->offset_mask;
  copy->index_bits = c->index_bits;
  copy->max_block = c->max_block;
  copy->first_seg_size = c->first_seg_size;
  copy->further_seg_size = c->further_seg_size;
  copy->seg_count = 1;
  record_descriptor(pool, 0, size, base_v, section);
  return kst::SUCCESS;
}

Status rcpool_record_extension(uint32_t size, void* base, oshandle section, void* pool_v) {
  auto* pool = static_cast<RcPool*>(pool_v);
  record_descriptor(pool, copy_of(pool)->seg_count - 1, size, base, section);
  return kst::SUCCESS;
}

// ---- creation and the pool list -------------------------------------------------------

Status rcpool_create(RcPool** out, uint32_t kind, uint32_t segment_size, const char* name,
                     const char* backing_file, PoolCallback creator) {
  *out = nullptr;
  if (std::strlen(name) >= 32 || (backing_file && std::strlen(backing_file) >= 256)) return kst::PARTIAL;
  {
    RcPool* found = nullptr;
    if (rcpool_find_by_name(name, &found) == kst::SUCCESS) {
      if (copy_of(found)->kind != kind) return kst::TYPEMISMATCH;
      *out = found;
      return kst::SUCCESS;
    }
  }
  // Step 2: the default template.
  RCPOOL_DEF t;
  std::memset(&t, 0, sizeof t);
  t.start.size = 1068;
  t.start.type = kBookStrt;
  t.free_list.next = t.free_list.prev = kFreeListHead;
  t.lock.timeout_ms = kPoolLockTimeoutMs;
  t.lka_heads = 1012;
  t.granule = t.granule2 = kGranule;
  t.lka_limit = kLkaLimit;
  t.shift = kDefaultSpanShift;
  t.span = 1u << t.shift;
  t.offset_mask = t.span - 1;
  t.index_bits = 31 - t.shift;
  t.seg_slots = 1u << t.index_bits;
  t.max_block = (t.span - 144) / kGranule * kGranule;
  t.first_seg_size = 0x10000000;
  t.further_seg_size = 0x08000000;
  t.fill = 0x7E;
  t.kind = 1;
  std::strcpy(t.name, "Local");
  // Step 3: a caller's segment size.
  if (segment_size != 0) {
    const uint64_t rounded = rcutl_round_up(segment_size, rcutl_allocation_granularity());
    uint32_t shift = 0;
    if (!status_ok(rcutl_ceil_log2(rounded, &shift)) || shift > 30) return kst::GENERIC;
    t.first_seg_size = static_cast<uint32_t>(rounded);
    t.further_seg_size = static_cast<uint32_t>(rounded / 2);
    t.shift = shift;
    t.span = 1u << shift;
    t.offset_mask = t.span - 1;
    t.index_bits = 31 - shift;
    t.seg_slots = 1u << t.index_bits;
    t.max_block = (t.span - 144) / kGranule * kGranule;
  }
  // Step 4.
  t.lka_limit = round_up32(t.lka_limit, t.granule);
  if (t.lka_limit > t.span) return kst::GENERIC;
  t.lka_count = t.lka_limit / t.granule;
  t.kind = static_cast<uint8_t>(kind);
  std::strcpy(t.name, name);
  if (backing_file) std::strcpy(t.file, backing_file);
  // Step 5: the object of H + G bytes.
  const uint32_t g = control_size(t.lka_count);
  const uint32_t h = round_up32(24ull + 32ull * t.seg_slots, kGranule);
  auto* pool = static_cast<RcPool*>(std::calloc(1, h + g));
  if (pool == nullptr) return kst::NOMEM;
  pool->total_size = h + g;
  pool->copy_offset = h;
  RCPOOL_DEF* copy = copy_of(pool);
  std::memcpy(copy, &t, sizeof t);
  rcpool_set_control_bookends(copy, g - 48);
  // Step 6.
  Status st;
  if (kind == kPoolLocal) {
    void* base = std::calloc(1, rcutl_round_up(t.first_seg_size, 16));
    st = base ? rcpool_init_segment(t.first_seg_size, base, 0, pool) : kst::NOMEM;
    if (base && !status_ok(st)) std::free(base);
    if (status_ok(st)) st = kst::SUCCESS;
  } else {
    void* view = nullptr;
    oshandle section = 0;
    st = rcutl_create_global_section(t.first_seg_size, &view, &section, name, backing_file,
                                     rcpool_init_segment, rcpool_record_first_segment,
                                     creator, pool, 0);
  }
  if (!status_ok(st)) {  // step 7
    std::free(pool);
    return st;
  }
  RCPOOL_DEF* c = rcpool_control(pool);
  if (c->flags & kPoolResetLock) {  // step 8
    std::memset(&c->lock, 0, sizeof c->lock);
    c->lock.timeout_ms = kPoolLockTimeoutMs;
  }
  RcPool* again = nullptr;
  {
    PoolList& list = pools();
    Guard g2(&list.lock);
    for (RcPool* p = list.first; p; p = p->next) {
      if (rcutl_compare_nocase(copy_of(p)->name, name) == 0) again = p;
    }
    if (again == nullptr) {  // step 9
      pool->prev = list.last;
      pool->next = nullptr;
      if (list.last) {
        list.last->next = pool;
      } else {
        list.first = pool;
      }
      list.last = pool;
      if (++list.count > list.most) list.most = list.count;
    }
  }
  if (again) {
    // Another thread of this process made it meanwhile: use that one.
    rcpool_delete(pool);
    *out = again;
    return copy_of(again)->kind == kind ? kst::SUCCESS : kst::TYPEMISMATCH;
  }
  // Step 10: an attacher maps every segment the pool already has.
  if (kind == kPoolGlobal) {
    const Status ls = pool_lock(c);
    if (status_ok(ls)) {
      const Status ss = rcpool_sync_segments(pool, c);
      pool_unlock(c);
      if (!status_ok(ss)) st = ss;
    } else {
      st = ls;
    }
    if (!status_ok(st)) {
      rcpool_delete(pool);
      return st;
    }
  }
  *out = pool;
  return st;
}

void rcpool_delete(RcPool* pool) {
  if (pool == nullptr) return;
  {
    PoolList& list = pools();
    Guard g(&list.lock);
    bool listed = false;
    for (RcPool* p = list.first; p; p = p->next) listed |= p == pool;
    if (listed) {
      if (pool->prev) pool->prev->next = pool->next; else list.first = pool->next;
      if (pool->next) pool->next->prev = pool->prev; else list.last = pool->prev;
      --list.count;
    }
  }
  RCPOOL_DEF* copy = copy_of(pool);
  const uint32_t mapped = copy->seg_count;
  for (uint32_t i = copy->seg_count; i-- > 0;) {
    RcPoolSegment& d = segs(pool)[i];
    if (copy->kind == kPoolLocal) {
      std::free(d.base);
    } else if (d.section) {
      (void)rcutl_close_global_section(d.section);
    }
    d = RcPoolSegment{};
  }
  // When no process uses the first segment any more, the pool is dead: its
  // segments' storage goes back to the system (backing files stay).
  if (copy->kind == kPoolGlobal && mapped > 0 && rcutl_reclaim_global_section(copy->name) == kst::SUCCESS) {
    for (uint32_t n = 2; n <= mapped; ++n) {
      char name[48], file[300];
      if (status_ok(segment_names(copy, n, name, file))) (void)rcutl_reclaim_global_section(name);
    }
  }
  std::free(pool);
}

Status rcpool_find_by_name(const char* name, RcPool** out) {
  *out = nullptr;
  PoolList& list = pools();
  Guard g(&list.lock);
  for (RcPool* p = list.first; p; p = p->next) {
    if (rcutl_compare_nocase(copy_of(p)->name, name) == 0) return *out = p, kst::SUCCESS;
  }
  return kst::NOPOOL;
}

Status rcpool_find_by_kind(uint32_t kind, RcPool** out) {
  *out = nullptr;
  PoolList& list = pools();
  Guard g(&list.lock);
  for (RcPool* p = list.first; p; p = p->next) {
    if (copy_of(p)->kind == kind) return *out = p, kst::SUCCESS;
  }
  return kst::NOPOOL;
}

namespace {
Status first_pool(uint32_t kind, const char* name, RcPool** pool) {
  if (rcpool_find_by_kind(kind, pool) == kst::SUCCESS) return kst::SUCCESS;
  return rcpool_create(pool, kind, 0, name, nullptr, nullptr);
}
}  // namespace

Status rcpool_alloc_local(uint32_t size, void** block) {
  *block = nullptr;
  RcPool* pool = nullptr;
  Status st = first_pool(kPoolLocal, "LocalPool", &pool);
  if (!status_ok(st)) return st;
  return rcpool_alloc_zeroed(pool, size, block);
}

Status rcpool_alloc_local_raw(uint32_t size, void** block) {
  *block = nullptr;
  RcPool* pool = nullptr;
  Status st = first_pool(kPoolLocal, "LocalPool", &pool);
  if (!status_ok(st)) return st;
  return rcpool_alloc(pool, size, block);
}

Status rcpool_free_local(void* block) {
  RcPool* pool = nullptr;
  if (rcpool_find_by_kind(kPoolLocal, &pool) != kst::SUCCESS) return kst::SUCCESS;
  return rcpool_free(pool, block);
}

Status rcpool_alloc_global(uint32_t size, void** block) {
  *block = nullptr;
  RcPool* pool = nullptr;
  Status st = first_pool(kPoolGlobal, "GlobalPool", &pool);
  if (!status_ok(st)) return st;
  return rcpool_alloc(pool, size, block);
}

Status rcpool_free_global(void* block) {
  RcPool* pool = nullptr;
  if (rcpool_find_by_kind(kPoolGlobal, &pool) != kst::SUCCESS) return kst::SUCCESS;
  return rcpool_free(pool, block);
}

Status rcpool_alloc_zeroed(RcPool* pool, uint32_t size, void** block) {
  const Status st = rcpool_alloc(pool, size, block);
  if (status_ok(st)) std::memset(*block, 0, size);
  return st;
}

Status rcpool_init_local(uint32_t handle_growth, uint32_t segment_size) {
  RcPool* pool = nullptr;
  if (rcpool_find_by_name("LocalPool", &pool) != kst::SUCCESS) {
    const Status st = rcpool_create(&pool, kPoolLocal, segment_size, "LocalPool", nullptr, nullptr);
    if (!status_ok(st)) return st;
  }
  return oshandle_table_init(handle_growth);
}

// ---- segments ------------------------------------------------------------------------

Status rcpool_add_segment(RcPool* pool, uint32_t size_wanted) {
  RCPOOL_DEF* c = rcpool_control(pool);
  RCPOOL_DEF* copy = copy_of(pool);
  if (c->flags & kPoolNoGrow) return kst::NOGROW;
  const uint32_t n = copy->seg_count;
  if (n + 1 >= copy->seg_slots) return kst::NOSPACE;
  char name[48], file[300];
  if (!status_ok(segment_names(copy, n + 1, name, file))) return kst::PARTIAL;
  uint64_t size = static_cast<uint64_t>(size_wanted) + 144;
  if (size < copy->further_seg_size) size = copy->further_seg_size;
  size = rcutl_round_up(size, rcutl_allocation_granularity());
  if (size > copy->span) return kst::BADSIZE;
  segs(pool)[n].allocated = static_cast<uint32_t>(size);
  segs(pool)[n].usable = static_cast<uint32_t>(size / kGranule * kGranule);
  copy->seg_count = n + 1;
  set_shared_count(c, n + 1);
  Status st;
  if (copy->kind == kPoolLocal) {
    void* base = std::calloc(1, rcutl_round_up(size, 16));
    st = base ? rcpool_layout_extension(static_cast<uint32_t>(size), base, 0, pool) : kst::NOMEM;
    if (base && !status_ok(st)) std::free(base);
  } else {
    void* view = nullptr;
    oshandle section = 0;
    st = rcutl_create_global_section(static_cast<uint32_t>(size), &view, &section, name,
                                     file[0] ? file : nullptr, rcpool_layout_extension,
                                     rcpool_record_extension, nullptr, pool, 0);
    if (st == kst::SUCCESS) {
      // Someone still had a segment of that name: it is not ours to lay out.
      (void)rcutl_close_global_section(section);
      st = kst::SECTIONERR;
    }
  }
  if (!status_ok(st)) {
    copy->seg_count = n;
    set_shared_count(c, n);
    segs(pool)[n] = RcPoolSegment{};
    return st;
  }
  return kst::SUCCESS;
}

Status rcpool_sync_segments(RcPool* pool, RCPOOL_DEF* c) {
  RCPOOL_DEF* copy = copy_of(pool);
  const uint32_t have = shared_count(c);
  if (copy->seg_count == have) return kst::SUCCESS;
  if (copy->seg_count > have) return kst::SEGMENTCOUNT;
  if (copy->kind == kPoolLocal) return kst::SUCCESS;
  if (have >= copy->seg_slots) return kst::SEGMENTCOUNT;  // a damaged count
  while (copy->seg_count < have) {
    const uint32_t n = ++copy->seg_count;
    char name[48], file[300];
    Status st = segment_names(copy, n, name, file);
    if (status_ok(st)) {
      void* view = nullptr;
      oshandle section = 0;
      // The segment's own size is recorded (rcpool_record_extension), so a segment
      // added for a large request is mapped whole.
      st = rcutl_open_global_section(copy->further_seg_size, &view, &section, name, file[0] ? file : nullptr, pool);
    }
    if (!status_ok(st)) {
      --copy->seg_count;
      segs(pool)[n - 1] = RcPoolSegment{};
      return st;
    }
  }
  return kst::SUCCESS;
}

Status rcpool_to_address(RcPool* pool, uint64_t address, void** pointer) {
  *pointer = nullptr;
  RCPOOL_DEF* c = rcpool_control(pool);
  RCPOOL_DEF* copy = copy_of(pool);
  const uint64_t index = address >> copy->shift;
  if (index >= shared_count(c)) return kst::POOLADDR;
  uint8_t* p = nullptr;
  Status st;
  if (index < copy->seg_count || ownerlock_held_by_me(&c->lock)) {
    st = translate_locked(pool, address, &p);
  } else {
    st = pool_lock(c);
    if (!status_ok(st)) return st;
    st = translate_locked(pool, address, &p);
    pool_unlock(c);
  }
  *pointer = p;
  return st;
}

Status rcpool_from_address(RcPool* pool, const void* pointer, uint64_t* address) {
  uint64_t offset = 0;
  uint32_t index = 0;
  const Status st = rcpool_split_address(pool, pointer, &offset, &index);
  *address = status_ok(st) ? (static_cast<uint64_t>(index) << copy_of(pool)->shift) | offset : 0;
  return st;
}

Status rcpool_segment_of(RcPool* pool, const void* pointer, RcPoolSegment** desc, uint32_t* index) {
  RcPoolSegment* d = segment_holding(pool, pointer, 1);
  if (d == nullptr) return kst::NOTINPOOL;
  *desc = d;
  *index = static_cast<uint32_t>(d - segs(pool));
  return kst::SUCCESS;
}

Status rcpool_split_address(RcPool* pool, const void* pointer, uint64_t* offset, uint32_t* index) {
  RcPoolSegment* d = nullptr;
  const Status st = rcpool_segment_of(pool, pointer, &d, index);
  if (!status_ok(st)) return st;
  *offset = static_cast<uint64_t>(static_cast<const uint8_t*>(pointer) - d->base);
  return kst::SUCCESS;
}

}  // namespace tv::common
