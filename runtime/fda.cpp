// The string heap: size classes, arenas, free lists, the large pool, direct
// blocks, reset, and the string statistics counters.
#include "runtime/fda.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "runtime/pool.h"
#include "runtime/sys_fail.h"
#include "runtime/working_descriptors.h"

namespace tv::runtime {

namespace {

constexpr int64_t kHeader = int64_t(sizeof(FdaHeader));
constexpr int kSmallBuckets = 4;
constexpr int kMediumBuckets = 9;
constexpr int kBuckets = kSmallBuckets + kMediumBuckets;
constexpr int64_t kSmallSizes[kSmallBuckets] = {32, 64, 96, 128};
constexpr int64_t kMediumSizes[kMediumBuckets] = {256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65536};
constexpr int64_t kLargePoolSize = 0x2000000;    // 32 MiB
constexpr int64_t kFirstArena = 0x1000000;       // 16 MiB
// Arenas grow to 200 MiB each, so this many cover any heap the request limit allows.
constexpr int64_t kMaxArenas = 4096;
// Freed direct blocks remembered to catch a second free; beyond this the oldest
// knowledge is dropped (a forgotten address is then ignored, never read).
constexpr size_t kFreedDirectMemory = 4096;

// One arena. The table of arenas only grows between resets and each entry is
// published (used last, with release order) before the count that covers it, so
// invariant (3)'s membership test reads it without the heap's mutex.
struct Arena {
  char* start = nullptr;
  int64_t size = 0;
  std::atomic<int64_t> used{0};
};

// A free list threads its blocks through their first eight bytes (every block
// has at least 32), so it holds any number of blocks and never allocates.
struct FreeList {
  void* head = nullptr;
  int64_t count = 0;
};

void*& next_free(void* block) { return *static_cast<void**>(block); }

void push(FreeList& l, void* block) {
  next_free(block) = l.head;
  l.head = block;
  ++l.count;
}

void* pop(FreeList& l) {
  void* block = l.head;
  l.head = next_free(block);
  next_free(block) = nullptr;
  --l.count;
  return block;
}

struct Heap {
  Arena arenas[kMaxArenas];
  std::atomic<int64_t> arena_count{0};
  int64_t arena_total = 0;
  FreeList lists[kBuckets];      // blocks freed by threads other than the owner
  char* large_pool = nullptr;
  int64_t large_used = 0;
  std::unordered_set<const void*> live_direct;
  std::unordered_set<const void*> freed_direct;
};

// The heap's owner -- the thread that last reset it, or else the first to use
// it (the interpreter) -- keeps the SMALL and MEDIUM blocks it frees on lists of
// its own and takes them back without the mutex. Other threads (mail, SMTP,
// TCP services) go through the mutex and the shared lists. A thread is the owner
// while its t_owner_generation equals g_generation.
struct OwnerCache {
  FreeList lists[kBuckets];
};

std::mutex g_mutex;
Heap g_heap;
OwnerCache g_owner_cache;
std::atomic<uint64_t> g_generation{1};
std::atomic<bool> g_owner_claimed{false};
thread_local uint64_t t_owner_generation = 0;

const char* const kCounterLabels[] = {
#define TV_X(name, label) label,
    TV_STRING_COUNTERS(TV_X)
#undef TV_X
};

FdaHeader* header_of(void* block) { return reinterpret_cast<FdaHeader*>(static_cast<char*>(block) - kHeader); }

int64_t bucket_size(int list) { return list < kSmallBuckets ? kSmallSizes[list] : kMediumSizes[list - kSmallBuckets]; }

// The free list of a rounded request r <= 65536.
int bucket_of(int64_t r) {
  if (r <= 128) return r <= 32 ? 0 : r <= 64 ? 1 : r <= 96 ? 2 : 3;
  int list = kSmallBuckets;
  while (kMediumSizes[list - kSmallBuckets] < r) list++;
  return list;
}

// Is the calling thread the owner? Claims an unowned heap on the way.
bool is_owner() {
  const uint64_t generation = g_generation.load(std::memory_order_acquire);
  if (t_owner_generation == generation) [[likely]] return true;
  bool unclaimed = false;
  if (!g_owner_claimed.load(std::memory_order_relaxed) &&
      g_owner_claimed.compare_exchange_strong(unclaimed, true, std::memory_order_acq_rel)) {
    t_owner_generation = generation;
    return true;
  }
  return false;
}

// Every zeroed C-heap allocation of the heap: the MEMLIMIT check, then the
// counted allocation.
void* heap_calloc(int64_t size) {
  int64_t limit = memlimit_setting.load(std::memory_order_relaxed);
  if (limit > 0 && last_private_bytes.load(std::memory_order_relaxed) > limit) {
    memory_limit_flag.store(1, std::memory_order_relaxed);
  }
  void* p = my_calloc(1, size_t(size));
  if (p) string_count(StringCounter::kFdaDirectOsAllocations);
  return p;
}

int64_t arena_size_for(int64_t total) {
  if (total < 0x6400000) return 0x500000;
  if (total < 0x10000000) return 0xA00000;
  if (total < 0x20000000) return 0x3200000;
  return 0xC800000;
}

// Adds an arena of `size` bytes with `first_cut` of them taken; null when memory
// cannot be had. REQUIRES: g_mutex held (or the heap not yet shared, fda$init).
char* add_arena(Heap& h, int64_t size, int64_t first_cut) {
  const int64_t n = h.arena_count.load(std::memory_order_relaxed);
  if (n == kMaxArenas) return nullptr;
  char* arena = static_cast<char*>(heap_calloc(size));
  if (!arena) return nullptr;
  Arena& a = h.arenas[n];
  a.start = arena;
  a.size = size;
  a.used.store(first_cut, std::memory_order_release);
  h.arena_count.store(n + 1, std::memory_order_release);
  h.arena_total += size;
  return arena;
}

// Cuts k bytes from the last arena, adding an arena when they do not fit.
// REQUIRES: g_mutex held.
char* cut(Heap& h, int64_t k) {
  const int64_t n = h.arena_count.load(std::memory_order_relaxed);
  if (n > 0) {
    Arena& last = h.arenas[n - 1];
    const int64_t used = last.used.load(std::memory_order_relaxed);
    if (used + k <= last.size) {
      last.used.store(used + k, std::memory_order_release);
      return last.start + used;
    }
  }
  int64_t size = arena_size_for(h.arena_total);
  if (size < k) size = k;
  return add_arena(h, size, k);
}

// Invariant (3) for the arenas: is there a header in front of `a` inside one?
// Safe without the mutex.
bool inside_arena(const Heap& h, const void* a) {
  auto p = static_cast<const char*>(a);
  for (int64_t i = h.arena_count.load(std::memory_order_acquire) - 1; i >= 0; i--) {
    const Arena& arena = h.arenas[i];
    if (p >= arena.start + kHeader && p <= arena.start + arena.used.load(std::memory_order_acquire)) return true;
  }
  return false;
}

// Invariant (3): is there a header in front of `a` that the heap itself owns?
// REQUIRES: g_mutex held.
bool inside_heap(const Heap& h, const void* a) {
  if (inside_arena(h, a)) return true;
  auto p = static_cast<const char*>(a);
  if (h.large_pool && p >= h.large_pool + kHeader && p <= h.large_pool + h.large_used) return true;
  return h.live_direct.count(a) != 0;
}

// Ends the process for an absurd request; called before the heap is locked (the
// failure path may itself format texts into the heap).
void check_request(int64_t n) {
  if (n > kFdaMaxRequest) {
    char message[96];
    std::snprintf(message, sizeof message, "fda$allocate: request of %lld bytes\n", static_cast<long long>(n));
    fail_with_message(message);
  }
}

// A block off a free list back in service (invariant (2)).
void* reuse(void* block, int64_t r) {
  FdaHeader* hd = header_of(block);
  hd->magic = kFdaMagic;
  hd->reused = 1;
  hd->size = uint64_t(r);
  hd->sequence = 0;
  string_count(StringCounter::kFdaFreeListReuse);
  return block;
}

// REQUIRES: g_mutex held, 0 < n <= kFdaMaxRequest.
void* allocate_locked(Heap& h, int64_t n, int64_t* usable_out) {
  int64_t r = (n + 7) & ~int64_t(7);
  void* result = nullptr;
  int64_t usable = 0;
  if (r <= 65536) {
    const int list = bucket_of(r);
    usable = bucket_size(list);
    FreeList& fl = h.lists[list];
    if (fl.count > 0) {
      result = reuse(pop(fl), r);
    } else {
      char* p = cut(h, usable + kHeader);
      if (!p) return nullptr;
      auto* hd = reinterpret_cast<FdaHeader*>(p);
      *hd = FdaHeader{kFdaMagic, uint8_t(list < kSmallBuckets ? kFdaSmall : kFdaMedium),
                      uint8_t(list < kSmallBuckets ? list : list - kSmallBuckets), 0, 0, uint64_t(r), 0, 0};
      result = p + kHeader;
    }
  } else {
    if (!h.large_pool) {
      h.large_pool = static_cast<char*>(heap_calloc(kLargePoolSize));
      h.large_used = 0;
      if (!h.large_pool) return nullptr;
    }
    char* p;
    uint8_t direct;
    if (h.large_used + r + kHeader <= kLargePoolSize) {
      p = h.large_pool + h.large_used;
      h.large_used += r + kHeader;
      direct = 0;
    } else {
      p = static_cast<char*>(heap_calloc(r + kHeader));
      if (!p) return nullptr;
      direct = 1;
      h.live_direct.insert(p + kHeader);
      h.freed_direct.erase(p + kHeader);
    }
    auto* hd = reinterpret_cast<FdaHeader*>(p);
    *hd = FdaHeader{kFdaMagic, kFdaLarge, 0, direct, 0, uint64_t(r), 0, 0};
    result = p + kHeader;
    usable = r;
  }
  string_count(StringCounter::kFdaAllocateCalls);
  if (usable_out) *usable_out = usable;
  return result;
}

// The free list a SMALL or MEDIUM block belongs on, or -1 for a header that
// names no bucket (not a block of ours: ignored).
int list_of(const FdaHeader* hd) {
  if (hd->size_class == kFdaSmall) return hd->bucket < kSmallBuckets ? hd->bucket : -1;
  if (hd->size_class == kFdaMedium) return hd->bucket < kMediumBuckets ? kSmallBuckets + hd->bucket : -1;
  return -1;
}

// Returns false for a block freed twice (the caller fails once the heap is
// unlocked). REQUIRES: g_mutex held.
bool deallocate_locked(Heap& h, void* a) {
  if (h.freed_direct.count(a)) return false;
  if (!inside_heap(h, a)) return true;  // not an FDA block (or of a heap since reset)
  FdaHeader* hd = header_of(a);
  if (hd->magic == kFdaFreedMagic) return false;
  if (hd->magic != kFdaMagic) return true;
  if (hd->size_class == kFdaSmall || hd->size_class == kFdaMedium) {
    const int list = list_of(hd);
    if (list < 0) return true;
    hd->magic = kFdaFreedMagic;
    push(h.lists[list], a);
    return true;
  }
  if (hd->size_class == kFdaLarge) {
    hd->magic = kFdaFreedMagic;
    if (hd->direct) {
      h.live_direct.erase(a);
      if (h.freed_direct.size() >= kFreedDirectMemory) h.freed_direct.clear();
      h.freed_direct.insert(a);
      std::free(hd);
    }
    // Large-pool space comes back only with the reset.
  }
  return true;
}

[[noreturn]] void second_free() { fail_with_message("fda$deallocate: string block freed twice\n"); }

}  // namespace

std::atomic<int64_t> detail::string_counters[int(StringCounter::kCount)];

void fda$init() {
  working_descriptors_forget_heap();
  std::lock_guard<std::mutex> guard(g_mutex);
  Heap& h = g_heap;
  const int64_t count = h.arena_count.load(std::memory_order_relaxed);
  for (int64_t i = 0; i < count; i++) std::free(h.arenas[i].start);
  std::free(h.large_pool);
  // Direct blocks of the old run die with it too.
  for (const void* a : h.live_direct) std::free(const_cast<char*>(static_cast<const char*>(a) - kHeader));
  h.live_direct.clear();
  h.freed_direct.clear();
  h.arena_count.store(0, std::memory_order_release);
  h.arena_total = 0;
  h.large_pool = nullptr;
  h.large_used = 0;
  for (FreeList& l : h.lists) l = FreeList{};
  for (FreeList& l : g_owner_cache.lists) l = FreeList{};
  // The caller -- the thread that sets up a program's variables -- owns the new heap.
  const uint64_t generation = g_generation.load(std::memory_order_relaxed) + 1;
  g_generation.store(generation, std::memory_order_release);
  g_owner_claimed.store(true, std::memory_order_release);
  t_owner_generation = generation;
  (void)add_arena(h, kFirstArena, 0);
}

void* fda$allocate(int64_t n, int64_t* usable_out) {
  check_request(n);
  if (n <= 0) return nullptr;
  const int64_t r = (n + 7) & ~int64_t(7);
  if (r <= 65536 && is_owner()) {
    const int list = bucket_of(r);
    FreeList& fl = g_owner_cache.lists[list];
    if (fl.count > 0) {
      void* block = reuse(pop(fl), r);
      string_count(StringCounter::kFdaAllocateCalls);
      if (usable_out) *usable_out = bucket_size(list);
      return block;
    }
  }
  std::lock_guard<std::mutex> guard(g_mutex);
  return allocate_locked(g_heap, n, usable_out);
}

void fda$deallocate(void* address) {
  if (!address) return;
  string_count(StringCounter::kFdaDeallocateCalls);
  if (is_owner() && inside_arena(g_heap, address)) {
    // Arena blocks are SMALL or MEDIUM; the owner keeps them without the mutex.
    FdaHeader* hd = header_of(address);
    if (hd->magic == kFdaFreedMagic) second_free();
    if (hd->magic != kFdaMagic) return;
    const int list = list_of(hd);
    if (list < 0) return;
    hd->magic = kFdaFreedMagic;
    push(g_owner_cache.lists[list], address);
    return;
  }
  bool sound;
  {
    std::lock_guard<std::mutex> guard(g_mutex);
    sound = deallocate_locked(g_heap, address);
  }
  if (!sound) second_free();
}

void fda$free_ptr(void** slot) {
  if (!slot || !*slot) return;
  fda$deallocate(*slot);
  *slot = nullptr;
}

int fda$reallocate(void** slot, int64_t n) {
  if (!slot || !*slot) return 0;
  check_request(n);
  void* old = *slot;
  int64_t size = 0;
  {
    std::lock_guard<std::mutex> guard(g_mutex);
    if (!inside_heap(g_heap, old)) return 0;
    FdaHeader* hd = header_of(old);
    if (hd->magic != kFdaMagic || hd->size == 0) return 0;
    size = int64_t(hd->size);
  }
  void* fresh = fda$allocate(std::max(size, n), nullptr);
  if (!fresh) return 0;
  std::memcpy(fresh, old, size_t(size));
  fda$deallocate(old);
  *slot = fresh;
  return 1;
}

int64_t string_counter(StringCounter c) { return detail::string_counters[int(c)].load(std::memory_order_relaxed); }

const char* string_counter_label(StringCounter c) { return kCounterLabels[int(c)]; }

void string_counters_clear() {
  for (auto& v : detail::string_counters) v.store(0, std::memory_order_relaxed);
}

FdaShape fda_shape() {
  std::lock_guard<std::mutex> guard(g_mutex);
  return FdaShape{g_heap.arena_count.load(std::memory_order_relaxed), g_heap.arena_total, g_heap.large_used};
}

}  // namespace tv::runtime
