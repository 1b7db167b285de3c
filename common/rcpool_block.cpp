// The block layer of the segmented pools: bookends, look-aside lists, the
// size-ordered free list, merging, and the pool-address list primitives.
// Every check comes before any change, so a damaged block is never freed or
// merged: the damage stays in place for the checkers.
#include <cstdio>
#include <cstring>

#include "common/rcpool.h"
#include "common/rcpool_internal.h"

namespace tv::common {

using namespace pool_detail;

namespace {

void type_text(uint32_t type, char* out) {
  std::memcpy(out, &type, 4);
  out[4] = 0;
}

void report(RCPOOL_DEF* c, const char* fmt, uint32_t got, uint32_t want, bool as_types) {
  if (c == nullptr || !(c->flags & kPoolReport)) return;
  if (as_types) {
    char a[5], b[5];
    type_text(got, a);
    type_text(want, b);
    std::printf(fmt, a, b);
  } else {
    std::printf(fmt, static_cast<int>(got), static_cast<int>(want));
  }
}

uint32_t granule_of(RcPool* pool) { return rcpool_control_copy(pool)->granule; }

bool is_free_kind(uint32_t t) { return t == kBookLka || t == kBookFree || t == kBookZero; }

RCPOOL_LIST* entry_of(uint8_t* block) { return reinterpret_cast<RCPOOL_LIST*>(block + 24); }

Status unlink_block(RcPool* pool, uint8_t* block) { return rcpool_list_remove(pool, entry_of(block)); }

// Best fit from the free list (largest first).
Status best_fit_impl(RcPool* pool, RCPOOL_DEF* c, uint32_t rounded, uint8_t** block) {
  *block = nullptr;
  uint8_t* candidate = nullptr;
  uint64_t addr = c->free_list.next;
  const uint64_t limit = walk_limit(pool);
  for (uint64_t steps = 0; addr != kFreeListHead; ++steps) {
    if (steps > limit) return kst::NOTFREE;  // a cycle: the list is damaged
    uint8_t* data = nullptr;
    Status st = translate_locked(pool, addr, &data);
    if (!status_ok(st)) return st;
    uint8_t* b = data - 24;
    if (segment_holding(pool, b, 24) == nullptr) return kst::NOTINPOOL;
    if (book(b)->type != kBookFree) return kst::NOTFREE;
    if (book(b)->size == rounded) {
      candidate = b;
      break;
    }
    if (book(b)->size < rounded) break;
    candidate = b;
    addr = entry_of(b)->next;
  }
  if (candidate == nullptr) return kst::NOSPACE;
  *block = candidate;
  return kst::SUCCESS;
}

Status lka_take_impl(RcPool* pool, RCPOOL_DEF* c, uint32_t size, uint8_t** data) {
  RCPOOL_LIST* head = nullptr;
  uint64_t head_addr = 0;
  Status st = rcpool_lka_head(pool, c, size, &head, &head_addr);
  if (!status_ok(st) || head->next == head_addr) return kst::NOSPACE;
  uint8_t* d = nullptr;
  st = translate_locked(pool, head->next, &d);
  if (!status_ok(st)) return st;
  uint8_t* b = d - 24;
  uint8_t* end = nullptr;
  st = rcpool_block_end_checked(pool, c, b, &end);
  if (!status_ok(st)) return st;
  if (book(b)->type != kBookLka) return kst::BADTYPE;
  st = unlink_block(pool, b);
  if (!status_ok(st)) return st;
  st = rcpool_set_bookends(pool, c, b, size, kBookUsed, kBookLka);
  if (!status_ok(st)) return st;
  *data = b + 24;
  return kst::REMOVED;
}

Status merge_once_impl(RcPool* pool, RCPOOL_DEF* c, uint8_t* b, uint8_t** merged) {
  *merged = b;
  uint8_t* end = nullptr;
  Status st = rcpool_block_end_checked(pool, c, b, &end);
  if (!status_ok(st)) return st;
  RcPoolSegment* seg = segment_holding(pool, b, 24);
  if (seg == nullptr) return kst::NOTINPOOL;
  // Previous neighbour: its end bookend lies just before b, inside this segment.
  if (b >= seg->base + 24 && is_free_kind(book(b - 24)->type)) {
    uint8_t* prev = nullptr;
    st = rcpool_block_from_end(pool, c, b - 24, &prev);
    if (!status_ok(st)) return st;
    if (book(prev)->type != kBookZero) {
      st = unlink_block(pool, prev);
      if (!status_ok(st)) return st;
    }
    const uint32_t size = book(prev)->size + book(b)->size + 48;
    st = rcpool_set_bookends(pool, c, prev, size, kBookFree, 0);
    if (!status_ok(st)) return st;
    *merged = prev;
    return kst::SUCCESS;
  }
  // Next neighbour: starts right after our end bookend, inside this segment.
  uint8_t* next = end + 24;
  if (segment_holding(pool, next, 24) == seg && is_free_kind(book(next)->type)) {
    uint8_t* next_end = nullptr;
    st = rcpool_block_end_checked(pool, c, next, &next_end);
    if (!status_ok(st)) return st;
    if (book(next)->type != kBookZero) {
      st = unlink_block(pool, next);
      if (!status_ok(st)) return st;
    }
    const uint32_t size = book(b)->size + book(next)->size + 48;
    return rcpool_set_bookends(pool, c, b, size, kBookFree, 0);
  }
  return kst::NOMERGE;
}

Status merge_all_impl(RcPool* pool, RCPOOL_DEF* c, uint8_t* b, uint8_t** merged) {
  *merged = b;
  for (;;) {
    uint8_t* m = nullptr;
    const uint32_t before = book(*merged)->size;
    const Status st = merge_once_impl(pool, c, *merged, &m);
    if (st == kst::NOMERGE) return kst::SUCCESS;
    if (!status_ok(st)) return st;
    if (m == *merged && book(m)->size == before) return kst::SUCCESS;
    *merged = m;
  }
}

// The predecessor of a block on the free list: the entry before the first block
// not larger than it (or the head).
Status freelist_position_impl(RcPool* pool, RCPOOL_DEF* c, uint8_t* m, RCPOOL_LIST** out) {
  RCPOOL_LIST* pred = &c->free_list;
  uint64_t addr = c->free_list.next;
  const uint64_t limit = walk_limit(pool);
  for (uint64_t steps = 0; addr != kFreeListHead; ++steps) {
    if (steps > limit) return kst::NOTFREE;
    uint8_t* data = nullptr;
    Status st = translate_locked(pool, addr, &data);
    if (!status_ok(st)) return st;
    uint8_t* x = data - 24;
    if (segment_holding(pool, x, 24) == nullptr) return kst::NOTINPOOL;
    if (book(x)->type != kBookFree) return kst::NOTFREE;
    if (book(x)->size <= book(m)->size) break;
    pred = entry_of(x);
    addr = pred->next;
  }
  *out = pred;
  return kst::SUCCESS;
}

Status freelist_put_impl(RcPool* pool, RCPOOL_DEF* c, uint32_t size, uint8_t* b) {
  Status st = rcpool_set_bookends(pool, c, b, size, size == 0 ? kBookZero : kBookFree, 0);
  if (!status_ok(st)) return st;
  uint8_t* m = nullptr;
  st = merge_all_impl(pool, c, b, &m);
  if (!status_ok(st)) return st;
  if (book(m)->type == kBookZero) return kst::SUCCESS;  // off all lists
  RCPOOL_LIST* pred = nullptr;
  st = freelist_position_impl(pool, c, m, &pred);
  if (!status_ok(st)) return st;
  return rcpool_list_insert_after(pool, entry_of(m), pred);
}

Status lka_put_impl(RcPool* pool, RCPOOL_DEF* c, uint32_t rounded, uint8_t* b) {
  RCPOOL_LIST* head = nullptr;
  uint64_t head_addr = 0;
  Status st = rcpool_lka_head(pool, c, rounded, &head, &head_addr);
  if (!status_ok(st)) return st;
  st = rcpool_set_bookends(pool, c, b, rounded, kBookLka, 0);
  if (!status_ok(st)) return st;
  uint8_t* m = nullptr;
  st = merge_once_impl(pool, c, b, &m);
  if (st != kst::NOMERGE) {
    if (!status_ok(st)) return st;
    return freelist_put_impl(pool, c, book(m)->size, m);  // merged: goes on the free list
  }
  st = rcpool_list_insert_after(pool, entry_of(b), head);
  return status_ok(st) ? kst::REMOVED : st;
}

}  // namespace

namespace pool_detail {

Status release_block(RcPool* pool, RCPOOL_DEF* c, uint32_t rounded, uint8_t* block) {
  return rcpool_release_block(pool, c, rounded, block);
}

}  // namespace pool_detail

// ---- bookends ------------------------------------------------------------------------

Status rcpool_set_bookends(RcPool* pool, RCPOOL_DEF* c, uint8_t* b, uint32_t size, uint32_t type,
                           uint32_t expected) {
  const uint32_t rounded = round_up32(size, granule_of(pool));
  RcPoolSegment* seg = segment_holding(pool, b, 24);
  if (seg == nullptr) return kst::NOTINPOOL;
  if (segment_holding(pool, b, 48ull + rounded) != seg) return kst::POOLADDR;
  uint8_t* end = b + 24 + rounded;
  if (expected != 0) {
    if (book(b)->type != expected) {
      report(c, "???Starting bookend type %s should be %s\n", book(b)->type, expected, true);
      return kst::BADTYPE;
    }
    if (book(end)->type != expected) {
      report(c, "???Ending bookend type %s should be %s\n", book(end)->type, expected, true);
      return kst::BADTYPE;
    }
  }
  *book(b) = RCPOOL_BOOKEND{size, type, {}};
  *book(end) = RCPOOL_BOOKEND{size, type, {}};
  if ((c->flags & kPoolFillSlack) && rounded > size) std::memset(b + 24 + size, c->fill, rounded - size);
  return kst::SUCCESS;
}

void rcpool_set_control_bookends(RCPOOL_DEF* c, uint32_t size) {
  auto* base = reinterpret_cast<uint8_t*>(c);
  *book(base) = RCPOOL_BOOKEND{size, kBookStrt, {}};
  *book(base + 24 + size) = RCPOOL_BOOKEND{size, kBookStrt, {}};
}

Status rcpool_set_bookends_exact(uint8_t* b, uint32_t size, uint32_t type) {
  *book(b) = RCPOOL_BOOKEND{size, type, {}};
  *book(b + 24 + size) = RCPOOL_BOOKEND{size, type, {}};
  return kst::SUCCESS;
}

Status rcpool_retag_block(RcPool* pool, RCPOOL_DEF* c, void* data, uint32_t size, uint32_t type,
                          uint32_t expected) {
  uint8_t* b = static_cast<uint8_t*>(data) - 24;
  if (segment_holding(pool, b, 24) == nullptr) return kst::NOTINPOOL;
  if (book(b)->type != expected) {
    report(c, "???Starting bookend type %s should be %s\n", book(b)->type, expected, true);
    return kst::TYPEMISMATCH;
  }
  return rcpool_set_bookends(pool, c, b, size, type, 0);
}

Status rcpool_block_end(RcPool* pool, RCPOOL_DEF*, uint8_t* b, uint8_t** end) {
  *end = nullptr;
  RcPoolSegment* seg = segment_holding(pool, b, 24);
  if (seg == nullptr) return kst::NOTINPOOL;
  const uint64_t rounded = rcutl_round_up(book(b)->size, granule_of(pool));
  if (segment_holding(pool, b, 48 + rounded) != seg) return kst::POOLADDR;
  *end = b + 24 + rounded;
  return kst::SUCCESS;
}

Status rcpool_block_end_checked(RcPool* pool, RCPOOL_DEF* c, uint8_t* b, uint8_t** end) {
  Status st = rcpool_block_end(pool, c, b, end);
  if (!status_ok(st)) return st;
  if (book(*end)->size != book(b)->size) {
    report(c, "???Ending bookend size %d should be %d\n", book(*end)->size, book(b)->size, false);
    return kst::BADSIZE;
  }
  if (book(*end)->type != book(b)->type) {
    report(c, "???Ending bookend type %s should be %s\n", book(*end)->type, book(b)->type, true);
    return kst::TYPEMISMATCH;
  }
  return kst::SUCCESS;
}

Status rcpool_block_from_end(RcPool* pool, RCPOOL_DEF* c, uint8_t* end, uint8_t** block) {
  *block = nullptr;
  RcPoolSegment* seg = segment_holding(pool, end, 24);
  if (seg == nullptr) return kst::NOTINPOOL;
  const uint64_t rounded = rcutl_round_up(book(end)->size, granule_of(pool));
  const uintptr_t e = reinterpret_cast<uintptr_t>(end);
  if (e - reinterpret_cast<uintptr_t>(seg->base) < rounded + 24) return kst::NOTINPOOL;
  uint8_t* b = end - 24 - rounded;
  if (book(b)->size != book(end)->size) {
    report(c, "???Ending bookend size %d should be %d\n", book(end)->size, book(b)->size, false);
    return kst::BADSIZE;
  }
  if (book(b)->type != book(end)->type) {
    report(c, "???Starting bookend type %s should be %s\n", book(b)->type, book(end)->type, true);
    return kst::TYPEMISMATCH;
  }
  *block = b;
  return kst::SUCCESS;
}

Status rcpool_check_start(RcPool* pool, RCPOOL_DEF* c, void* data, uint32_t expected, uint8_t** block) {
  *block = nullptr;
  uint8_t* b = static_cast<uint8_t*>(data) - 24;
  if (segment_holding(pool, b, 24) == nullptr) return kst::NOTINPOOL;
  if (expected != 0 && book(b)->type != expected) {
    report(c, "???Starting bookend type %s should be %s\n", book(b)->type, expected, true);
    return kst::TYPEMISMATCH;
  }
  *block = b;
  return kst::SUCCESS;
}

Status rcpool_check_bookends(RcPool* pool, RCPOOL_DEF* c, void* data, uint32_t expected, uint8_t** block) {
  Status st = rcpool_check_start(pool, c, data, expected, block);
  if (!status_ok(st)) return st;
  uint8_t* end = nullptr;
  return rcpool_block_end_checked(pool, c, *block, &end);
}

Status rcpool_check_slack(RCPOOL_DEF* c, const uint8_t* end) {
  if (!(c->flags & kPoolFillSlack)) return kst::SUCCESS;
  const uint32_t size = reinterpret_cast<const RCPOOL_BOOKEND*>(end)->size;
  const uint32_t rounded = round_up32(size, c->granule);
  for (const uint8_t* p = end - (rounded - size); p < end; ++p) {
    if (*p != c->fill) return kst::SLACK;
  }
  return kst::SUCCESS;
}

Status rcpool_lka_head(RcPool* pool, RCPOOL_DEF* c, uint32_t size, RCPOOL_LIST** head, uint64_t* head_address) {
  const RCPOOL_DEF* copy = rcpool_control_copy(pool);
  if (size == 0 || size > copy->lka_limit) return kst::BADSIZE;
  const uint32_t index = (size + copy->granule - 1) / copy->granule - 1;
  *head_address = copy->lka_heads + 16ull * index;
  *head = reinterpret_cast<RCPOOL_LIST*>(reinterpret_cast<uint8_t*>(c) + *head_address);
  return kst::SUCCESS;
}

// ---- lists of pool addresses --------------------------------------------------------

void rcpool_list_init(RcPool* pool, RCPOOL_LIST* entry) {
  uint64_t addr = 0;
  if (rcpool_from_address(pool, entry, &addr) != kst::SUCCESS) return;
  entry->next = entry->prev = addr;
}

Status rcpool_list_insert_after(RcPool* pool, RCPOOL_LIST* entry, RCPOOL_LIST* pred) {
  uint64_t entry_addr = 0;
  Status st = rcpool_from_address(pool, entry, &entry_addr);
  if (!status_ok(st)) return st;
  void* succ_v = nullptr;
  st = rcpool_to_address(pool, pred->next, &succ_v);
  if (!status_ok(st)) return st;
  auto* succ = static_cast<RCPOOL_LIST*>(succ_v);
  if (segment_holding(pool, succ, sizeof *succ) == nullptr) return kst::NOTINPOOL;
  entry->next = pred->next;
  entry->prev = succ->prev;
  succ->prev = entry_addr;
  pred->next = entry_addr;
  return kst::SUCCESS;
}

Status rcpool_list_remove(RcPool* pool, RCPOOL_LIST* entry) {
  void* prev_v = nullptr;
  void* next_v = nullptr;
  Status st = rcpool_to_address(pool, entry->prev, &prev_v);
  if (!status_ok(st)) return st;
  st = rcpool_to_address(pool, entry->next, &next_v);
  if (!status_ok(st)) return st;
  if (segment_holding(pool, prev_v, sizeof(RCPOOL_LIST)) == nullptr ||
      segment_holding(pool, next_v, sizeof(RCPOOL_LIST)) == nullptr) {
    return kst::POOLADDR;
  }
  static_cast<RCPOOL_LIST*>(prev_v)->next = entry->next;
  static_cast<RCPOOL_LIST*>(next_v)->prev = entry->prev;
  entry->next = entry->prev = 0;
  return kst::SUCCESS;
}

// ---- the block steps by name ---------------------------------------------------------

Status rcpool_lka_take(RcPool* pool, RCPOOL_DEF* c, uint32_t size, void** data) {
  uint8_t* d = nullptr;
  const Status st = lka_take_impl(pool, c, size, &d);
  *data = d;
  return st;
}

Status rcpool_best_fit(RcPool* pool, RCPOOL_DEF* c, uint32_t size, uint8_t** block) {
  return best_fit_impl(pool, c, round_up32(size, rcpool_control_copy(pool)->granule), block);
}

Status rcpool_best_fit_grow(RcPool* pool, RCPOOL_DEF* c, uint32_t size, uint8_t** block) {
  Status st = rcpool_best_fit(pool, c, size, block);
  if (st != kst::NOSPACE) return st;
  st = rcpool_add_segment(pool, size);
  if (!status_ok(st)) return st;
  return rcpool_best_fit(pool, c, size, block);
}

Status rcpool_release_block(RcPool* pool, RCPOOL_DEF* c, uint32_t rounded, uint8_t* block) {
  // Only a size outside the look-aside range goes to the free list directly; a
  // look-aside filing that fails on damage must not be retried elsewhere.
  if (rounded >= 1 && rounded <= rcpool_control_copy(pool)->lka_limit) return rcpool_lka_put(pool, c, rounded, block);
  return rcpool_freelist_put(pool, c, rounded, block);
}

Status rcpool_lka_put(RcPool* pool, RCPOOL_DEF* c, uint32_t rounded, uint8_t* block) {
  return lka_put_impl(pool, c, rounded, block);
}

Status rcpool_freelist_put(RcPool* pool, RCPOOL_DEF* c, uint32_t size, uint8_t* block) {
  return freelist_put_impl(pool, c, size, block);
}

Status rcpool_merge_once(RcPool* pool, RCPOOL_DEF* c, uint8_t* block, uint8_t** merged) {
  return merge_once_impl(pool, c, block, merged);
}

Status rcpool_merge_all(RcPool* pool, RCPOOL_DEF* c, uint8_t* block, uint8_t** merged) {
  return merge_all_impl(pool, c, block, merged);
}

Status rcpool_freelist_position(RcPool* pool, RCPOOL_DEF* c, uint8_t* block, RCPOOL_LIST** predecessor) {
  return freelist_position_impl(pool, c, block, predecessor);
}

// ---- allocation and freeing ------------------------------------------------------------

Status rcpool_alloc(RcPool* pool, uint32_t size, void** data) {
  *data = nullptr;
  RCPOOL_DEF* copy = rcpool_control_copy(pool);
  if (size == 0 || size > copy->max_block || static_cast<int32_t>(size) < 0) return kst::BADSIZE;
  RCPOOL_DEF* c = rcpool_control(pool);
  const uint32_t noted = shared_count(c);
  Status st = pool_lock(c);
  if (!status_ok(st)) return st;  // timed out: the pool is untouched, the lock not ours
  st = rcpool_sync_segments(pool, c);
  if (status_ok(st)) {
    const uint32_t rounded = round_up32(size, copy->granule);
    uint8_t* d = nullptr;
    st = rounded <= copy->lka_limit ? lka_take_impl(pool, c, size, &d) : kst::NOSPACE;
    if (st == kst::REMOVED) {
      *data = d;
    } else if (st == kst::NOSPACE) {
      uint8_t* b = nullptr;
      st = rcpool_best_fit_grow(pool, c, size, &b);
      uint8_t* end = nullptr;
      if (status_ok(st)) st = rcpool_block_end_checked(pool, c, b, &end);
      if (status_ok(st)) st = unlink_block(pool, b);
      const uint32_t old = status_ok(st) ? book(b)->size : 0;
      if (status_ok(st)) st = rcpool_set_bookends(pool, c, b, size, kBookUsed, 0);
      if (status_ok(st) && rounded < old) {
        st = freelist_put_impl(pool, c, old - rounded - 48, b + 48 + rounded);  // the rest
      }
      if (status_ok(st)) {
        *data = b + 24;
        st = kst::SUCCESS;
      }
    }
  }
  pool_unlock(c);
  if (!status_ok(st)) return st;
  return shared_count(c) > noted ? kst::GRANTED : st;
}

Status rcpool_free(RcPool* pool, void* data) {
  if (data == nullptr) return kst::POOLADDR;
  RCPOOL_DEF* c = rcpool_control(pool);
  Status st = pool_lock(c);
  if (!status_ok(st)) return st;
  st = rcpool_sync_segments(pool, c);
  uint8_t* b = nullptr;
  uint8_t* end = nullptr;
  if (status_ok(st)) st = rcpool_check_start(pool, c, data, kBookUsed, &b);
  if (status_ok(st)) st = rcpool_block_end_checked(pool, c, b, &end);
  if (status_ok(st)) st = rcpool_check_slack(c, end);
  if (status_ok(st)) st = release_block(pool, c, round_up32(book(b)->size, rcpool_control_copy(pool)->granule), b);
  pool_unlock(c);
  return st;
}

}  // namespace tv::common
