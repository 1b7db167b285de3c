// Files, byte-range locks, identity and directory searches of the portability
// layer, over platform/file and platform/dir.
#include "common/rcutl_file.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/owner_lock.h"
#include "common/rcutl_path.h"
#include "common/rcutl_text.h"
#include "platform/dir.h"
#include "platform/file.h"

namespace tv::common {

namespace {

constexpr uint32_t kBlock = 512;

std::atomic<bool> g_unbuffered{false};
std::atomic<uint32_t> g_largest_sector{512};

struct AlignedBuffer {
  AlignedBuffer* next;
  void* aligned;
  void* underlying;
  size_t length;
};
OWNERLOCK_DEF g_aligned_lock{};  // guards the aligned-buffer list

struct Guard {
  explicit Guard(OWNERLOCK_DEF* l) : lock(l) { (void)ownerlock_acquire(lock); }
  ~Guard() { ownerlock_release(lock); }
  OWNERLOCK_DEF* lock;
};
AlignedBuffer* g_aligned = nullptr;

// A system path: "\" becomes "/".
void system_path(const char* spec, char* out) {
  size_t i = 0;
  for (; spec[i]; ++i) out[i] = spec[i] == '\\' ? '/' : spec[i];
  out[i] = 0;
}

OSFILE_DEF* file_of(oshandle h) {
  OSHANDLE_ENTRY_DEF* e = nullptr;
  if (oshandle_lookup(h, &e) != kst::SUCCESS || e->kind != kHandleFile) return nullptr;
  return static_cast<OSFILE_DEF*>(e->object);
}

Status open_common(oshandle* handle, const char* spec, uint32_t mode, oshandle owner, bool create) {
  *handle = 0;
  if (std::strlen(spec) >= 260) return kst::PARTIAL;
  if (!create && mode > 3) return kst::OPENERR;
  OSHANDLE_ENTRY_DEF* oe = nullptr;
  Status st = rcutl_owner_entry(owner, &oe);
  if (!status_ok(st)) return st;
  OSHANDLE_ENTRY_DEF* entry = nullptr;
  oshandle h = 0;
  st = oshandle_alloc(&h, &entry, kHandleFile, sizeof(OSFILE_DEF), owner);
  if (!status_ok(st)) return st;
  auto* rec = static_cast<OSFILE_DEF*>(entry->object);
  rec->fd = -1;
  rec->mode = create ? 2 : mode;
  std::strcpy(rec->spec, spec);
  rec->bytes_per_sector = rcutl_bytes_per_sector(spec);
  char path[261];
  system_path(spec, path);
  uint32_t flags = platform::kFileRead;
  if (create) {
    // The layer creates temporary and backing files (shared-memory content): they
    // are private to the user.
    flags |= platform::kFileWrite | platform::kFileCreate | platform::kFileTruncate | platform::kFilePrivate;
  } else if (mode != 1) {
    flags |= platform::kFileWrite;
  }
  int fd = -1;
  const int err = platform::file_open(path, flags, &fd);
  if (err != 0) {
    st = create ? kst::FILEINUSE : kst::CREATEERR;
    rcutl_note_call(&oe->call, __LINE__, st, static_cast<uint32_t>(err));
    oshandle_free(h);
    return st;
  }
  rec->fd = fd;
  if (!create && !status_ok(rcutl_is_local_disk(spec))) rec->flags |= kFileNotLocal;
  rcutl_note_call(&oe->call, __LINE__, kst::SUCCESS, 0);
  *handle = h;
  return kst::SUCCESS;
}

// Block transfer: a range another open has locked gives 50 (the layer's callers
// rely on locks being mandatory for reads and writes).
Status transfer(int fd, uint32_t bytes_per_sector, void* buffer, uint32_t first, uint32_t count, bool write) {
  const uint64_t length = static_cast<uint64_t>(count) * kBlock;
  const uint64_t offset = (static_cast<uint64_t>(first) - 1) * kBlock;
  if (first == 0) return kst::SEEKERR;
  if (length == 0) return kst::SUCCESS;
  if (bytes_per_sector == 0) bytes_per_sector = 512;
  int err = platform::file_lock_test(fd, offset, length, write);
  if (err == EAGAIN) return kst::LOCKREFUSED;
  if (err != 0) return write ? kst::WRFAIL : kst::RDFAIL;
  void* io = buffer;
  void* bounce = nullptr;
  if (reinterpret_cast<uintptr_t>(buffer) % bytes_per_sector != 0) {
    const Status st = rcutl_alloc_aligned(length, &bounce);
    if (!status_ok(st)) return st;
    if (write) std::memcpy(bounce, buffer, length);
    io = bounce;
  }
  Status st = kst::SUCCESS;
  if (write) {
    if (platform::file_pwrite(fd, io, length, offset) != 0) st = kst::WRFAIL;
  } else {
    size_t done = 0;
    if (platform::file_pread(fd, io, length, offset, &done) != 0) {
      st = kst::RDFAIL;
    } else if (done < length) {
      std::memset(static_cast<char*>(io) + done, 0, length - done);  // short read at end: success
    }
    if (bounce && status_ok(st)) std::memcpy(buffer, bounce, length);
  }
  if (bounce) (void)rcutl_free_aligned(bounce);
  return st;
}

Status lock_range(int fd, uint32_t first, uint32_t count, bool wait) {
  const int err = platform::file_lock(fd, static_cast<uint64_t>(first) * kBlock,
                                      static_cast<uint64_t>(count) * kBlock, true, wait);
  return err == 0 ? kst::SUCCESS : kst::LOCKREFUSED;
}

}  // namespace

Status rcutl_file_create(oshandle* handle, const char* spec, uint32_t, oshandle owner) {
  return open_common(handle, spec, 2, owner, true);
}

Status rcutl_file_open(oshandle* handle, const char* spec, uint32_t mode, oshandle owner) {
  return open_common(handle, spec, mode & 0xF, owner, false);
}

void rcutl_file_close(oshandle handle) {
  OSFILE_DEF* rec = file_of(handle);
  if (rec == nullptr) return;
  platform::file_close(rec->fd);
  oshandle_free(handle);
}

Status rcutl_file_read(oshandle handle, void* buffer, uint32_t first, uint32_t count) {
  OSFILE_DEF* rec = file_of(handle);
  if (rec == nullptr) return kst::STALEHANDLE;
  return rcutl_read_blocks(rec->fd, buffer, first, count, rec->bytes_per_sector);
}

Status rcutl_file_write(oshandle handle, const void* buffer, uint32_t first, uint32_t count) {
  OSFILE_DEF* rec = file_of(handle);
  if (rec == nullptr) return kst::STALEHANDLE;
  return rcutl_write_blocks(rec->fd, buffer, first, count, rec->bytes_per_sector);
}

Status rcutl_read_blocks(int fd, void* buffer, uint32_t first, uint32_t count, uint32_t bytes_per_sector) {
  return transfer(fd, bytes_per_sector, buffer, first, count, false);
}

Status rcutl_write_blocks(int fd, const void* buffer, uint32_t first, uint32_t count, uint32_t bytes_per_sector) {
  return transfer(fd, bytes_per_sector, const_cast<void*>(buffer), first, count, true);
}

Status rcutl_file_extend(oshandle handle, uint32_t count) {
  OSFILE_DEF* rec = file_of(handle);
  if (rec == nullptr) return kst::STALEHANDLE;
  uint64_t size = 0;
  if (platform::file_size(rec->fd, &size) != 0) return kst::CREATEERR;
  uint32_t blocks = 0;
  rcutl_size_in_blocks(&blocks, size);
  const uint64_t target = (static_cast<uint64_t>(blocks) + count) * kBlock;
  if (platform::file_truncate(rec->fd, target) != 0) return kst::DELETEERR;
  return kst::SUCCESS;
}

Status rcutl_file_flush(oshandle handle) {
  OSFILE_DEF* rec = file_of(handle);
  if (rec != nullptr) (void)platform::file_fsync(rec->fd);
  return kst::SUCCESS;
}

Status rcutl_file_lock(oshandle handle, uint32_t first, uint32_t count) {
  OSFILE_DEF* rec = file_of(handle);
  if (rec == nullptr) return kst::STALEHANDLE;
  return lock_range(rec->fd, first, count, true);
}

Status rcutl_file_lock_nowait(oshandle handle, uint32_t first, uint32_t count) {
  OSFILE_DEF* rec = file_of(handle);
  if (rec == nullptr) return kst::STALEHANDLE;
  return lock_range(rec->fd, first, count, false);
}

Status rcutl_file_lock_raw(int fd, uint32_t first, uint32_t count, int wait) {
  return lock_range(fd, first, count, wait != 0);
}

Status rcutl_file_unlock(oshandle handle, uint32_t first, uint32_t count) {
  OSFILE_DEF* rec = file_of(handle);
  if (rec == nullptr) return kst::STALEHANDLE;
  const int err = platform::file_unlock(rec->fd, static_cast<uint64_t>(first) * kBlock,
                                        static_cast<uint64_t>(count) * kBlock);
  return err == 0 ? kst::SUCCESS : kst::UNLOCKREFUSED;
}

Status rcutl_size_in_blocks(uint32_t* blocks, uint64_t size_bytes) {
  *blocks = static_cast<uint32_t>((size_bytes + kBlock - 1) / kBlock);
  return kst::SUCCESS;
}

Status rcutl_file_copy(const char* from, const char* to, uint32_t flags) {
  char a[261], b[261];
  if (std::strlen(from) >= 260 || std::strlen(to) >= 260) return kst::WRITEERR;
  system_path(from, a);
  system_path(to, b);
  return platform::file_copy(a, b, (flags & 1) != 0) == 0 ? kst::SUCCESS : kst::WRITEERR;
}

Status rcutl_file_delete(const char* spec) {
  char path[261];
  if (std::strlen(spec) >= 260) return kst::READERR;
  system_path(spec, path);
  // A read-only file needs no attribute change on Linux: removal depends on the folder.
  return platform::file_remove(path) == 0 ? kst::SUCCESS : kst::READERR;
}

Status rcutl_is_directory(const char* spec) {
  char path[261];
  if (std::strlen(spec) >= 260) return kst::LOCKERR;
  system_path(spec, path);
  platform::PathInfo info;
  if (platform::path_stat(path, &info) != 0) return kst::LOCKERR;
  return info.is_dir ? 1 : 0;
}

Status rcutl_dir_of_spec_exists(const char* spec) {
  char full[261];
  if (!rcutl_full_path(spec, full, sizeof full)) return kst::LOCKERR;
  char* cut = std::strrchr(full, '/');
  if (cut == nullptr) return kst::LOCKERR;
  if (cut == full) {
    cut[1] = 0;  // the root itself
  } else {
    *cut = 0;
  }
  return rcutl_is_directory(full) == 1 ? kst::SUCCESS : kst::LOCKERR;
}

Status rcutl_file_unique_id(oshandle handle, char* out) {
  out[0] = 0;
  OSFILE_DEF* rec = file_of(handle);
  if (rec == nullptr) return kst::CREATEERR;
  uint64_t dev = 0, ino = 0;
  if (platform::file_identity(rec->fd, &dev, &ino) != 0) return kst::CREATEERR;
  rcutl_hex8(dev & 0xFFFFFFFFu, out);
  rcutl_hex8(ino >> 32, out + 8);
  rcutl_hex8(ino & 0xFFFFFFFFu, out + 16);
  return kst::SUCCESS;
}

Status rcutl_file_identity(oshandle handle, char* volume_token, char* identity) {
  volume_token[0] = 0;
  identity[0] = 0;
  OSFILE_DEF* rec = file_of(handle);
  if (rec == nullptr) return kst::STALEHANDLE;
  char full[261];
  if (!rcutl_full_path(rec->spec, full, sizeof full)) return kst::LOCKERR;
  rcutl_path_root(full, volume_token);
  rcutl_root_token(volume_token);
  rcutl_upcase(volume_token);
  const Status st = rcutl_file_unique_id(handle, identity);
  rcutl_upcase(identity);
  return st;
}

uint32_t rcutl_bytes_per_sector(const char*) {
  // Transfers are buffered by the kernel on Linux; 512 is the block unit.
  const uint32_t bps = 512;
  uint32_t seen = g_largest_sector.load();
  while (bps > seen && !g_largest_sector.compare_exchange_weak(seen, bps)) {
  }
  return bps;
}

int rcutl_file_fd(oshandle handle) {
  OSFILE_DEF* rec = file_of(handle);
  return rec ? rec->fd : -1;
}

// ---- searches ------------------------------------------------------------------

Status rcutl_find_start(oshandle* handle, const char* pattern) {
  *handle = 0;
  if (std::strlen(pattern) >= 260) return kst::LOCKERR;
  char full[261];
  if (!rcutl_full_path(pattern, full, sizeof full)) return kst::LOCKERR;
  OSHANDLE_ENTRY_DEF* entry = nullptr;
  oshandle h = 0;
  const Status st = oshandle_alloc(&h, &entry, kHandleSearch, sizeof(OSFIND_DEF), rcutl_default_owner());
  if (!status_ok(st)) return st;
  auto* rec = static_cast<OSFIND_DEF*>(entry->object);
  std::strcpy(rec->pattern, pattern);
  char* last = std::strrchr(full, '/');
  const size_t n = last ? static_cast<size_t>(last - full) + 1 : 0;
  rcutl_copy_terminate(rec->prefix, full, n);
  *handle = h;
  return kst::SUCCESS;
}

namespace {
OSFIND_DEF* search_of(oshandle h) {
  OSHANDLE_ENTRY_DEF* e = nullptr;
  if (oshandle_lookup(h, &e) != kst::SUCCESS || e->kind != kHandleSearch) return nullptr;
  return static_cast<OSFIND_DEF*>(e->object);
}

int find_step(OSFIND_DEF* rec, char* name) {
  char found[261];
  const size_t prefix = std::strlen(rec->prefix);
  const int err = platform::dir_search_next(static_cast<platform::DirSearch*>(rec->search), found,
                                            sizeof found - prefix);
  if (err != 0) return 0;
  std::strcpy(name, rec->prefix);
  std::strcat(name, found);
  return 1;
}
}  // namespace

int rcutl_find_first(oshandle handle, char* name) {
  OSFIND_DEF* rec = search_of(handle);
  if (rec == nullptr) return 0;
  if (rec->search) platform::dir_search_close(static_cast<platform::DirSearch*>(rec->search));
  rec->search = nullptr;
  char full[261];
  if (!rcutl_full_path(rec->pattern, full, sizeof full)) return 0;
  char* last = std::strrchr(full, '/');
  if (last == nullptr) return 0;
  const char* pat = last + 1;
  char dir[261];
  rcutl_copy_terminate(dir, full, last == full ? 1 : static_cast<size_t>(last - full));
  platform::DirSearch* s = nullptr;
  if (platform::dir_search_open(dir, pat, &s) != 0) return 0;
  rec->search = s;
  return find_step(rec, name);
}

int rcutl_find_next(oshandle handle, char* name) {
  OSFIND_DEF* rec = search_of(handle);
  if (rec == nullptr || rec->search == nullptr) return 0;
  return find_step(rec, name);
}

void rcutl_find_end(oshandle handle) {
  OSFIND_DEF* rec = search_of(handle);
  if (rec == nullptr) return;
  if (rec->search) platform::dir_search_close(static_cast<platform::DirSearch*>(rec->search));
  rec->search = nullptr;
  oshandle_free(handle);
}

// ---- small helpers ---------------------------------------------------------------

Status rcutl_cut_file_part(char* full_path, size_t pos) {
  if (pos < std::strlen(full_path)) full_path[pos] = 0;
  return kst::SUCCESS;
}

char rcutl_dir_separator() { return '/'; }
char rcutl_path_separator() { return '/'; }
bool rcutl_get_unbuffered() { return g_unbuffered.load(); }
void rcutl_set_unbuffered(bool on) { g_unbuffered.store(on); }

Status rcutl_alloc_zeroed(size_t size, void** block) {
  *block = std::calloc(1, (size + 15) & ~static_cast<size_t>(15));
  return *block ? kst::SUCCESS : kst::NOMEM;
}

Status rcutl_alloc_aligned(size_t size, void** buffer) {
  *buffer = nullptr;
  const size_t align = g_largest_sector.load();
  auto* rec = static_cast<AlignedBuffer*>(std::malloc(sizeof(AlignedBuffer)));
  void* raw = std::malloc(size + align);
  if (rec == nullptr || raw == nullptr) {
    std::free(rec);
    std::free(raw);
    return kst::NOMEM;
  }
  const uintptr_t a = (reinterpret_cast<uintptr_t>(raw) + align - 1) / align * align;
  rec->aligned = reinterpret_cast<void*>(a);
  rec->underlying = raw;
  rec->length = size;
  std::memset(rec->aligned, 0, size);
  {
    Guard g(&g_aligned_lock);
    rec->next = g_aligned;
    g_aligned = rec;
  }
  *buffer = rec->aligned;
  return kst::SUCCESS;
}

Status rcutl_free_aligned(void* buffer) {
  AlignedBuffer* found = nullptr;
  {
    Guard g(&g_aligned_lock);
    for (AlignedBuffer** p = &g_aligned; *p; p = &(*p)->next) {
      if ((*p)->aligned == buffer) {
        found = *p;
        *p = found->next;
        break;
      }
    }
  }
  if (found == nullptr) return kst::FREEERR;
  std::free(found->underlying);
  std::free(found);
  return kst::SUCCESS;
}

Status rcutl_free(void* block) {
  std::free(block);
  return kst::SUCCESS;
}

}  // namespace tv::common
