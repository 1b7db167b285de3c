// Cache sections: names, sizing, attach and detach, resize, generations,
// process slots and the dead-process sweep, slots and space.
#include "kdx/cache_section.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "common/run_identity.h"
#include "kdx/backup_coord.h"
#include "kdx/block_index.h"
#include "kdx/block_io.h"
#include "kdx/cache_internal.h"
#include "kdx/file_sync.h"
#include "kdx/lock_table.h"
#include "kdx/journal.h"
#include "kdx/memory.h"
#include "kdx/op_log.h"
#include "kdx/os_layer.h"
#include "kdx/record_locks.h"
#include "kdx/service_settings.h"
#include "platform/clock.h"
#include "platform/file.h"

namespace tv::kdx {

namespace {

constexpr uint64_t round_up(uint64_t n, uint64_t unit) { return (n + unit - 1) / unit * unit; }

std::atomic<uint64_t> g_clock_offset{0};
std::atomic<void (*)(int)> g_build_hook{nullptr};
void build_step(int step) {
  if (void (*hook)(int) = g_build_hook.load(std::memory_order_relaxed); hook != nullptr) hook(step);
}

// Attachments per base name in this process: the process slot goes when the
// last of them detaches.
std::mutex g_proc_mu;
std::map<std::string, int>& proc_attachments() {
  static std::map<std::string, int> m;
  return m;
}

std::string obj_name(const char* base, const char* suffix) { return std::string(base) + suffix; }

// ---- the attach mutex and users mark (header protocol (1), (2)) ------------------
// Whether the name "<base>_SYNC" still names the object open as `seg` (the last
// detach removes the name (3): a mutex taken on an object whose name went is no
// mutex at all, since the next attacher makes a new one).
bool sync_name_current(const char* base, const platform::ShmSegment& seg) {
  platform::ShmSegment probe;
  if (platform::shm_open_map(obj_name(base, "_SYNC").c_str(), platform::ShmOpen::kAttach, 0, &probe) != 0) {
    return false;
  }
  uint64_t d1 = 0, i1 = 0, d2 = 1, i2 = 1;
  const bool same = platform::file_identity(seg.fd, &d1, &i1) == 0 &&
                    platform::file_identity(probe.fd, &d2, &i2) == 0 && d1 == d2 && i1 == i2;
  platform::shm_close(&probe);
  return same;
}

KDX_STATUS take_mutex(kdxcacheatt_def* att) {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    if (att->sync_seg.fd < 0) {
      int e = platform::shm_open_map(obj_name(att->base_name, "_SYNC").c_str(), platform::ShmOpen::kCreateOrAttach,
                                     platform::page_size(), &att->sync_seg);
      if (e != 0) break;
    }
    if (platform::file_lock(att->sync_seg.fd, 0, 1, true, true) != 0) break;
    if (sync_name_current(att->base_name, att->sync_seg)) return ks::SUCCESS;
    // The last user removed the name while we waited: start again on the new one.
    platform::shm_close(&att->sync_seg);
    att->sync_seg.fd = -1;
  }
  std::printf("Error acquiring Sync\n");
  return ks::SYNCERR;
}
void give_mutex(kdxcacheatt_def* att) {
  if (att->sync_seg.fd >= 0) (void)platform::file_unlock(att->sync_seg.fd, 0, 1);
}

// Removes every object of a file whose users are all gone.
void remove_leftovers(const char* base) {
  platform::ShmSegment old;
  if (platform::shm_open_map(obj_name(base, "_CMB").c_str(), platform::ShmOpen::kAttach, 0, &old) == 0) {
    uint16_t gen = old.size >= sizeof(kdxcmb_def) ? static_cast<kdxcmb_def*>(old.addr)->generation : 0;
    platform::shm_close(&old);
    for (uint32_t g = 1; g <= gen; ++g) (void)platform::shm_unlink(kdx_cache_section_name(base, uint16_t(g)).c_str());
  }
  (void)platform::shm_unlink(obj_name(base, "_CMB").c_str());
  (void)platform::shm_unlink(obj_name(base, "_RL").c_str());
  (void)platform::shm_unlink(obj_name(base, "_OPLOG").c_str());
  (void)platform::shm_unlink(bk_map_name(base).c_str());
}

// Whether a file's leftovers (its users all gone) may hold work not on the
// disk: a control block of this layout with a cache section that has dirty
// buckets, an operation log set, or a journal holding entries. Anything it
// cannot read counts as work.
bool leftovers_hold_work(const std::string& base) {
  platform::ShmSegment cmb_seg, sec_seg, log_seg;
  if (platform::shm_open_map((base + "_CMB").c_str(), platform::ShmOpen::kAttach, 0, &cmb_seg) != 0) return false;
  const auto* cmb = static_cast<const kdxcmb_def*>(cmb_seg.addr);
  bool work = true;
  if (cmb_seg.size >= sizeof(kdxcmbobj_def) && kdx_cmb_layout_ok(cmb)) {
    work = false;
    if (platform::shm_open_map((base + "_OPLOG").c_str(), platform::ShmOpen::kAttach, 0, &log_seg) == 0) {
      // An operation log set, or a journal with entries since its last sync
      // point, or a sync point whose header never reached the disk (its
      // maker died before forcing it): without this cache the next opener
      // would roll the file back to an earlier point and lose finished work
      // (journal.h).
      const auto* log = static_cast<const kdxoplog_def*>(log_seg.addr);
      work = log_seg.size < sizeof(kdxoplog_def) || log->owner != 0 ||
             (log->jnl_epoch != 0 && (log->jnl_tail > log->jnl_start || log->jnl_durable != log->jnl_epoch));
      platform::shm_close(&log_seg);
    }
    if (!work && cmb->generation != 0 &&
        platform::shm_open_map(kdx_cache_section_name(base.c_str(), cmb->generation).c_str(),
                               platform::ShmOpen::kAttach, 0, &sec_seg) == 0) {
      const char* b = static_cast<const char*>(sec_seg.addr);
      if (sec_seg.size < cmb->cache_size || sec_u64(b, cache_off::kSize) != cmb->cache_size) {
        work = true;
      } else if (sec_u32(b, cache_off::kDirtyCount) != 0) {
        // The count is never below the truth, and also counts a dirty entry a
        // holder of the cache lock killed inside a move left off its LRU chain.
        work = true;
      } else {
        // Every entry, along the LRU chains (layout convention (2)): a link
        // outside the section or a chain without end counts as work.
        const uint64_t size = cmb->cache_size;
        for (uint32_t i = 0; i < kLruChains && !work; ++i) {
          const uint64_t head = cache_off::kLru + uint64_t(i) * 16;
          uint64_t link = sec_u64(b, head);
          for (uint32_t n = 0; link != head && !work; ++n) {
            if (link < cache_off::kHash + slot_off::kLruPair || link + 16 > size || n > 50000000) {
              work = true;
              break;
            }
            const uint64_t e = link - slot_off::kLruPair;
            work = (sec_u32(b, e + slot_off::kFlags) & kEntryDirty) != 0;
            link = sec_u64(b, link);
          }
        }
      }
      platform::shm_close(&sec_seg);
    }
  }
  platform::shm_close(&cmb_seg);
  return work;
}

// The sweep of other files' objects whose users are all gone (their attach
// mutex and users mark free): removed when they hold no work; a cache that may
// hold work stays for the next opener of its file, who writes it back first.
void sweep_dead_files(const char* own_base) {
  for (const std::string& name : platform::shm_list("_SYNC")) {
    const std::string base = name.substr(0, name.size() - 5);
    if (base == own_base) continue;
    platform::ShmSegment sync;
    if (platform::shm_open_map(name.c_str(), platform::ShmOpen::kAttach, 0, &sync) != 0) continue;
    if (platform::file_lock(sync.fd, 0, 1, true, false) == 0 && platform::file_lock(sync.fd, 1, 1, true, false) == 0 &&
        sync_name_current(base.c_str(), sync) && !leftovers_hold_work(base)) {
      remove_leftovers(base.c_str());
      (void)platform::shm_unlink(name.c_str());
    }
    platform::shm_close(&sync);   // drops both locks
  }
}

// Alone with the file: an abandoned cache's work is written back (the kill
// of the last user), or else the journal rolls the file back to its last sync
// point (a power loss took the cache with it); then the journal starts again.
KDX_STATUS recover_alone(kdxctx_def* ctx) {
  // A node of a cluster: the disk has every finished operation, and the other
  // nodes may have written since (cluster_sync.h (5)). A node with memory of
  // its own keeps no journal ((10)): one left behind is of no use to anyone.
  if (ctx->cluster_node != 0) {
    if (ctx->cache->jnl_fd >= 0) return kdx_journal_start(ctx, false);
    if (kdxx_node_tag()[0] != 0 && ctx->file_name != nullptr) {
      (void)platform::file_remove(kdx_journal_path(ctx->file_name).c_str());
    }
    return ks::SUCCESS;
  }
  bool had_cache = false;
  KdxWritableFd rw(ctx);
  // A reader that cannot write: fine while nothing waits to be written.
  if (!rw.ok()) return kdx_cache_recover_abandoned(ctx, &had_cache);
  const uint8_t mode = ctx->open_mode;
  ctx->open_mode = KDX_MODE_SHARED;
  KDX_STATUS s = kdx_cache_recover_abandoned(ctx, &had_cache);
  if (kdx_ok(s)) s = kdx_journal_start(ctx, !had_cache);
  ctx->first_error = 0;   // the repair's failure is reported here, never kept
  ctx->open_mode = mode;
  return s;
}

// Takes the users mark; when nobody else holds it, what the dead left behind
// is written back to the file (recover_alone) and then removed, and *first
// says so (the caller then sweeps other files' leftovers, once the mutex is
// let go: the sweep touches only other files' objects, under their own
// mutexes, and the openers waiting on this one's need not wait for it).
KDX_STATUS take_users_mark(kdxctx_def* ctx, kdxcacheatt_def* att, bool* first) {
  *first = false;
  if (platform::file_lock(att->sync_seg.fd, 1, 1, true, false) == 0) {
    const KDX_STATUS s = recover_alone(ctx);
    if (!kdx_ok(s)) {
      (void)platform::file_unlock(att->sync_seg.fd, 1, 1);
      return s;   // the leftovers stay for an opener that can write them
    }
    remove_leftovers(att->base_name);
    *first = true;
  }
  if (platform::file_lock(att->sync_seg.fd, 1, 1, false, true) != 0) return ks::SYNCERR;
  return ks::SUCCESS;
}

// Leaves the mapped section for a new generation; the mapping itself stays
// until detach (kdxcacheatt_def::retired).
void retire_cache(kdxcacheatt_def* att) {
  if (att->cache != nullptr) {
    if (att->retired_count == 4) {
      (void)kdx_global_release(att->retired[0].addr, att->retired[0].size, &att->retired[0]);
      for (int i = 0; i < 3; ++i) att->retired[i] = att->retired[i + 1];
      att->retired_count = 3;
    }
    att->retired[att->retired_count++] = att->cache_seg;
    att->cache_seg = platform::ShmSegment{};
  }
  att->cache = nullptr;
  att->mapped_size = 0;
  att->generation = 0;
  att->lengths_known = false;
}

void unmap_cache(kdxcacheatt_def* att) {
  for (uint32_t i = 0; i < att->retired_count; ++i) {
    (void)kdx_global_release(att->retired[i].addr, att->retired[i].size, &att->retired[i]);
  }
  att->retired_count = 0;
  if (att->cache != nullptr) (void)kdx_global_release(att->cache, att->mapped_size, &att->cache_seg);
  att->cache = nullptr;
  att->mapped_size = 0;
  att->generation = 0;
  att->lengths_known = false;
}

// Leaves nothing mapped or open (failed attach, end of detach).
void abandon(kdxctx_def* ctx, kdxcacheatt_def* att) {
  unmap_cache(att);
  if (att->oplog != nullptr) (void)kdx_global_release(att->oplog, kOpLogBytes, &att->oplog_seg);
  att->oplog = nullptr;
  if (att->rl != nullptr) (void)kdx_global_release(att->rl, kRlSectionBytes, &att->rl_seg);
  if (att->cmb != nullptr) (void)kdx_global_release(att->cmb, sizeof(kdxcmbobj_def), &att->cmb_seg);
  if (att->sync_seg.fd >= 0) platform::shm_close(&att->sync_seg);  // drops mutex and users mark
  if (att->bkmap_seg.fd >= 0) platform::shm_close(&att->bkmap_seg);
  kdx_journal_close(ctx);
  delete att;
  ctx->cache = nullptr;
  ctx->cache_size = 0;
}

KDX_STATUS map_rl(kdxcacheatt_def* att) {
  KDX_STATUS s = kdx_global_attach(&att->rl, kRlSectionBytes, &att->rl_seg, obj_name(att->base_name, "_RL").c_str());
  if (!kdx_ok(s)) std::printf("*** Error in kdx_reclock_map_rl mapping RL = %u ***\n", s);
  return s;
}

KDX_STATUS map_oplog(kdxcacheatt_def* att) {
  KDX_STATUS s = kdx_global_attach(&att->oplog, kOpLogBytes, &att->oplog_seg, obj_name(att->base_name, "_OPLOG").c_str());
  if (kdx_ok(s) && static_cast<kdxoplog_def*>(att->oplog)->magic != kOpLogMagic) s = ks::VERSIONS;
  return s;
}

KDX_STATUS init_oplog(kdxcacheatt_def* att) {
  (void)platform::shm_unlink(obj_name(att->base_name, "_OPLOG").c_str());   // never trust a stale one
  // The log is 64 MiB so that any operation's images fit, but an operation
  // writes only a few pages of it: left sparse, a file costs what it uses.
  KDX_STATUS s = kdx_global_create(&att->oplog, kOpLogBytes, &att->oplog_seg, obj_name(att->base_name, "_OPLOG").c_str(),
                                   platform::ShmPages::kSparse);
  if (!kdx_ok(s)) return s;
  kdx_oplog_format(att->oplog);
  auto* log = static_cast<kdxoplog_def*>(att->oplog);
  // The journal this attach started (recover_alone); epoch 0 leaves the file without one.
  log->jnl_epoch = att->jnl_fd >= 0 ? att->jnl_epoch_seen : 0;
  log->jnl_size = att->jnl_start_size;
  log->jnl_tail = 512;
  log->jnl_start = 512;
  log->jnl_durable = log->jnl_epoch;
  return ks::SUCCESS;
}

KDX_STATUS init_rl(kdxcacheatt_def* att) {
  KDX_STATUS s = kdx_global_create(&att->rl, kRlSectionBytes, &att->rl_seg, obj_name(att->base_name, "_RL").c_str());
  if (!kdx_ok(s)) {
    std::printf("*** Error in kdx_reclock_init_rl allocating RL = %u ***\n", s);
    return s;
  }
  rl_format(att->rl);
  return ks::SUCCESS;
}

// Builds a new cache section of `size` bytes as the next generation (cache lock
// held). The previous section's name is removed (header protocol (3)).
KDX_STATUS create_section(kdxctx_def* ctx, uint64_t size) {
  kdxcacheatt_def* att = ctx->cache;
  kdxcmb_def* cmb = att->cmb;
  const uint16_t old_gen = cmb->generation;
  const uint16_t gen = uint16_t(old_gen + 1);
  std::string name = kdx_cache_section_name(att->base_name, gen);
  (void)platform::shm_unlink(name.c_str());  // never trust a stale one
  void* view = nullptr;
  // Sparse: the pages are reserved as the space is given out (kReservedLow),
  // the header and the free index now; a section of 512 MiB no process ever
  // fills costs what it holds, not its size, at its creation and its removal.
  KDX_STATUS s = kdx_global_create(&view, size, &att->cache_seg, name.c_str(), platform::ShmPages::kSparse);
  if (!kdx_ok(s)) return s;
  // A new object's pages read as zeros: only what is not zero is written (the
  // header and free index are megabytes, each page of them a fault and a copy
  // while the other openers wait on the attach mutex).
  const bool zeroed = s == ks::CREATED;
  const uint64_t end = att->cache_seg.size;
  const uint64_t head = std::min<uint64_t>(end, round_up(kdx_free_index_space(size) + kSpaceUnit, kReservePiece));
  if (platform::shm_reserve(att->cache_seg, 0, head) != 0) {
    (void)kdx_global_release(view, size, &att->cache_seg);
    (void)platform::shm_unlink(name.c_str());
    return ks::CACHEALLOC;   // a full /dev/shm: the open's 152, never a SIGBUS later
  }
  if (old_gen != 0) (void)platform::shm_unlink(kdx_cache_section_name(att->base_name, old_gen).c_str());
  char* b = static_cast<char*>(view);
  if (!zeroed) std::memset(b, 0, kCacheHeaderBytes);
  cmb->generation = gen;
  cmb->cache_size = size;
  att->cache = b;
  att->generation = gen;
  att->mapped_size = size;
  att->lengths_known = false;
  build_step(1);
  sec_set_u32(b, cache_off::kReservedLow, uint32_t(head / kReservePage));
  sec_set_u32(b, cache_off::kReservedHigh, uint32_t((end + kReservePage - 1) / kReservePage));
  sec_set_u32(b, cache_off::kMapCount, 1);
  sec_set_u64(b, cache_off::kSweepTick, kdx_cache_now());
  OffsetList l(b);
  l.init(cache_off::kProcList);
  for (uint32_t i = 0; i < kLruChains; ++i) l.init(CacheSec::lru_head(i));
  l.init(cache_off::kOtherChain);
  build_step(2);
  for (uint64_t h = cache_off::kHash; h < cache_off::kSlotPageSize; h += 16) l.init(h);
  sec_set_u32(b, cache_off::kSlotPageSize, kBuiltinSlotPageSize);
  sec_set_u32(b, cache_off::kSlotPageCount, kBuiltinSlotCount);
  sec_set_u64(b, cache_off::kFreeSlots, 0);
  for (uint32_t i = 0; i < kBuiltinSlotCount; ++i) {
    uint64_t slot = cache_off::kBuiltinSlots + uint64_t(i) * kSlotSize;
    sec_set_u32(b, slot + slot_off::kMarker, kSlotFree);
    sec_set_u64(b, slot, sec_u64(b, cache_off::kFreeSlots));
    sec_set_u64(b, cache_off::kFreeSlots, slot);
  }
  build_step(3);
  kdx_free_index_format(b, size, zeroed);
  // The size goes in last, the section's mark of being whole: a builder
  // killed before it (the first opener, or a resize) leaves a section whose
  // size does not match the control block's, which nobody walks (its chain
  // heads, zero pages until laid, name offsets far outside it). Released,
  // so that no layout store is moved after it.
  std::atomic_ref<uint64_t>(*reinterpret_cast<uint64_t*>(b + cache_off::kSize)).store(size, std::memory_order_release);
  return ks::SUCCESS;
}

// Process slots.
uint64_t find_process(CacheSec& c, uint32_t pid) {
  for (uint64_t p = c.list().next(cache_off::kProcList); p != cache_off::kProcList; p = c.list().next(p)) {
    if (c.u32(p + slot_off::kProcPid) == pid) return p;
  }
  return 0;
}
void enter_process(kdxctx_def* ctx) {
  CacheSec c(ctx);
  uint32_t pid = tv::common::self_pid();
  if (find_process(c, pid) != 0) return;
  KDX_STATUS st;
  uint64_t slot = kdx_cache_alloc_slot(ctx, &st);
  if (slot == 0) return;  // the sweep then never sees this process: only its holds linger
  c.set_u32(slot + slot_off::kMarker, kSlotProcess);
  c.set_u32(slot + slot_off::kProcPid, pid);
  c.list().push_back(cache_off::kProcList, slot);
}

// Removes a process's holds (ctx_id 0: of all its contexts) from every entry,
// frees the entries that waited for them, and (when asked) its process slot.
void remove_process_holds(CacheSec& c, uint32_t pid, uint64_t ctx_id, bool drop_slot) {
  for (uint32_t i = 0; i < kLruChains; ++i) {
    const uint64_t head = CacheSec::lru_head(i);
    uint64_t moved[64];
    int nmoved = 0;
    for (uint64_t e = c.lru_first(i); e != 0;) {
      if (c.holders(e) == 0) break;  // held entries form the front of each chain
      uint64_t next = c.lru_next_entry(e, head);
      (void)c.remove_holders(e, ctx_id, pid);
      if (c.holders(e) != 0) {
        if (nmoved < 64) moved[nmoved++] = e;
      } else if (c.flags(e) & kEntryReleasePending) {
        c.free_entry(e);
      }
      e = next;
    }
    // Entries still held go back to the front, keeping their order.
    for (int k = nmoved - 1; k >= 0; --k) c.list().move_front(head, moved[k] + slot_off::kLruPair);
  }
  if (drop_slot) {
    if (uint64_t p = find_process(c, pid); p != 0) {
      c.list().unlink(p);
      kdx_cache_free_slot(c.ctx(), p);
    }
  }
}

// Open-mode check against a control block that exists.
KDX_STATUS check_mode(kdxcmb_def* cmb, uint8_t mode) {
  // A block of another layout is refused before anything in it is trusted.
  if (!kdx_cmb_layout_ok(cmb)) {
    return ks::VERSIONS;
  }
  if (cmb->mode_flags & kCmbModeExclusive) {
    if (mode != KDX_MODE_BACKUP) return ks::OPENMODE;
    cmb->mode_flags |= kCmbModeBackup;
    return ks::SUCCESS;
  }
  switch (mode) {
    case KDX_MODE_SHARED:
    case KDX_MODE_READER:
      return ks::SUCCESS;
    case KDX_MODE_BACKUP:
      cmb->mode_flags |= kCmbModeBackup;
      return ks::SUCCESS;
    case KDX_MODE_EXCLWRITER:
    case KDX_MODE_EXCLUSIVE:
      if (cmb->attached == 1 && (cmb->mode_flags & kCmbModeBackup) && cmb->backup_openers == 1) {
        cmb->mode_flags |= kCmbModeExclusive;
        return ks::SUCCESS;
      }
      return ks::OPENMODE;
    default:
      return ks::OPENMODE;
  }
}

// Key definitions of the file, for sizing: every loaded key of number <= 249.
uint64_t key_allowance(const kdxctx_def* ctx) {
  uint64_t sum = 0;
  if (ctx->block_list == nullptr) return 0;
  uint32_t blk = ctx->plg->keydefptr;
  for (int n = 0; blk != 0 && n < 256; ++n) {
    const auto* kd = static_cast<const kdxkeydef_def*>(kdx_idlist_find(ctx->block_list, blk));
    if (kd == nullptr) break;
    if (kd->keynum <= 249) {
      uint64_t levels = std::max<uint64_t>(uint64_t(kd->numlevels) + 2, 5);
      sum += 512 + uint64_t(kd->keybktsize) * levels * 512;
    }
    blk = kd->keydefptr;
  }
  return sum;
}

}  // namespace

// The kernel tick's clock: entry ages are counted in seconds, and the fine
// clock's read was a twentieth of a cached get.
uint64_t kdx_cache_now() { return platform::tick_ms_coarse() + g_clock_offset.load(std::memory_order_relaxed); }
void kdx_cache_test_advance_clock(uint64_t ms) { g_clock_offset.fetch_add(ms); }
void kdx_cache_build_hook(void (*fn)(int step)) { g_build_hook.store(fn); }

std::string kdx_cache_section_name(const char* base, uint16_t generation) {
  char gen[9];
  std::snprintf(gen, sizeof gen, "%08X", unsigned(generation));
  return std::string(base) + "_CA_" + gen;
}

void kdx_cache_seq_enter(kdxcmb_def* cmb) {
  std::atomic_ref<uint32_t> seq(cmb->cache_seq);
  // Odd and new, even after a holder that died with it odd.
  seq.store((seq.load(std::memory_order_relaxed) + 1) | 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);   // before any change the holder makes
}

void kdx_cache_seq_leave(kdxcmb_def* cmb) {
  std::atomic_ref<uint32_t> seq(cmb->cache_seq);
  seq.store(seq.load(std::memory_order_relaxed) + 1, std::memory_order_release);   // after every change
}

bool kdx_cache_take_lock(kdxcacheatt_def* att) {
  bool took_over = false;
  if (kdx_spin_acquire_recovering(&att->cmb->cache_lock, att->cmb->cache_lock.lock.timeout_ms, &took_over) != 1) {
    return false;
  }
  kdx_cache_seq_enter(att->cmb);
  if (took_over) att->cmb->mode_flags |= kCmbModeSuspect;
  return true;
}
void kdx_cache_give_lock(kdxcacheatt_def* att) {
  kdx_cache_seq_leave(att->cmb);
  kdx_spin_release(&att->cmb->cache_lock);
}

int64_t kdx_cache_size(const kdxctx_def* ctx, int64_t r) {
  if (r == -1) return -1;
  if (r > int64_t(kCacheMinBytes)) return r;
  if (ctx->plg == nullptr) return r != 0 ? r : int64_t(kCacheMinBytes);
  uint64_t e = uint64_t(r);
  if (r == 0) e = uint64_t(ctx->plg->databktsize) * 16384 + 4169492 + key_allowance(ctx);
  uint64_t t = std::max<uint64_t>(e, kCacheMinBytes) + kCacheHeaderBytes;
  if (ctx->open_mode != KDX_MODE_BACKUP) {
    uint64_t product = uint64_t(ctx->plg->maxrecsize) * (ctx->plg->totreccnt / 20);
    t += (product > 0xFFFFFFFFull || product > kCacheMaxBytes) ? kCacheMaxBytes : product;
  }
  t = std::min<uint64_t>(t, kCacheMaxBytes);
  const uint64_t page = platform::page_size();
  return int64_t((t + page - 1) / page * page);
}

void kdx_cache_forget_earlier(kdxctx_def* ctx, const char* file_name) {
  char device_id[64], file_id[25];
  if (!kdx_ok(kdx_os_file_identity(ctx->fd, file_name, device_id, file_id))) return;
  kdxcacheatt_def att{};
  att.sync_seg.fd = -1;
  std::snprintf(att.base_name, sizeof att.base_name, "%s%s%s", kdxx_node_tag(), device_id, file_id);
  if (!kdx_ok(take_mutex(&att))) return;
  if (platform::file_lock(att.sync_seg.fd, 1, 1, true, false) == 0) {
    remove_leftovers(att.base_name);
    (void)platform::file_remove(kdx_journal_path(file_name).c_str());
    (void)platform::file_unlock(att.sync_seg.fd, 1, 1);
    (void)platform::shm_unlink(obj_name(att.base_name, "_SYNC").c_str());
  }
  give_mutex(&att);
  platform::shm_close(&att.sync_seg);
}

KDX_STATUS kdx_cache_attach(kdxctx_def* ctx, const char* file_name, int64_t requested, bool attach_only) {
  if (requested == -1) return ks::SUCCESS;
  char device_id[64], file_id[25];
  KDX_STATUS s = kdx_os_file_identity(ctx->fd, file_name, device_id, file_id);
  if (!kdx_ok(s)) return s;
  auto* att = new kdxcacheatt_def{};
  att->sync_seg.fd = -1;
  std::snprintf(att->base_name, sizeof att->base_name, "%s%s%s", kdxx_node_tag(), device_id, file_id);
  ctx->cache = att;
  if (s = take_mutex(att); !kdx_ok(s)) {
    abandon(ctx, att);
    return s;
  }
  kdx_journal_open(ctx);
  bool first = false;
  if (s = take_users_mark(ctx, att, &first); !kdx_ok(s)) {
    abandon(ctx, att);
    return s;
  }
  const uint8_t mode = ctx->open_mode;
  void* view = nullptr;
  s = kdx_global_create(&view, sizeof(kdxcmbobj_def), &att->cmb_seg, obj_name(att->base_name, "_CMB").c_str());
  if (!kdx_ok(s)) {
    abandon(ctx, att);
    return s;
  }
  att->cmb = static_cast<kdxcmb_def*>(view);
  kdxcmb_def* cmb = att->cmb;
  bool created = s == ks::CREATED;
  bool locked = false;
  if (!created) {
    if (!kdx_cache_take_lock(att)) {
      s = ks::SPINLOCKERR;
    } else {
      locked = true;
      s = check_mode(cmb, mode);
      if (kdx_ok(s)) s = map_rl(att);
      if (kdx_ok(s)) s = map_oplog(att);
      if (kdx_ok(s)) s = kdx_cache_sync_generation(ctx, true);
      if (kdx_ok(s) && !kdx_mode_readonly(mode)) s = kdx_journal_join(ctx);
    }
  } else if (attach_only) {
    s = ks::CACHEALLOC;
    remove_leftovers(att->base_name);
  } else {
    int64_t size = kdx_cache_size(ctx, requested);
    std::memset(static_cast<void*>(cmb), 0, sizeof(kdxcmbobj_def));   // the block and its reader lines
    cmb->cache_lock.lock.timeout_ms = kKdxLockTimeoutMs;
    locked = kdx_cache_take_lock(att);  // new and unseen by others: always taken
    if (mode == KDX_MODE_EXCLWRITER || mode == KDX_MODE_EXCLUSIVE) cmb->mode_flags |= kCmbModeExclusive;
    if (mode == KDX_MODE_BACKUP) cmb->mode_flags |= kCmbModeBackup;
    cmb->mode_flags |= kCmbModeLayout;
    cmb->op_lock.lock.timeout_ms = kKdxLockTimeoutMs;
    cmb->block_size = kCmbBlockSize;
    std::snprintf(cmb->base_name, sizeof cmb->base_name, "%s", att->base_name);
    s = init_rl(att);
    if (kdx_ok(s)) s = init_oplog(att);
    if (kdx_ok(s)) s = create_section(ctx, uint64_t(size));
    if (!kdx_ok(s)) remove_leftovers(att->base_name);
  }
  if (kdx_ok(s)) {
    // A backup opener killed without detaching leaves its count behind; the
    // next backup takes its place (its attachment counted once, gone now).
    if (mode == KDX_MODE_BACKUP && cmb->backup_openers >= 1 && cmb->backup_opener_pid != 0 &&
        cmb->backup_opener_pid != tv::common::self_pid() && !tv::common::os_process_alive(cmb->backup_opener_pid)) {
      cmb->backup_openers = 0;
      cmb->backup_opener_pid = 0;
      if (cmb->attached > 0) cmb->attached--;
    }
    if (mode == KDX_MODE_BACKUP && cmb->backup_openers >= 1) {
      s = ks::BACKUPOPENED;  // nothing counted: the refused opener leaves no trace
    } else {
      cmb->attached++;
      if (att->cache != nullptr) enter_process(ctx);
      if (!kdx_mode_readonly(mode)) cmb->writers++;
      if (mode == KDX_MODE_BACKUP) {
        cmb->backup_openers++;
        cmb->backup_opener_pid = tv::common::self_pid();
      }
      std::lock_guard<std::mutex> g(g_proc_mu);
      proc_attachments()[att->base_name]++;
    }
  }
  if (locked) kdx_cache_give_lock(att);
  give_mutex(att);
  if (first) sweep_dead_files(att->base_name);
  if (!kdx_ok(s)) {
    abandon(ctx, att);
    return s;
  }
  ctx->cache_size = att->mapped_size;
  if (att->rl != nullptr) (void)bk_check(att->rl);
  return created ? ks::CREATED : ks::SUCCESS;
}

KDX_STATUS kdx_cache_detach(kdxctx_def* ctx) {
  kdxcacheatt_def* att = ctx->cache;
  if (att == nullptr) return ks::SUCCESS;
  KDX_STATUS result = ks::SUCCESS;
  if (att->rl != nullptr) (void)kdx_reclock_release_all(ctx);
  // A bracket still entered (a caller's file lock) ends here: the operation
  // lock lives in the control block that is about to be unmapped.
  if (ctx->we_locked_file != 0 && ctx->oplock != nullptr) kdx_op_end_all(ctx, KDX_OP_CLOSE);
  std::atomic_ref<uint32_t>(att->cmb->rdio).fetch_add(att->peeks_uncounted);
  att->peeks_uncounted = 0;
  if (ctx->oplock_event.slot != nullptr) tv::common::named_event_close(&ctx->oplock_event);
  ctx->oplock = nullptr;
  if (KDX_STATUS s = take_mutex(att); !kdx_ok(s)) {
    abandon(ctx, att);
    return s;
  }
  if (!kdx_cache_take_lock(att)) {
    give_mutex(att);
    abandon(ctx, att);
    return ks::SPINLOCKERR;
  }
  kdxcmb_def* cmb = att->cmb;
  const uint8_t mode = ctx->open_mode;
  if (mode == KDX_MODE_EXCLWRITER || mode == KDX_MODE_EXCLUSIVE) cmb->mode_flags &= ~kCmbModeExclusive;
  if (mode == KDX_MODE_BACKUP) cmb->mode_flags &= ~kCmbModeBackup;
  if (cmb->attached > 0) cmb->attached--;
  (void)kdx_cache_sync_generation(ctx, true);
  if (mode == KDX_MODE_BACKUP) {
    if (cmb->backup_openers > 0) cmb->backup_openers--;
    if (cmb->backup_openers == 0) cmb->backup_opener_pid = 0;
  } else if (mode != KDX_MODE_READER) {
    if (cmb->writers > 0) cmb->writers--;
  }
  bool last_here;
  {
    std::lock_guard<std::mutex> g(g_proc_mu);
    last_here = --proc_attachments()[att->base_name] <= 0;
    if (last_here) proc_attachments().erase(att->base_name);
  }
  if (att->cache != nullptr) {
    CacheSec c(ctx);
    remove_process_holds(c, tv::common::self_pid(), kdx_ctx_identity(ctx), last_here);
    // Every close by a writer writes what is dirty (the last writer's close must,
    // or the bytes would die with the section). Not a node of a cluster: its
    // operations write their buckets before the cluster lock goes, so a dirty
    // one is a dead operation's, or one of an operation of the node still
    // under way (not yet guarded by its in-flight copy): neither may reach
    // the disk from here (cluster_sync.h (4), (5)).
    if (!kdx_mode_readonly(mode) && ctx->cluster_node == 0) result = c.write_dirty();
  }
  const bool last = cmb->attached == 0;
  // The last user leaves the objects in place while they hold work the disk
  // lacks: dirty buckets (a reader writes none; a writer's write may have
  // failed; a writer killed inside its own detach no longer counted itself
  // and wrote nothing) or a dead operation's log. The next opener writes
  // them back (kdx_cache_recover_abandoned), as after a killed last user.
  // Not a node of a cluster: what it leaves dirty never reaches the disk
  // from its cache (above), and its next opener drops it.
  const bool keep = last && ctx->cluster_node == 0 &&
                    ((att->cache != nullptr && CacheSec(ctx).dirty_count() != 0) ||
                     (att->oplog != nullptr && static_cast<kdxoplog_def*>(att->oplog)->owner != 0));
  kdx_cache_give_lock(att);
  // A reader that attached before the first writer has the journal that
  // writer made to remove; with none (readers alone, journal.h (5)) this
  // session wrote nothing, so nothing is forced. Objects kept for the next
  // opener keep the journal on the disk for it too.
  if (last && !keep && att->jnl_fd < 0 && mode == KDX_MODE_READER) kdx_journal_open(ctx);
  if (last && !keep && kdx_ok(result) && att->jnl_fd >= 0 && ctx->file_name != nullptr) {
    if (platform::file_fsync(ctx->fd) == 0) {
      // Everything is written and forced and nobody else is attached: the
      // journal holds nothing a power loss could need (journal.h).
      kdx_journal_close(ctx);
      (void)platform::file_remove(kdx_journal_path(ctx->file_name).c_str());
    } else {
      result = ks::WRITEERR;   // the journal stays; the failure is the close's
    }
  }
  if (last && !keep) {
    // Nobody is attached: the names go (header protocol (3)); the mutex keeps
    // a new attacher out until then.
    (void)platform::shm_unlink(kdx_cache_section_name(att->base_name, att->generation).c_str());
    (void)platform::shm_unlink(obj_name(att->base_name, "_CMB").c_str());
    (void)platform::shm_unlink(obj_name(att->base_name, "_RL").c_str());
    (void)platform::shm_unlink(obj_name(att->base_name, "_OPLOG").c_str());
    (void)platform::shm_unlink(bk_map_name(att->base_name).c_str());
    // The mutex's own name goes too: an attacher that opened the object before
    // this finds the name gone once it has the lock, and starts again (take_mutex).
    (void)platform::shm_unlink(obj_name(att->base_name, "_SYNC").c_str());
  }
  give_mutex(att);
  abandon(ctx, att);
  return result;
}

uint32_t kdx_cache_writers(const kdxctx_def* ctx) { return ctx->cache ? ctx->cache->cmb->writers : 0; }

KDX_STATUS kdx_cache_sync_generation(kdxctx_def* ctx, bool locked) {
  kdxcacheatt_def* att = ctx->cache;
  kdxcmb_def* cmb = att->cmb;
  if (att->cache != nullptr && cmb->generation == att->generation && cmb->cache_size == att->mapped_size &&
      !(locked && (cmb->mode_flags & kCmbModeSuspect))) {
    return ks::SUCCESS;
  }
  if (!locked && !kdx_cache_take_lock(att)) return ks::SPINLOCKERR;
  KDX_STATUS s = ks::SUCCESS;
  if (att->cache == nullptr || cmb->generation != att->generation || cmb->cache_size != att->mapped_size) {
    if (att->cache != nullptr) {
      if (!kdx_mode_readonly(ctx->open_mode)) {
        CacheSec c(ctx);
        (void)c.write_dirty();
      }
      retire_cache(att);
    }
    if (cmb->generation != 0 && cmb->cache_size != 0) {
      void* view = nullptr;
      s = kdx_global_attach(&view, cmb->cache_size, &att->cache_seg,
                            kdx_cache_section_name(att->base_name, cmb->generation).c_str());
      if (kdx_ok(s) && sec_u64(view, cache_off::kSize) != cmb->cache_size) {
        // Not the section the control block describes: never walk its links.
        (void)kdx_global_release(view, cmb->cache_size, &att->cache_seg);
        s = ks::CACHEALLOC;
      }
      if (kdx_ok(s)) {
        att->cache = static_cast<char*>(view);
        att->generation = cmb->generation;
        att->mapped_size = cmb->cache_size;
        sec_set_u32(att->cache, cache_off::kMapCount, sec_u32(att->cache, cache_off::kMapCount) + 1);
        enter_process(ctx);  // the sweep of the new section must know this process
      }
    }
  }
  if (att->cache != nullptr) kdx_cache_repair_if_suspect(ctx);
  if (!locked) kdx_cache_give_lock(att);
  return s;
}

KDX_STATUS kdx_cache_resize(kdxctx_def* ctx, int64_t new_size) {
  kdxcacheatt_def* att = ctx->cache;
  if (att == nullptr || new_size <= 0) return ks::CACHEFULL;
  if (new_size < int64_t(kCacheMinBytes)) new_size = int64_t(kCacheMinBytes);
  KDX_STATUS s = take_mutex(att);
  if (!kdx_ok(s)) return s;
  if (!kdx_cache_take_lock(att)) {
    give_mutex(att);
    return ks::SPINLOCKERR;
  }
  s = kdx_cache_sync_generation(ctx, true);
  if (att->cache != nullptr) {
    if (!kdx_mode_readonly(ctx->open_mode)) {
      CacheSec c(ctx);
      s = c.write_dirty();
    }
    if (kdx_ok(s)) retire_cache(att);
  }
  if (kdx_ok(s)) {
    s = create_section(ctx, uint64_t(new_size));
    if (kdx_ok(s)) {
      enter_process(ctx);
      ctx->cache_size = att->mapped_size;
    }
  }
  kdx_cache_give_lock(att);
  give_mutex(att);
  return s;
}

// ---- statistics -------------------------------------------------------------------
KDX_STATUS kdx_cache_counters(const kdxctx_def* ctx, uint32_t* rdphy, uint32_t* rdio, uint32_t* wrtphy,
                              uint32_t* wrtio) {
  const kdxcmb_def* c = ctx->cache ? ctx->cache->cmb : nullptr;
  *rdphy = c ? c->rdphy : 0;
  *rdio = c ? c->rdio : 0;
  *wrtphy = c ? c->wrtphy : 0;
  *wrtio = c ? c->wrtio : 0;
  return ks::SUCCESS;
}

KDX_STATUS kdx_cache_openers(const kdxctx_def* ctx, uint32_t* attached, uint32_t* writers) {
  const kdxcmb_def* c = ctx->cache ? ctx->cache->cmb : nullptr;
  *attached = c ? c->attached : 0;
  *writers = c ? c->writers : 0;
  return ks::SUCCESS;
}

KDX_STATUS kdx_cache_stats(const kdxctx_def* ctx, uint64_t* values, uint32_t n, uint32_t* stored) {
  const kdxcmb_def* c = ctx->cache ? ctx->cache->cmb : nullptr;
  uint64_t all[10] = {};
  if (c != nullptr) {
    uint64_t v[10] = {c->rdphy,    c->rdio,      c->wrtphy,          c->wrtio,
                      c->cache_size, ctx->cache->mapped_size, c->attached, c->writers,
                      c->size_mismatches, c->refused_evictions};
    std::memcpy(all, v, sizeof all);
  }
  uint32_t k = std::min<uint32_t>(n, 10);
  for (uint32_t i = 0; i < k; ++i) values[i] = all[i];
  *stored = k;
  return ks::SUCCESS;
}

KDX_STATUS kdx_cache_info(const kdxctx_def* ctx, std::string* base_name, uint64_t* mapped_size,
                          uint64_t* cmb_size) {
  const kdxcacheatt_def* a = ctx->cache;
  *base_name = a ? a->base_name : "";
  *mapped_size = a ? a->mapped_size : 0;
  *cmb_size = a ? a->cmb->cache_size : 0;
  return ks::SUCCESS;
}

KDX_STATUS kdx_cache_lock(kdxctx_def* ctx) {
  if (ctx->cache == nullptr) return ks::SUCCESS;
  (void)tv::common::ownerlock_acquire(&ctx->cache->cmb->cache_lock.lock);
  kdx_cache_seq_enter(ctx->cache->cmb);
  return ks::SUCCESS;
}
void kdx_cache_unlock(kdxctx_def* ctx) {
  if (ctx->cache != nullptr) kdx_cache_give_lock(ctx->cache);
}

// ---- slots and space ----------------------------------------------------------------
uint64_t kdx_cache_alloc_slot(kdxctx_def* ctx, KDX_STATUS* status) {
  CacheSec c(ctx);
  if (c.u64(cache_off::kFreeSlots) == 0) {
    KDX_STATUS st;
    uint64_t page = kdx_cache_alloc_space(ctx, kSlotPageBytes, &st, true);
    if (page == 0) {
      *status = ks::CACHEFULL;
      return 0;
    }
    std::memset(c.base() + page, 0, kSlotPageBytes);
    c.set_u32(page + 8, kSlotsPerPage);
    for (uint32_t i = 0; i < kSlotsPerPage; ++i) {
      uint64_t slot = page + kSlotSize + uint64_t(i) * kSlotSize;
      c.set_u32(slot + slot_off::kMarker, kSlotFree);
      c.set_u64(slot, c.u64(cache_off::kFreeSlots));
      c.set_u64(cache_off::kFreeSlots, slot);
    }
    c.set_u64(page, c.u64(cache_off::kSlotPageChain));  // pages are never given back
    c.set_u64(cache_off::kSlotPageChain, page);
  }
  uint64_t slot = c.u64(cache_off::kFreeSlots);
  c.set_u64(cache_off::kFreeSlots, c.u64(slot));
  std::memset(c.base() + slot, 0, kSlotSize);
  c.set_u32(slot + slot_off::kMarker, kSlotTaken);
  *status = ks::SUCCESS;
  return slot;
}

void kdx_cache_free_slot(kdxctx_def* ctx, uint64_t slot) {
  CacheSec c(ctx);
  std::memset(c.base() + slot, 0, kSlotSize);
  c.set_u32(slot + slot_off::kMarker, kSlotFree);
  c.set_u64(slot, c.u64(cache_off::kFreeSlots));
  c.set_u64(cache_off::kFreeSlots, slot);
}

namespace {

// The free index's tables of a section of `size` bytes: the units, and the
// offset of unit 0 (the end of the tables).
void free_index_extent(uint64_t size, uint64_t* units_out, uint64_t* space_out) {
  const uint64_t tags = FreeIndex::kIdx + freeidx_off::kHeaderBytes;
  // Each unit costs its 512 bytes, its 4-byte tag and its 4-byte owner.
  const uint64_t room = size > tags ? size - tags : 0;
  uint64_t units = room / (kSpaceUnit + 8);
  uint64_t space = tags + units * 8;
  space = (space + 63) / 64 * 64;
  while (units > 0 && space + units * kSpaceUnit > size) --units;
  *units_out = units;
  *space_out = space;
}

}  // namespace

uint64_t kdx_free_index_space(uint64_t size) {
  uint64_t units = 0, space = 0;
  free_index_extent(size, &units, &space);
  return space;
}

bool kdx_cache_reserve(kdxcacheatt_def* att, char* b, uint64_t from, uint64_t to) {
  uint64_t low = uint64_t(sec_u32(b, cache_off::kReservedLow)) * kReservePage;
  uint64_t high = uint64_t(sec_u32(b, cache_off::kReservedHigh)) * kReservePage;
  const uint64_t end = att->cache_seg.size;
  high = std::min(high, end);
  if (to <= low || from >= high || low >= high) return true;
  constexpr uint64_t kRetryMs = 1000;
  if (att->reserve_refused_at != 0 && kdx_cache_now() - att->reserve_refused_at < kRetryMs) return false;
  auto refused = [&] {
    att->reserve_refused_at = std::max<uint64_t>(1, kdx_cache_now());
    return false;
  };
  if (from > low && (to >= high || high - to < from - low)) {
    // The top grows down: slot pages are cut from the top, from the end of the
    // last free extent (which may end a few bytes short of the section's end).
    const uint64_t new_high = std::max(low, from / kReservePiece * kReservePiece);
    if (platform::shm_reserve(att->cache_seg, new_high, high - new_high) != 0) return refused();
    sec_set_u32(b, cache_off::kReservedHigh, uint32_t(new_high / kReservePage));
    return true;
  }
  const uint64_t new_low = std::min(high, round_up(to, kReservePiece));
  if (platform::shm_reserve(att->cache_seg, low, new_low - low) != 0) return refused();
  sec_set_u32(b, cache_off::kReservedLow, uint32_t(new_low / kReservePage));
  return true;
}

void kdx_free_index_format(char* b, uint64_t size, bool zeroed) {
  constexpr uint64_t idx = FreeIndex::kIdx;
  if (!zeroed) std::memset(b + idx, 0, freeidx_off::kHeaderBytes);
  OffsetList l(b);
  for (uint32_t c = 0; c < kFreeClasses; ++c) l.init(idx + freeidx_off::kClasses + uint64_t(c) * 16);
  const uint64_t tags = idx + freeidx_off::kHeaderBytes;
  uint64_t units = 0, space = 0;
  free_index_extent(size, &units, &space);
  const uint64_t owners = tags + units * 4;
  if (!zeroed) std::memset(b + tags, 0, space - tags);
  sec_set_u64(b, idx + freeidx_off::kTags, tags);
  sec_set_u64(b, idx + freeidx_off::kOwners, owners);
  sec_set_u64(b, idx + freeidx_off::kSpace, space);
  sec_set_u64(b, idx + freeidx_off::kUnits, units);
  if (units > 0) FreeIndex(b).insert_free(0, units);
}

uint64_t kdx_cache_alloc_space(kdxctx_def* ctx, uint64_t n, KDX_STATUS* status, bool from_end) {
  CacheSec c(ctx);
  FreeIndex fi(c.base());
  const uint64_t units = std::max<uint64_t>(1, (n + kSpaceUnit - 1) / kSpaceUnit);
  uint64_t e = fi.find(units);
  if (e == 0) {
    KDX_STATUS st = c.make_room(units * kSpaceUnit);
    e = kdx_ok(st) ? fi.find(units) : 0;
    if (e == 0) {
      *status = kdx_ok(st) ? ks::CACHEFULL : st;
      return 0;
    }
  }
  const uint64_t have = c.u64(e + extent_off::kSize) / kSpaceUnit;
  const uint64_t u = fi.unit_of(e);
  // The pages the cut touches are reserved first: the image, and the header
  // of the rest when the rest stays at the extent's end (layout kReservedLow).
  const bool reserved = from_end && have > units
                            ? kdx_cache_reserve(c.att(), c.base(), fi.off_of(u + have - units), fi.off_of(u + have))
                            : kdx_cache_reserve(c.att(), c.base(), e, fi.off_of(u + units + (have > units ? 1 : 0)));
  if (!reserved) {
    *status = ks::CACHEFULL;   // /dev/shm is full: the bucket goes without the cache
    return 0;
  }
  fi.remove_free(e);
  if (from_end && have > units) {
    fi.insert_free(u, have - units);
    fi.mark(u + have - units, units, false);
    *status = ks::SUCCESS;
    return fi.off_of(u + have - units);
  }
  fi.mark(u, units, false);
  if (have > units) fi.insert_free(u + units, have - units);
  *status = ks::SUCCESS;
  return e;
}

void kdx_cache_free_space(kdxctx_def* ctx, uint64_t off, uint64_t size) {
  CacheSec c(ctx);
  FreeIndex fi(c.base());
  uint64_t u = fi.unit_of(off);
  // The extent's own tag tells its length: an image whose header was damaged
  // on the disk cannot give back more or less than it was given.
  uint64_t n = fi.tag(u) & ~kTagFree;
  (void)size;
  if (off < fi.space() || u >= fi.units() || n == 0 || (fi.tag(u) & kTagFree) || u + n > fi.units()) return;
  if (u > 0 && (fi.tag(u - 1) & kTagFree)) {
    const uint64_t left = fi.tag(u - 1) & ~kTagFree;
    fi.remove_free(fi.off_of(u - left));
    u -= left;
    n += left;
  }
  if (u + n < fi.units() && (fi.tag(u + n) & kTagFree)) {
    const uint64_t right = fi.tag(u + n) & ~kTagFree;
    fi.remove_free(fi.off_of(u + n));
    n += right;
  }
  fi.insert_free(u, n);
}

uint64_t kdx_cache_alloc_entry(kdxctx_def* ctx, uint64_t bytes, KDX_STATUS* status) {
  uint64_t slot = kdx_cache_alloc_slot(ctx, status);
  if (slot == 0) return 0;
  uint64_t space = kdx_cache_alloc_space(ctx, bytes, status);
  if (space == 0) {
    kdx_cache_free_slot(ctx, slot);
    return 0;
  }
  CacheSec c(ctx);
  c.set_u64(slot + slot_off::kImage, space);
  FreeIndex fi(c.base());
  fi.set_owner(fi.unit_of(space), slot);
  return slot;
}

void kdx_cache_free_totals(kdxctx_def* ctx, uint64_t* free_bytes, uint32_t* extents, uint32_t* free_slots) {
  CacheSec c(ctx);
  *free_bytes = 0;
  *extents = 0;
  *free_slots = 0;
  FreeIndex fi(c.base());
  for (uint32_t k = 0; k < kFreeClasses; ++k) {
    for (uint64_t e = c.list().next(fi.head(k)); e != fi.head(k); e = c.list().next(e)) {
      *free_bytes += c.u64(e + extent_off::kSize);
      ++*extents;
    }
  }
  for (uint64_t s = c.u64(cache_off::kFreeSlots); s != 0; s = c.u64(s)) ++*free_slots;
}

// ---- an abandoned cache ------------------------------------------------------------
namespace {

// False only when both the cached prologue and block 1 on the disk are
// well-formed prologues with different creation dates or identities. A damaged block 1
// (which the write-back would mend) or a prologue not in the cache counts as
// the same file. REQUIRES: the dead users' views mapped into ctx->cache.
bool leftovers_are_this_files(kdxctx_def* ctx) {
  kdxplg_def cached{};
  bool found = false;
  {
    CacheSec c(ctx);
    uint64_t e = 0;
    found = kdx_ok(c.lookup(kBktPrologue, 1, 1, 0, &e)) && c.image_bytes(e) >= sizeof cached;
    if (found) std::memcpy(&cached, c.image_ptr(e), sizeof cached);
  }
  alignas(8) unsigned char block[kBlockSize];
  if (!found || !kdx_ok(kdx_direct_read_bucket(ctx, block, 1, 1))) return true;
  kdxplg_def disk{};
  std::memcpy(&disk, block, sizeof disk);
  auto prologue = [](const kdxplg_def& p) {
    return p.ident.bkttype == KDX_BT_PROLOGUE && p.ident.blknum == 1 && p.ident.blksize == kBlockSize &&
           std::memcmp(p.ident.ident, "KDXPROLG", 8) == 0;
  };
  if (!prologue(cached) || !prologue(disk)) return true;
  // The identity as well: two files made in the same second have the same date.
  return std::memcmp(cached.credate, disk.credate, sizeof cached.credate) == 0 &&
         kdx_plg_file_id(cached) == kdx_plg_file_id(disk);
}

}  // namespace

KDX_STATUS kdx_cache_recover_abandoned(kdxctx_def* ctx, bool* had_cache) {
  kdxcacheatt_def* att = ctx->cache;
  *had_cache = false;
  platform::ShmSegment cmb_seg, sec_seg, log_seg;
  if (platform::shm_open_map(obj_name(att->base_name, "_CMB").c_str(), platform::ShmOpen::kAttach, 0, &cmb_seg) != 0) {
    return ks::SUCCESS;   // nothing was left
  }
  *had_cache = true;
  auto* cmb = static_cast<kdxcmb_def*>(cmb_seg.addr);
  auto close_all = [&] {
    if (log_seg.fd >= 0) platform::shm_close(&log_seg);
    if (sec_seg.fd >= 0) platform::shm_close(&sec_seg);
    platform::shm_close(&cmb_seg);
  };
  // A block of another layout, or one without a section, holds nothing this
  // engine can write back.
  if (cmb_seg.size < sizeof(kdxcmbobj_def) || !kdx_cmb_layout_ok(cmb) || cmb->generation == 0 ||
      cmb->cache_size < kCacheHeaderBytes) {
    close_all();
    return ks::SUCCESS;
  }
  if (platform::shm_open_map(kdx_cache_section_name(att->base_name, cmb->generation).c_str(),
                             platform::ShmOpen::kAttach, 0, &sec_seg) != 0 ||
      sec_seg.size < cmb->cache_size || sec_u64(sec_seg.addr, cache_off::kSize) != cmb->cache_size) {
    close_all();
    return ks::SUCCESS;
  }
  void* log = nullptr;
  if (platform::shm_open_map(obj_name(att->base_name, "_OPLOG").c_str(), platform::ShmOpen::kAttach, 0, &log_seg) == 0 &&
      log_seg.size >= kOpLogBytes && static_cast<kdxoplog_def*>(log_seg.addr)->magic == kOpLogMagic) {
    log = log_seg.addr;
  }
  // The dead processes' views become this context's for the repair.
  att->cmb = cmb;
  att->cache = static_cast<char*>(sec_seg.addr);
  att->generation = cmb->generation;
  att->mapped_size = cmb->cache_size;
  att->oplog = log;
  att->lengths_known = false;
  // Every user is gone (the users mark was free): a cache lock still owned
  // died with its holder, perhaps half way through an image or a move of an
  // entry on its chains. The entries are put right before any walk of them.
  if (cmb->cache_lock.lock.owner_pid != 0) cmb->mode_flags |= kCmbModeSuspect;
  kdx_cache_repair_if_suspect(ctx);
  bool work = log != nullptr && static_cast<kdxoplog_def*>(log)->owner != 0;
  {
    CacheSec c(ctx);
    for (uint32_t i = 0; i < kLruChains && !work; ++i) {
      for (uint64_t e = c.lru_first(i); e != 0 && !work; e = c.lru_next_entry(e, CacheSec::lru_head(i))) {
        work = (c.flags(e) & kEntryDirty) != 0;
      }
    }
  }
  // The leftovers are named by the file's device and inode only. A file made
  // by other means than the engine (copied over, or copied to a deleted file's
  // inode) keeps that name but is another file: its prologue on the disk was
  // made at another moment than the one cached. Writing the dead user's
  // buckets into it would mix two files, so such leftovers are only dropped.
  if (work && !leftovers_are_this_files(ctx)) work = false;
  KDX_STATUS s = ks::SUCCESS;
  if (work && kdx_mode_readonly(ctx->open_mode)) {
    s = ks::WRITEERR;   // no writable descriptor: the leftovers stay for a writer
  } else if (work) {
    s = kdx_oplog_undo_locked(ctx);
    CacheSec c(ctx);
    if (kdx_ok(s)) s = c.write_dirty();
    if (kdx_ok(s) && platform::file_fsync(ctx->fd) != 0) s = ks::WRITEERR;
    att->recovered = kdx_ok(s);
  }
  att->cmb = nullptr;
  att->cache = nullptr;
  att->generation = 0;
  att->mapped_size = 0;
  att->oplog = nullptr;
  att->lengths_known = false;
  att->log_skip = false;
  close_all();
  return s;
}

// ---- the dead-process sweep ----------------------------------------------------------
// THE owner-died path of cache holds: a process found gone loses every hold it
// had, the entries that waited for those holds are freed, and its slot goes.
void CacheSec::sweep_if_due() {
  uint64_t now = kdx_cache_now();
  if (now - u64(cache_off::kSweepTick) < 1000) return;
  set_u64(cache_off::kSweepTick, now);
  for (uint64_t p = l_.next(cache_off::kProcList); p != cache_off::kProcList;) {
    uint64_t next = l_.next(p);
    uint32_t pid = u32(p + slot_off::kProcPid);
    // A real test for each process: the engine's throttled test answers for
    // one process per 10 s, and a sweep asks about every process it lists.
    if (pid != tv::common::self_pid() && !tv::common::os_process_alive(pid)) {
      remove_process_holds(*this, pid, 0, true);
    }
    p = next;
  }
}

KdxWritableFd::KdxWritableFd(kdxctx_def* ctx) : ctx_(ctx), fd_(ctx->fd), rw_(ctx->fd) {
  if (!kdx_mode_readonly(ctx->open_mode)) return;
  if (ctx->file_name == nullptr ||
      platform::file_open(ctx->file_name, platform::kFileRead | platform::kFileWrite, &rw_) != 0) {
    rw_ = fd_;
    ok_ = false;
    return;
  }
  ctx->fd = rw_;
}

KdxWritableFd::~KdxWritableFd() {
  if (rw_ == fd_) return;
  ctx_->fd = fd_;
  platform::file_close(rw_);
}

}  // namespace tv::kdx
