// Regions from mmap/madvise/munmap; counters from /proc/self/status.
#include "platform/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tv::platform {

void* vm_commit(size_t bytes, int* error_out) {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) {
    if (error_out) *error_out = errno;
    return nullptr;
  }
  return p;
}

int vm_decommit(void* region, size_t bytes) {
  return madvise(region, bytes, MADV_DONTNEED) == 0 ? 0 : errno;
}

int vm_release(void* region, size_t bytes) {
  return munmap(region, bytes) == 0 ? 0 : errno;
}

void* vm_commit_shared(size_t bytes) {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

int64_t process_private_bytes() {
  // statm: size resident shared ... in pages; private resident = resident - shared.
  FILE* f = std::fopen("/proc/self/statm", "re");
  if (!f) return 0;
  long long size = 0, resident = 0, shared = 0;
  int got = std::fscanf(f, "%lld %lld %lld", &size, &resident, &shared);
  std::fclose(f);
  if (got != 3 || resident < shared) return 0;
  return int64_t(resident - shared) * int64_t(sysconf(_SC_PAGESIZE));
}

}  // namespace tv::platform
