// Self-relative queue walking over the layout at the top of selfrel_queue.h.
#include "runtime/selfrel_queue.h"

#include "runtime/owner_lock.h"
#include "runtime/pool.h"

namespace tv::runtime {
namespace {

char* at(void* base, int64_t offset) { return static_cast<char*>(base) + offset; }

int64_t distance(const void* from, const void* to) {
  return int64_t(reinterpret_cast<uintptr_t>(to) - reinterpret_cast<uintptr_t>(from));
}

}  // namespace

void selfrel_insert_tail(SelfRelHead* head, SelfRelEntry* entry) {
  if (head->first == 0) {
    // Layout (3): head <-> entry.
    head->first = head->last = distance(head, entry);
    entry->next = entry->previous = distance(entry, head);
    return;
  }
  auto* last = reinterpret_cast<SelfRelEntry*>(at(head, head->last));
  last->next = distance(last, entry);
  entry->previous = distance(entry, last);
  entry->next = distance(entry, head);
  head->last = distance(head, entry);
}

int selfrel$remove_head(SelfRelHead* head, SelfRelEntry** entry_out) {
  int64_t a = head->first;
  if (a == 0) return 1;
  auto* entry = reinterpret_cast<SelfRelEntry*>(at(head, a));
  int64_t b = entry->next;
  entry->next = 0;
  entry->previous = 0;
  head->first = a + b;
  // The following entry is the head itself when the queue held one entry; its
  // second word is then the head's last offset (layout (3)).
  auto* following = reinterpret_cast<SelfRelEntry*>(at(head, a + b));
  following->previous = -(a + b);
  *entry_out = entry;
  return 0;
}

void pool$free_queue(SelfRelHead* head) {
  SelfRelEntry* entry = nullptr;
  while (selfrel$remove_head(head, &entry) == 0) {
    const auto* tag = reinterpret_cast<const BoundaryTag*>(reinterpret_cast<const char*>(entry) - sizeof(BoundaryTag));
    int n = int(tag->pool);
    if (n < 1 || n > kPoolCount) continue;  // not a pool block: leave it alone
    void* block = entry;
    if (n == kPoolCHeap) {
      pool$free(&block);
      continue;
    }
    PCB& pcb = pool_control_block(n);
    if (owner_lock$acquire(&pcb.lock, pcb.lock.timeout_ms.load()) == 0) continue;
    pool$free_locked(&block);
    owner_lock$release(&pcb.lock);
  }
}

}  // namespace tv::runtime
