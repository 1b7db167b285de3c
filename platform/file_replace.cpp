// Write beside, sync, rename over, sync the folder.
#include "platform/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/file.h"

namespace tv::platform {

namespace {

std::atomic<unsigned> g_serial{0};

std::string folder_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The folder's entry for the rename reaches the disk.
int sync_folder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int rc = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  // Some file systems refuse fsync of a folder; the rename stands all the same.
  return rc == EINVAL ? 0 : rc;
}

}  // namespace

int file_sync_folder_of(const char* path) { return sync_folder(folder_of(path)); }

int file_replace_contents(const char* path, const void* data, size_t size) {
  const std::string target(path);
  struct stat old {};
  const bool existed = ::stat(path, &old) == 0;
  if (existed && !S_ISREG(old.st_mode)) return EISDIR;

  std::string temp;
  int fd = -1;
  int rc = EEXIST;
  for (int attempt = 0; attempt < 100 && rc == EEXIST; ++attempt) {
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".~%ld.%u.tmp", static_cast<long>(::getpid()),
                  g_serial.fetch_add(1, std::memory_order_relaxed));
    temp = target + suffix;
    rc = file_open(temp.c_str(), kFileWrite | kFileCreate | kFileExclusive, &fd);
  }
  if (rc != 0) return rc;

  if (existed && ::fchmod(fd, old.st_mode & 07777) != 0) rc = errno;
  const auto* bytes = static_cast<const unsigned char*>(data);
  constexpr size_t kBlock = 64 * 1024;
  for (size_t done = 0; rc == 0 && done < size; done += kBlock) {
    const size_t n = size - done < kBlock ? size - done : kBlock;
    rc = file_pwrite(fd, bytes + done, n, done);
  }
  if (rc == 0) rc = file_fsync(fd);
  file_close(fd);
  if (rc == 0 && ::rename(temp.c_str(), path) != 0) rc = errno;
  if (rc != 0) {
    ::unlink(temp.c_str());
    return rc;
  }
  return sync_folder(folder_of(target));
}

}  // namespace tv::platform

namespace tv::platform {

bool file_same(const char* a, const char* b) {
  struct stat sa {}, sb {};
  if (::stat(a, &sa) != 0 || ::stat(b, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace tv::platform
