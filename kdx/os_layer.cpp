// The engine's OS layer over platform/ and the common library.
#include "kdx/os_layer.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/rcutl_file.h"
#include "common/rcutl_path.h"
#include "common/rcutl_text.h"
#include "kdx/block_io.h"
#include "kdx/memory.h"
#include "platform/clock.h"
#include "platform/crypto_random.h"
#include "platform/debugger.h"
#include "platform/dir.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/shm.h"
#include "platform/system_info.h"
#include "platform/thread.h"

namespace tv::kdx {

namespace {

std::atomic<uint32_t> g_last_error{0};
std::atomic<uint32_t> g_options{0};
std::atomic<uint64_t> g_last_process_check{0};   // tick ms + 1; 0 = never

// The sharing bytes (offsets from kShareLockBase).
enum ShareByte : uint64_t { kGate = 0, kAccRead = 1, kAccWrite = 2, kDenyRead = 3, kDenyWrite = 4 };

struct ShareMode {
  bool read, write, deny_read, deny_write;
};

// Access and sharing of each open mode (5 = create: read/write, others may read).
constexpr ShareMode kShareModes[6] = {
    {true, true, false, true},   // 0 exclusive writer
    {true, true, false, false},  // 1 shared writer
    {true, false, false, false}, // 2 reader
    {true, true, true, true},    // 3 exclusive
    {true, false, false, false}, // 4 backup reader
    {true, true, false, true},   // create
};

bool held_elsewhere(int fd, ShareByte b) {
  return platform::file_lock_test(fd, kShareLockBase + b, 1, true) == EAGAIN;
}

// Applies the sharing rule to a fresh descriptor: 1, 40 refused, 26 failure.
// A read-only descriptor cannot hold an exclusive lock: readers take the gate
// shared, which still keeps them apart from any open that may deny them.
KDX_STATUS take_share_mode(int fd, const ShareMode& m) {
  int err = platform::file_lock(fd, kShareLockBase + kGate, 1, m.write, true);
  if (err != 0) {
    kdx_os_set_last_error(static_cast<uint32_t>(err));
    return ks::OPENERR;
  }
  const bool conflict = (m.read && held_elsewhere(fd, kDenyRead)) || (m.write && held_elsewhere(fd, kDenyWrite)) ||
                        (m.deny_read && held_elsewhere(fd, kAccRead)) ||
                        (m.deny_write && held_elsewhere(fd, kAccWrite));
  KDX_STATUS st = ks::SUCCESS;
  if (conflict) {
    kdx_os_set_last_error(EAGAIN);
    st = ks::LOCKERR;
  } else {
    const ShareByte bytes[4] = {kAccRead, kAccWrite, kDenyRead, kDenyWrite};
    const bool want[4] = {m.read, m.write, m.deny_read, m.deny_write};
    for (int i = 0; i < 4 && kdx_ok(st); ++i) {
      if (!want[i]) continue;
      err = platform::file_lock(fd, kShareLockBase + bytes[i], 1, false, false);
      if (err != 0) {
        kdx_os_set_last_error(static_cast<uint32_t>(err));
        st = err == EAGAIN ? ks::LOCKERR : ks::OPENERR;
      }
    }
  }
  if (platform::file_unlock(fd, kShareLockBase + kGate, 1) != 0) {
    // the gate goes with the descriptor at the latest
  }
  return st;
}

void record_sector_size(kdxctx_def* ctx) {
  ctx->sector_size = kdx_os_sector_size(ctx->fd);
  ctx->direct_io = ctx->fd >= 0 && platform::file_is_direct(ctx->fd);
}

}  // namespace

uint32_t kdx_os_last_error() { return g_last_error.load(std::memory_order_relaxed); }
void kdx_os_set_last_error(uint32_t error) { g_last_error.store(error, std::memory_order_relaxed); }
uint32_t kdx_os_options() { return g_options.load(std::memory_order_relaxed); }
void kdx_os_set_options(uint32_t options) { g_options.store(options, std::memory_order_relaxed); }

KDX_STATUS kdx_os_create_file(kdxctx_def* ctx, const char* name) {
  uint32_t flags = platform::kFileRead | platform::kFileWrite | platform::kFileCreate | platform::kFileTruncate;
  if (kdx_os_options() & KDX_OSOPT_UNBUFFERED) flags |= platform::kFileDirect;
  int fd = -1;
  int err = platform::file_open(name, flags, &fd);
  if (err != 0) {
    ctx->last_io_err = static_cast<uint32_t>(err);
    kdx_os_set_last_error(static_cast<uint32_t>(err));
    return ks::CREATEERR;
  }
  const KDX_STATUS st = take_share_mode(fd, kShareModes[5]);
  if (!kdx_ok(st)) {
    platform::file_close(fd);
    ctx->last_io_err = kdx_os_last_error();
    return ks::CREATEERR;
  }
  ctx->fd = fd;
  record_sector_size(ctx);
  return ks::SUCCESS;
}

KDX_STATUS kdx_os_open_file(kdxctx_def* ctx, const char* name, uint32_t mode) {
  if (mode > KDX_MODE_BACKUP) return ks::OPENMODE;
  const ShareMode& m = kShareModes[mode];
  uint32_t flags = platform::kFileRead | (m.write ? platform::kFileWrite : 0u);
  if (kdx_os_options() & KDX_OSOPT_UNBUFFERED) flags |= platform::kFileDirect;
  int fd = -1;
  int err = platform::file_open(name, flags, &fd);
  if (err != 0) {
    ctx->last_io_err = static_cast<uint32_t>(err);
    kdx_os_set_last_error(static_cast<uint32_t>(err));
    return ks::OPENERR;
  }
  const KDX_STATUS st = take_share_mode(fd, m);
  if (!kdx_ok(st)) {
    platform::file_close(fd);
    ctx->last_io_err = kdx_os_last_error();
    return st;
  }
  ctx->fd = fd;
  record_sector_size(ctx);
  return ks::SUCCESS;
}

KDX_STATUS kdx_os_close_file(kdxctx_def* ctx) {
  if (ctx->fd < 0) return ks::SUCCESS;
  if (ctx->we_locked_file != 0 || ctx->file_lock_depth != 0) {
    ctx->file_lock_depth = 0;
    (void)kdx_unlock_block(ctx, 1);
  }
  platform::file_close(ctx->fd);
  ctx->fd = -1;
  return ks::SUCCESS;
}

KDX_STATUS kdx_os_fsync(kdxctx_def* ctx) {
  if (ctx->fd < 0 || ctx->pending_flush == 0) return ks::SUCCESS;
  ctx->pending_flush = 0;
  const int err = platform::file_fdatasync(ctx->fd);
  if (err != 0) {
    // The system could not force the data out: what the cache wrote may be lost,
    // which the caller must hear of.
    ctx->last_io_err = static_cast<uint32_t>(err);
    kdx_os_set_last_error(static_cast<uint32_t>(err));
    return ks::WRITEERR;
  }
  return ks::SUCCESS;
}

KDX_STATUS kdx_os_delete_file(const char* name) {
  // Linux has no read-only attribute that stops a delete; the folder decides.
  const int err = platform::file_remove(name);
  if (err != 0) {
    kdx_os_set_last_error(static_cast<uint32_t>(err));
    return ks::DELETEERR;
  }
  return ks::SUCCESS;
}

KDX_STATUS kdx_os_copy_file(const char* from, const char* to, uint32_t flags) {
  const int err = platform::file_copy(from, to, (flags & 1u) != 0);
  if (err != 0) {
    kdx_os_set_last_error(static_cast<uint32_t>(err));
    return ks::COPYERR;
  }
  return ks::SUCCESS;
}

int kdx_os_is_directory(const char* path) {
  platform::PathInfo info;
  const int err = platform::path_stat(path, &info);
  if (err != 0) {
    kdx_os_set_last_error(static_cast<uint32_t>(err));
    return 0;
  }
  return info.is_dir ? 1 : 0;
}

int kdx_os_dir_of_path_exists(const char* path) {
  char full[262];
  if (!common::rcutl_full_path(path, full, sizeof full) || std::strlen(full) > 260) return 0;
  char* slash = std::strrchr(full, '/');
  if (slash == nullptr) return 0;
  if (slash == full) slash[1] = '\0';   // the root itself
  else *slash = '\0';
  return kdx_os_is_directory(full);
}

uint32_t kdx_os_size_in_blocks(uint64_t bytes) {
  return static_cast<uint32_t>((bytes + kBlockSize - 1) / kBlockSize);
}

KDX_STATUS kdx_os_file_size(const char* name, uint32_t* size) {
  *size = 0;
  platform::PathInfo info;
  const int err = platform::path_stat(name, &info);
  if (err != 0) {
    kdx_os_set_last_error(static_cast<uint32_t>(err));
    return ks::OPENERR;
  }
  *size = static_cast<uint32_t>(info.size);
  return ks::SUCCESS;
}

KDX_STATUS kdx_os_volume_root(const char* full_path, char* out, size_t out_size) {
  char root[262] = {};
  if (std::strlen(full_path) > 260) return ks::BADFILESPEC;
  common::rcutl_path_root(full_path, root);
  if (std::strlen(root) + 1 > out_size) return ks::BADFILESPEC;
  std::memcpy(out, root, std::strlen(root) + 1);
  return ks::SUCCESS;
}

void kdx_os_device_text(char* text) { common::rcutl_root_token(text); }

uint32_t kdx_os_sector_size(int fd) {
  uint32_t size = 512;
  if (fd >= 0 && platform::file_is_direct(fd)) size = platform::file_direct_alignment(fd);
  kdx_raise_alignment(size);
  return size;
}

KDX_STATUS kdx_os_disk_is_local(const char* path) {
  const common::Status st = common::rcutl_is_local_disk(path);
  if (st == 1) return ks::SUCCESS;
  if (st == ks::NOTLOCAL) return ks::NOTLOCAL;
  return ks::OTHER;
}

KDX_STATUS kdx_os_file_identity(int fd, const char* name, char device_id[64], char file_id[25]) {
  device_id[0] = '\0';
  file_id[0] = '\0';
  char full[262];
  if (!common::rcutl_full_path(name, full, sizeof full) || std::strlen(full) > 260) return ks::BADFILESPEC;
  char root[262] = {};
  common::rcutl_path_root(full, root);
  common::rcutl_root_token(root);
  common::rcutl_upcase(root);
  root[63] = '\0';
  std::memcpy(device_id, root, std::strlen(root) + 1);
  uint64_t dev = 0, ino = 0;
  const int err = platform::file_identity(fd, &dev, &ino);
  if (err != 0) {
    kdx_os_set_last_error(static_cast<uint32_t>(err));
    return ks::CREATEERR;
  }
  std::snprintf(file_id, 25, "%08X%08X%08X", static_cast<unsigned>(dev & 0xFFFFFFFFu),
                static_cast<unsigned>(ino & 0xFFFFFFFFu), static_cast<unsigned>(ino >> 32));
  return ks::SUCCESS;
}

int kdx_os_search_start(KdxSearch* search, const char* pattern, char* hit) {
  hit[0] = '\0';
  common::oshandle h = 0;
  if (common::rcutl_find_start(&h, pattern) != 1) return 0;
  search->handle = h;
  search->first = false;
  if (common::rcutl_find_first(h, hit) == 1) return 1;
  kdx_os_search_end(search);
  return 0;
}

int kdx_os_search_next(KdxSearch* search, char* hit) {
  hit[0] = '\0';
  if (search->handle == 0) return 0;
  return common::rcutl_find_next(static_cast<common::oshandle>(search->handle), hit) == 1 ? 1 : 0;
}

void kdx_os_search_end(KdxSearch* search) {
  if (search->handle != 0) common::rcutl_find_end(static_cast<common::oshandle>(search->handle));
  search->handle = 0;
}

void kdx_os_text_after_wildcard(const char* pattern, char* out) {
  const char* after = pattern;
  for (const char* p = pattern; *p != '\0'; ++p) {
    if (*p == '*' || *p == '?') after = p + 1;
  }
  std::memmove(out, after, std::strlen(after) + 1);
}

KDX_STATUS kdx_os_event_create(const char* name, common::NamedEvent* ev, bool auto_reset) {
  bool created = false;
  if (!common::named_event_open(name, auto_reset ? common::EventReset::kAuto : common::EventReset::kManual, ev,
                                &created)) {
    return ks::EVENTERR;
  }
  return created ? ks::CREATED : ks::SUCCESS;
}

KDX_STATUS kdx_os_event_set(common::NamedEvent* ev) { return common::named_event_set(ev) ? ks::SUCCESS : ks::EVENTERR; }
KDX_STATUS kdx_os_event_reset(common::NamedEvent* ev) {
  return common::named_event_reset(ev) ? ks::SUCCESS : ks::EVENTERR;
}
KDX_STATUS kdx_os_event_wait(common::NamedEvent* ev) {
  return common::named_event_wait(ev, -1) == 1 ? ks::SUCCESS : ks::EVENTERR;
}
void kdx_os_event_close(common::NamedEvent* ev) {
  if (ev->slot != nullptr) common::named_event_close(ev);
}

uint32_t kdx_os_pid() { return platform::current_pid(); }
uint32_t kdx_os_tid() { return platform::current_tid(); }
void kdx_os_sleep(uint32_t ms) { platform::sleep_ms(ms); }

void kdx_os_yield(int* counter) {
  ++*counter;
  if (*counter % 10 == 0) platform::sleep_ms(10);
  else platform::sleep_ms(0);
}

void kdx_os_reset_process_check() { g_last_process_check.store(0, std::memory_order_relaxed); }

KDX_STATUS kdx_os_process_alive(uint32_t pid) {
  const uint64_t now = platform::tick_ms() + 1;
  const uint64_t last = g_last_process_check.load(std::memory_order_relaxed);
  if (last == 0 || now - last < 10000) {
    if (last == 0) g_last_process_check.store(now, std::memory_order_relaxed);
    return ks::SUCCESS;
  }
  g_last_process_check.store(now, std::memory_order_relaxed);
  if (pid == kdx_os_pid()) return ks::SUCCESS;
  return platform::process_alive(pid) ? ks::SUCCESS : ks::NOPROCESS;
}

uint64_t kdx_os_date_now() { return kdx_date_now(); }
uint32_t kdx_os_tick() { return static_cast<uint32_t>(platform::tick_ms()); }

int kdx_os_computer_name(char* out, size_t out_size) {
  const size_t n = out_size < 60 ? out_size : 60;
  return platform::host_name(out, n) == 0 ? 1 : 0;
}

void kdx_os_guid_text(char out[33]) {
  uint8_t bytes[16] = {};
  if (!platform::crypto_random_bytes(bytes, sizeof bytes)) {
    const uint64_t t = platform::tick_ns() ^ (static_cast<uint64_t>(kdx_os_pid()) << 32);
    std::memcpy(bytes, &t, sizeof t);
  }
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);   // a version-4 GUID
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
  static const char kHex[] = "0123456789ABCDEF";
  for (int i = 0; i < 16; ++i) {
    out[2 * i] = kHex[bytes[i] >> 4];
    out[2 * i + 1] = kHex[bytes[i] & 15];
  }
  out[32] = '\0';
}

void kdx_os_error_text(char* buffer, size_t size, int error) { platform::error_text(error, buffer, size); }

uint64_t kdx_os_memory_limit() {
  const uint64_t avail = platform::available_memory_bytes() / 10 * 9;
  const uint64_t phys = platform::physical_memory_bytes() / 5;
  return avail < phys ? avail : phys;
}

size_t kdx_os_page_size() { return platform::page_size(); }

KDX_STATUS kdx_os_lock_wait_stats(uint32_t out[2]) {
  out[0] = 1;
  out[1] = kdx_lock_wait_count();
  return ks::SUCCESS;
}

void kdx_os_debug_line(const char* format, ...) {
  char line[1024];
  const int64_t secs = platform::wall_time().seconds % 86400;
  int n = std::snprintf(line, sizeof line, "%02d:%02d:%02d ", static_cast<int>(secs / 3600),
                        static_cast<int>(secs / 60 % 60), static_cast<int>(secs % 60));
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(line + n, sizeof line - static_cast<size_t>(n), format, ap);
  va_end(ap);
  platform::debugger_output(line);
}

}  // namespace tv::kdx
