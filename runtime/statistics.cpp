// Pool walks and the statistics printouts.
#include "runtime/statistics.h"

#include <cstdio>
#include <cstring>

#include "runtime/descriptor.h"
#include "runtime/fda.h"
#include "runtime/message_output.h"
#include "runtime/pool.h"
#include "runtime/pool_owner.h"

namespace tv::runtime {
namespace {

constexpr int64_t kMegabyte = 1'000'000;
// No pool holds more blocks than this; a longer chain is a damaged one (a cycle).
constexpr int64_t kMaxWalkBlocks = int64_t(1) << 40;

void report_bad_block() { debug_window$print(literal_descriptor("BLOCK IS BAD!/")); }

const BoundaryTag* tag_at(const BoundaryTag* t, int64_t offset) {
  return reinterpret_cast<const BoundaryTag*>(reinterpret_cast<const char*>(t) + offset);
}

// Holds pool n's lock for one walk; false when it cannot be had.
bool lock_pool(int n) {
  PCB& pcb = pool_control_block(n);
  return owner_lock$acquire(&pcb.lock, pcb.lock.timeout_ms.load()) == 1;
}

void unlock_pool(int n) { owner_lock$release(&pool_control_block(n).lock); }

}  // namespace

PoolWalk pool_walk_locked(int n) {
  PoolWalk w{};
  pool_take_over_locked(n);       // an owner thread's lock-free get or free ends first
  pool$release_parked_locked(n);  // parked blocks are free blocks to every walk
  const BoundaryTag* tag = pool_control_block(n).extent_head;
  for (int64_t steps = 0; tag != nullptr; steps++) {
    if (break_pending()) {
      w.stopped = true;
      return w;
    }
    if (tag->own_size <= 0 || steps > kMaxWalkBlocks) {
      report_bad_block();
      w.stopped = true;
      return w;
    }
    if (tag->own_state == kBlockFree) {
      w.free_blocks++;
      w.free_bytes += tag->own_size;
    } else if (tag->own_state == kBlockAllocated) {
      w.allocated_blocks++;
      w.allocated_bytes += tag->own_size;
    }
    const BoundaryTag* next = tag_at(tag, tag->own_size);
    if (next->prev_state != tag->own_state || next->prev_size != tag->own_size) {
      report_bad_block();
      w.stopped = true;
      return w;
    }
    if (next->own_state == kExtentEdge) {
      // The end tag's own-size field links to the next (older) extent's first block.
      tag = reinterpret_cast<const BoundaryTag*>(uintptr_t(next->own_size));
    } else {
      tag = next;
    }
  }
  return w;
}

void pool$print_summary(int n) {
  if (n < 1 || n > kPoolCount) return;
  if (!lock_pool(n)) return;
  PoolWalk w = pool_walk_locked(n);
  unlock_pool(n);
  if (w.stopped) return;
  debug_window$print(literal_descriptor("------!/"));
  int64_t allocated_mb = w.allocated_bytes / kMegabyte;
  debug_window$print(literal_descriptor("!12AZ !2SL  Allocated/Total: blocks !SL/!SL  MBYTES !SL/!SL!/"),
                     pool_name(n), n, w.allocated_blocks, w.allocated_blocks + w.free_blocks, allocated_mb,
                     w.free_bytes / kMegabyte + allocated_mb);
}

void pool$print_sizes(int lun) {
  int saved = current_output_lun();
  set_current_output_lun(lun);
  for (int n = 1; n <= kPoolCount; n++) {
    if (!lock_pool(n)) continue;
    PoolWalk w = pool_walk_locked(n);
    unlock_pool(n);
    if (w.stopped) continue;
    int64_t mb = (w.free_bytes + w.allocated_bytes) / kMegabyte;
    if (mb != 0) fao$print(literal_descriptor("!12AZ   MB: !9SL!/"), pool_name(n), mb);
  }
  set_current_output_lun(saved);
}

void fda$statistics() {
  last_private_bytes.store(process_memory_used());
  debug_window$print(literal_descriptor("!/"));
  debug_window$print(literal_descriptor("!/"));
  debug_window$print(literal_descriptor("Fixed Data Area (FDA) and string statistics!/"));
  debug_window$print(literal_descriptor("  Total MB Virtual memory used     :!8SL!/"),
                     last_private_bytes.load() / kMegabyte);
  // Each counter's line: its label padded to the colon column, then the value.
  for (int c = 0; c < int(StringCounter::kCount); c++) {
    auto counter = StringCounter(c);
    char control[96];
    std::snprintf(control, sizeof control, "  %-33s:!8SL!/", string_counter_label(counter));
    debug_window$print(literal_descriptor(control), string_counter(counter));
  }
  debug_window$print(literal_descriptor("!/**** end of statistics ****!/"));
  debug_window$print(literal_descriptor("!/"));
  string_counters_clear();
}

}  // namespace tv::runtime
