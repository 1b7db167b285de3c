// The OS-object handle table (invariants in oshandle.h).
#include "common/oshandle.h"

#include <cstring>

#include "common/owner_lock.h"
#include "common/rcpool.h"
#include "platform/process.h"

namespace tv::common {

namespace {

constexpr uint32_t kDefaultGrowth = 1024;
constexpr uint32_t kMaxEntry = 0x00FFFFFF;
const char kModule[] = "common/rcutl_os";

// The table lock: an owner lock (untimed acquire; a holder thread that vanished is
// taken over), released on every path by Guard.
struct Guard {
  explicit Guard(OWNERLOCK_DEF* l) : lock(l) { (void)ownerlock_acquire(lock); }
  ~Guard() { ownerlock_release(lock); }
  OWNERLOCK_DEF* lock;
};

struct Table {
  Table() { lock.timeout_ms = kOwnerLockTableTimeoutMs; }
  OWNERLOCK_DEF lock{};               // guards both lists and growth
  OSHANDLE_CHUNK_DEF* chunks_first = nullptr;
  OSHANDLE_CHUNK_DEF* chunks_last = nullptr;
  OSHANDLE_ENTRY_DEF* free_first = nullptr;
  OSHANDLE_ENTRY_DEF* free_last = nullptr;
  uint32_t growth = 0;                // 0 while not initialised
  oshandle default_owner = 0;
  uint32_t owner_pid = 0;             // process that made default_owner
};

Table& table() {
  static Table* t = new Table;  // never destroyed: used until the process ends
  return *t;
}

void free_append(Table& t, OSHANDLE_ENTRY_DEF* e) {
  e->next = nullptr;
  e->prev = t.free_last;
  if (t.free_last) {
    t.free_last->next = e;
  } else {
    t.free_first = e;
  }
  t.free_last = e;
}

// REQUIRES: t.lock held.
Status grow_locked(Table& t) {
  if (t.growth == 0) t.growth = kDefaultGrowth;
  const uint32_t first = t.chunks_last ? t.chunks_last->first + t.chunks_last->count : 1;
  uint32_t count = t.growth;
  if (first > kMaxEntry) return kst::NOMEM;
  if (first - 1 + count > kMaxEntry) count = kMaxEntry - first + 1;
  void* mem = nullptr;
  const Status st = rcpool_alloc_local(static_cast<uint32_t>((count + 1) * sizeof(OSHANDLE_ENTRY_DEF)), &mem);
  if (!status_ok(st)) return st;
  auto* chunk = static_cast<OSHANDLE_CHUNK_DEF*>(mem);
  chunk->first = first;
  chunk->count = count;
  auto* entries = reinterpret_cast<OSHANDLE_ENTRY_DEF*>(chunk + 1);
  for (uint32_t k = 0; k < count; ++k) {
    entries[k].handle = (first + k) | (1u << 24);  // reuse count starts at 1
    free_append(t, &entries[k]);
  }
  chunk->next = nullptr;
  chunk->prev = t.chunks_last;
  if (t.chunks_last) {
    t.chunks_last->next = chunk;
  } else {
    t.chunks_first = chunk;
  }
  t.chunks_last = chunk;
  return kst::SUCCESS;
}

// REQUIRES: t.lock held.
Status lookup_locked(Table& t, oshandle h, OSHANDLE_ENTRY_DEF** entry) {
  *entry = nullptr;
  const uint32_t number = h & kMaxEntry;
  if (h == 0 || number == 0) return kst::STALEHANDLE;
  for (OSHANDLE_CHUNK_DEF* c = t.chunks_first; c; c = c->next) {
    if (c->first + c->count > number) {
      if (number < c->first) return kst::BEYONDTABLE;
      OSHANDLE_ENTRY_DEF* e = reinterpret_cast<OSHANDLE_ENTRY_DEF*>(c + 1) + (number - c->first);
      *entry = e;
      if (e->handle != h || e->kind == kHandleFree) return kst::STALEHANDLE;  // invariant (2)
      return kst::SUCCESS;
    }
  }
  return kst::BEYONDTABLE;
}

}  // namespace

Status oshandle_table_init(uint32_t growth) {
  Table& t = table();
  Guard g(&t.lock);
  if (t.growth != 0) return kst::SUCCESS;
  t.growth = growth == 0 ? kDefaultGrowth : growth;
  return grow_locked(t);
}

Status oshandle_table_grow() {
  Table& t = table();
  Guard g(&t.lock);
  return grow_locked(t);
}

Status oshandle_alloc(oshandle* handle, OSHANDLE_ENTRY_DEF** entry, uint32_t kind, uint32_t object_size,
                      oshandle owner) {
  *handle = 0;
  if (entry) *entry = nullptr;
  Table& t = table();
  OSHANDLE_ENTRY_DEF* e;
  {
    Guard g(&t.lock);
    if (t.free_first == nullptr) {
      const Status st = grow_locked(t);
      if (!status_ok(st)) return st;
    }
    e = t.free_first;  // invariant (3): take from the head
    t.free_first = e->next;
    if (t.free_first) {
      t.free_first->prev = nullptr;
    } else {
      t.free_last = nullptr;
    }
    e->next = e->prev = nullptr;
    // Mark in use while still locked, so a lookup never sees a listed entry in use.
    e->kind = kind;
  }
  e->object = nullptr;
  e->object_size = 0;
  e->owner = owner;
  std::memset(&e->call, 0, sizeof e->call);
  const Status st = oshandle_entry_alloc_object(e, object_size);
  if (!status_ok(st)) {
    Guard g(&t.lock);
    e->kind = kHandleFree;
    free_append(t, e);
    return st;
  }
  *handle = e->handle;
  if (entry) *entry = e;
  return kst::SUCCESS;
}

Status oshandle_lookup(oshandle handle, OSHANDLE_ENTRY_DEF** entry) {
  Table& t = table();
  Guard g(&t.lock);
  return lookup_locked(t, handle, entry);
}

void oshandle_free(oshandle handle) {
  Table& t = table();
  OSHANDLE_ENTRY_DEF* e = nullptr;
  Guard g(&t.lock);
  if (lookup_locked(t, handle, &e) != kst::SUCCESS) return;
  oshandle_entry_free_object(e);
  const uint32_t reuse = ((e->handle >> 24) + 1) & 0xFF;  // 8 bits: 255 wraps to 0
  e->handle = (e->handle & kMaxEntry) | (reuse << 24);
  e->kind = kHandleFree;
  free_append(t, e);  // invariant (3): return to the tail
}

Status oshandle_entry_alloc_object(OSHANDLE_ENTRY_DEF* entry, uint32_t size) {
  entry->object = nullptr;
  entry->object_size = 0;
  if (size == 0) return kst::SUCCESS;
  void* obj = nullptr;
  const Status st = rcpool_alloc_local(size, &obj);
  if (!status_ok(st)) return st;
  entry->object = obj;
  entry->object_size = size;
  return kst::SUCCESS;
}

void oshandle_entry_free_object(OSHANDLE_ENTRY_DEF* entry) {
  if (entry->object) (void)rcpool_free_local(entry->object);
  entry->object = nullptr;
  entry->object_size = 0;
}

uint32_t rcutl_note_call(OSCALL_RECORD* rec, uint32_t line, Status status, uint32_t os_error) {
  rec->module = kModule;
  rec->line = line;
  rec->os_error = os_error;
  rec->status = status;
  rec->reserved = 0;
  return os_error;
}

Status rcutl_thread_object_current(oshandle* handle) {
  OSHANDLE_ENTRY_DEF* e = nullptr;
  const Status st = oshandle_alloc(handle, &e, kHandleThread, sizeof(OSTHREAD_DEF), 0);
  if (!status_ok(st)) return st;
  auto* th = static_cast<OSTHREAD_DEF*>(e->object);
  th->thread_id = platform::current_tid();
  th->process_id = platform::current_pid();
  return kst::SUCCESS;
}

oshandle rcutl_default_owner() {
  Table& t = table();
  {
    Guard g(&t.lock);
    if (t.default_owner != 0 && t.owner_pid == platform::current_pid()) return t.default_owner;
  }
  oshandle h = 0;
  if (!status_ok(rcutl_thread_object_current(&h))) return 0;
  Guard g(&t.lock);
  if (t.default_owner != 0 && t.owner_pid == platform::current_pid()) {
    // Another thread made one meanwhile; keep theirs (ours stays as a spare entry).
    return t.default_owner;
  }
  t.default_owner = h;
  t.owner_pid = platform::current_pid();
  return h;
}

Status rcutl_owner_entry(oshandle owner, OSHANDLE_ENTRY_DEF** entry) {
  *entry = nullptr;
  if (owner == 0) owner = rcutl_default_owner();
  if (owner == 0) return kst::NOMEM;
  return oshandle_lookup(owner, entry);
}

}  // namespace tv::common
