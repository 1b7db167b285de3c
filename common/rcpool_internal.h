// Shared inside the pool modules only: descriptor access, translation under the
// pool lock, the pool lock itself, and bounded-walk limits.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/rcpool.h"

namespace tv::common::pool_detail {

inline RcPoolSegment* segs(RcPool* p) { return reinterpret_cast<RcPoolSegment*>(p + 1); }
inline RCPOOL_DEF* copy_of(RcPool* p) {
  return reinterpret_cast<RCPOOL_DEF*>(reinterpret_cast<uint8_t*>(p) + p->copy_offset);
}
inline uint32_t shared_count(RCPOOL_DEF* c) {
  return std::atomic_ref<uint32_t>(c->seg_count).load(std::memory_order_acquire);
}
inline void set_shared_count(RCPOOL_DEF* c, uint32_t n) {
  std::atomic_ref<uint32_t>(c->seg_count).store(n, std::memory_order_release);
}
inline RCPOOL_BOOKEND* book(uint8_t* p) { return reinterpret_cast<RCPOOL_BOOKEND*>(p); }
inline uint32_t round_up32(uint64_t v, uint32_t unit) {
  return static_cast<uint32_t>((v + unit - 1) / unit * unit);
}

// Pool address to pointer with the pool lock held; maps missing segments first.
Status translate_locked(RcPool* pool, uint64_t address, uint8_t** out);
// The segment that holds [p, p + length) in this process, or null.
RcPoolSegment* segment_holding(RcPool* pool, const void* p, uint64_t length);

// The pool lock: 1 taken, 458 when its time-out passed (the pool is untouched).
Status pool_lock(RCPOOL_DEF* c);
void pool_unlock(RCPOOL_DEF* c);

// Upper bound on list lengths: no list can hold more entries than the pool has
// granules, so a longer walk has met a cycle.
uint64_t walk_limit(RcPool* pool);

// Block-layer steps used by the segment layer.
Status release_block(RcPool* pool, RCPOOL_DEF* c, uint32_t rounded, uint8_t* block);

}  // namespace tv::common::pool_detail
