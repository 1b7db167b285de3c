// Directories over stat, getcwd, opendir/readdir and statfs.
#include "platform/dir.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>

namespace tv::platform {

struct DirSearch {
  DIR* dir = nullptr;
  std::string pattern;
};

int path_stat(const char* path, PathInfo* info) {
  struct stat st {};
  if (::stat(path, &st) != 0) return errno;
  info->is_dir = S_ISDIR(st.st_mode);
  info->writable_by_owner = (st.st_mode & S_IWUSR) != 0;
  info->size = static_cast<uint64_t>(st.st_size);
  info->device = static_cast<uint64_t>(st.st_dev);
  info->inode = static_cast<uint64_t>(st.st_ino);
  return 0;
}

bool path_is_link(const char* path) {
  struct stat st {};
  return ::lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
}

int current_directory(char* out, size_t out_size) {
  if (::getcwd(out, out_size) == nullptr) return errno;
  return 0;
}

int change_directory(const char* path) { return ::chdir(path) == 0 ? 0 : errno; }

namespace {
bool match_plain(const char* p, const char* n) {
  // Iterative matcher with one backtrack point: linear in practice, no recursion.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*n) {
    if (*p == '?' || (*p != '*' && *p == *n)) {
      ++p;
      ++n;
    } else if (*p == '*') {
      star = p++;
      resume = n;
    } else if (star) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (*p == '*') ++p;
  return *p == 0;
}
}  // namespace

bool wildcard_match(const char* p, const char* n) {
  if (match_plain(p, n)) return true;
  // A pattern ending in ".*" also matches a name without that extension, so
  // "*.*" matches every name and "data.*" matches "data".
  const size_t len = std::strlen(p);
  if (len >= 2 && p[len - 2] == '.' && p[len - 1] == '*') {
    std::string shorter(p, len - 2);
    return match_plain(shorter.c_str(), n);
  }
  return false;
}

int dir_search_open(const char* directory, const char* pattern, DirSearch** out) {
  *out = nullptr;
  DIR* d = ::opendir(directory[0] ? directory : ".");
  if (d == nullptr) return errno;
  auto* s = new (std::nothrow) DirSearch;
  if (s == nullptr) {
    ::closedir(d);
    return ENOMEM;
  }
  s->dir = d;
  s->pattern = pattern;
  *out = s;
  return 0;
}

int dir_search_next(DirSearch* s, char* out, size_t out_size) {
  for (;;) {
    errno = 0;
    struct dirent* e = ::readdir(s->dir);
    if (e == nullptr) return errno ? errno : ENOENT;
    if (!wildcard_match(s->pattern.c_str(), e->d_name)) continue;
    const size_t len = std::strlen(e->d_name);
    if (len + 1 > out_size) continue;
    std::memcpy(out, e->d_name, len + 1);
    return 0;
  }
}

void dir_search_close(DirSearch* s) {
  if (s == nullptr) return;
  if (s->dir) ::closedir(s->dir);
  delete s;
}

int path_on_network(const char* path, bool* network) {
  *network = false;
  struct statfs fs {};
  if (::statfs(path, &fs) != 0) return errno;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFE534D42:  // SMB2
    case 0xFF534D42:  // CIFS
    case 0x5346414F:  // AFS
    case 0x73757245:  // Coda
    case 0x01021997:  // 9P
    case 0x564C:      // NCP
    case 0x65735546:  // FUSE (sshfs and other remote mounts)
    case 0x47504653:  // GPFS
    case 0x0BD00BD0:  // Lustre
    case 0x6B414653:  // kAFS
      *network = true;
      break;
    default:
      break;
  }
  return 0;
}

int dir_create(const char* path, bool private_dir) {
  return ::mkdir(path, private_dir ? 0700 : 0777) == 0 ? 0 : errno;
}

int dir_remove(const char* path) { return ::rmdir(path) == 0 ? 0 : errno; }

int path_canonical(const char* path, std::string* out) {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::weakly_canonical(path, ec);
  if (ec) return ec.value() != 0 ? ec.value() : EINVAL;
  *out = p.string();
  return 0;
}

}  // namespace tv::platform
