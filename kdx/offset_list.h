// Circular doubly linked lists inside a shared section, linked by byte offsets
// from the section's start (never addresses). A link pair is 16 bytes: next u64
// at 0, previous u64 at 8; a head is a link pair whose empty form names itself in
// both words. Used by the cache section and the record-lock section. Callers hold
// the lock that guards the list; nothing here is atomic. Every link is written
// in an order that keeps a forward walk from the head ending at the head
// whatever step a holder is killed at (the lock then passes to the next taker).
// The element being moved or inserted may then be off that walk: the cache's
// taker puts such entries back (kdx_cache_repair_if_suspect).
#pragma once

#include <cstdint>

#include "kdx/cache_layout.h"

namespace tv::kdx {

class OffsetList {
 public:
  explicit OffsetList(void* base) : b_(static_cast<char*>(base)) {}
  uint64_t next(uint64_t p) const { return sec_u64(b_, p); }
  uint64_t prev(uint64_t p) const { return sec_u64(b_, p + 8); }
  void init(uint64_t head) {
    sec_set_u64(b_, head, head);
    sec_set_u64(b_, head + 8, head);
  }
  bool empty(uint64_t head) const { return next(head) == head; }
  void insert_after(uint64_t at, uint64_t p) {
    uint64_t n = next(at);
    sec_set_u64(b_, p, n);
    sec_set_u64(b_, p + 8, at);
    sec_set_u64(b_, n + 8, p);
    sec_set_u64(b_, at, p);
  }
  void insert_before(uint64_t at, uint64_t p) { insert_after(prev(at), p); }
  void push_front(uint64_t head, uint64_t p) { insert_after(head, p); }
  void push_back(uint64_t head, uint64_t p) { insert_before(head, p); }
  // A neighbour's link is changed only while it still names p. In a whole list
  // both always do; a process killed inside an insert or an unlink can leave
  // p's own links naming neighbours that no longer name it (or p linked to
  // itself while its neighbour still names it), and unlinking such a p again
  // must not point a neighbour back at it: that made a forward walk circle
  // through p for ever. A neighbour left naming p is set past it.
  void unlink(uint64_t p) {
    const uint64_t n = next(p), pr = prev(p);
    if (n != p && prev(n) == p) sec_set_u64(b_, n + 8, pr);
    if (pr != p && next(pr) == p) sec_set_u64(b_, pr, n);
    sec_set_u64(b_, p, p);
    sec_set_u64(b_, p + 8, p);
  }
  // Moves p (linked somewhere in the list of `head`) to the front.
  void move_front(uint64_t head, uint64_t p) {
    if (next(head) == p) return;
    unlink(p);
    push_front(head, p);
  }

 private:
  char* b_;
};

}  // namespace tv::kdx
