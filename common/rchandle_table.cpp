// The sync-handle table: its constant start state, chunked allocation, free list.
#include "common/rchandle_table.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "common/atomics.h"

namespace tv::common {
namespace {

// Start state of every queue: head and mark 0, lock ready to use.
constexpr RCRELQUE_DEF start_queue() {
  RCRELQUE_DEF q{};
  q.lock.magic = kRcSpinMagic;
  q.lock.check_step_ms = kRcSpinStepMs;
  q.lock.timeout_ms = kRcSpinTimeoutMs;
  return q;
}

constexpr RcHandleTable start_table() {
  RcHandleTable t{};
  for (RCRELQUE_DEF& q : t.types) q = start_queue();
  t.chunks = start_queue();
  t.free_list = start_queue();
  return t;
}

// Guards only the one-time initialisation and the teardown of this process.
std::mutex g_init_mutex;

RcHandleChunk* new_chunk() {
  void* mem = std::calloc(1, kRcHandleChunkBytes);
  if (!mem) return nullptr;
  auto* c = static_cast<RcHandleChunk*>(mem);
  c->first = reinterpret_cast<RcHandleEntry*>(static_cast<char*>(mem) + sizeof(RcHandleChunk));
  c->last = c->first + (kRcHandleChunkCapacity - 1);
  c->capacity = kRcHandleChunkCapacity;
  return c;
}

RcHandleEntry* entry_of(RCRELQUEENT_DEF* link) { return reinterpret_cast<RcHandleEntry*>(link); }

// The next unused entry of the last chunk, or null when it is full.
RcHandleEntry* take_from_last_chunk() {
  auto* c = reinterpret_cast<RcHandleChunk*>(relque_last(&rchandle_table.chunks));
  if (!c) return nullptr;
  int32_t n = atomic_inc32(&c->handed_out);
  if (uint32_t(n) > c->capacity) {
    atomic_dec32(&c->handed_out);
    return nullptr;
  }
  return c->first + (n - 1);
}

}  // namespace

constinit RcHandleTable rchandle_table = start_table();

uint32_t rchandle_tag(int type_index) {
  auto tag = [](const char* t) {
    return uint32_t(uint8_t(t[0])) | uint32_t(uint8_t(t[1])) << 8 | uint32_t(uint8_t(t[2])) << 16;
  };
  switch (type_index) {
    case 1: return tag("HFl");
    case 2: return tag("HSL");
    case 3: return tag("HSy");
    case 4: return tag("HRe");
    default: return type_index >= 128 ? tag("HUs") : tag("HUk");
  }
}

bool rchandle_table_init() {
  if (atomic_read32(&rchandle_table.magic) == kRcHandleMagic) return true;
  std::lock_guard<std::mutex> g(g_init_mutex);
  if (atomic_read32(&rchandle_table.magic) == kRcHandleMagic) return true;
  relque_init(&rchandle_table.chunks);
  relque_init(&rchandle_table.free_list);
  for (RCRELQUE_DEF& q : rchandle_table.types) relque_init(&q);
  RcHandleChunk* c = new_chunk();
  if (!c) return false;
  relque_insert_tail(&rchandle_table.chunks, &c->link);
  static const int registered = std::atexit(rchandle_table_term);
  (void)registered;
  atomic_write32(&rchandle_table.magic, kRcHandleMagic);
  return true;
}

RcHandleEntry* rchandle_alloc_sync(int line) {
  if (!rchandle_table_init()) return nullptr;
  RcHandleEntry* e = nullptr;
  if (RCRELQUEENT_DEF* f = relque_remove_head(&rchandle_table.free_list)) {
    e = entry_of(f);
  } else {
    relque_lock(&rchandle_table.chunks);
    for (int growth = 0; !e && growth < 2; ++growth) {
      e = take_from_last_chunk();
      if (e) break;
      RcHandleChunk* c = new_chunk();
      if (!c) break;
      relque_insert_tail_unlocked(&rchandle_table.chunks, &c->link);
      e = take_from_last_chunk();
    }
    relque_unlock(&rchandle_table.chunks);
    if (!e) return nullptr;
  }
  std::memset(static_cast<void*>(e), 0, sizeof *e);
  e->line = line;
  e->type_word = rchandle_tag(kRcHandleTypeSync) | uint32_t(kRcHandleTypeSync) << 24;
  e->module = reinterpret_cast<uint64_t>(kRcSyncModule);
  relque_insert_tail(&rchandle_table.types[kRcHandleTypeSync], &e->link);
  return e;
}

bool rchandle_type_ok(const RcHandleEntry* e, int type_index) {
  if (type_index == -1) return true;
  if (type_index < 0 || type_index > 255) return false;
  return e->type_word == (rchandle_tag(type_index) | uint32_t(type_index) << 24);
}

uint32_t rchandle_free(RcHandleEntry* e, int type_index) {
  if (type_index < 0 || type_index > 255 || !rchandle_type_ok(e, type_index)) {
    return uint32_t(type_index) << 24;
  }
  rchandle_set_type_index(e, 0);
  relque_remove(&rchandle_table.types[type_index], &e->link);
  relque_insert_tail(&rchandle_table.free_list, &e->link);
  return 1;
}

uint32_t rchandle_type_word(const RcHandleEntry* e) { return e->type_word; }
void rchandle_set_type_word(RcHandleEntry* e, uint32_t w) { e->type_word = w; }
int rchandle_type_index(const RcHandleEntry* e) { return int(e->type_word >> 24); }
void rchandle_set_type_index(RcHandleEntry* e, int index) {
  e->type_word = (e->type_word & 0x00FFFFFFu) | uint32_t(index & 0xFF) << 24;
}
uint64_t rchandle_handle(const RcHandleEntry* e) { return e->handle; }
void rchandle_set_handle(RcHandleEntry* e, uint64_t h) { e->handle = h; }

void rchandle_table_term() {
  std::lock_guard<std::mutex> g(g_init_mutex);
  if (atomic_read32(&rchandle_table.magic) != kRcHandleMagic) return;
  for (RCRELQUE_DEF& q : rchandle_table.types) {
    while (RCRELQUEENT_DEF* e = relque_remove_head(&q)) relque_insert_tail(&rchandle_table.free_list, e);
    relque_term_locked(&q);
    q = start_queue();
  }
  relque_term_locked(&rchandle_table.free_list);
  rchandle_table.free_list = start_queue();
  while (RCRELQUEENT_DEF* c = relque_remove_head(&rchandle_table.chunks)) std::free(c);
  relque_term_locked(&rchandle_table.chunks);
  rchandle_table.chunks = start_queue();
  atomic_write32(&rchandle_table.magic, 0u);
}

}  // namespace tv::common
