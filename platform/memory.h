// Virtual memory and the process's memory counters: committing and releasing
// regions for the runtime's pools, and the private byte count behind the
// MEMLIMIT setting. Thread-safe; no state.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tv::platform {

// A fresh zeroed read-write private region of bytes (page-rounded by the system),
// or null when the system refuses; then *error_out (when not null) gets errno.
[[nodiscard]] void* vm_commit(size_t bytes, int* error_out = nullptr);

// Gives the region's pages back but keeps the address range (MADV_DONTNEED).
// Returns 0 or errno.
[[nodiscard]] int vm_decommit(void* region, size_t bytes);

// Unmaps a region made by vm_commit. Returns 0 or errno.
[[nodiscard]] int vm_release(void* region, size_t bytes);

// A zeroed read-write region shared with children forked after this call
// (MAP_SHARED | MAP_ANONYMOUS); null on refusal. Release with vm_release.
[[nodiscard]] void* vm_commit_shared(size_t bytes);

// The process's private bytes: resident pages not shared with other processes
// (/proc/self/statm resident - shared); 0 when unknown.
[[nodiscard]] int64_t process_private_bytes();

}  // namespace tv::platform
