// The failing-write wrapper and the crash simulation of the file interface.
#include "platform/file_fault.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <vector>

namespace tv::platform {

namespace {

constexpr uint64_t kSector = 512;

std::atomic<uint64_t> g_write_fail_at{0};
std::atomic<uint64_t> g_write_kill_at{0};   // 0 = off
std::atomic<uint64_t> g_write_calls{0};
std::atomic<bool> g_crash_armed{false};

struct FileRecord {
  int fd = -1;                                   // a descriptor of our own, kept for the undo
  uint64_t old_size = 0;                         // size before the first unsynced write
  std::map<uint64_t, std::vector<char>> old;     // sector index -> its bytes before (short at the end)
};

struct CrashState {
  std::mutex lock;
  uint64_t sync_countdown = 0;                   // 0: crash only on demand
  CrashPolicy policy = CrashPolicy::kKeep;
  std::mt19937_64 rng;
  bool crashed = false;
  uint64_t restored = 0;
  std::map<std::pair<uint64_t, uint64_t>, FileRecord> files;
};
CrashState& state() {
  static CrashState* s = new CrashState;   // lives to the end of the process
  return *s;
}

bool identity(int fd, std::pair<uint64_t, uint64_t>* id, uint64_t* size) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  *id = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  *size = static_cast<uint64_t>(st.st_size);
  return true;
}

void drop_records(CrashState& s) {
  for (auto& [id, rec] : s.files) {
    if (rec.fd >= 0) ::close(rec.fd);
  }
  s.files.clear();
}

// Model (3), with s.lock held.
void crash_locked(CrashState& s) {
  s.crashed = true;
  s.restored = 0;
  for (auto& [id, rec] : s.files) {
    bool keep_growth = false;
    for (auto& [sector, bytes] : rec.old) {
      bool restore = s.policy == CrashPolicy::kDrop || (s.policy == CrashPolicy::kTear && (s.rng() & 1) != 0);
      const uint64_t off = sector * kSector;
      if (!restore) {
        if (off + kSector > rec.old_size) keep_growth = true;
        continue;
      }
      ++s.restored;
      // A sector beyond the old end had no bytes: it reads as zeros when the
      // file keeps its new length.
      char buf[kSector] = {};
      if (!bytes.empty()) std::memcpy(buf, bytes.data(), bytes.size());
      const uint64_t n = off < rec.old_size ? std::min<uint64_t>(kSector, rec.old_size - off) : kSector;
      for (uint64_t done = 0; done < n;) {
        ssize_t w = ::pwrite(rec.fd, buf + done, n - done, static_cast<off_t>(off + done));
        if (w <= 0) break;
        done += static_cast<uint64_t>(w);
      }
    }
    if (!keep_growth) {
      struct stat st {};
      if (::fstat(rec.fd, &st) == 0 && static_cast<uint64_t>(st.st_size) > rec.old_size) {
        if (::ftruncate(rec.fd, static_cast<off_t>(rec.old_size)) != 0) {
          // the undo is best effort; the test's checks will show what remained
        }
      }
    }
  }
  drop_records(s);
}

}  // namespace

void file_fault_kill_nth_write(uint64_t n) {
  g_write_calls.store(0, std::memory_order_relaxed);
  g_write_kill_at.store(n, std::memory_order_relaxed);
}

void file_fault_fail_nth_write(uint64_t n) {
  g_write_calls.store(0, std::memory_order_relaxed);
  g_write_fail_at.store(n, std::memory_order_relaxed);
}

uint64_t file_fault_write_calls() { return g_write_calls.load(std::memory_order_relaxed); }

void file_crash_arm(uint64_t kth_sync, CrashPolicy policy, uint64_t seed) {
  CrashState& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  drop_records(s);
  s.sync_countdown = kth_sync;
  s.policy = policy;
  s.rng.seed(seed);
  s.crashed = false;
  s.restored = 0;
  g_crash_armed.store(true, std::memory_order_release);
}

void file_crash_now() {
  CrashState& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  if (!s.crashed) crash_locked(s);
}

bool file_crashed() {
  CrashState& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  return s.crashed;
}

void file_crash_disarm() {
  CrashState& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  g_crash_armed.store(false, std::memory_order_release);
  drop_records(s);
  s.crashed = false;
  s.sync_countdown = 0;
}

uint64_t file_crash_sectors_restored() {
  CrashState& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  return s.restored;
}

namespace {
bool count_write_fault() {
  const uint64_t n = g_write_calls.fetch_add(1, std::memory_order_relaxed) + 1;
  const uint64_t kill_at = g_write_kill_at.load(std::memory_order_relaxed);
  // The process dies as a machine-wide kill -9 would take it: before the write.
  if (kill_at != 0 && n == kill_at) ::kill(::getpid(), SIGKILL);
  const uint64_t at = g_write_fail_at.load(std::memory_order_relaxed);
  if (at != 0 && n == at) {
    g_write_fail_at.store(0, std::memory_order_relaxed);
    return true;
  }
  return false;
}
}  // namespace

int file_fault_before_write(int fd, uint64_t offset, uint64_t length) {
  if (count_write_fault()) return EIO;
  if (!g_crash_armed.load(std::memory_order_acquire)) return 0;
  CrashState& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  if (s.crashed) return EIO;
  std::pair<uint64_t, uint64_t> id;
  uint64_t size = 0;
  if (!identity(fd, &id, &size)) return 0;
  auto [it, inserted] = s.files.try_emplace(id);
  FileRecord& rec = it->second;
  if (inserted) {
    rec.fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    rec.old_size = size;
  }
  if (length == 0) return 0;
  for (uint64_t sector = offset / kSector; sector <= (offset + length - 1) / kSector; ++sector) {
    if (rec.old.count(sector) != 0) continue;   // the bytes before the first write are what a crash restores
    std::vector<char> bytes;
    const uint64_t off = sector * kSector;
    if (off < size) {
      bytes.resize(std::min<uint64_t>(kSector, size - off));
      ssize_t r = ::pread(fd, bytes.data(), bytes.size(), static_cast<off_t>(off));
      bytes.resize(r > 0 ? static_cast<size_t>(r) : 0);
    }
    rec.old.emplace(sector, std::move(bytes));
  }
  return 0;
}

int file_fault_before_sync(int fd) {
  if (count_write_fault()) return EIO;
  if (!g_crash_armed.load(std::memory_order_acquire)) return 0;
  CrashState& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  if (s.crashed) return EIO;
  if (s.sync_countdown != 0 && --s.sync_countdown == 0) {
    crash_locked(s);
    return EIO;
  }
  std::pair<uint64_t, uint64_t> id;
  uint64_t size = 0;
  if (identity(fd, &id, &size)) {
    auto it = s.files.find(id);
    if (it != s.files.end()) {
      if (it->second.fd >= 0) ::close(it->second.fd);
      s.files.erase(it);
    }
  }
  return 0;
}

}  // namespace tv::platform
