// Fault-free reads of the own address space.
#include "platform/process_memory.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cstring>

namespace tv::platform {

int read_own_c_string(uintptr_t address, size_t limit, std::string& out) {
  out.clear();
  if (address == 0) return -1;
  static const size_t page = size_t(::sysconf(_SC_PAGESIZE));
  char chunk[4096];
  const pid_t self = ::getpid();
  for (;;) {
    // Never cross a page in one read, so a readable page before an unreadable
    // one is still read.
    size_t n = page - (address % page);
    if (n > sizeof chunk) n = sizeof chunk;
    struct iovec local{chunk, n};
    struct iovec remote{reinterpret_cast<void*>(address), n};
    const ssize_t got = ::process_vm_readv(self, &local, 1, &remote, 1, 0);
    if (got <= 0) return -1;
    const void* nul = std::memchr(chunk, '\0', size_t(got));
    const size_t take = nul != nullptr ? size_t(static_cast<const char*>(nul) - chunk) : size_t(got);
    if (out.size() + take > limit) return -2;
    out.append(chunk, take);
    if (nul != nullptr) return 0;
    address += size_t(got);
  }
}

}  // namespace tv::platform
