// Named events as futex words in the per-user event registry section.
#include "common/named_event.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <string>

#include "common/atomics.h"
#include "common/owner_lock.h"
#include "common/run_identity.h"
#include "platform/clock.h"
#include "platform/futex.h"
#include "platform/process.h"
#include "platform/shm.h"
#include "platform/thread.h"

namespace tv::common {
namespace {

struct alignas(8) RegistryHeader {
  uint32_t magic;        // 0: "TVEv", written last
  uint32_t version;      // 4: 1
  uint32_t slot_count;   // 8
  uint32_t builder_pid;  // 12: claimed by compare-exchange before building
  OWNERLOCK_DEF lock;    // 16: slot allocation
  uint8_t reserved[64];  // 64
};
static_assert(sizeof(RegistryHeader) == 128);
static_assert(offsetof(RegistryHeader, lock) == 16);

constexpr size_t kRegistryBytes = sizeof(RegistryHeader) + kNamedEventSlots * sizeof(NamedEventSlot);

std::mutex g_map_mutex;
std::string g_registry_name = "sync_registry";
tv::platform::ShmSegment g_seg;
RegistryHeader* g_header = nullptr;

NamedEventSlot* slots() {
  return reinterpret_cast<NamedEventSlot*>(reinterpret_cast<char*>(g_header) + sizeof(RegistryHeader));
}

std::atomic_ref<uint32_t> word(uint32_t& w) { return std::atomic_ref<uint32_t>(w); }

// Builds the header: the builder was claimed, the slots are still all zero
// (nobody allocates before the magic is there).
void build_header(RegistryHeader* h) {
  h->version = 1;
  h->slot_count = kNamedEventSlots;
  std::memset(static_cast<void*>(&h->lock), 0, sizeof h->lock);
  h->lock.timeout_ms = kOwnerLockTableTimeoutMs;
  word(h->magic).store(kNamedEventMagic, std::memory_order_release);
  tv::platform::futex_wake(&h->magic, INT32_MAX);
}

// Waits for the header, building it when nobody has claimed that, or when the
// claimed builder has died before finishing (invariant (4) for the registry).
bool await_header(RegistryHeader* h) {
  const uint32_t me = self_pid();
  for (;;) {
    if (word(h->magic).load(std::memory_order_acquire) == kNamedEventMagic) {
      return h->version == 1 && h->slot_count == kNamedEventSlots;  // refuse unknown layouts
    }
    uint32_t builder = word(h->builder_pid).load(std::memory_order_acquire);
    if ((builder == 0 || !os_process_alive(builder)) &&
        word(h->builder_pid).compare_exchange_strong(builder, me)) {
      build_header(h);
      continue;
    }
    (void)tv::platform::futex_wait(&h->magic, 0, 50);
  }
}

bool map_registry_locked() {
  if (g_header) return true;
  // The platform waits for a creator that has not sized the registry yet.
  if (tv::platform::shm_open_map(g_registry_name.c_str(), tv::platform::ShmOpen::kCreateOrAttach,
                                 kRegistryBytes, &g_seg) != 0) {
    return false;
  }
  auto* h = static_cast<RegistryHeader*>(g_seg.addr);
  if (!await_header(h)) {
    tv::platform::shm_close(&g_seg);
    return false;
  }
  g_header = h;
  return true;
}

bool map_registry() {
  std::lock_guard<std::mutex> g(g_map_mutex);
  return map_registry_locked();
}

// Drops listed openers whose process has ended. Returns true when the slot has
// no opener left. REQUIRES: registry lock.
bool purge_dead_openers(NamedEventSlot* s) {
  bool any = s->overflow != 0;
  for (NamedEventOpener& o : s->openers) {
    if (o.pid == 0) continue;
    if (!os_process_alive(o.pid)) {
      o = NamedEventOpener{};
    } else {
      any = true;
    }
  }
  return !any;
}

void init_slot(NamedEventSlot* s, const char* name, EventReset reset) {
  uint32_t generation = s->generation + 1;
  std::memset(static_cast<void*>(s), 0, sizeof *s);
  std::strncpy(s->name, name, sizeof s->name - 1);
  s->generation = generation;
  s->manual = uint32_t(reset);
  s->creator_pid = self_pid();
  s->creator_start = tv::platform::current_process_start_time();
}

void add_opener(NamedEventSlot* s) {
  uint32_t me = self_pid();
  NamedEventOpener* free_entry = nullptr;
  for (NamedEventOpener& o : s->openers) {
    if (o.pid == me) {
      o.count++;
      return;
    }
    if (o.pid == 0 && !free_entry) free_entry = &o;
  }
  if (free_entry) {
    *free_entry = NamedEventOpener{me, 1};
  } else {
    s->overflow++;
  }
}

bool remove_opener(NamedEventSlot* s) {
  uint32_t me = self_pid();
  bool listed = false;
  for (NamedEventOpener& o : s->openers) {
    if (o.pid == me) {
      if (--o.count == 0) o = NamedEventOpener{};
      listed = true;
      break;
    }
  }
  if (!listed && s->overflow > 0) s->overflow--;
  for (const NamedEventOpener& o : s->openers) {
    if (o.pid != 0) return false;
  }
  return s->overflow == 0;
}

}  // namespace

void named_event_use_registry(const char* registry_name) {
  std::lock_guard<std::mutex> g(g_map_mutex);
  if (g_header) tv::platform::shm_close(&g_seg);
  g_header = nullptr;
  g_registry_name = registry_name;
}

bool named_event_open(const char* name, EventReset reset, NamedEvent* ev, bool* created) {
  ev->slot = nullptr;
  if (created) *created = false;
  size_t len = name ? std::strlen(name) : 0;
  if (len == 0 || len > kNamedEventNameMax) return false;
  if (!map_registry()) return false;
  NamedEventSlot* all = slots();
  ownerlock_acquire(&g_header->lock);
  NamedEventSlot* found = nullptr;
  NamedEventSlot* free_slot = nullptr;
  for (uint32_t i = 0; i < kNamedEventSlots; ++i) {
    if (all[i].name[0] == 0) {
      if (!free_slot) free_slot = &all[i];
    } else if (std::strncmp(all[i].name, name, sizeof all[i].name) == 0) {
      found = &all[i];
      break;
    }
  }
  bool made = false;
  if (found && purge_dead_openers(found)) {
    init_slot(found, name, reset);  // every opener gone: the event ended with them
    made = true;
  } else if (!found) {
    if (!free_slot) {
      for (uint32_t i = 0; i < kNamedEventSlots && !free_slot; ++i) {
        if (purge_dead_openers(&all[i])) free_slot = &all[i];
      }
    }
    if (free_slot) {
      init_slot(free_slot, name, reset);
      found = free_slot;
      made = true;
    }
  }
  if (found) add_opener(found);
  ownerlock_release(&g_header->lock);
  if (!found) return false;
  ev->slot = found;
  if (created) *created = made;
  return true;
}

void named_event_close(NamedEvent* ev) {
  if (!ev->slot || !g_header) return;
  ownerlock_acquire(&g_header->lock);
  if (remove_opener(ev->slot)) ev->slot->name[0] = 0;  // invariant (5)
  ownerlock_release(&g_header->lock);
  ev->slot = nullptr;
}

bool named_event_set(NamedEvent* ev) {
  NamedEventSlot* s = ev->slot;
  if (!s) return false;
  word(s->state).store(1, std::memory_order_seq_cst);  // invariant (3)
  if (word(s->waiters).load(std::memory_order_seq_cst) != 0) {
    tv::platform::futex_wake(&s->state, s->manual ? INT32_MAX : 1);
  }
  return true;
}

bool named_event_reset(NamedEvent* ev) {
  if (!ev->slot) return false;
  word(ev->slot->state).store(0, std::memory_order_seq_cst);
  return true;
}

int named_event_wait(NamedEvent* ev, int64_t timeout_ms) {
  NamedEventSlot* s = ev->slot;
  if (!s) return -1;
  const uint64_t start = tv::platform::tick_ms();
  auto state = word(s->state);
  for (;;) {
    if (s->manual) {
      if (state.load(std::memory_order_acquire) == 1) return 1;
    } else {
      uint32_t expected = 1;
      if (state.compare_exchange_strong(expected, 0, std::memory_order_acquire)) return 1;
    }
    int64_t remaining = -1;
    if (timeout_ms >= 0) {
      remaining = timeout_ms - int64_t(tv::platform::tick_ms() - start);
      if (remaining <= 0) return 0;
    }
    word(s->waiters).fetch_add(1, std::memory_order_seq_cst);  // invariant (3)
    (void)tv::platform::futex_wait(&s->state, 0, remaining);
    word(s->waiters).fetch_sub(1, std::memory_order_seq_cst);
  }
}

bool named_event_creator_dead(const NamedEvent* ev) {
  const NamedEventSlot* s = ev->slot;
  if (!s) return false;
  uint32_t pid = word(const_cast<uint32_t&>(s->creator_pid)).load(std::memory_order_acquire);
  return pid != 0 && !tv::platform::process_alive(pid, s->creator_start);
}

bool named_event_claim_dead_creator(NamedEvent* ev) {
  NamedEventSlot* s = ev->slot;
  if (!s || !named_event_creator_dead(ev)) return false;
  uint32_t dead = word(s->creator_pid).load(std::memory_order_acquire);
  if (!word(s->creator_pid).compare_exchange_strong(dead, self_pid())) return false;
  s->creator_start = tv::platform::current_process_start_time();
  return true;
}

}  // namespace tv::common
