// Files over open/pread/pwrite/fsync/fstat/ftruncate and OFD byte-range locks.
#include "platform/file.h"

#include "platform/file_fault.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace tv::platform {

namespace {

std::atomic<uint64_t> g_fail_at{0};   // call number that fails; 0 = disarmed
std::atomic<uint64_t> g_calls{0};

// Counts a call; true when this one is to fail.
bool injected_fault() {
  const uint64_t n = g_calls.fetch_add(1, std::memory_order_relaxed) + 1;
  uint64_t at = g_fail_at.load(std::memory_order_relaxed);
  if (at != 0 && n == at) {
    g_fail_at.store(0, std::memory_order_relaxed);
    return true;
  }
  return false;
}

int lock_cmd(int fd, int cmd, short type, uint64_t offset, uint64_t length) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(length);
  fl.l_pid = 0;  // required for OFD locks
  for (;;) {
    if (fcntl(fd, cmd, &fl) == 0) return 0;
    if (errno != EINTR) break;
  }
  return errno == EACCES ? EAGAIN : errno;
}

}  // namespace

void file_fault_fail_nth(uint64_t n) {
  g_calls.store(0, std::memory_order_relaxed);
  g_fail_at.store(n, std::memory_order_relaxed);
}

uint64_t file_fault_calls() { return g_calls.load(std::memory_order_relaxed); }

int file_open(const char* path, uint32_t flags, int* fd_out) {
  *fd_out = -1;
  if (injected_fault()) return EIO;
  int oflags = O_CLOEXEC;
  if ((flags & kFileRead) && (flags & kFileWrite)) {
    oflags |= O_RDWR;
  } else if (flags & kFileWrite) {
    oflags |= O_WRONLY;
  } else {
    oflags |= O_RDONLY;
  }
  if (flags & kFileCreate) oflags |= O_CREAT | O_NOFOLLOW;
  if (flags & kFileTruncate) oflags |= O_TRUNC;
  if (flags & kFileExclusive) oflags |= O_EXCL;
  const mode_t mode = (flags & kFilePrivate) ? 0600 : 0666;
  int fd;
  do {
    fd = ::open(path, oflags | ((flags & kFileDirect) ? O_DIRECT : 0), mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0 && errno == EINVAL && (flags & kFileDirect)) {
    // The file system refuses unbuffered I/O: the system's buffering it is.
    do {
      fd = ::open(path, oflags, mode);
    } while (fd < 0 && errno == EINTR);
  }
  if (fd < 0) return errno;
  *fd_out = fd;
  return 0;
}

void file_close(int fd) {
  (void)injected_fault();  // counted; a close always gives the descriptor back
  if (fd >= 0) ::close(fd);
}

int file_pread(int fd, void* buf, size_t n, uint64_t offset, size_t* done) {
  *done = 0;
  if (injected_fault()) return EIO;
  char* p = static_cast<char*>(buf);
  while (*done < n) {
    ssize_t r = ::pread(fd, p + *done, n - *done, static_cast<off_t>(offset + *done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (r == 0) break;  // end of file
    *done += static_cast<size_t>(r);
  }
  return 0;
}

int file_pwrite(int fd, const void* buf, size_t n, uint64_t offset) {
  if (injected_fault()) return EIO;
  if (int e = file_fault_before_write(fd, offset, n); e != 0) return e;
  const char* p = static_cast<const char*>(buf);
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::pwrite(fd, p + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<size_t>(r);
  }
  return 0;
}

int file_fsync(int fd) {
  if (injected_fault()) return EIO;
  if (int e = file_fault_before_sync(fd); e != 0) return e;
  return ::fsync(fd) == 0 ? 0 : errno;
}

int file_fdatasync(int fd) {
  if (injected_fault()) return EIO;
  if (int e = file_fault_before_sync(fd); e != 0) return e;
  return ::fdatasync(fd) == 0 ? 0 : errno;
}

namespace {
// A file system or file that has no write-behind: nothing to do.
int writeback_result(int r) {
  if (r == 0) return 0;
  const int e = errno;
  return (e == EINVAL || e == ENOSYS || e == ESPIPE || e == EOPNOTSUPP) ? 0 : e;
}
}  // namespace

int file_start_writeback(int fd, uint64_t offset, uint64_t length) {
  if (length == 0) return 0;
  return writeback_result(::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(length),
                                             SYNC_FILE_RANGE_WRITE));
}

int file_finish_writeback(int fd, uint64_t offset, uint64_t length) {
  if (length == 0) return 0;
  const int e = writeback_result(::sync_file_range(
      fd, static_cast<off_t>(offset), static_cast<off_t>(length),
      SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER));
  if (e != 0) return e;
  (void)::posix_fadvise(fd, static_cast<off_t>(offset), static_cast<off_t>(length), POSIX_FADV_DONTNEED);
  return 0;
}

uint32_t file_direct_alignment(int fd) {
  struct statx sx {};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_DIOALIGN, &sx) == 0 && (sx.stx_mask & STATX_DIOALIGN) != 0) {
    uint32_t a = sx.stx_dio_offset_align > sx.stx_dio_mem_align ? sx.stx_dio_offset_align : sx.stx_dio_mem_align;
    if (a >= 512 && (a & (a - 1)) == 0) return a;
  }
  return 512;
}

bool file_is_direct(int fd) {
  const int fl = ::fcntl(fd, F_GETFL);
  return fl >= 0 && (fl & O_DIRECT) != 0;
}

int file_size(int fd, uint64_t* size) {
  *size = 0;
  if (injected_fault()) return EIO;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno;
  *size = static_cast<uint64_t>(st.st_size);
  return 0;
}

int file_truncate(int fd, uint64_t size) {
  if (injected_fault()) return EIO;
  for (;;) {
    if (::ftruncate(fd, static_cast<off_t>(size)) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

int file_identity(int fd, uint64_t* device, uint64_t* inode) {
  if (injected_fault()) return EIO;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno;
  *device = static_cast<uint64_t>(st.st_dev);
  *inode = static_cast<uint64_t>(st.st_ino);
  return 0;
}

int file_permissions(int fd, uint32_t* mode) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno;
  *mode = static_cast<uint32_t>(st.st_mode & 07777);
  return 0;
}

int file_lock(int fd, uint64_t offset, uint64_t length, bool exclusive, bool wait) {
  if (injected_fault()) return EIO;
  return lock_cmd(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, exclusive ? F_WRLCK : F_RDLCK, offset, length);
}

int file_unlock(int fd, uint64_t offset, uint64_t length) {
  if (injected_fault()) return EIO;
  return lock_cmd(fd, F_OFD_SETLK, F_UNLCK, offset, length);
}

int file_lock_test(int fd, uint64_t offset, uint64_t length, bool exclusive) {
  if (injected_fault()) return EIO;
  struct flock fl {};
  fl.l_type = exclusive ? F_WRLCK : F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(length);
  fl.l_pid = 0;
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return errno;
  return fl.l_type == F_UNLCK ? 0 : EAGAIN;
}

int file_copy(const char* from, const char* to, bool replace) {
  if (injected_fault()) return EIO;
  int in = ::open(from, O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno;
  int oflags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | (replace ? 0 : O_EXCL);
  int out = ::open(to, oflags, 0666);
  if (out < 0) {
    int e = errno;
    ::close(in);
    return e;
  }
  char buf[65536];
  int err = 0;
  for (;;) {
    ssize_t r = ::read(in, buf, sizeof buf);
    if (r < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    if (r == 0) break;
    for (ssize_t done = 0; done < r;) {
      ssize_t w = ::write(out, buf + done, static_cast<size_t>(r - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        err = errno;
        break;
      }
      done += w;
    }
    if (err) break;
  }
  ::close(in);
  if (::close(out) != 0 && err == 0) err = errno;
  return err;
}

int file_copy_keep_mode(const char* from, const char* to) {
  if (injected_fault()) return EIO;
  int in;
  do {
    in = ::open(from, O_RDONLY | O_CLOEXEC);
  } while (in < 0 && errno == EINTR);
  if (in < 0) return errno;
  struct stat st {};
  if (::fstat(in, &st) != 0) {
    const int e = errno;
    ::close(in);
    return e;
  }
  int out;
  do {
    out = ::open(to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
  } while (out < 0 && errno == EINTR);
  if (out < 0) {
    const int e = errno;
    ::close(in);
    return e;
  }
  char buf[65536];
  int err = 0;
  for (;;) {
    const ssize_t r = ::read(in, buf, sizeof buf);
    if (r < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    if (r == 0) break;
    for (ssize_t done = 0; done < r && err == 0;) {
      const ssize_t w = ::write(out, buf + done, static_cast<size_t>(r - done));
      if (w < 0) {
        if (errno != EINTR) err = errno;
        continue;
      }
      done += w;
    }
    if (err != 0) break;
  }
  ::close(in);
  if (err == 0 && ::fchmod(out, st.st_mode & 07777) != 0) err = errno;
  if (::close(out) != 0 && err == 0) err = errno;
  if (err != 0) (void)::unlink(to);
  return err;
}

int file_map(int fd, size_t size, void** addr) {
  *addr = nullptr;
  if (injected_fault()) return EIO;
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) return errno;
  *addr = p;
  return 0;
}

void file_unmap(void* addr, size_t size) {
  if (addr != nullptr) ::munmap(addr, size);
}

int file_remove(const char* path) {
  if (injected_fault()) return EIO;
  return ::unlink(path) == 0 ? 0 : errno;
}

int file_rename(const char* from, const char* to) {
  if (injected_fault()) return EIO;
  return ::rename(from, to) == 0 ? 0 : errno;
}

}  // namespace tv::platform
