// The pool manager: PCB table, extents, first-fit allocation with boundary tags,
// merging release, the per-pool lists of parked small blocks in front of it
// (invariant (5)), growth, and the process memory accounting. get and free run
// without the pool's lock in the pool's owner thread (runtime/pool_owner.h).
#include "runtime/pool.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/debugger.h"
#include "platform/memory.h"
#include "runtime/pool_owner.h"
#include "runtime/services.h"
#include "runtime/signal_error.h"
#include "runtime/status_codes.h"
#include "runtime/sys_fail.h"

namespace tv::runtime {

std::atomic<int64_t> last_private_bytes{0};
std::atomic<uint8_t> memory_limit_flag{0};
std::atomic<int64_t> memlimit_setting{0};
std::atomic<uint8_t> safe_mode_flag{0};
std::atomic<int32_t> last_system_error{0};

namespace {

constexpr int64_t kTag = int64_t(sizeof(BoundaryTag));   // 40
constexpr int64_t kSplitMinimum = 80;                     // smaller remainders stay with the block
constexpr int kProbeLimit = 64;
constexpr int64_t kExtentCap = 90'000'000;
constexpr int64_t kMaxRounded = INT64_MAX - 100'000;     // 2^63 - 100,001

PCB g_pcbs[kPoolCount];
owner_lock g_pcb_table_lock{{0}, {kPoolLockTimeoutMs}, {0}, {0}, {0}, {0}};

const char* const kPoolNames[kPoolCount] = {
    "zero", "reserved", "kdx", "code", "expressions", "data", "sourcecode", "collectsmtp", "mailto", "udp",
    "tcp", "textfile", "mongodb", "own", "strings", "os", "array", "global_fda", "collect", "cluster"};

char* bytes(void* p) { return static_cast<char*>(p); }
BoundaryTag* tag_at(void* p, int64_t offset) { return reinterpret_cast<BoundaryTag*>(bytes(p) + offset); }
BoundaryTag* tag_of(void* block) { return tag_at(block, -kTag); }
void* data_of(BoundaryTag* tag) { return bytes(tag) + kTag; }

// The free-list links in a free block's first 16 data bytes.
BoundaryTag*& next_free(BoundaryTag* tag) { return *reinterpret_cast<BoundaryTag**>(bytes(tag) + kTag); }
BoundaryTag*& prev_free(BoundaryTag* tag) { return *reinterpret_cast<BoundaryTag**>(bytes(tag) + kTag + 8); }

// Parked blocks of one pool (invariant (5)): per size class -- own size 56 to
// kParkedBlockMax in steps of 8 -- a LIFO list through the blocks' first data
// word, with its depth.
constexpr int64_t kSmallestBlock = 56;
constexpr int kParkedClasses = int((kParkedBlockMax - kSmallestBlock) / 8) + 1;
struct ParkedBlocks {
  BoundaryTag* head[kParkedClasses];
  int depth[kParkedClasses];
  int total;
};
ParkedBlocks g_parked[kPoolCount];

int parked_class(int64_t block_size) { return int((block_size - kSmallestBlock) >> 3); }
BoundaryTag*& next_parked(BoundaryTag* tag) { return next_free(tag); }

// The block size a request of `size` bytes gets (invariant (2)); size >= 0.
int64_t block_size_for(int64_t size) { return std::max<int64_t>((size + 7) & ~int64_t(7), 16) + kTag; }

// Takes a parked block of exactly `block_size` bytes back into service: its
// data, or null when its class is empty. REQUIRES: the pool's lock.
inline void* take_parked(ParkedBlocks& parked, int64_t block_size) {
  int c = parked_class(block_size);
  BoundaryTag* p = parked.head[c];
  if (!p) return nullptr;
  parked.head[c] = next_parked(p);
  parked.depth[c]--;
  parked.total--;
  p->own_state = kBlockAllocated;
  tag_at(p, p->own_size)->prev_state = kBlockAllocated;
  return data_of(p);
}

// The bodies of pool$free_locked and pool$release_parked_locked, for callers
// that made the pool theirs already (owner protocol (3) in pool_owner.h).
void free_in_pool(void** slot);
void release_parked(int n);
// pool$add_extent for callers that made the pool theirs (or reset it) already.
int add_extent(BoundaryTag** list_head, int64_t size, int n);

PCB& pcb_checked(int n) {
  if (n < 1 || n > kPoolCount) {
    char message[64];
    std::snprintf(message, sizeof message, "pool: bad pool number %d\n", n);
    fail_with_message(message);
  }
  return g_pcbs[n - 1];
}

[[noreturn]] void bad_free(const void* block, const char* why) {
  char message[128];
  std::snprintf(message, sizeof message, "pool$free: block at %p %s\n", block, why);
  fail_with_message(message);
}

void refresh_private_bytes() { last_private_bytes.store(process_memory_used(), std::memory_order_relaxed); }

// Releases one extent whose first block tag is `first` (header 40 bytes before).
void release_extent(BoundaryTag* first) {
  BoundaryTag* header = tag_at(first, -kTag);
  int64_t size = header->own_size;
  if (header->prev_state != kExtentHeader || header->own_state != kExtentHeader) {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<void*>(header));
    display_message(status::NOVMSTAG, address);
  }
  if (platform::vm_decommit(header, size_t(size)) == 0) (void)platform::vm_release(header, size_t(size));
}

}  // namespace

PCB& pool_control_block(int n) { return pcb_checked(n); }
owner_lock& pcb_table_lock() { return g_pcb_table_lock; }
const char* pool_name(int n) { return n >= 1 && n <= kPoolCount ? kPoolNames[n - 1] : ""; }

int64_t process_memory_used() { return platform::process_private_bytes(); }

int64_t pool_default_extent_size(int n) {
  static constexpr int64_t kSizes[kPoolCount] = {
      0,          500'000,  134'217'728, 5'000,   5'000,     33'554'432, 67'108'864, 40'960,    40'960,  20'000,
      20'000,     18'874'368, 500'000,   500'000, 10'485'760, 2'097'152, 0,          1'048'576, 500'000, 500'000};
  return n >= 1 && n <= kPoolCount ? kSizes[n - 1] : 0;
}

int pools_start_up() {
  static constexpr int kOrder[] = {2, 3, 4, 5, 6, 7, 19, 12, 13, 14, 20, 15, 16, 18};
  for (int n : kOrder) {
    int st = pool$init(n, pool_default_extent_size(n));
    if (st != 0) return st;
  }
  return 0;
}

// ---- Reset -----------------------------------------------------------------

int pool$init(int n, int64_t extent_size) {
  owner_lock& table = g_pcb_table_lock;
  if (!owner_lock$acquire(&table, table.timeout_ms.load(std::memory_order_relaxed))) return status::FILEERROR;
  int st = pool$init_locked(n, extent_size);
  owner_lock$release(&table);
  return st;
}

int pool$init_locked(int n, int64_t extent_size) {
  PCB& pcb = pcb_checked(n);
  pool_take_over_locked(n);  // an owner thread's running get or free ends first
  owner_lock_reset(&pcb.lock, kPoolLockTimeoutMs);
  pcb.extent_size = extent_size;
  g_parked[n - 1] = ParkedBlocks{};  // parked blocks go with the extents
  BoundaryTag* extent = pcb.extent_head;
  while (extent) {
    auto* older = reinterpret_cast<BoundaryTag*>(extent->prev_size);  // link kept in the first block tag
    release_extent(extent);
    extent = older;
  }
  pcb.extent_head = nullptr;
  pcb.free_head = nullptr;
  pool_owner_reset_locked(n);  // the fresh pool is claimed by its next user
  if (!owner_lock$acquire(&pcb.lock, pcb.lock.timeout_ms.load(std::memory_order_relaxed))) return status::FILEERROR;
  int st = add_extent(&pcb.extent_head, extent_size, n);
  owner_lock$release(&pcb.lock);
  return st;
}

// ---- Free list --------------------------------------------------------------------

namespace {

void link_free(BoundaryTag* tag) {
  if (tag->pool != tag->pool2) debug_window_write("add$to$freelist: inconsistent pool number\n");
  PCB& pcb = pcb_checked(int(tag->pool));
  next_free(tag) = pcb.free_head;
  prev_free(tag) = nullptr;
  if (pcb.free_head) prev_free(pcb.free_head) = tag;
  pcb.free_head = tag;
}

void unlink_free(BoundaryTag* tag) {
  PCB& pcb = pcb_checked(int(tag->pool));
  BoundaryTag* next = next_free(tag);
  BoundaryTag* prev = prev_free(tag);
  if (prev) {
    next_free(prev) = next;
  } else {
    pcb.free_head = next;
  }
  if (next) prev_free(next) = prev;
  next_free(tag) = nullptr;
  prev_free(tag) = nullptr;
}

}  // namespace

void add$to$freelist(BoundaryTag* tag) {
  pool_take_over_locked(int(tag->pool));
  link_free(tag);
}

void pool$unlink_free(BoundaryTag* tag) {
  pool_take_over_locked(int(tag->pool));
  unlink_free(tag);
}

// ---- Extents -----------------------------------------------------------------------

int pool$extent_commit(int64_t units_of_512, void** region) {
  int error = 0;
  size_t size = size_t(units_of_512) * 512;
  void* p = platform::vm_commit(size, &error);
  if (!p) {
    last_system_error.store(error, std::memory_order_relaxed);
    return 0;
  }
  *region = p;
  refresh_private_bytes();
  int64_t used = last_private_bytes.load(std::memory_order_relaxed);
  int64_t limit = memlimit_setting.load(std::memory_order_relaxed);
  if (limit > 0 && used > limit) memory_limit_flag.store(1, std::memory_order_relaxed);
  if (safe_mode_flag.load(std::memory_order_relaxed) && used > kSafeModePrivateCap) {
    (void)platform::vm_release(p, size);
    *region = nullptr;
    return status::NOTALLOWED;
  }
  return 1;
}

void pool$format_extent(BoundaryTag* first_tag, BoundaryTag* end_tag, BoundaryTag* old_head, int n) {
  int64_t span = bytes(end_tag) - bytes(first_tag);
  *first_tag = BoundaryTag{kTagMarker, kExtentEdge, uint32_t(n), 0, reinterpret_cast<int64_t>(old_head),
                           kBlockFree, uint32_t(n), span};
  *end_tag = BoundaryTag{kTagMarker, kBlockFree, uint32_t(n), 0, span,
                         kExtentEdge, uint32_t(n), reinterpret_cast<int64_t>(old_head)};
  link_free(first_tag);
}

namespace {

int add_extent(BoundaryTag** list_head, int64_t size, int n) {
  constexpr int64_t unit_mask = kPoolExtentUnit - 1;  // 0x103FF
  int64_t s = (size + 120 + unit_mask) & ~unit_mask;
  void* region = nullptr;
  int st = pool$extent_commit(s / 512, &region);
  if (st == status::NOTALLOWED) return st;
  if (st != 1) return status::NOMEMORY;
  BoundaryTag* header = tag_at(region, 0);
  *header = BoundaryTag{kTagMarker, kExtentHeader, uint32_t(n), 0, 0, kExtentHeader, uint32_t(n), s};
  BoundaryTag* first = tag_at(region, kTag);
  BoundaryTag* end = tag_at(region, s - 80);
  pool$format_extent(first, end, *list_head, n);
  *list_head = first;
  return 0;
}

}  // namespace

int pool$add_extent(BoundaryTag** list_head, int64_t size, int n) {
  pool_take_over_locked(n);
  return add_extent(list_head, size, n);
}

// ---- Allocation ------------------------------------------------------------------------

namespace {

// The body of pool$get_locked. REQUIRES: the pool is the caller's (its lock
// and pool_take_over_locked, or a lock-free section of its owner).
int get_from_pool(void** slot, int n, int64_t size) {
  PCB& pcb = g_pcbs[n - 1];
  if (size < 0 || size > kMaxRounded) return status::NOMEMORY;
  int64_t rounded = (size + 7) & ~int64_t(7);
  if (rounded > kMaxRounded) return status::NOMEMORY;
  if (*slot) {
    // The old block goes back to its own pool, under that pool's lock when it
    // is not the one the caller holds.
    if (int(tag_of(*slot)->pool) == n) {
      free_in_pool(slot);
    } else {
      pool$free(slot);
      if (*slot) return status::FILEERROR;
    }
  }
  if (n == kPoolCHeap) {
    void* p = std::calloc(1, size_t(size) + size_t(kTag));
    if (!p) return status::NOMEMORY;
    BoundaryTag* tag = tag_at(p, 0);
    tag->marker = kTagMarker;
    tag->pool = kPoolCHeap;
    tag->pool2 = kPoolCHeap;
    tag->own_state = kBlockAllocated;
    tag->own_size = size + kTag;
    *slot = data_of(tag);
    return 0;
  }
  int64_t b = std::max<int64_t>(rounded, 16) + kTag;
  ParkedBlocks& parked = g_parked[n - 1];
  if (b <= kParkedBlockMax) {
    // A parked block of exactly this size is taken back with no search.
    if (void* p = take_parked(parked, b)) {
      *slot = p;
      return 0;
    }
  }
  bool grown = false;
  int probes = 0;
  BoundaryTag* f = pcb.free_head;
  for (;;) {
    if (f == nullptr || (probes >= kProbeLimit && !grown)) {
      if (parked.total > 0) {
        // Parked blocks go back into the pool before it grows.
        release_parked(n);
        probes = 0;
        f = pcb.free_head;
        continue;
      }
      int64_t request = std::min(pcb.extent_size, kExtentCap);
      int64_t wanted = b < 100'000 ? 2 * b : b + 100'000;
      request = std::max(request, wanted);
      int st = add_extent(&pcb.extent_head, request, n);
      if (st != 0) return st;
      grown = true;
      f = pcb.free_head;  // the new extent's block
      continue;
    }
    probes++;
    if (f->own_size >= b) break;
    f = next_free(f);
  }
  int64_t s = f->own_size;
  BoundaryTag* given;
  if (s >= b + kSplitMinimum) {
    // The block is cut from the end: the free block keeps its place on the list.
    given = tag_at(f, s - b);
    given->prev_state = kBlockFree;
    given->pool = uint32_t(n);
    given->pool2 = uint32_t(n);
    given->pad = 0;
    given->prev_size = s - b;
    given->own_size = b;
    f->own_size = s - b;
  } else {
    unlink_free(f);
    given = f;
  }
  given->marker = kTagMarker;
  given->own_state = kBlockAllocated;
  BoundaryTag* after = tag_at(given, given->own_size);
  after->marker = kTagMarker;
  after->prev_state = kBlockAllocated;
  after->prev_size = given->own_size;
  *slot = data_of(given);
  return 0;
}

// pool$get's work once the pool is the caller's: a parked block of the size
// with no search, else the general allocation.
inline int get_parked_or_general(void** slot, int n, int64_t size) {
  if (*slot == nullptr && size >= 0 && size <= kParkedBlockMax - kTag) {
    if (void* p = take_parked(g_parked[n - 1], block_size_for(size))) {
      *slot = p;
      return 0;
    }
  }
  return get_from_pool(slot, n, size);
}

}  // namespace

int pool$get_locked(void** slot, int n, int64_t size) {
  pcb_checked(n);
  pool_take_over_locked(n);
  return get_from_pool(slot, n, size);
}

namespace {

// Everything of pool$get but the owner thread's parked-block hit.
[[gnu::noinline]] int get_general(void** slot, int n, int64_t size) {
  PCB& pcb = pcb_checked(n);
  if (*slot && int(tag_of(*slot)->pool) != n) {
    // Free a block of another pool before taking this pool's lock (one lock at
    // a time) or entering its lock-free section (which waits for nothing).
    pool$free(slot);
    if (*slot) return status::FILEERROR;
  }
  int st;
  if (n != kPoolCHeap && pool_owner::enter(n)) [[likely]] {
    // The owner thread's path: no lock (owner protocol (2)).
    st = get_parked_or_general(slot, n, size);
    pool_owner::leave(n);
  } else {
    if (!owner_lock$acquire(&pcb.lock, pcb.lock.timeout_ms.load(std::memory_order_relaxed))) return status::FILEERROR;
    if (n != kPoolCHeap) {
      pool_take_over_locked(n);
      st = get_parked_or_general(slot, n, size);
    } else {
      st = get_from_pool(slot, n, size);
    }
    owner_lock$release(&pcb.lock);
  }
  if (st == status::NOTALLOWED) signal_error_text(status::NOTALLOWED, "Too much memory was requested");
  return st;
}

}  // namespace

int pool$get(void** slot, int n, int64_t size) {
  // The hot case first: the owner thread (no lock, owner protocol (2)) takes a
  // parked block of the size with no search.
  if (n >= 1 && n <= kPoolCount && n != kPoolCHeap && *slot == nullptr && size >= 0 &&
      size <= kParkedBlockMax - kTag && pool_owner::enter(n)) {
    void* p = take_parked(g_parked[n - 1], block_size_for(size));
    pool_owner::leave(n);
    if (p) {
      *slot = p;
      return 0;
    }
  }
  return get_general(slot, n, size);
}

int pool$get_alt(void** slot, int n, int64_t size) { return pool$get(slot, n, size); }

// ---- Release ---------------------------------------------------------------------------

namespace {

// Frees the block at t (its next tag `next` already checked): merges it with
// free neighbours and puts the result on the free list.
void merge_free(BoundaryTag* t, BoundaryTag* next) {
  t->own_state = kBlockFree;  // stays in the old tag when it merges backwards: a second free is caught
  if (t->prev_state == kBlockFree) {
    BoundaryTag* before = tag_at(t, -t->prev_size);
    unlink_free(before);
    t = before;
  }
  if (next->own_state == kBlockFree) {
    unlink_free(next);
    next = tag_at(next, next->own_size);
  }
  int64_t merged = bytes(next) - bytes(t);
  t->own_size = merged;
  next->prev_size = merged;
  t->marker = kTagMarker;
  next->marker = kTagMarker;
  next->prev_state = kBlockFree;
  t->own_state = kBlockFree;
  link_free(t);
}

// Really frees every block parked in one class.
[[gnu::noinline]] void release_parked_class(ParkedBlocks& parked, int c) {
  while (BoundaryTag* t = parked.head[c]) {
    parked.head[c] = next_parked(t);
    parked.depth[c]--;
    parked.total--;
    next_parked(t) = nullptr;
    merge_free(t, tag_at(t, t->own_size));
  }
}

// Parks the freed block at t; a full class is merged back first.
inline void park(BoundaryTag* t, BoundaryTag* next) {
  ParkedBlocks& parked = g_parked[t->pool - 1];
  int c = parked_class(t->own_size);
  if (parked.depth[c] >= kParkedDepth) [[unlikely]] release_parked_class(parked, c);
  t->own_state = kBlockParked;
  next->prev_state = kBlockParked;
  next_parked(t) = parked.head[c];
  parked.head[c] = t;
  parked.depth[c]++;
  parked.total++;
}

void release_parked(int n) {
  ParkedBlocks& parked = g_parked[n - 1];
  for (int c = 0; parked.total > 0 && c < kParkedClasses; c++) release_parked_class(parked, c);
}

// Parks a sound small block (true) or leaves it to free_in_pool (false). REQUIRES:
// t is allocated in its pool, which is the caller's.
inline bool try_park(BoundaryTag* t) {
  BoundaryTag* next = tag_at(t, t->own_size);
  if (t->own_size >= kSmallestBlock && t->own_size <= kParkedBlockMax && next->marker == kTagMarker &&
      next->prev_size == t->own_size) {
    park(t, next);
    return true;
  }
  return false;
}

void free_in_pool(void** slot) {
  BoundaryTag* t = tag_of(*slot);
  // Invariant (4): only an allocated block of a known pool may be freed.
  if (t->marker != kTagMarker) bad_free(*slot, "has no block tag");
  if (t->own_state != kBlockAllocated) bad_free(*slot, "is not allocated (freed twice?)");
  if (t->pool < 1 || t->pool > uint32_t(kPoolCount)) bad_free(*slot, "names no pool");
  if (t->pool == kPoolCHeap) {
    t->own_state = kBlockFree;
    std::free(t);
    *slot = nullptr;
    return;
  }
  BoundaryTag* next = tag_at(t, t->own_size);
  if (next->marker != kTagMarker || next->prev_size != t->own_size) bad_free(*slot, "has a damaged neighbour tag");
  if (t->own_size >= kSmallestBlock && t->own_size <= kParkedBlockMax) {
    park(t, next);
  } else {
    merge_free(t, next);
  }
  *slot = nullptr;
}

}  // namespace

void pool$release_parked_locked(int n) {
  if (n < 1 || n > kPoolCount || n == kPoolCHeap) return;
  pool_take_over_locked(n);
  release_parked(n);
}

int pool$parked_count_locked(int n) {
  if (n < 1 || n > kPoolCount) return 0;
  pool_take_over_locked(n);
  return g_parked[n - 1].total;
}

void pool$free_locked(void** slot) {
  if (!slot || !*slot) return;
  const BoundaryTag* t = tag_of(*slot);
  if (t->marker == kTagMarker && t->pool >= 1 && t->pool <= uint32_t(kPoolCount)) pool_take_over_locked(int(t->pool));
  free_in_pool(slot);
}

namespace {

// Everything of pool$free but the owner thread's parking of a sound small block.
[[gnu::noinline]] void free_general(void** slot) {
  BoundaryTag* t = tag_of(*slot);
  if (t->marker != kTagMarker) bad_free(*slot, "has no block tag");
  if (t->own_state != kBlockAllocated) bad_free(*slot, "is not allocated (freed twice?)");
  int n = int(t->pool);
  if (n == kPoolCHeap) {
    pool$free_locked(slot);  // the C heap has its own locking
    return;
  }
  PCB& pcb = pcb_checked(n);
  // A sound small block is parked (the checks above done once); anything else
  // goes through the full checks and merging of free_in_pool.
  if (pool_owner::enter(n)) [[likely]] {
    // The owner thread's path: no lock (owner protocol (2)).
    if (try_park(t)) {
      *slot = nullptr;
    } else {
      free_in_pool(slot);
    }
    pool_owner::leave(n);
    return;
  }
  if (!owner_lock$acquire(&pcb.lock, pcb.lock.timeout_ms.load(std::memory_order_relaxed))) return;
  pool_take_over_locked(n);
  if (try_park(t)) {
    *slot = nullptr;
  } else {
    free_in_pool(slot);
  }
  owner_lock$release(&pcb.lock);
}

}  // namespace

void pool$free(void** slot) {
  if (!slot || !*slot) return;
  BoundaryTag* t = tag_of(*slot);
  // The hot case first: the owner thread (no lock, owner protocol (2)) parks a
  // sound small allocated block; the checks are those of free_in_pool.
  const uint32_t n = t->pool;
  if (t->marker == kTagMarker && t->own_state == kBlockAllocated && n - 1 < uint32_t(kPoolCount) &&
      n != kPoolCHeap && pool_owner::enter(int(n))) {
    const bool parked = try_park(t);
    pool_owner::leave(int(n));
    if (parked) {
      *slot = nullptr;
      return;
    }
  }
  free_general(slot);
}

// ---- Growing a block ----------------------------------------------------------------------

int64_t pool_block_capacity(const void* block) {
  return reinterpret_cast<const BoundaryTag*>(static_cast<const char*>(block) - kTag)->own_size - kTag;
}

int adjust$buffer(void** slot, int64_t n, int64_t extra) {
  if (!slot || !*slot) return status::BUGCHECK;  // there is no block to grow
  BoundaryTag* t = tag_of(*slot);
  int64_t capacity = t->own_size - kTag;
  if (capacity >= n) return 0;
  if (t->pool == kPoolCHeap) {
    int64_t size = n + std::min<int64_t>(n / 2, 1'073'741'824) + extra + kTag;
    void* p = std::realloc(t, size_t(size));
    if (!p) return status::NOMEMORY;
    BoundaryTag* moved = tag_at(p, 0);
    moved->own_size = size;
    *slot = data_of(moved);
    return 0;
  }
  int m = int(t->pool2);
  PCB& pcb = pcb_checked(m);
  void* fresh = nullptr;
  int st;
  if (pool_owner::enter(m)) {
    st = get_from_pool(&fresh, m, n + n / 2 + extra);
    pool_owner::leave(m);
  } else {
    if (!owner_lock$acquire(&pcb.lock, pcb.lock.timeout_ms.load(std::memory_order_relaxed))) return status::FILEERROR;
    st = pool$get_locked(&fresh, m, n + n / 2 + extra);
    owner_lock$release(&pcb.lock);
  }
  if (st == status::NOTALLOWED) signal_error_text(status::NOTALLOWED, "Too much memory was requested");
  if (st != 0) return st;
  std::memcpy(fresh, *slot, size_t(capacity));
  pool$free(slot);
  *slot = fresh;
  return 0;
}

// ---- Checked C heap ------------------------------------------------------------------------

void* my_calloc(size_t count, size_t size) {
  void* p = std::calloc(count, size);
  if (!p) {
    platform::debugger_output("Memory allocation failed in my_calloc:\n");
    platform::debugger_break();
  }
  refresh_private_bytes();
  return p;
}

void* my_realloc(void* pointer, size_t size) {
  void* p = std::realloc(pointer, size);
  if (!p && size != 0) {
    platform::debugger_output("Memory allocation failed in my_realloc:\n");
    platform::debugger_break();
  }
  refresh_private_bytes();
  return p;
}

}  // namespace tv::runtime
