// Named events shared between processes: the Linux form of the system's named
// auto- and manual-reset events. Linux has no named kernel events, so every event
// of a user is a slot in one per-user shared section (the event registry, mode
// 0600) holding a futex word; any process of the user that opens the same name
// gets the same slot, wherever it maps the registry.
// Callers: named sync objects (rcsync), wait queues, section builders.
// Thread- and process-safe: slot allocation runs under the registry's owner
// lock; set/reset/wait are atomic operations on the slot's words.
//
// Registry layout (all little-endian, offsets in bytes):
//   header, 128 bytes: 0 u32 magic "TVEv" (written last by the builder),
//     4 u32 version 1, 8 u32 slot count, 12 u32 builder pid (0 until claimed),
//     16 OWNERLOCK_DEF (48) guarding slot allocation, 64..127 reserved 0;
//   slots of 256 bytes from byte 128 (see NamedEventSlot).
// Invariants:
//  (1) A slot is free exactly when name[0] == 0; names and opener lists change
//      only under the registry lock.
//  (2) state is the futex word: 1 signalled, 0 not. An auto-reset event is
//      consumed by one compare-exchange 1 -> 0, so one set releases one waiter.
//  (3) A waiter raises `waiters` before it sleeps and the setter reads it after
//      storing state (both sequentially consistent), so a set that comes between
//      a waiter's last look and its sleep is never lost: either the setter sees
//      the waiter and wakes it, or the kernel sees state 1 and does not sleep.
//  (4) creator_pid names the process that created the slot; an event whose
//      creator died before signalling can be claimed by a waiter
//      (named_event_claim_dead_creator), so nobody waits for a dead builder.
//  (5) Openers of a slot are listed by pid with a count; when every opener is
//      gone (closed or dead) the slot is free for reuse, as a system event ends
//      with its last handle.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tv::common {

inline constexpr uint32_t kNamedEventMagic = 0x76455654;  // "TVEv"
inline constexpr uint32_t kNamedEventSlots = 1024;
inline constexpr size_t kNamedEventNameMax = 63;  // characters of a name
inline constexpr int kNamedEventOpeners = 16;     // distinct processes listed per slot

struct NamedEventOpener {
  uint32_t pid;      // 0 = unused
  uint32_t count;    // opens by that process
};

struct alignas(8) NamedEventSlot {
  char name[64];                                 // 0: NUL-terminated; "" = free slot
  uint32_t state;                                // 64: futex word, 1 signalled / 0 not
  uint32_t waiters;                              // 68: sleepers now (a hint for setters)
  uint32_t manual;                               // 72: 1 manual reset, 0 auto reset
  uint32_t creator_pid;                          // 76: process that created the slot
  uint64_t creator_start;                        // 80: its start time (clock ticks since boot)
  uint32_t overflow;                             // 88: opens by processes beyond the list
  uint32_t generation;                           // 92: + 1 at every reuse of the slot
  NamedEventOpener openers[kNamedEventOpeners];  // 96: 128 bytes
  uint8_t reserved[32];                          // 224: 0
};
static_assert(sizeof(NamedEventSlot) == 256);
static_assert(offsetof(NamedEventSlot, state) == 64 && offsetof(NamedEventSlot, waiters) == 68);
static_assert(offsetof(NamedEventSlot, creator_pid) == 76);
static_assert(offsetof(NamedEventSlot, creator_start) == 80);
static_assert(offsetof(NamedEventSlot, openers) == 96 && offsetof(NamedEventSlot, reserved) == 224);

// A process's handle of an open named event.
struct NamedEvent {
  NamedEventSlot* slot = nullptr;   // in this process's mapping of the registry
};

enum class EventReset : uint32_t { kAuto = 0, kManual = 1 };

// Opens the event of that name, creating it (not signalled) when no process has
// it open. *created tells which. False when the name is empty or longer than
// kNamedEventNameMax, the registry cannot be mapped, or all slots are in use.
[[nodiscard]] bool named_event_open(const char* name, EventReset reset, NamedEvent* ev,
                                    bool* created);
// Drops this process's open; the last close frees the slot.
void named_event_close(NamedEvent* ev);
// Signals: an auto-reset event releases one waiter, a manual one all until reset.
bool named_event_set(NamedEvent* ev);
bool named_event_reset(NamedEvent* ev);
// Waits up to timeout_ms (negative: no limit). 1 signalled, 0 time-out, -1 not open.
[[nodiscard]] int named_event_wait(NamedEvent* ev, int64_t timeout_ms);
// True when the creator recorded in the slot has ended.
[[nodiscard]] bool named_event_creator_dead(const NamedEvent* ev);
// THE owner-died path of an event builder: when the recorded creator has ended
// without signalling, makes the caller the creator (one compare-exchange) and
// returns true; the caller then builds what the dead creator left unfinished.
[[nodiscard]] bool named_event_claim_dead_creator(NamedEvent* ev);

// Tests use a registry of their own so concurrent runs do not share slots.
// REQUIRES: no event of this process is open.
void named_event_use_registry(const char* registry_name);

}  // namespace tv::common
