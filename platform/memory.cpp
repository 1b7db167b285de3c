// Regions from mmap/madvise/munmap; counters from /proc/self/statm.
#include "platform/memory.h"

#include <fcntl.h>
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

namespace {

// /proc/self/statm, opened once per thread and read again from its start at
// every call (procfs makes the text afresh on each read from offset 0): the
// counters are asked for at every C-heap allocation, and one pread costs far
// less than an open, a stdio read and a close. The descriptor is closed when
// its thread ends; a forked child (another pid) opens its own, since the
// inherited one still names the parent.
struct StatmFile {
  int fd = -1;
  pid_t pid = 0;
  ~StatmFile() {
    if (fd >= 0) ::close(fd);
  }
  int get() {
    const pid_t me = ::getpid();
    if (fd >= 0 && pid == me) return fd;
    if (fd >= 0) ::close(fd);
    fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    pid = me;
    return fd;
  }
};

thread_local StatmFile t_statm;

}  // namespace

int64_t process_private_bytes() {
  // statm: size resident shared ... in pages; private resident = resident - shared.
  const int fd = t_statm.get();
  if (fd < 0) return 0;
  char text[128];
  ssize_t n;
  do {
    n = ::pread(fd, text, sizeof text - 1, 0);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return 0;
  text[n] = '\0';
  long long size = 0, resident = 0, shared = 0;
  if (std::sscanf(text, "%lld %lld %lld", &size, &resident, &shared) != 3 || resident < shared) return 0;
  static const int64_t page = int64_t(sysconf(_SC_PAGESIZE));
  return int64_t(resident - shared) * page;
}

}  // namespace tv::platform
