// Wake events of the IPC link: one auto-reset event per (channel, slot), named
// "TVI_IPC_WAKE_<channel>_<slot>" (the "Local\" prefix of the shared names has
// no meaning here). Each event is a futex word in the per-user shared registry
// "TVI_IPC_WAKE" (mode 0600): any process of the user that names the event
// reaches the same word, whatever address it maps the registry at. A process
// keeps up to 512 (channel, slot) -> word entries in a cache; beyond that it
// looks the word up in the registry on each use (no descriptor is opened per
// event, so nothing can leak).
// Callers: common/ipc_packet.cpp. Thread-safe (the cache has its own mutex);
// process-safe (registry insertions take the registry's IPCLOCK_DEF).
#pragma once

#include <cstdint>

#include "common/ipc_layout.h"

namespace tv::common {

// An event: the futex word in the registry as this process maps it.
struct IpcWakeEvent {
  uint32_t* word;      // 1 = signalled, 0 = not
  uint32_t* waiters;   // threads sleeping on the word (all processes)
};

inline constexpr uint32_t kIpcWakeCacheSize = 512;
inline constexpr uint32_t kIpcWakeRegistryEntries = 4096;

// Prepares this process's cache (done by ipc_attach; harmless to repeat).
void ipc_wake_cache_init();

// The event of slot `slot` of `chan`; false when it cannot be had (registry
// full or not mappable): callers then fall back to ipc_timer_sleep.
[[nodiscard]] bool ipc_wake_event(IPCCHAN_DEF* chan, uint32_t slot, IpcWakeEvent* out);
// Signals the slot's event; false when there is none.
bool ipc_wake_slot(IPCCHAN_DEF* chan, uint32_t slot);
// Waits on the slot's event up to ms (an auto-reset wait: a pending signal is
// consumed and returns at once), or sleeps with ipc_timer_sleep when no event
// can be had. True when the event was signalled.
bool ipc_wait_wake(IPCCHAN_DEF* chan, uint32_t slot, uint32_t ms);

// How long a waiter spins on its word before it sleeps in the kernel (30000 ns;
// 0 turns spinning off). Spinning only happens with more than one processor.
// A waiter on a slot's event shows its spin in the slot (spin_until), and a
// signal while it spins wakes no sleeper: the spinner takes it.
void ipc_wake_set_spin(uint64_t ns);
// The same for the calling thread only (0: the process's spin again): for a
// thread whose next packet is usually due within that time.
void ipc_wake_set_thread_spin(uint64_t ns);

// The shortest pause of a waiter without an event: 0 after sleeping.
int ipc_timer_sleep();

// The registry's name ("TVI_IPC_WAKE"); tests use their own and remove it.
// REQUIRES: no event is in use (the cache is emptied).
void ipc_wake_use_registry(const char* name);
void ipc_wake_remove_registry(const char* name);
// Entries in this process's cache (tests).
[[nodiscard]] uint32_t ipc_wake_cached();

}  // namespace tv::common
