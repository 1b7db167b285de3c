// Shared segments through shm_open/ftruncate/mmap with per-user 0600 names.
#include "platform/shm.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace tv::platform {
namespace {

std::atomic<uint64_t> g_calls{0};
std::atomic<uint64_t> g_fail_at{0};

// Counts one system call of the open/map paths; true when the test hook says
// this one fails (errno is then EIO).
bool injected_fault() {
  const uint64_t n = g_calls.fetch_add(1, std::memory_order_relaxed) + 1;
  uint64_t at = g_fail_at.load(std::memory_order_relaxed);
  if (at != 0 && n == at) {
    g_fail_at.store(0, std::memory_order_relaxed);
    errno = EIO;
    return true;
  }
  return false;
}

size_t round_to_pages(size_t n) {
  size_t page = page_size();
  return (n + page - 1) / page * page;
}

// An object may be attached only when this user owns it and nobody else may
// read or write it; anything else would let another account feed us its bytes.
bool trusted(const struct stat& st) {
  return st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

int map_fd(int fd, size_t size, ShmSegment* seg) {
  if (injected_fault()) return EIO;
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) return errno;
  seg->addr = p;
  seg->size = size;
  seg->fd = fd;
  return 0;
}

int create(const char* sys, size_t size, ShmSegment* seg, ShmPages pages) {
  if (injected_fault()) return EIO;
  int fd = shm_open(sys, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  // The umask may only take bits away; make sure of 0600 all the same.
  if (injected_fault() || fchmod(fd, 0600) != 0 || ftruncate(fd, off_t(size)) != 0) {
    int e = errno;
    close(fd);
    ::shm_unlink(sys);
    return e;
  }
  // The pages are reserved now: a full /dev/shm fails here with ENOSPC, where
  // pages left unreserved would fail later, at the first touch, with SIGBUS.
  int e = pages == ShmPages::kReserved ? posix_fallocate(fd, 0, off_t(size)) : 0;
  if (e != 0) {
    close(fd);
    ::shm_unlink(sys);
    return e;
  }
  e = map_fd(fd, size, seg);
  if (e != 0) {
    close(fd);
    ::shm_unlink(sys);
  }
  return e;
}

}  // namespace

int shm_reserve(const ShmSegment& seg, uint64_t offset, uint64_t length) {
  if (length == 0) return 0;
  if (seg.fd < 0 || offset + length > seg.size) return EINVAL;
  return posix_fallocate(seg.fd, off_t(offset), off_t(length));
}

namespace {

// How long an attacher waits for a creator to size a new object. Creating is
// shm_open, fchmod, ftruncate: microseconds, unless the creator is descheduled.
// One that stays unsized this long was left by a creator that died in between.
constexpr int64_t kSizeWaitNs = 2'000'000'000;

int64_t monotonic_ns() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Waits (boundedly) while the object behind fd has size 0. true once it has a
// size; false when the wait ran out (EAGAIN), fstat failed (its errno) or the
// object is not ours to trust (EACCES, at once: nobody we wait for sizes it).
bool await_sized(int fd, struct stat* st, int* err) {
  int64_t deadline = monotonic_ns() + kSizeWaitNs;
  for (int round = 0;; ++round) {
    if (injected_fault() || fstat(fd, st) != 0) {
      *err = errno;
      return false;
    }
    if (!trusted(*st)) {
      *err = EACCES;
      return false;
    }
    if (st->st_size != 0) return true;
    if (monotonic_ns() > deadline) {
      *err = EAGAIN;
      return false;
    }
    if (round < 64) {
      sched_yield();
    } else {
      struct timespec pause = {0, 200'000};  // 0.2 ms
      nanosleep(&pause, nullptr);
    }
  }
}

// True when the name still leads to the object `stale` (same file) and it still
// has size 0: the one this process waited on in vain, not a successor that
// another process has made in its place meanwhile.
bool still_unsized(const char* sys, const struct stat& stale) {
  int fd = shm_open(sys, O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  struct stat st;
  bool same = fstat(fd, &st) == 0 && st.st_size == 0 && st.st_ino == stale.st_ino && st.st_dev == stale.st_dev;
  close(fd);
  return same;
}

// Attaches to the existing object. One that stays unsized gives EAGAIN, with
// its identity in *waited_on when asked.
int attach(const char* sys, size_t size, ShmSegment* seg, struct stat* waited_on = nullptr) {
  if (injected_fault()) return EIO;
  int fd = shm_open(sys, O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) return errno;
  struct stat st;
  int e = 0;
  if (!await_sized(fd, &st, &e)) {
    // e is set: EAGAIN (never sized), EACCES or fstat's errno
    if (e == EAGAIN && waited_on != nullptr) *waited_on = st;
  } else if (size != 0 && size_t(st.st_size) < size) {
    e = EAGAIN;  // smaller than asked for: not the object the caller means
  } else {
    e = map_fd(fd, size != 0 ? size : size_t(st.st_size), seg);
  }
  if (e != 0) close(fd);
  return e;
}

}  // namespace

void shm_fault_fail_nth(uint64_t n) {
  g_calls.store(0, std::memory_order_relaxed);
  g_fail_at.store(n, std::memory_order_relaxed);
}

uint64_t shm_fault_calls() { return g_calls.load(std::memory_order_relaxed); }

size_t page_size() {
  static const size_t page = size_t(sysconf(_SC_PAGESIZE));
  return page;
}

bool shm_system_name(const char* name, char* out, size_t out_size) {
  int n = std::snprintf(out, out_size, "/tv.%u.", unsigned(geteuid()));
  if (n < 0 || size_t(n) >= out_size) return false;
  size_t at = size_t(n);
  static const char kHex[] = "0123456789ABCDEF";
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
    unsigned char c = *p;
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '.' || c == '_' || c == '-';
    size_t need = plain ? 1 : 3;
    if (at + need >= out_size) return false;
    if (plain) {
      out[at++] = char(c);
    } else {
      out[at++] = '%';
      out[at++] = kHex[c >> 4];
      out[at++] = kHex[c & 15];
    }
  }
  out[at] = '\0';
  return at < 250;  // NAME_MAX of the shm file system, with room to spare
}

std::vector<std::string> shm_list(const char* suffix) {
  std::vector<std::string> out;
  char prefix[64];
  std::snprintf(prefix, sizeof prefix, "tv.%u.", unsigned(geteuid()));
  const size_t plen = std::strlen(prefix), slen = std::strlen(suffix);
  DIR* d = ::opendir("/dev/shm");
  if (d == nullptr) return out;
  while (const dirent* e = ::readdir(d)) {
    const char* n = e->d_name;
    if (std::strncmp(n, prefix, plen) != 0) continue;
    std::string name;
    for (const char* p = n + plen; *p; ++p) {
      if (*p == '%' && std::isxdigit(static_cast<unsigned char>(p[1])) && std::isxdigit(static_cast<unsigned char>(p[2]))) {
        const char hex[3] = {p[1], p[2], '\0'};
        name += char(std::strtol(hex, nullptr, 16));
        p += 2;
      } else {
        name += *p;
      }
    }
    if (name.size() >= slen && name.compare(name.size() - slen, slen, suffix) == 0) out.push_back(name);
  }
  ::closedir(d);
  return out;
}

int shm_open_map(const char* name, ShmOpen how, size_t size, ShmSegment* seg, bool* created, ShmPages pages) {
  char sys[256];
  if (!shm_system_name(name, sys, sizeof sys)) return ENAMETOOLONG;
  if (created) *created = false;
  size_t rounded = round_to_pages(size);
  switch (how) {
    case ShmOpen::kCreateExclusive: {
      if (size == 0) return EINVAL;
      int e = create(sys, rounded, seg, pages);
      if (e == 0 && created) *created = true;
      return e;
    }
    case ShmOpen::kAttach:
      return attach(sys, rounded, seg);
    case ShmOpen::kCreateOrAttach:
      if (size == 0) return EINVAL;
      // A name removed between our two tries is simply tried again. An object
      // still unsized after the wait was left by a creator that died before
      // sizing it: nobody can use it, so its name is removed (once) and made anew.
      for (int round = 0, renewed = 0; round < 8; ++round) {
        int e = create(sys, rounded, seg, pages);
        if (e == 0) {
          if (created) *created = true;
          return 0;
        }
        if (e != EEXIST) return e;
        struct stat stale {};
        e = attach(sys, rounded, seg, &stale);
        if (e == EAGAIN && !renewed && stale.st_ino != 0 && still_unsized(sys, stale)) {
          ::shm_unlink(sys);
          renewed = 1;
          continue;
        }
        if (e != ENOENT) return e;
      }
      return EAGAIN;
  }
  return EINVAL;
}

int shm_map_again(const ShmSegment& seg, ShmSegment* second) {
  if (injected_fault()) return EIO;
  int fd = fcntl(seg.fd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return errno;
  int e = map_fd(fd, seg.size, second);
  if (e != 0) close(fd);
  return e;
}

void shm_close(ShmSegment* seg) {
  if (seg->addr) munmap(seg->addr, seg->size);
  if (seg->fd >= 0) close(seg->fd);
  seg->addr = nullptr;
  seg->size = 0;
  seg->fd = -1;
}

int shm_unlink(const char* name) {
  char sys[256];
  if (!shm_system_name(name, sys, sizeof sys)) return ENAMETOOLONG;
  return ::shm_unlink(sys) == 0 ? 0 : errno;
}

}  // namespace tv::platform
