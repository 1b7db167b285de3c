// Named sync objects (RCSYNC_DEF): auto-reset events that every process of the
// user opens under the same name, each holding an entry of the sync-handle
// table; and the named section and manual-reset event through which the
// record-file service builds or attaches its global memory ("KdxX_GBLMEM").
// Events are per-user (mode 0600 registry), never open to other accounts: the
// system's "null DACL" objects that anyone could open have no Linux form here.
// Callers: wait queues, service threads, the record-file service.
// Thread-safe per object as the event is; one object is used by one process.
#pragma once

#include <string>

#include <cstddef>
#include <cstdint>

#include "common/named_event.h"
#include "common/rchandle_table.h"
#include "platform/shm.h"

namespace tv::common {

inline constexpr uint32_t kRcSyncMagic = 0x6E795352;  // "RSyn"

struct RCSYNC_DEF {
  uint32_t magic;          // "RSyn" while open, else 0
  RcHandleEntry* entry;    // its sync-handle table entry; null when none
  char name[64];           // the given name followed by "_event" (cut to 63 characters)
};

// Records the name, takes a sync entry, creates or opens the auto-reset event
// (not signalled) of that name; *created says whether it was new. False when no
// entry can be had or the event cannot be made (name empty or over 63 chars).
bool rcsync_create(RCSYNC_DEF* s, const char* name, bool* created);
// Closes the event and gives the entry back.
void rcsync_close(RCSYNC_DEF* s);
// When open ("RSyn"): closes, empties the recorded name, clears the magic.
void rcsync_delete(RCSYNC_DEF* s);
// Signals and, when that worked, yields the processor. Returns whether it worked.
bool rcsync_set(RCSYNC_DEF* s);
bool rcsync_reset(RCSYNC_DEF* s);
// Waits without limit; false when the wait fails (object not open).
bool rcsync_wait(RCSYNC_DEF* s);
// Waits up to ms; false on time-out or failure.
bool rcsync_wait_timed(RCSYNC_DEF* s, uint32_t ms);
// The event behind an open object (null slot when closed).
[[nodiscard]] NamedEvent rcsync_event(const RCSYNC_DEF* s);

// ---- The record-file service's named memory --------------------------------
inline constexpr size_t kKdxxGblmemBytes = 8832408;

struct KdxxGblmem {
  void* base = nullptr;              // the mapped view
  NamedEvent event;                  // "<base>_event", manual reset
  tv::platform::ShmSegment section;  // "<base>_section"
  size_t size = 0;                   // bytes of the view
};

// Page size x (ceil(8832408 / page size) + 4): 8851456 with 4096-byte pages.
[[nodiscard]] size_t kdxx_gblmem_view_size();
// Creates or opens the manual-reset event. A later process waits until the first
// has signalled it; when that first process has died without signalling, the
// waiter claims the creator's role instead (named_event_claim_dead_creator) and
// reports *created = true, so it builds the memory anew. False on failure.
bool kdxx_gblmem_event(KdxxGblmem* m, bool* created);
// Creates or opens the section and maps all of it.
bool kdxx_gblmem_section(KdxxGblmem* m, bool* created);
// Event, then section; the creator of the event clears the view. The base or null.
[[nodiscard]] void* kdxx_gblmem_open(KdxxGblmem* m);
bool kdxx_gblmem_signal(KdxxGblmem* m);
bool kdxx_gblmem_reset(KdxxGblmem* m);
bool kdxx_gblmem_wait(KdxxGblmem* m);
void kdxx_gblmem_clear(KdxxGblmem* m);
bool kdxx_gblmem_remap(KdxxGblmem* m);
void kdxx_gblmem_unmap(KdxxGblmem* m);   // keeps the event
void kdxx_gblmem_close(KdxxGblmem* m);
// Tests name the memory after themselves (default "KdxX_GBLMEM").
void kdxx_gblmem_use_base_name(const char* base);
// The base name in use ("KdxX_GBLMEM" unless a node's settings name another).
[[nodiscard]] const std::string& kdxx_gblmem_base_name();

}  // namespace tv::common
