// Named sections and their sync events: shared memory that several processes map,
// built by the first process to arrive while every other one waits for it.
// Callers: the global pools (every segment), the IPC link.
//
// Build protocol (Linux form):
//  (1) A section "N" has a sync event "N_SYNC": a small per-user shared object
//      whose byte 0 is the build gate (an exclusive OFD lock) and byte 1 the users
//      mark (a shared OFD lock held by every process that has the section open).
//  (2) rcutl_create_global_section takes the gate (waiting), then tries the users
//      mark exclusively: when that succeeds no process uses the section, so this
//      one builds it anew (stale content is never trusted); otherwise it attaches.
//      Either way it then holds the users mark shared, and releases the gate when
//      the section is ready.
//  (3) The kernel drops a dead process's locks, so a builder that dies before
//      releasing the gate never leaves attachers waiting: the next one gets the
//      gate, finds no users and builds. The builder's pid and start time are
//      recorded in the event object for diagnosis.
// Thread-safe: each call opens its own descriptors, so threads of one process
// take part in the protocol like separate processes.
#pragma once

#include <cstdint>

#include "common/kdx_status.h"
#include "common/oshandle.h"

namespace tv::common {

// Event record (kind 3).
struct OSEVENT_DEF {
  int fd;                    // descriptor of the event object
  uint32_t pad;
  void* view;                // the event object's page in this process
  char name[32];             // terminated
};

// Section record (kind 4).
struct OSSECTION_DEF {
  void* view;                // where this process mapped the section
  uint64_t size;             // bytes mapped
  int shm_fd;                // shared-memory descriptor; -1 when file-backed
  uint32_t pad;
  oshandle file;             // backing-file handle; 0 for none
  oshandle sync_event;       // the "_SYNC" event (holds the users mark)
  char name[32];             // terminated
  char file_spec[260];       // terminated; empty for none
};

using SectionInit = Status (*)(uint32_t size, void* view, oshandle section, void* context);
using SectionCallback = Status (*)(void* context, int zero);

// Makes or opens the named event and takes it (waits while another holds it).
// 3 created, 1 existed, 8 name of 32 or more, 162 refused.
[[nodiscard]] Status rcutl_event_create(oshandle* handle, const char* name, oshandle owner);
[[nodiscard]] Status rcutl_event_set(oshandle handle);     // releases it: 1 or 162
[[nodiscard]] Status rcutl_event_reset(oshandle handle);   // takes it if free: 1 or 162
[[nodiscard]] Status rcutl_event_wait(oshandle handle);    // takes it, waiting: 1 or 162
void rcutl_event_close(oshandle handle);

// Builds or attaches a section (protocol above). size 0 attaches at the size the
// section has. 3 built here, 1 attached, 8 name or file too long, 152, 156, 162,
// or a file status. Bit 0 of flags: attach only, keeping the content even when no
// process has it open (156 when it does not exist).
[[nodiscard]] Status rcutl_create_global_section(uint32_t size, void** view, oshandle* section,
                                                 const char* name, const char* backing_file,
                                                 SectionInit creator, SectionInit attacher,
                                                 SectionCallback after, void* context, uint32_t flags);
// Attaches a section that another process built; calls rcpool_record_extension
// with the section's own size.
[[nodiscard]] Status rcutl_open_global_section(uint32_t size, void** view, oshandle* section,
                                               const char* name, const char* backing_file, void* context);
// Unmaps, closes the backing file and the event (dropping the users mark), frees
// the entry; 462 for 0 or an invalid handle.
[[nodiscard]] Status rcutl_close_global_section(oshandle handle);
// Removes the shared-memory object of a section that no process has open, so its
// storage goes back to the system (a backing file is kept). 1 removed (or there
// was none), 22 in use, 8 name too long, 162 the protocol failed. The small
// "_SYNC" object stays: a waiter may hold it open, and a second one under the
// same name would let two processes build at once.
[[nodiscard]] Status rcutl_reclaim_global_section(const char* name);
// The section's mapped size (0 for an invalid handle).
uint64_t rcutl_section_size(oshandle handle);

// 1 for the calling process at once; else 1 alive, 182 gone.
[[nodiscard]] Status rcutl_process_exists(uint32_t pid);
[[nodiscard]] Status rcutl_thread_exists(uint32_t tid);
uint32_t rcutl_current_process_id();
uint32_t rcutl_current_thread_id();

}  // namespace tv::common
