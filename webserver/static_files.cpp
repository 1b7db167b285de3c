// Files of a wwwroot opened for serving. A file is opened below the folder
// descriptor of its root with openat2 and RESOLVE_BENEATH, so that neither ".."
// nor a symbolic link can lead outside the root; where the kernel refuses
// openat2 the resolved path is compared with the resolved root instead. Each
// thread keeps the files it served: small ones with their bytes, large ones
// with their descriptor, each with its reply headers. An entry is used only
// while the stat that the request takes anyway still shows the same file
// (device, inode, size, modification and change times), so a changed or
// replaced file is opened again.
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "webserver/internal.h"

namespace tv::webserver {
namespace {

constexpr off_t kHoldBytes = 128 * 1024;        // files up to this size are held whole
constexpr size_t kHeldBytesPerThread = 32u << 20;
constexpr size_t kEntriesPerThread = 4096;
constexpr size_t kDescriptorsPerThread = 64;   // large files kept open
constexpr size_t kRootsPerThread = 64;
constexpr uint64_t kRootCheckMs = 1000;

struct RootEntry {
  int fd = -1;
  dev_t dev = 0;
  ino_t ino = 0;
  uint64_t checked = 0;
};

struct Table {
  std::unordered_map<std::string, RootEntry> roots;
  std::unordered_map<std::string, std::shared_ptr<StaticFile>> files;
  size_t held_bytes = 0;
  size_t descriptors = 0;
  ~Table() {
    for (auto& [name, r] : roots)
      if (r.fd >= 0) ::close(r.fd);
  }
};

thread_local Table t_table;
std::atomic<bool> g_no_openat2{false};  // the kernel (or a filter) refused openat2

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool same_file(const StaticFile& f, const struct stat& st) {
  return f.dev == st.st_dev && f.ino == st.st_ino && f.size == st.st_size && same_time(f.mtime, st.st_mtim) &&
         same_time(f.ctime, st.st_ctim);
}

bool inside(const std::string& real, const std::string& root_real) {
  return real == root_real || (real.size() > root_real.size() && real.compare(0, root_real.size(), root_real) == 0 &&
                               (root_real == "/" || real[root_real.size()] == '/'));
}

// Opens rel below dir for reading; the file descriptor, or -errno.
int open_below(const std::string& root, int dir, const std::string& rel) {
  if (!g_no_openat2.load(std::memory_order_relaxed)) {
    open_how how{};
    how.flags = O_RDONLY | O_CLOEXEC | O_NOCTTY;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    long fd;
    do fd = syscall(SYS_openat2, dir, rel.c_str(), &how, sizeof how);
    while (fd < 0 && errno == EINTR);
    if (fd >= 0) return static_cast<int>(fd);
    if (errno != ENOSYS) return -errno;
    g_no_openat2 = true;
  }
  char real[PATH_MAX], root_real[PATH_MAX];
  std::string path = root + rel;
  if (!realpath(path.c_str(), real)) return -errno;
  if (!realpath(root.c_str(), root_real) || !inside(real, root_real)) return -EXDEV;
  int fd = ::open(real, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
  return fd >= 0 ? fd : -errno;
}

void forget(Table& t, std::unordered_map<std::string, std::shared_ptr<StaticFile>>::iterator it) {
  if (it->second->fd >= 0) --t.descriptors;
  t.held_bytes -= it->second->content.size();
  t.files.erase(it);
}

}  // namespace

StaticFile::~StaticFile() {
  if (fd >= 0) ::close(fd);
}

int root_fd(const std::string& root) {
  Table& t = t_table;
  uint64_t now = now_ms();
  auto it = t.roots.find(root);
  if (it != t.roots.end()) {
    RootEntry& e = it->second;
    if (now - e.checked < kRootCheckMs) return e.fd;
    // The folder may have been replaced (a site swapped in by renaming).
    struct stat st {};
    if (e.fd >= 0 && stat(root.c_str(), &st) == 0 && st.st_dev == e.dev && st.st_ino == e.ino) {
      e.checked = now;
      return e.fd;
    }
    if (e.fd >= 0) ::close(e.fd);
    t.roots.erase(it);
  }
  if (t.roots.size() >= kRootsPerThread) {
    for (auto& [name, r] : t.roots)
      if (r.fd >= 0) ::close(r.fd);
    t.roots.clear();
  }
  RootEntry e;
  e.checked = now;
  e.fd = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  struct stat st {};
  if (e.fd >= 0 && fstat(e.fd, &st) == 0) {
    e.dev = st.st_dev;
    e.ino = st.st_ino;
  }
  t.roots[root] = e;
  return e.fd;
}

int stat_below(int dir, const std::string& rel, struct stat* st) {
  if (dir < 0) return ENOENT;
  return fstatat(dir, rel.empty() ? "." : rel.c_str(), st, 0) == 0 ? 0 : errno;
}

int read_below(const std::string& root, const std::string& rel, size_t limit, std::string* out) {
  out->clear();
  const int dir = root_fd(root);
  if (dir < 0) return 404;   // no such root: nothing there to serve
  const int fd = open_below(root, dir, rel);
  if (fd < 0) return (fd == -ENOENT || fd == -ENOTDIR) ? 404 : 403;
  struct stat fs {};
  if (fstat(fd, &fs) != 0 || !S_ISREG(fs.st_mode)) {
    ::close(fd);
    return 403;
  }
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out->append(buf, static_cast<size_t>(n));
    if (out->size() >= limit) break;
  }
  ::close(fd);
  return 0;
}

std::shared_ptr<StaticFile> open_static(const std::string& root, int dir, const std::string& rel,
                                        const struct stat& st, const std::string& type_name, bool gz_variant,
                                        int* error) {
  Table& t = t_table;
  std::string key;
  key.reserve(root.size() + rel.size() + 3);
  key.append(root).append(1, '\n').append(rel).append(gz_variant ? "\n1" : "\n0");
  auto it = t.files.find(key);
  if (it != t.files.end()) {
    if (same_file(*it->second, st)) return it->second;
    forget(t, it);
  }
  int fd = open_below(root, dir, rel);
  if (fd < 0) {
    *error = (fd == -ENOENT || fd == -ENOTDIR) ? 404 : 403;
    return nullptr;
  }
  auto f = std::make_shared<StaticFile>();
  struct stat fs {};
  if (fstat(fd, &fs) != 0 || !S_ISREG(fs.st_mode)) {
    ::close(fd);
    *error = 403;
    return nullptr;
  }
  f->dev = fs.st_dev;
  f->ino = fs.st_ino;
  f->size = fs.st_size;
  f->mtime = fs.st_mtim;
  f->ctime = fs.st_ctim;
  if (fs.st_size <= kHoldBytes) {
    f->content.resize(static_cast<size_t>(fs.st_size));
    size_t got = 0;
    while (got < f->content.size()) {
      ssize_t n = pread(fd, f->content.data() + got, f->content.size() - got, static_cast<off_t>(got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    ::close(fd);
    f->content.resize(got);
    f->size = static_cast<off_t>(got);
  } else {
    f->fd = fd;
  }
  const char* type = mime_lookup(type_name);
  if (type) f->head.append("Content-Type: ").append(type).append("\r\n");
  f->head.append("Last-Modified: ").append(gmt_text(fs.st_mtime)).append("\r\n");
  f->head.append("Content-Length: ").append(std::to_string(f->size)).append("\r\n");
  bool gz = gz_variant || (type_name.size() > 3 && type_name.compare(type_name.size() - 3, 3, ".gz") == 0 &&
                           type != mime_lookup(".gz"));
  if (gz) f->head.append("Content-Encoding: gzip\r\n");
  if (gz_variant) f->head.append("Vary: Accept-Encoding\r\n");
  f->head.append("Access-Control-Allow-Origin: *\r\n");
  // Keep it for the next request, within this thread's budget.
  if (f->size == static_cast<off_t>(fs.st_size)) {
    while (!t.files.empty() && (t.files.size() >= kEntriesPerThread ||
                                t.held_bytes + f->content.size() > kHeldBytesPerThread ||
                                (f->fd >= 0 && t.descriptors >= kDescriptorsPerThread)))
      forget(t, t.files.begin());
    if (f->fd >= 0) ++t.descriptors;
    t.held_bytes += f->content.size();
    t.files.emplace(std::move(key), f);
  }
  return f;
}

}  // namespace tv::webserver
