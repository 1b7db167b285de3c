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
constexpr int64_t kFreeListLimit = 100'000;
// Freed direct blocks remembered to catch a second free; beyond this the oldest
// knowledge is dropped (a forgotten address is then ignored, never read).
constexpr size_t kFreedDirectMemory = 4096;

struct FreeList {
  void** items = nullptr;
  int64_t count = 0;
  int64_t capacity = 0;
};

struct Heap {
  char** arena_start = nullptr;
  int64_t* arena_size = nullptr;
  int64_t* arena_used = nullptr;
  int64_t arena_count = 0;
  int64_t arena_slots = 0;       // entries the three arena arrays have room for
  int64_t arena_total = 0;
  FreeList lists[kBuckets];
  char* large_pool = nullptr;
  int64_t large_used = 0;
  std::unordered_set<const void*> live_direct;
  std::unordered_set<const void*> freed_direct;
};

std::mutex g_mutex;
Heap g_heap;

std::atomic<int64_t> g_counters[int(StringCounter::kCount)];
const char* const kCounterLabels[] = {
#define TV_X(name, label) label,
    TV_STRING_COUNTERS(TV_X)
#undef TV_X
};

FdaHeader* header_of(void* block) { return reinterpret_cast<FdaHeader*>(static_cast<char*>(block) - kHeader); }

int64_t bucket_size(int list) { return list < kSmallBuckets ? kSmallSizes[list] : kMediumSizes[list - kSmallBuckets]; }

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

bool grow_arena_arrays(Heap& h) {
  int64_t want = h.arena_count + 1;
  if (want <= h.arena_slots) return true;
  auto* s = static_cast<char**>(my_realloc(h.arena_start, size_t(want) * sizeof(char*)));
  if (!s) return false;
  h.arena_start = s;
  auto* z = static_cast<int64_t*>(my_realloc(h.arena_size, size_t(want) * sizeof(int64_t)));
  if (!z) return false;
  h.arena_size = z;
  auto* u = static_cast<int64_t*>(my_realloc(h.arena_used, size_t(want) * sizeof(int64_t)));
  if (!u) return false;
  h.arena_used = u;
  h.arena_slots = want;
  return true;
}

int64_t arena_size_for(int64_t total) {
  if (total < 0x6400000) return 0x500000;
  if (total < 0x10000000) return 0xA00000;
  if (total < 0x20000000) return 0x3200000;
  return 0xC800000;
}

// Cuts k bytes from the last arena, adding an arena when they do not fit.
char* cut(Heap& h, int64_t k) {
  if (h.arena_count > 0) {
    int64_t last = h.arena_count - 1;
    if (h.arena_used[last] + k <= h.arena_size[last]) {
      char* p = h.arena_start[last] + h.arena_used[last];
      h.arena_used[last] += k;
      return p;
    }
  }
  int64_t size = arena_size_for(h.arena_total);
  if (size < k) size = k;
  if (!grow_arena_arrays(h)) return nullptr;
  char* arena = static_cast<char*>(heap_calloc(size));
  if (!arena) return nullptr;
  h.arena_start[h.arena_count] = arena;
  h.arena_size[h.arena_count] = size;
  h.arena_used[h.arena_count] = k;
  h.arena_count++;
  h.arena_total += size;
  return arena;
}

FreeList make_list(int64_t capacity) {
  FreeList l;
  l.items = static_cast<void**>(heap_calloc(capacity * int64_t(sizeof(void*))));
  l.capacity = l.items ? capacity : 0;
  return l;
}

// Invariant (3): is there a header in front of `a` that the heap itself owns?
bool inside_heap(const Heap& h, const void* a) {
  auto p = static_cast<const char*>(a);
  for (int64_t i = h.arena_count - 1; i >= 0; i--) {
    if (p >= h.arena_start[i] + kHeader && p <= h.arena_start[i] + h.arena_used[i]) return true;
  }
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

// REQUIRES: g_mutex held, n <= kFdaMaxRequest.
void* allocate_locked(Heap& h, int64_t n, int64_t* usable_out) {
  if (n <= 0) return nullptr;
  int64_t r = (n + 7) & ~int64_t(7);
  void* result = nullptr;
  int64_t usable = 0;
  if (r <= 65536) {
    int list = 0;
    if (r <= 128) {
      list = r <= 32 ? 0 : r <= 64 ? 1 : r <= 96 ? 2 : 3;
    } else {
      list = kSmallBuckets;
      while (kMediumSizes[list - kSmallBuckets] < r) list++;
    }
    usable = bucket_size(list);
    FreeList& fl = h.lists[list];
    FdaHeader* hd;
    if (fl.count > 0) {
      void* block = fl.items[--fl.count];
      hd = header_of(block);
      hd->magic = kFdaMagic;
      hd->reused = 1;
      string_count(StringCounter::kFdaFreeListReuse);
      result = block;
    } else {
      char* p = cut(h, usable + kHeader);
      if (!p) return nullptr;
      hd = reinterpret_cast<FdaHeader*>(p);
      hd->magic = kFdaMagic;
      hd->size_class = list < kSmallBuckets ? kFdaSmall : kFdaMedium;
      hd->bucket = uint8_t(list < kSmallBuckets ? list : list - kSmallBuckets);
      hd->direct = 0;
      hd->reused = 0;
      hd->pad = 0;
      result = p + kHeader;
    }
    hd->size = uint64_t(r);
    hd->sequence = 0;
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

// Returns false for a block freed twice (the caller fails once the heap is
// unlocked). REQUIRES: g_mutex held.
bool deallocate_locked(Heap& h, void* a) {
  if (!a) return true;
  string_count(StringCounter::kFdaDeallocateCalls);
  if (h.freed_direct.count(a)) return false;
  if (!inside_heap(h, a)) return true;  // not an FDA block (or of a heap since reset)
  FdaHeader* hd = header_of(a);
  if (hd->magic == kFdaFreedMagic) return false;
  if (hd->magic != kFdaMagic) return true;
  if (hd->size_class == kFdaSmall || hd->size_class == kFdaMedium) {
    int list = hd->size_class == kFdaSmall ? hd->bucket : kSmallBuckets + hd->bucket;
    if ((hd->size_class == kFdaSmall && hd->bucket >= kSmallBuckets) ||
        (hd->size_class == kFdaMedium && hd->bucket >= kMediumBuckets)) {
      return true;
    }
    hd->magic = kFdaFreedMagic;
    FreeList& fl = h.lists[list];
    if (fl.count == fl.capacity) {
      int64_t grown = fl.capacity == 0 ? (hd->size_class == kFdaSmall ? kFreeListLimit : 1000) : fl.capacity * 2;
      void** items = nullptr;
      if (grown <= kFreeListLimit) items = static_cast<void**>(my_realloc(fl.items, size_t(grown) * sizeof(void*)));
      if (!items) {
        std::printf(
            "ERROR: Free list capacity limit reached (%d entries). This indicates a logic bug - large blocks "
            "should not be in free lists.\n",
            int(fl.capacity));
        return true;  // the block stays unused in its arena until the next reset
      }
      fl.items = items;
      fl.capacity = grown;
    }
    fl.items[fl.count++] = a;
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

void fda$init() {
  working_descriptors_forget_heap();
  std::lock_guard<std::mutex> guard(g_mutex);
  Heap& h = g_heap;
  for (int64_t i = 0; i < h.arena_count; i++) std::free(h.arena_start[i]);
  std::free(h.arena_start);
  std::free(h.arena_size);
  std::free(h.arena_used);
  for (FreeList& l : h.lists) std::free(l.items);
  std::free(h.large_pool);
  // Direct blocks of the old run die with it too.
  for (const void* a : h.live_direct) std::free(const_cast<char*>(static_cast<const char*>(a) - kHeader));
  h.live_direct.clear();
  h.freed_direct.clear();
  h.arena_start = nullptr;
  h.arena_size = nullptr;
  h.arena_used = nullptr;
  h.arena_count = 0;
  h.arena_slots = 0;
  h.arena_total = 0;
  h.large_pool = nullptr;
  h.large_used = 0;
  for (FreeList& l : h.lists) l = FreeList{};

  h.arena_start = static_cast<char**>(heap_calloc(sizeof(char*)));
  h.arena_size = static_cast<int64_t*>(heap_calloc(sizeof(int64_t)));
  h.arena_used = static_cast<int64_t*>(heap_calloc(sizeof(int64_t)));
  if (h.arena_start && h.arena_size && h.arena_used) {
    h.arena_slots = 1;
  } else {
    std::free(h.arena_start);
    std::free(h.arena_size);
    std::free(h.arena_used);
    h.arena_start = nullptr;
    h.arena_size = nullptr;
    h.arena_used = nullptr;
  }
  for (int i = 0; i < kBuckets; i++) h.lists[i] = make_list(i < kSmallBuckets ? kFreeListLimit : 1000);
  if (h.arena_slots == 1) {
    char* arena = static_cast<char*>(heap_calloc(kFirstArena));
    if (arena) {
      h.arena_start[0] = arena;
      h.arena_size[0] = kFirstArena;
      h.arena_used[0] = 0;
      h.arena_count = 1;
      h.arena_total = kFirstArena;
    }
  }
}

void* fda$allocate(int64_t n, int64_t* usable_out) {
  check_request(n);
  std::lock_guard<std::mutex> guard(g_mutex);
  return allocate_locked(g_heap, n, usable_out);
}

void fda$deallocate(void* address) {
  if (!address) return;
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
  bool sound = true;
  {
    std::lock_guard<std::mutex> guard(g_mutex);
    Heap& h = g_heap;
    void* old = *slot;
    if (!inside_heap(h, old)) return 0;
    FdaHeader* hd = header_of(old);
    if (hd->magic != kFdaMagic || hd->size == 0) return 0;
    int64_t size = int64_t(hd->size);
    void* fresh = allocate_locked(h, std::max(size, n), nullptr);
    if (!fresh) return 0;
    std::memcpy(fresh, old, size_t(size));
    sound = deallocate_locked(h, old);
    *slot = fresh;
  }
  if (!sound) second_free();
  return 1;
}

void string_count(StringCounter c) {
  std::atomic<int64_t>& v = g_counters[int(c)];
  // Statistics only: a relaxed load and store (no locked instruction on the
  // string paths); a rare lost increment between threads is acceptable.
  v.store(v.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

int64_t string_counter(StringCounter c) { return g_counters[int(c)].load(std::memory_order_relaxed); }

const char* string_counter_label(StringCounter c) { return kCounterLabels[int(c)]; }

void string_counters_clear() {
  for (auto& v : g_counters) v.store(0, std::memory_order_relaxed);
}

FdaShape fda_shape() {
  std::lock_guard<std::mutex> guard(g_mutex);
  return FdaShape{g_heap.arena_count, g_heap.arena_total, g_heap.large_used};
}

}  // namespace tv::runtime
