// Wake events of the IPC link: named futex words in a per-user shared registry,
// and the per-process cache of (channel, slot) -> word.
//
// Registry protocol:
//  (1) An entry is published by storing its state 1 with release order after its
//      name and hash are written; readers load the state with acquire order, so
//      a reader that sees state 1 sees the whole name. Entries are never removed.
//  (2) Insertions take the registry lock (IPCLOCK_DEF, 30000 ms) and probe again
//      under it, so one name never gets two entries.
//  (3) A zero-filled registry is valid (all entries empty, lock free), so the
//      process that creates it needs no initialisation step another could race.
//  (4) Auto-reset event on a futex word: set = exchange 1, then wake one sleeper
//      when the waiters count is not 0; wait = compare-exchange 1 -> 0, else
//      count itself a waiter and sleep while the word is 0. Both sides use
//      sequentially consistent operations, so a set never misses a sleeper.
//  (5) A slot event's waiter that spins first publishes how long it spins
//      (the slot's spin_until, monotonic ns, raised to its own end), and
//      withdraws it (when still its own) before it counts itself a sleeper.
//      A set that sees a spin under way wakes nobody: the spinner reads the
//      word before it could sleep (its withdrawal and count come after the
//      set's exchange, or the set saw the count and no spin). A spinner that
//      died leaves a time that passes on its own; a time more than 10 ms
//      ahead is not trusted (no spin is that long). Whoever takes a packet and
//      sees more queued sets the event again (the link's pass-on), so a skipped
//      wake delays at most the packets behind the one the spinner takes.
#include "common/ipc_wake.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "common/atomics.h"
#include "common/owner_lock.h"
#include "platform/clock.h"
#include "platform/futex.h"
#include "platform/shm.h"
#include "platform/thread.h"

namespace tv::common {
namespace {

constexpr uint32_t kRegistryMagic = 0x6B615749;  // "IWak"
constexpr uint32_t kRegistryVersion = 1;
constexpr size_t kEventNameSize = 112;

struct RegistryHeader {
  IPCLOCK_DEF lock;         // 0: insertions, protocol (2)
  uint32_t magic;           // 48: "IWak" once an entry was added
  uint32_t version;         // 52: 1
  uint8_t zero[8];          // 56
};
static_assert(sizeof(RegistryHeader) == 64);

struct RegistryEntry {
  uint32_t state;           // 0: 0 empty, 1 in use (protocol 1)
  uint32_t word;            // 4: the event, 1 signalled
  uint32_t waiters;         // 8: sleepers on the word
  uint32_t hash;            // 12: FNV-1a of the name
  char name[kEventNameSize];  // 16: NUL-terminated
};
static_assert(sizeof(RegistryEntry) == 128);
static_assert(offsetof(RegistryEntry, word) == 4 && offsetof(RegistryEntry, name) == 16);

constexpr size_t kRegistrySize = sizeof(RegistryHeader) + sizeof(RegistryEntry) * kIpcWakeRegistryEntries;

struct CacheKey {
  const void* chan;
  uint32_t slot;
  bool operator==(const CacheKey&) const = default;
};
struct CacheKeyHash {
  size_t operator()(const CacheKey& k) const {
    return std::hash<const void*>()(k.chan) * 31 + k.slot;
  }
};
struct CacheValue {
  IpcWakeEvent ev;
  char chan_name[kIpcNameSize];  // a channel block reused under another name is not a hit
};

struct WakeProcess {
  std::mutex mu;
  char registry_name[64] = "TVI_IPC_WAKE";
  platform::ShmSegment seg;
  bool mapped = false;
  bool refused = false;  // the registry could not be mapped; do not retry each time
  std::unordered_map<CacheKey, CacheValue, CacheKeyHash> cache;
};

WakeProcess& wp() {
  static WakeProcess* p = new WakeProcess;  // lives until the process ends
  return *p;
}

uint32_t fnv1a(const char* s) {
  uint32_t h = 2166136261u;
  for (; *s; ++s) h = (h ^ uint8_t(*s)) * 16777619u;
  return h;
}

// Maps the registry. REQUIRES: wp().mu held.
bool map_registry(WakeProcess& w) {
  if (w.mapped) return true;
  if (w.refused) return false;
  int e = platform::shm_open_map(w.registry_name, platform::ShmOpen::kCreateOrAttach, kRegistrySize, &w.seg);
  if (e != 0 || w.seg.size < kRegistrySize) {
    if (e == 0) platform::shm_close(&w.seg);
    w.refused = true;
    return false;
  }
  auto* h = static_cast<RegistryHeader*>(w.seg.addr);
  uint32_t magic = atomic_read32(&h->magic);
  if (magic != 0 && (magic != kRegistryMagic || h->version != kRegistryVersion)) {
    platform::shm_close(&w.seg);
    w.refused = true;
    return false;
  }
  w.mapped = true;
  return true;
}

RegistryEntry* entries(WakeProcess& w) {
  return reinterpret_cast<RegistryEntry*>(static_cast<uint8_t*>(w.seg.addr) + sizeof(RegistryHeader));
}

// Finds (or with `insert`, adds) the entry of a name; null when absent or full.
RegistryEntry* probe(WakeProcess& w, const char* name, uint32_t hash, bool insert) {
  RegistryEntry* e = entries(w);
  for (uint32_t n = 0; n < kIpcWakeRegistryEntries; ++n) {
    RegistryEntry& r = e[(hash + n) % kIpcWakeRegistryEntries];
    uint32_t state = std::atomic_ref<uint32_t>(r.state).load(std::memory_order_acquire);
    if (state == 0) {
      if (!insert) return nullptr;
      std::snprintf(r.name, sizeof r.name, "%s", name);
      r.hash = hash;
      std::atomic_ref<uint32_t>(r.state).store(1, std::memory_order_release);  // protocol (1)
      return &r;
    }
    if (r.hash == hash && std::strncmp(r.name, name, sizeof r.name) == 0) return &r;
  }
  return nullptr;
}

// The registry entry of a name, added when missing. REQUIRES: wp().mu held.
RegistryEntry* find_or_add(WakeProcess& w, const char* name) {
  if (!map_registry(w)) return nullptr;
  uint32_t hash = fnv1a(name);
  if (RegistryEntry* r = probe(w, name, hash, false)) return r;
  auto* h = static_cast<RegistryHeader*>(w.seg.addr);
  if (!ipclock_acquire(&h->lock, kIpcLockTimeoutMs)) return nullptr;
  if (atomic_read32(&h->magic) == 0) {
    h->version = kRegistryVersion;
    atomic_write32(&h->magic, kRegistryMagic);
  }
  RegistryEntry* r = probe(w, name, hash, true);  // protocol (2)
  ownerlock_release(&h->lock);
  return r;
}

// The event name of a (channel, slot); false when the channel name is not terminated.
bool event_name(const IPCCHAN_DEF* chan, uint32_t slot, char* out, size_t size) {
  size_t n = strnlen(chan->name, kIpcNameSize);
  if (n == kIpcNameSize) return false;
  int w = std::snprintf(out, size, "TVI_IPC_WAKE_%.*s_%lu", int(n), chan->name, static_cast<unsigned long>(slot));
  return w > 0 && size_t(w) < size;
}

// How long a waiter spins on the word before it sleeps: a reply that comes
// within this time costs no system call. Only with more than one processor.
std::atomic<uint64_t> g_spin_ns{30'000};
thread_local uint64_t t_spin_ns = 0;  // this thread's own spin (ipc_wake_set_thread_spin); 0 the process's

// The spin adapts per thread: each wait that had to sleep after spinning
// halves the thread's next spin (down to 1/256 of it), a spin that lost its
// processor meanwhile drops it to 1/256 at once, and a spin that ends with
// the event resets it to the whole. A thread whose peer answers at once
// keeps spinning; one whose peer is slow or off its processor (a loaded
// machine, a handler waiting for the next request) soon stops burning the
// processor that the peer may need to answer.
constexpr uint32_t kMaxSpinHalvings = 8;
constexpr uint64_t kPreemptedNs = 50'000;  // a gap this long between two looks of a spin: it lost its processor
constexpr uint64_t kSpinTrustedNs = 10'000'000;  // a published spin end further ahead is ignored
thread_local uint32_t t_spin_misses = 0;

bool event_try(uint32_t* word) {
  uint32_t expected = 1;
  return std::atomic_ref<uint32_t>(*word).compare_exchange_strong(expected, 0);
}

// Protocol (5): the spin's end published on the slot's word (raised, never lowered).
void spin_publish(uint64_t* spin_word, uint64_t until) {
  std::atomic_ref<uint64_t> w(*spin_word);
  uint64_t cur = w.load();
  while (cur < until && !w.compare_exchange_weak(cur, until)) {
  }
}

// ... and withdrawn when it is still this spinner's (another's later end stays).
void spin_withdraw(uint64_t* spin_word, uint64_t until) {
  uint64_t expected = until;
  (void)std::atomic_ref<uint64_t>(*spin_word).compare_exchange_strong(expected, 0);
}

// Whether the processors are all taken (more threads runnable than there are
// processors), looked at no more than every 10 ms by the process.
bool processors_taken() {
  static std::atomic<uint64_t> next_look{0};
  static std::atomic<bool> taken{false};
  static const uint32_t processors = platform::processor_count();
  uint64_t now = platform::tick_ms();
  uint64_t at = next_look.load(std::memory_order_relaxed);
  if (now >= at && next_look.compare_exchange_strong(at, now + 10, std::memory_order_relaxed)) {
    uint32_t runnable = platform::runnable_threads();
    taken.store(runnable > processors, std::memory_order_relaxed);
  }
  return taken.load(std::memory_order_relaxed);
}

bool event_wait(const IpcWakeEvent& ev, uint32_t ms, uint64_t* spin_word) {
  if (event_try(ev.word)) return true;
  static const bool many_cpus = platform::processor_count() > 1;
  // A thread's own longer spin holds only while some processor is free: on
  // a machine whose processors are all taken it would keep others from the
  // processor they wait for, so the process's spin applies then.
  uint64_t base_ns = g_spin_ns.load(std::memory_order_relaxed);
  if (t_spin_ns && (t_spin_ns <= base_ns || !processors_taken())) base_ns = t_spin_ns;
  uint64_t spin_ns = base_ns >> t_spin_misses;
  if (many_cpus && spin_ns > 0) {
    uint64_t last = platform::tick_ns();
    uint64_t until = last + spin_ns;
    bool preempted = false;
    if (spin_word) spin_publish(spin_word, until);
    for (uint32_t i = 1;; ++i) {
      if (std::atomic_ref<uint32_t>(*ev.word).load(std::memory_order_relaxed) == 1 && event_try(ev.word)) {
        if (spin_word) spin_withdraw(spin_word, until);
        t_spin_misses = 0;
        return true;
      }
      cpu_relax();
      if ((i & 63) == 0) {
        uint64_t now = platform::tick_ns();
        // A spin the scheduler took the processor from: others want it, so
        // this thread stops spinning until a spin succeeds again.
        if (now - last > kPreemptedNs) preempted = true;
        if (now > until || preempted) break;
        last = now;
      }
    }
    if (spin_word) spin_withdraw(spin_word, until);
    if (preempted) t_spin_misses = kMaxSpinHalvings;
    else if (t_spin_misses < kMaxSpinHalvings) t_spin_misses++;
  }
  uint64_t deadline = platform::tick_ms() + ms;
  for (;;) {
    if (event_try(ev.word)) return true;
    uint64_t now = platform::tick_ms();
    if (now >= deadline) return false;
    std::atomic_ref<uint32_t>(*ev.waiters).fetch_add(1);  // protocol (4)
    (void)platform::futex_wait(ev.word, 0, int64_t(deadline - now));
    std::atomic_ref<uint32_t>(*ev.waiters).fetch_sub(1);
  }
}

void event_set(const IpcWakeEvent& ev, const uint64_t* spin_word) {
  std::atomic_ref<uint32_t>(*ev.word).exchange(1);  // protocol (4)
  if (std::atomic_ref<uint32_t>(*ev.waiters).load() == 0) return;
  // Protocol (5): a waiter that spins takes the signal without a system call.
  // A time further ahead than any spin lasts is not one (the pool's file
  // outlived a restart of the clock, say): the sleeper is woken.
  if (spin_word) {
    uint64_t until = std::atomic_ref<const uint64_t>(*spin_word).load(), now = platform::tick_ns();
    if (until > now && until - now <= kSpinTrustedNs) return;
  }
  platform::futex_wake(ev.word, 1);
}

// The spin word of a slot that the channel holds; null beyond its slots.
uint64_t* spin_word_of(IPCCHAN_DEF* chan, uint32_t slot) {
  return slot < chan->slot_count ? &ipc_slot_at(chan, slot)->spin_until : nullptr;
}

bool process_wake_event(IPCCHAN_DEF* chan, uint32_t slot, IpcWakeEvent* out);

// A thread's own front of the process cache: the last few (channel, slot)
// events it used, valid while the registry's generation is unchanged. It
// spares the process cache's mutex, which every post and wait of every thread
// of the process would otherwise take.
struct ThreadCacheEntry {
  const void* chan = nullptr;
  uint32_t slot = 0;
  uint32_t generation = 0;
  IpcWakeEvent ev{};
  char chan_name[kIpcNameSize] = {};
};
constexpr uint32_t kThreadCacheEntries = 4;
thread_local ThreadCacheEntry t_cache[kThreadCacheEntries];
thread_local uint32_t t_cache_next = 0;
std::atomic<uint32_t> g_generation{1};  // changed (under wp().mu) whenever the registry is remapped

}  // namespace

void ipc_wake_cache_init() { (void)wp(); }

bool ipc_wake_event(IPCCHAN_DEF* chan, uint32_t slot, IpcWakeEvent* out) {
  const uint32_t generation = g_generation.load(std::memory_order_acquire);
  for (const ThreadCacheEntry& e : t_cache) {
    if (e.chan == chan && e.slot == slot && e.generation == generation &&
        std::strncmp(e.chan_name, chan->name, kIpcNameSize) == 0) {
      *out = e.ev;
      return true;
    }
  }
  if (!process_wake_event(chan, slot, out)) return false;
  ThreadCacheEntry& e = t_cache[t_cache_next++ % kThreadCacheEntries];
  e.chan = chan;
  e.slot = slot;
  e.generation = generation;
  e.ev = *out;
  std::memcpy(e.chan_name, chan->name, kIpcNameSize);
  return true;
}

namespace {

// The event through the process cache and the registry.
bool process_wake_event(IPCCHAN_DEF* chan, uint32_t slot, IpcWakeEvent* out) {
  WakeProcess& w = wp();
  std::lock_guard<std::mutex> g(w.mu);
  CacheKey key{chan, slot};
  auto it = w.cache.find(key);
  if (it != w.cache.end() && std::strncmp(it->second.chan_name, chan->name, kIpcNameSize) == 0) {
    *out = it->second.ev;
    return true;
  }
  char name[kEventNameSize];
  if (!event_name(chan, slot, name, sizeof name)) return false;
  RegistryEntry* r = find_or_add(w, name);
  if (!r) return false;
  *out = IpcWakeEvent{&r->word, &r->waiters};
  if (it != w.cache.end()) {
    std::memcpy(it->second.chan_name, chan->name, kIpcNameSize);
    it->second.ev = *out;
  } else if (w.cache.size() < kIpcWakeCacheSize) {
    CacheValue v{*out, {}};
    std::memcpy(v.chan_name, chan->name, kIpcNameSize);
    w.cache.emplace(key, v);
  }
  return true;
}

}  // namespace

bool ipc_wake_slot(IPCCHAN_DEF* chan, uint32_t slot) {
  IpcWakeEvent ev;
  if (!ipc_wake_event(chan, slot, &ev)) return false;
  event_set(ev, spin_word_of(chan, slot));
  return true;
}

bool ipc_wait_wake(IPCCHAN_DEF* chan, uint32_t slot, uint32_t ms) {
  IpcWakeEvent ev;
  if (!ipc_wake_event(chan, slot, &ev)) {
    (void)ipc_timer_sleep();
    return false;
  }
  return event_wait(ev, ms, spin_word_of(chan, slot));
}

void ipc_wake_set_spin(uint64_t ns) { g_spin_ns.store(ns); }

void ipc_wake_set_thread_spin(uint64_t ns) { t_spin_ns = ns; }

int ipc_timer_sleep() {
  platform::sleep_ms(1);
  return 0;
}

void ipc_wake_use_registry(const char* name) {
  WakeProcess& w = wp();
  std::lock_guard<std::mutex> g(w.mu);
  w.cache.clear();
  g_generation.fetch_add(1, std::memory_order_acq_rel);
  if (w.mapped) platform::shm_close(&w.seg);
  w.mapped = false;
  w.refused = false;
  std::snprintf(w.registry_name, sizeof w.registry_name, "%s", name);
}

void ipc_wake_remove_registry(const char* name) { (void)platform::shm_unlink(name); }

uint32_t ipc_wake_cached() {
  WakeProcess& w = wp();
  std::lock_guard<std::mutex> g(w.mu);
  return uint32_t(w.cache.size());
}

}  // namespace tv::common
