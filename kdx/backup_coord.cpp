// Online backup registration and the posted-bucket lists of the lock-table section.
#include "kdx/backup_coord.h"

#include <atomic>
#include <cstring>

#include "common/run_identity.h"
#include "kdx/file_sync.h"
#include "kdx/lock_table.h"
#include "kdx/offset_list.h"
#include "platform/clock.h"
#include "platform/thread.h"

namespace tv::kdx {
namespace {

using namespace rl_off;

// How long a writer waiting for its posted bucket yields before it sleeps.
constexpr uint64_t kPostSpinMs = 5;

KdxLockRec* section_lock(void* s) { return static_cast<KdxLockRec*>(s); }
bool take(void* s) { return kdx_spin_acquire(section_lock(s), section_lock(s)->lock.timeout_ms) == 1; }
void give(void* s) { kdx_spin_release(section_lock(s)); }
uint32_t backup_pid(void* s) { return sec_u32(s, kBackupPid); }
char* at(void* s, uint64_t off) { return static_cast<char*>(s) + off; }
std::atomic_ref<uint32_t> u32_ref(void* s, uint64_t off) { return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(at(s, off))); }

void free_entry(void* s, uint64_t e) {
  OffsetList l(s);
  l.unlink(e);
  std::memset(at(s, e), 0, kRlBackupEntryBytes);
  l.push_back(kBkFree, e);
}

// A registration is valid while its process is this one or alive.
bool registered_alive(void* s) {
  uint32_t pid = backup_pid(s);
  if (pid == 0) return false;
  return pid == tv::common::self_pid() || tv::common::os_process_alive(pid);
}

// Check under the section lock: 1, or 174 after clearing a dead registration.
KDX_STATUS check_locked(void* s) {
  if (registered_alive(s)) return ks::SUCCESS;
  bk_clear_dead_backup(s);
  return ks::BACKUPNOTACTIVE;
}

}  // namespace

void bk_clear_dead_backup(void* s) {
  OffsetList l(s);
  for (uint64_t list : {kBkPending, kBkCopied}) {
    while (!l.empty(list)) free_entry(s, l.next(list));
  }
  sec_set_u32(s, kBackupPid, 0);
}

KDX_STATUS bk_begin(void* s) {
  if (!take(s)) return ks::SPINLOCKERR;
  KDX_STATUS r = ks::SUCCESS;
  uint32_t me = tv::common::self_pid();
  if (backup_pid(s) != 0 && backup_pid(s) != me && registered_alive(s)) {
    r = ks::BACKUPSTARTED;
  } else {
    if (backup_pid(s) != me) {
      bk_clear_dead_backup(s);  // a dead one's leftovers
      // A new registration: marks made for any earlier one stand no more.
      u32_ref(s, kBackupSerial).fetch_add(1, std::memory_order_release);
    }
    sec_set_u32(s, kBackupPid, me);
  }
  give(s);
  return r;
}

KDX_STATUS bk_end(void* s) {
  if (!take(s)) return ks::SPINLOCKERR;
  KDX_STATUS r = ks::SUCCESS;
  uint32_t pid = backup_pid(s);
  if (pid != tv::common::self_pid()) {
    r = ks::NOPROCESS;
    if (pid != 0 && tv::common::os_process_alive(pid)) {
      give(s);
      return r;  // another living backup keeps its registration
    }
  }
  bk_clear_dead_backup(s);
  give(s);
  return r;
}

KDX_STATUS bk_next_posted(void* s, uint32_t* block) {
  if (!take(s)) return ks::SPINLOCKERR;
  KDX_STATUS r;
  OffsetList l(s);
  if (backup_pid(s) == 0) {
    r = ks::BACKUPNOTACTIVE;
  } else if (l.empty(kBkPending)) {
    r = ks::NOBACKUPBKTS;
  } else {
    *block = sec_u32(s, l.next(kBkPending) + kBkEntBlock);
    r = ks::SUCCESS;
  }
  give(s);
  return r;
}

bool bk_posted_hint(void* s) {
  const uint64_t first = std::atomic_ref<uint64_t>(*reinterpret_cast<uint64_t*>(at(s, kBkPending)))
                             .load(std::memory_order_acquire);
  return first != kBkPending;
}

KDX_STATUS bk_mark_copied(void* s, uint32_t block) {
  if (!take(s)) return ks::SPINLOCKERR;
  KDX_STATUS r = ks::BACKUPNOTACTIVE;
  if (backup_pid(s) != 0) {
    OffsetList l(s);
    for (uint64_t e = l.next(kBkPending); e != kBkPending;) {
      uint64_t next = l.next(e);
      if (sec_u32(s, e + kBkEntBlock) == block) {
        l.unlink(e);
        *at(s, e + kBkEntCopied) = 1;
        l.push_back(kBkCopied, e);
      }
      e = next;
    }
    r = ks::SUCCESS;
  }
  give(s);
  return r;
}

KDX_STATUS bk_post_and_wait(void* s, uint32_t block) {
  if (backup_pid(s) == 0) return ks::NOBACKUPACTIVE;  // read unlocked: a hint only
  if (!take(s)) return ks::SPINLOCKERR;
  OffsetList l(s);
  for (;;) {
    if (check_locked(s) != ks::SUCCESS) {
      give(s);
      return ks::NOBACKUPACTIVE;
    }
    if (!l.empty(kBkFree)) break;
    give(s);
    tv::platform::sleep_ms(100);
    if (!take(s)) return ks::SPINLOCKERR;
  }
  uint64_t e = l.next(kBkFree);
  l.unlink(e);
  std::memset(at(s, e), 0, kRlBackupEntryBytes);
  sec_set_u32(s, e + kBkEntBlock, block);
  l.push_back(kBkPending, e);
  KDX_STATUS r;
  const uint64_t since = tv::platform::tick_ms();
  for (;;) {
    give(s);
    // The writer holds the file's operation lock while it waits here, and
    // others queue behind it: the backup looks for posted buckets while it
    // waits for the lock and copies one in well under a millisecond, so the
    // mark is watched (unlocked, a hint) with yields at first, then in short
    // sleeps.
    std::atomic_ref<uint8_t> copied(*reinterpret_cast<uint8_t*>(at(s, e + kBkEntCopied)));
    while (copied.load(std::memory_order_acquire) == 0 && tv::platform::tick_ms() - since < kPostSpinMs) {
      tv::platform::thread_yield();
    }
    if (copied.load(std::memory_order_acquire) == 0) tv::platform::sleep_ms(1);
    if (!take(s)) return ks::SPINLOCKERR;  // the entry is left to End or a failed check
    if (check_locked(s) != ks::SUCCESS) {
      r = ks::NOBACKUPACTIVE;  // the check freed every entry, ours too
      break;
    }
    if (*at(s, e + kBkEntCopied) == 1) {
      free_entry(s, e);
      r = ks::SUCCESS;
      break;
    }
  }
  give(s);
  return r;
}

std::string bk_map_name(const char* base) { return std::string(base) + "_BKMAP"; }

uint32_t bk_serial(void* s) { return u32_ref(s, kBackupSerial).load(std::memory_order_acquire); }

namespace {
BkMapHeader* map_header(const platform::ShmSegment& seg) { return static_cast<BkMapHeader*>(seg.addr); }
std::atomic_ref<uint8_t> map_byte(const platform::ShmSegment& seg, uint32_t block) {
  return std::atomic_ref<uint8_t>(static_cast<uint8_t*>(seg.addr)[kBkMapHeader + block / 8]);
}
// Whether a mapped map belongs to the registration (serial, pid) and is whole.
bool map_is(const platform::ShmSegment& seg, uint32_t serial, uint32_t pid) {
  if (seg.addr == nullptr || seg.size < kBkMapHeader) return false;
  BkMapHeader* h = map_header(seg);
  if (std::atomic_ref<uint32_t>(h->magic).load(std::memory_order_acquire) != kBkMapMagic) return false;
  return h->serial == serial && h->pid == pid && kBkMapHeader + (uint64_t{h->blocks} + 7) / 8 <= seg.size;
}
}  // namespace

int bk_map_create(void* s, const char* base, uint32_t blocks, platform::ShmSegment* seg) {
  const std::string name = bk_map_name(base);
  (void)platform::shm_unlink(name.c_str());   // an earlier backup's map is never reused
  const int e = platform::shm_open_map(name.c_str(), platform::ShmOpen::kCreateExclusive,
                                       kBkMapHeader + (uint64_t{blocks} + 7) / 8, seg);
  if (e != 0) return e;
  BkMapHeader* h = map_header(*seg);
  h->serial = bk_serial(s);
  h->pid = tv::common::self_pid();
  h->blocks = blocks;
  std::atomic_ref<uint32_t>(h->magic).store(kBkMapMagic, std::memory_order_release);
  return 0;
}

void bk_map_mark(const platform::ShmSegment& seg, uint32_t block) {
  if (seg.addr == nullptr || block >= map_header(seg)->blocks) return;
  map_byte(seg, block).fetch_or(static_cast<uint8_t>(1u << (block % 8)), std::memory_order_release);
}

bool bk_map_copied(void* s, const char* base, platform::ShmSegment* seg, uint32_t block) {
  const uint32_t pid = u32_ref(s, kBackupPid).load(std::memory_order_acquire);
  if (pid == 0) return false;
  const uint32_t serial = bk_serial(s);
  if (seg->addr != nullptr && !map_is(*seg, serial, pid)) platform::shm_close(seg);
  if (seg->addr == nullptr) {
    if (platform::shm_open_map(bk_map_name(base).c_str(), platform::ShmOpen::kAttach, 0, seg) != 0) {
      *seg = platform::ShmSegment{};
      return false;
    }
    if (!map_is(*seg, serial, pid)) return false;   // kept: compared again next time
  }
  if (block >= map_header(*seg)->blocks) return false;
  const bool copied = (map_byte(*seg, block).load(std::memory_order_acquire) >> (block % 8)) & 1;
  // The registration read again: the marks stand only for the one they were read for.
  return copied && u32_ref(s, kBackupPid).load(std::memory_order_acquire) == pid && bk_serial(s) == serial;
}

KDX_STATUS bk_check(void* s) {
  if (!take(s)) return ks::SPINLOCKERR;
  KDX_STATUS r = check_locked(s);
  give(s);
  return r;
}

}  // namespace tv::kdx
