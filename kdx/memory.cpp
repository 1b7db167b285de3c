// Counted, aligned allocations and named global memory.
#include "kdx/memory.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "kdx/config.h"
#include "platform/clock.h"

namespace tv::kdx {

namespace {

struct Counters {
  std::atomic<uint32_t> gets{0}, frees{0}, aligned_gets{0}, aligned_frees{0}, global_gets{0}, global_frees{0};
  std::atomic<uint32_t> alignment{512};
  std::atomic<uint32_t> longest_hold{0};
  std::atomic<uint32_t> copies{0}, copies_wraps{0}, bytes{0}, bytes_wraps{0};
};
Counters& counters() {
  static Counters c;
  return c;
}

void bump(std::atomic<uint32_t>& c) { c.fetch_add(1, std::memory_order_relaxed); }

// The aligned-block list: aligned address -> the heap block behind it.
struct AlignedList {
  std::mutex lock;
  std::unordered_map<void*, void*> blocks;
};
AlignedList& aligned_list() {
  static AlignedList* list = new AlignedList;  // lives to the end of the process
  return *list;
}

void note_hold(uint64_t start_ms) {
  const uint32_t held = static_cast<uint32_t>(platform::tick_ms() - start_ms);
  uint32_t prev = counters().longest_hold.load(std::memory_order_relaxed);
  while (held > prev && !counters().longest_hold.compare_exchange_weak(prev, held)) {
  }
}

}  // namespace

uint32_t kdx_alloc_alignment() { return counters().alignment.load(std::memory_order_relaxed); }

void kdx_raise_alignment(uint32_t sector_size) {
  uint32_t prev = counters().alignment.load(std::memory_order_relaxed);
  while (sector_size > prev && !counters().alignment.compare_exchange_weak(prev, sector_size)) {
  }
}

KDX_STATUS kdx_alloc_aligned(void** out, size_t size) {
  *out = nullptr;
  const size_t alignment = kdx_alloc_alignment();
  const size_t heap_size = size + alignment;
  void* block = std::malloc(heap_size);
  if (block == nullptr) return ks::NOMEM;
  const uintptr_t addr = reinterpret_cast<uintptr_t>(block);
  if ((addr & (alignment - 1)) == 0) {
    std::memset(block, 0, heap_size);
    bump(counters().gets);
    *out = block;
    return ks::SUCCESS;
  }
  void* aligned = reinterpret_cast<void*>((addr + alignment - 1) & ~(alignment - 1));
  AlignedList& list = aligned_list();
  const uint64_t start = platform::tick_ms();
  try {
    std::lock_guard<std::mutex> g(list.lock);
    list.blocks.emplace(aligned, block);
  } catch (...) {
    std::free(block);
    return ks::NOMEM;
  }
  note_hold(start);
  bump(counters().aligned_gets);
  std::memset(aligned, 0, size);
  *out = aligned;
  return ks::SUCCESS;
}

KDX_STATUS kdx_alloc(void** out, size_t size) {
  if (size != 0 && size % 512 == 0) return kdx_alloc_aligned(out, size);
  *out = nullptr;
  const size_t rounded = (size + 15) & ~static_cast<size_t>(15);
  void* p = std::calloc(1, rounded == 0 ? 16 : rounded);
  if (p == nullptr) return ks::NOMEM;
  bump(counters().gets);
  *out = p;
  return ks::SUCCESS;
}

KDX_STATUS kdx_release_aligned(void* p) {
  AlignedList& list = aligned_list();
  void* block = nullptr;
  const uint64_t start = platform::tick_ms();
  {
    std::lock_guard<std::mutex> g(list.lock);
    auto it = list.blocks.find(p);
    if (it != list.blocks.end()) {
      block = it->second;
      list.blocks.erase(it);
    }
  }
  note_hold(start);
  if (block == nullptr) return ks::FREEERR;
  std::free(block);
  bump(counters().aligned_frees);
  return ks::SUCCESS;
}

KDX_STATUS kdx_free(void* p) {
  if (p == nullptr) return ks::SUCCESS;
  if (kdx_release_aligned(p) == ks::SUCCESS) return ks::SUCCESS;
  std::free(p);
  bump(counters().frees);
  return ks::SUCCESS;
}

KDX_STATUS kdx_global_create(void** view, size_t size, platform::ShmSegment* handle, const char* name,
                             platform::ShmPages pages) {
  *view = nullptr;
  if (kdx_config_word() & KDX_CFG_TRACEGBLALO) std::printf("Allocating %d global bytes\n", static_cast<int>(size));
  bool created = false;
  int err = platform::shm_open_map(name, platform::ShmOpen::kCreateOrAttach, size, handle, &created, pages);
  if (err != 0) {
    std::printf("** CreateFileMapping failed with status = %d ***\n", err);
    return ks::CACHEALLOC;
  }
  bump(counters().global_gets);
  *view = handle->addr;
  return created ? ks::CREATED : ks::SUCCESS;
}

KDX_STATUS kdx_global_attach(void** view, size_t size, platform::ShmSegment* handle, const char* name) {
  *view = nullptr;
  int err = platform::shm_open_map(name, platform::ShmOpen::kAttach, size, handle);
  if (err != 0) {
    std::printf("*** OpenFileMapping for %s failed with status = %d ***\n", name, err);
    return ks::CACHEALLOC;
  }
  bump(counters().global_gets);
  *view = handle->addr;
  return ks::SUCCESS;
}

KDX_STATUS kdx_global_release(void* view, size_t size, platform::ShmSegment* handle) {
  (void)view;
  if (kdx_config_word() & KDX_CFG_TRACEGBLALO) {
    std::printf("DeAllocating %llu global bytes\n", static_cast<unsigned long long>(size));
  }
  platform::shm_close(handle);
  bump(counters().global_frees);
  return ks::SUCCESS;
}

KdxMemStats kdx_mem_stats() {
  Counters& c = counters();
  return KdxMemStats{c.gets.load(),        c.frees.load(),        c.aligned_gets.load(), c.aligned_frees.load(),
                     c.global_gets.load(), c.global_frees.load(), c.alignment.load(),    c.longest_hold.load()};
}

KdxCopyStats kdx_copy_stats() {
  Counters& c = counters();
  return KdxCopyStats{c.copies.load(), c.copies_wraps.load(), c.bytes.load(), c.bytes_wraps.load()};
}

void kdx_counted_copy(size_t size, const void* from, void* to) {
  std::memmove(to, from, size);
  Counters& c = counters();
  if (c.copies.fetch_add(1, std::memory_order_relaxed) == UINT32_MAX) bump(c.copies_wraps);
  const uint32_t add = static_cast<uint32_t>(size);
  const uint32_t before = c.bytes.fetch_add(add, std::memory_order_relaxed);
  if (static_cast<uint32_t>(before + add) < before) bump(c.bytes_wraps);
}

void kdx_print_mem_stats() {
  const KdxMemStats s = kdx_mem_stats();
  std::printf("\nKDX Memory Allocation and Deallocation stats\n");
  std::printf("   Memory Gets          %10d    Memory Frees         %10d\n", static_cast<int>(s.gets),
              static_cast<int>(s.frees));
  std::printf("   Aligned Memory Gets  %10d    Aligned Memory Frees %10d\n", static_cast<int>(s.aligned_gets),
              static_cast<int>(s.aligned_frees));
  std::printf("   Global  Memory Gets  %10d    Global  Memory Frees %10d\n", static_cast<int>(s.global_gets),
              static_cast<int>(s.global_frees));
  std::printf("\n");
  std::fflush(stdout);
}

}  // namespace tv::kdx
