// Pool consistency checkers: walk every block of every segment, the free list and
// the look-aside lists under the pool lock, print findings on the standard output.
// List walks are bounded by the number of granules in the pool, so a list whose
// damaged links form a cycle is reported instead of followed forever.
#include <cstdio>

#include "common/rcpool.h"
#include "common/rcpool_internal.h"

namespace tv::common {

using namespace pool_detail;

Status rcpool_check_blocks(RcPool* pool, RCPOOL_DEF* c, int print) {
  Status result = kst::SUCCESS;
  uint32_t n_strt = 0, n_zero = 0, n_used = 0, n_free = 0, n_end = 0, n_lka = 0, total = 0;
  const uint32_t count = rcpool_control_copy(pool)->seg_count;
  for (uint32_t i = 0; i < count; ++i) {
    RcPoolSegment& d = rcpool_segments(pool)[i];
    uint8_t* p = d.base;
    uint8_t* end = nullptr;
    if (p == nullptr || book(p)->type != kBookStrt || !status_ok(rcpool_block_end_checked(pool, c, p, &end))) {
      std::printf("???Error on Start Bookend for segment %d\n", static_cast<int>(i));
      result = kst::TYPEMISMATCH;
      continue;
    }
    uint32_t last_type = 0;
    bool broken = false;
    for (uint32_t k = 0; p < d.last; ++k) {
      const Status st = rcpool_block_end_checked(pool, c, p, &end);
      if (!status_ok(st)) {
        std::printf("???Error on bookend gets for pool blocks seg/entry %d/%d\n", static_cast<int>(i),
                    static_cast<int>(k));
        result = st;
        broken = true;
        break;
      }
      last_type = book(p)->type;
      switch (last_type) {
        case kBookStrt: ++n_strt; break;
        case kBookZero: ++n_zero; break;
        case kBookUsed: ++n_used; break;
        case kBookFree: ++n_free; break;
        case kBookEnd: ++n_end; break;
        case kBookLka: ++n_lka; break;
        default: break;
      }
      ++total;
      p = end + 24;
    }
    if (!broken && last_type != kBookEnd) {
      std::printf("???Error on End bookend for segment %d\n", static_cast<int>(i));
      result = kst::TYPEMISMATCH;
    }
  }
  if (!status_ok(result)) {
    std::printf("???ERROR - total blocks scanned = %d\n", static_cast<int>(total));
  } else if (print) {
    std::printf("SUCCESS - total blocks scanned = %d\n", static_cast<int>(total));
  }
  if (print) {
    std::printf("Number of Pool Segments = %d\n", static_cast<int>(count));
    std::printf("   Start   blks: %10d", static_cast<int>(n_strt));
    std::printf("   ZeroLen blks: %10d\n", static_cast<int>(n_zero));
    std::printf("   Used    blks: %10d", static_cast<int>(n_used));
    std::printf("   Free    blks: %10d\n", static_cast<int>(n_free));
    std::printf("   End     blks: %10d", static_cast<int>(n_end));
    std::printf("   LKA     blks: %10d\n", static_cast<int>(n_lka));
  }
  return result;
}

namespace {

// Walks one list from its head; every entry must carry `type` and a valid end
// bookend, and its size must satisfy `size_ok`. Returns 1 or the last fault.
template <typename SizeOk>
Status walk_list(RcPool* pool, RCPOOL_DEF* c, uint64_t head, uint32_t type, const char* what,
                 SizeOk size_ok, uint32_t* scanned) {
  Status result = kst::SUCCESS;
  const uint64_t limit = walk_limit(pool);
  auto* head_entry = reinterpret_cast<RCPOOL_LIST*>(reinterpret_cast<uint8_t*>(c) + head);
  uint64_t addr = head_entry->next;
  uint32_t prev_size = 0xFFFFFFFFu;
  for (uint32_t n = 0; addr != head; ++n) {
    if (n > limit) {
      std::printf("???%s list does not return to its head after %d entries\n", what, static_cast<int>(n));
      return kst::NOTFREE;
    }
    uint8_t* data = nullptr;
    const Status ts = translate_locked(pool, addr, &data);
    if (!status_ok(ts)) {
      std::printf("???Error cvt pool to real addr for %s pool addr %p\n", what,
                  reinterpret_cast<void*>(static_cast<uintptr_t>(addr)));
      return ts;
    }
    ++*scanned;
    uint8_t* b = data - 24;
    uint8_t* end = nullptr;
    if (segment_holding(pool, b, 24) == nullptr || book(b)->type != type ||
        !status_ok(rcpool_block_end_checked(pool, c, b, &end))) {
      std::printf("???Error getting bookends for %s pool entry %d\n", what, static_cast<int>(n));
      result = kst::NOTFREE;
      break;  // its links cannot be trusted either
    }
    const Status ss = size_ok(book(b)->size, prev_size, n);
    if (!status_ok(ss)) result = ss;
    prev_size = book(b)->size;
    addr = reinterpret_cast<RCPOOL_LIST*>(data)->next;
  }
  return result;
}

}  // namespace

Status rcpool_check_free_list(RcPool* pool, RCPOOL_DEF* c, int print) {
  uint32_t scanned = 0;
  const Status st = walk_list(
      pool, c, kFreeListHead, kBookFree, "free",
      [](uint32_t size, uint32_t prev, uint32_t n) -> Status {
        if (size > prev) {
          std::printf("???Prev size entry smaller than cur for free pool entry %d\n", static_cast<int>(n));
          return kst::BADSIZE;
        }
        return kst::SUCCESS;
      },
      &scanned);
  if (!status_ok(st)) {
    std::printf("???ERROR - total FREE blocks scanned = %d\n", static_cast<int>(scanned));
  } else if (print) {
    std::printf("SUCCESS - total FREE blocks scanned = %d\n", static_cast<int>(scanned));
  }
  return st;
}

Status rcpool_check_lka_lists(RcPool* pool, RCPOOL_DEF* c, int print) {
  const RCPOOL_DEF* copy = rcpool_control_copy(pool);
  Status result = kst::SUCCESS;
  uint32_t scanned = 0;
  for (uint32_t i = 0; i < copy->lka_count; ++i) {
    const uint32_t want = (i + 1) * copy->granule;
    const Status st = walk_list(
        pool, c, copy->lka_heads + 16ull * i, kBookLka, "LKA",
        [want](uint32_t size, uint32_t, uint32_t n) -> Status {
          if (size != want) {
            std::printf("???Entry size wrong for LKA pool entry %d\n", static_cast<int>(n));
            return kst::BADSIZE;
          }
          return kst::SUCCESS;
        },
        &scanned);
    if (!status_ok(st)) result = st;
  }
  if (!status_ok(result)) {
    std::printf("???ERROR - total LKAs scanned = %d\n", static_cast<int>(scanned));
  } else if (print) {
    std::printf("SUCCESS - total LKAs scanned = %d\n", static_cast<int>(scanned));
  }
  return result;
}

Status rcpool_check(RcPool* pool, int print) {
  RCPOOL_DEF* c = rcpool_control(pool);
  Status st = pool_lock(c);
  if (!status_ok(st)) return st;
  st = rcpool_sync_segments(pool, c);
  if (!status_ok(st)) {
    pool_unlock(c);
    return st;
  }
  c->flags |= kPoolReport;
  const Status lka = rcpool_check_lka_lists(pool, c, print);
  const Status fre = rcpool_check_free_list(pool, c, print);
  const Status blk = rcpool_check_blocks(pool, c, print);
  c->flags &= ~kPoolReport;
  std::fflush(stdout);
  pool_unlock(c);
  if (!status_ok(lka)) return lka;
  if (!status_ok(fre)) return fre;
  return blk;
}

}  // namespace tv::common
