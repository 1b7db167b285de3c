// The connection-handle table: slots in chunks of 4096 made as needed, a free
// list, and handles that carry a generation count so a stale one never names
// the slot's next user.
#include "webserver/handler_link.h"

namespace tv::webserver {

uint64_t ConnHandleTable::alloc(std::shared_ptr<ExtContext> ctx) {
  std::lock_guard<std::mutex> g(lock_);
  uint32_t n;
  if (free_head_) {
    n = free_head_ - 1;
  } else {
    if (used_ > kSlotBits - 1) return 0;
    n = ++used_;  // slot 0 is never used: handle 0 means none
    if (n / kChunk >= chunks_.size()) chunks_.push_back(std::make_unique<Slot[]>(kChunk));
  }
  Slot& s = chunks_[n / kChunk][n % kChunk];
  if (free_head_) free_head_ = s.next_free;
  s.next_free = 0;
  if (s.handle == 0) s.handle = n;
  s.ctx = std::move(ctx);
  return s.handle;
}

int ConnHandleTable::lookup(uint64_t handle, std::shared_ptr<ExtContext>* ctx) {
  uint64_t n = handle & kSlotBits;
  std::lock_guard<std::mutex> g(lock_);
  if (n == 0 || n > used_) return 440;
  Slot& s = chunks_[n / kChunk][n % kChunk];
  if (s.handle != handle || !s.ctx) return 442;
  *ctx = s.ctx;
  return 1;
}

int ConnHandleTable::release(uint64_t handle) {
  uint64_t n = handle & kSlotBits;
  std::shared_ptr<ExtContext> drop;  // let go of outside the lock
  std::lock_guard<std::mutex> g(lock_);
  if (n == 0 || n > used_) return 440;
  Slot& s = chunks_[n / kChunk][n % kChunk];
  if (s.handle != handle || !s.ctx) return 442;
  drop = std::move(s.ctx);
  s.handle += kGeneration;
  s.next_free = free_head_;
  free_head_ = static_cast<uint32_t>(n) + 1;
  return 1;
}

size_t ConnHandleTable::slots() const {
  std::lock_guard<std::mutex> g(lock_);
  return used_;
}

ConnHandleTable& connection_handles() {
  static ConnHandleTable table;
  return table;
}

}  // namespace tv::webserver
