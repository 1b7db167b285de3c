// Engine memory: zeroed allocations that keep bucket-sized buffers aligned to the
// disk sector size (so files can be read and written without system buffering),
// their release, named global memory shared between processes, and the counters
// of every call, printed at close under the MEMCLOSE configuration flag.
// Callers: every engine module. Thread-safety: the aligned-block list has its own
// lock; the counters are statistics raised without one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kdx/status.h"
#include "platform/shm.h"

namespace tv::kdx {

// Zeroed memory of at least size bytes: a multiple of 512 goes to the aligned
// allocation, anything else is a heap block of size rounded up to 16. 2 on failure
// (*out null).
[[nodiscard]] KDX_STATUS kdx_alloc(void** out, size_t size);
// Zeroed memory at a multiple of the allocation alignment. 2 on failure.
[[nodiscard]] KDX_STATUS kdx_alloc_aligned(void** out, size_t size);
// Gives back a block of either allocation; null is accepted. Returns 1.
KDX_STATUS kdx_free(void* p);
// 1 when p was on the aligned-block list (freed there), 4 when it was not (the
// caller then frees it on the heap).
[[nodiscard]] KDX_STATUS kdx_release_aligned(void* p);
// The four-block (2048-byte) aligned buffer.
[[nodiscard]] inline KDX_STATUS kdx_alloc_4blocks(void** out) { return kdx_alloc_aligned(out, 2048); }
inline KDX_STATUS kdx_free_4blocks(void* p) { return kdx_free(p); }

// The allocation alignment (512 at start, raised to the largest sector size seen).
[[nodiscard]] uint32_t kdx_alloc_alignment();
void kdx_raise_alignment(uint32_t sector_size);

// Named global memory (a per-user shared-memory object). size is rounded up to
// whole pages. Create: 1 when it existed already (another process made it), 3
// created here, 152 on failure (a full /dev/shm too, unless `pages` asks for
// a sparse object). Attach: an existing one only; 1 or 152.
[[nodiscard]] KDX_STATUS kdx_global_create(void** view, size_t size, platform::ShmSegment* handle,
                                           const char* name,
                                           platform::ShmPages pages = platform::ShmPages::kReserved);
[[nodiscard]] KDX_STATUS kdx_global_attach(void** view, size_t size, platform::ShmSegment* handle,
                                           const char* name);
KDX_STATUS kdx_global_release(void* view, size_t size, platform::ShmSegment* handle);

struct KdxMemStats {
  uint32_t gets, frees;                  // heap blocks
  uint32_t aligned_gets, aligned_frees;  // blocks on the aligned list
  uint32_t global_gets, global_frees;    // global memory
  uint32_t alignment;                    // bytes
  uint32_t longest_list_hold_ms;
};
[[nodiscard]] KdxMemStats kdx_mem_stats();
struct KdxCopyStats {
  uint32_t copies, copies_wraps;
  uint32_t bytes, bytes_wraps;
};
[[nodiscard]] KdxCopyStats kdx_copy_stats();
// Copies and counts.
void kdx_counted_copy(size_t size, const void* from, void* to);
// Writes the memory statistics block to standard output.
void kdx_print_mem_stats();

}  // namespace tv::kdx
