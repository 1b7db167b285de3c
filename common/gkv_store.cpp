// The cross-process key/value store over a per-user shared segment.
//
// Invariants:
//  (1) Exactly one process initialises a new store: the initialiser holds the
//      store lock and re-checks the magic under it, so a creator and an early
//      attacher (or two attachers after a creator died) never both lay it out.
//  (2) The magic is stored last, with release order, so a process that reads the
//      magic sees a fully laid out store.
//  (3) `highest` read from shared memory is clamped to -1..1023 before it bounds
//      a loop; keys and values read from it are copied with explicit bounds, so
//      a damaged entry never leads to a read past its field.
//  (4) A new entry is filled (value, creator, tick, key tail) before its key's
//      first byte, which marks it in use, is stored: a process killed half way
//      leaves a free entry, never the new key over an earlier occupant's value.
#include "common/gkv_store.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "common/atomics.h"
#include "common/owner_lock.h"
#include "common/run_identity.h"
#include "platform/clock.h"
#include "platform/shm.h"

namespace tv::common {
namespace {

struct GkvProcess {
  platform::ShmSegment seg;
  GKVSTORE_DEF* store = nullptr;
};
GkvProcess g_gkv;
uint32_t g_lock_check_period_ms = 15000;

uint32_t load_magic(const GKVSTORE_DEF* s) {
  return std::atomic_ref<uint32_t>(const_cast<GKVSTORE_DEF*>(s)->magic)
      .load(std::memory_order_acquire);
}

// invariant (3)
int highest_of(const GKVSTORE_DEF* s) {
  int h = s->highest;
  if (h < -1) return -1;
  if (h >= kGkvCapacity) return kGkvCapacity - 1;
  return h;
}

// Bounded copy: at most size - 1 bytes, always terminated.
void copy_text(char* dst, size_t size, const char* src) {
  size_t n = strnlen(src, size - 1);
  std::memcpy(dst, src, n);
  dst[n] = '\0';
}

bool key_equals(const GkvEntry& e, const char* key) {
  // Both sides cut to 127 characters: a long key finds its stored prefix.
  return std::strncmp(e.key, key, kGkvKeySize - 1) == 0;
}

// Initialisation of a store whose magic is missing; invariant (1), (2).
void initialise(GKVSTORE_DEF* s) {
  MinimalSpinlock lock(s->lock_area, g_lock_check_period_ms);
  lock.minspin_acquire();
  if (load_magic(s) != kGkvMagic) {
    s->highest = -1;
    s->capacity = kGkvCapacity;
    s->last_purge_tick = platform::tick_ms();
    for (GkvEntry& e : s->entries) {
      e.key[0] = '\0';
      e.last_set_tick = 0;
    }
    std::atomic_ref<uint32_t>(s->magic).store(kGkvMagic, std::memory_order_release);
  }
  lock.minspin_release(self_pid(), self_tid());
}

// The entry step shared by gkv_set and a counting gkv_get: a new key with its
// value in a free entry. Returns the index or -1 when full. Lock held.
// The key's first byte is what marks the entry in use, so it is written last:
// a process that dies half way leaves a free entry, never the new key over the
// value of the entry's previous occupant.
int create_entry(GKVSTORE_DEF* s, const char* key, const char* value) {
  if (key[0] == '\0') return -1;  // an empty key would mark the entry free
  int i = gkv_free_index();
  if (i < 0) return -1;
  GkvEntry& e = s->entries[i];
  copy_text(e.value, kGkvValueSize, value);
  e.creator_pid = self_pid();
  e.reserved1 = 0;
  e.last_set_tick = platform::tick_ms();
  copy_text(e.key + 1, kGkvKeySize - 1, key + 1);
  if (gkv_test_point) gkv_test_point("create.unpublished");
  std::atomic_ref<char>(e.key[0]).store(key[0], std::memory_order_release);
  return i;
}

// Reads the leading decimal integer of a value the way a C "atoi" does (leading
// blanks, a sign, digits up to the first non-digit; none gives 0), saturating
// instead of overflowing.
int64_t parse_counter(const char* v, size_t size) {
  size_t i = 0;
  while (i < size && (v[i] == ' ' || v[i] == '\t' || v[i] == '\n' || v[i] == '\r' ||
                      v[i] == '\f' || v[i] == '\v'))
    i++;
  bool neg = false;
  if (i < size && (v[i] == '+' || v[i] == '-')) neg = v[i++] == '-';
  int64_t n = 0;
  constexpr int64_t kLimit = INT64_MAX / 10 - 10;
  while (i < size && v[i] >= '0' && v[i] <= '9') {
    if (n < kLimit) n = n * 10 + (v[i] - '0');
    i++;
  }
  return neg ? -n : n;
}

}  // namespace

bool gkv_open() { return gkv_open_named(kGkvSectionName); }

bool gkv_open_named(const char* section_name) {
  if (g_gkv.store) return true;
  platform::ShmSegment seg;
  bool created = false;
  // The platform waits for a creator that has not sized the segment yet.
  int e = platform::shm_open_map(section_name, platform::ShmOpen::kCreateOrAttach,
                                 sizeof(GKVSTORE_DEF), &seg, &created);
  if (e != 0) return false;
  if (seg.size < sizeof(GKVSTORE_DEF)) {
    platform::shm_close(&seg);
    return false;
  }
  auto* s = static_cast<GKVSTORE_DEF*>(seg.addr);
  uint32_t magic = load_magic(s);
  if (magic != kGkvMagic) {
    if (magic != 0) {  // a layout this program does not know
      platform::shm_close(&seg);
      return false;
    }
    initialise(s);
  }
  if (s->capacity != kGkvCapacity) {
    platform::shm_close(&seg);
    return false;
  }
  g_gkv.seg = seg;
  g_gkv.store = s;
  return true;
}

void gkv_close() {
  if (!g_gkv.store) return;
  platform::shm_close(&g_gkv.seg);
  g_gkv.store = nullptr;
}

bool gkv_is_open() { return g_gkv.store != nullptr; }

void (*gkv_test_point)(const char* point) = nullptr;

GKVSTORE_DEF* gkv_view() { return g_gkv.store; }

void gkv_lock() {
  MinimalSpinlock lock(g_gkv.store->lock_area, g_lock_check_period_ms);
  lock.minspin_acquire();
}

void gkv_unlock() {
  MinimalSpinlock lock(g_gkv.store->lock_area, g_lock_check_period_ms);
  lock.minspin_release(self_pid(), self_tid());
}

int gkv_find(const char* key) {
  GKVSTORE_DEF* s = g_gkv.store;
  if (!s || !key) return -1;
  int h = highest_of(s);
  for (int i = 0; i <= h; i++) {
    const GkvEntry& e = s->entries[i];
    if (e.key[0] != '\0' && key_equals(e, key)) return i;
  }
  return -1;
}

int gkv_free_index() {
  GKVSTORE_DEF* s = g_gkv.store;
  int h = highest_of(s);
  for (int i = 0; i <= h; i++)
    if (s->entries[i].key[0] == '\0') return i;
  if (h + 1 < kGkvCapacity) {
    s->highest = h + 1;
    return h + 1;
  }
  return -1;
}

void gkv_clear_entry(int index) {
  GKVSTORE_DEF* s = g_gkv.store;
  if (!s || index < 0 || index >= kGkvCapacity) return;
  GkvEntry& e = s->entries[index];
  e.key[0] = '\0';
  e.reserved0 = 0;
  e.last_set_tick = 0;
  if (index == highest_of(s)) s->highest = index - 1;  // by one only
}

bool gkv_set(const char* key, const char* value) {
  GKVSTORE_DEF* s = g_gkv.store;
  if (!s || !key || !value) return false;
  gkv_lock();
  int i = gkv_find(key);
  if (i < 0) {
    i = create_entry(s, key, value);
    gkv_unlock();
    return i >= 0;
  }
  GkvEntry& e = s->entries[i];
  e.last_set_tick = platform::tick_ms();
  copy_text(e.value, kGkvValueSize, value);
  gkv_unlock();
  return true;
}

bool gkv_get(const char* key, char* out, unsigned flags) {
  GKVSTORE_DEF* s = g_gkv.store;
  if (!out || !s) return false;
  if (!key) {
    out[0] = '\0';
    return false;
  }
  flags &= kGkvIncrement | kGkvDecrement;
  gkv_lock();
  int i = gkv_find(key);
  if (i < 0) {
    if (flags == 0) {
      gkv_unlock();
      out[0] = '\0';
      return false;
    }
    i = create_entry(s, key, "");
    if (i < 0) {
      gkv_unlock();
      out[0] = '\0';
      return false;
    }
  }
  GkvEntry& e = s->entries[i];
  if (flags != 0) {
    int64_t n = parse_counter(e.value, kGkvValueSize);
    if (gkv_test_point) gkv_test_point("count.read");
    if (flags & kGkvIncrement) n += 1;
    if (flags & kGkvDecrement) n -= 1;
    std::snprintf(e.value, kGkvValueSize, "%lld", static_cast<long long>(n));
  }
  copy_text(out, kGkvValueSize, e.value);
  gkv_unlock();
  return true;
}

bool gkv_delete(const char* key) {
  GKVSTORE_DEF* s = g_gkv.store;
  if (!s || !key || key[0] == '\0') return false;
  gkv_lock();
  const int i = gkv_find(key);
  if (i >= 0) gkv_clear_entry(i);
  gkv_unlock();
  return i >= 0;
}

bool gkv_get_entry(const char* key, GkvEntry* out) {
  GKVSTORE_DEF* s = g_gkv.store;
  if (!s || !key || !out) return false;
  gkv_lock();
  int i = gkv_find(key);
  if (i >= 0) std::memcpy(out, &s->entries[i], sizeof(GkvEntry));
  gkv_unlock();
  if (i < 0) return false;
  out->key[kGkvKeySize - 1] = '\0';
  out->value[kGkvValueSize - 1] = '\0';
  return true;
}

bool gkv_next_entry(int* cursor, GkvEntry* out) {
  GKVSTORE_DEF* s = g_gkv.store;
  if (!s || !cursor || !out || *cursor < 0 || *cursor > kGkvCapacity) return false;
  gkv_lock();
  int found = -1;
  for (int i = *cursor; i < kGkvCapacity; i++) {
    if (s->entries[i].key[0] != '\0') {
      found = i;
      std::memcpy(out, &s->entries[i], sizeof(GkvEntry));
      break;
    }
  }
  gkv_unlock();
  if (found < 0) {
    *cursor = kGkvCapacity;
    return false;
  }
  out->key[kGkvKeySize - 1] = '\0';
  out->value[kGkvValueSize - 1] = '\0';
  *cursor = found + 1;
  return true;
}

bool gkv_capacity(int* out) {
  if (!g_gkv.store || !out) return false;
  *out = kGkvCapacity;
  return true;
}

bool gkv_purge() {
  GKVSTORE_DEF* s = g_gkv.store;
  if (!s) return false;
  uint64_t now = platform::tick_ms();
  if (now - s->last_purge_tick < kGkvPurgeAgeMs) return true;
  // One answer per distinct creator during this purge (at most 1024 entries).
  struct Answer {
    uint32_t pid;
    bool alive;
  };
  Answer answers[kGkvCapacity];
  int answered = 0;
  gkv_lock();
  now = platform::tick_ms();
  int h = highest_of(s);
  for (int i = 0; i <= h; i++) {
    GkvEntry& e = s->entries[i];
    if (e.key[0] == '\0' || now - e.last_set_tick < kGkvPurgeAgeMs) continue;
    bool alive = true;
    bool known = false;
    for (int k = 0; k < answered; k++) {
      if (answers[k].pid == e.creator_pid) {
        alive = answers[k].alive;
        known = true;
        break;
      }
    }
    if (!known) {
      alive = os_process_openable(e.creator_pid);
      if (answered < kGkvCapacity) answers[answered++] = {e.creator_pid, alive};
    }
    if (!alive) gkv_clear_entry(i);
  }
  s->last_purge_tick = now;
  gkv_unlock();
  return true;
}

int gkv_sweep_process_keys(const char* const* prefixes, int count) {
  GKVSTORE_DEF* s = g_gkv.store;
  if (!s) return -1;
  int cleared = 0;
  gkv_lock();
  const int h = highest_of(s);
  for (int i = h; i >= 0; i--) {  // from the top, so the highest index can drop
    const GkvEntry& e = s->entries[i];
    const char* key = e.key;
    const size_t key_length = strnlen(key, kGkvKeySize);  // invariant (3)
    if (key_length == 0 || key_length == kGkvKeySize) continue;
    for (int p = 0; p < count; p++) {
      const size_t n = std::strlen(prefixes[p]);
      // At least eight digits ("%08d"), so that a program's own key of that
      // prefix with a short number is never taken for one.
      if (key_length < n + 8 || std::strncmp(key, prefixes[p], n) != 0) continue;
      uint64_t pid = 0;
      size_t j = n;
      while (j < key_length && key[j] >= '0' && key[j] <= '9' && pid <= UINT32_MAX) pid = pid * 10 + uint64_t(key[j++] - '0');
      if (j != key_length || pid == 0 || pid > UINT32_MAX) break;  // not a process id
      if (!os_process_openable(static_cast<uint32_t>(pid))) {
        gkv_clear_entry(i);
        cleared++;
      }
      break;
    }
  }
  gkv_unlock();
  return cleared;
}

void gkv_set_lock_check_period(uint32_t ms) { g_lock_check_period_ms = ms; }

void gkv_command_key(uint32_t pid, char out[kGkvKeySize]) {
  std::snprintf(out, kGkvKeySize, "cmd_%08u", pid);
}

}  // namespace tv::common
