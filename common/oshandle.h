// The OS-object handle table: every file, directory search, named event, mapped
// section and thread the portability layer opens is an entry of this process-wide
// table, and callers hold a 32-bit `oshandle` (entry number in bits 0-23 from 1,
// reuse count in bits 24-31; 0 is no handle). A handle kept after its object was
// closed looks up as stale (462) instead of reaching a new object.
// Thread-safe: one table lock guards both lists and growth; an entry's object is
// used only by the thread that holds its handle. Process-local (not shared).
//
// Invariants:
//  (1) An entry is on the free list exactly when its kind is 0.
//  (2) A handle is valid exactly when its entry number lies in a chunk, the whole
//      32-bit handle equals the entry's handle word, and the kind is not 0.
//  (3) Entries are taken from the head of the free list and returned to its tail,
//      so a freed entry is reused as late as possible.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/kdx_status.h"

namespace tv::common {

using oshandle = uint32_t;

// Kinds of entry (the object record each kind carries is named beside it).
enum OsHandleKind : uint32_t {
  kHandleFree = 0,
  kHandleFile = 1,      // OSFILE_DEF
  kHandleSearch = 2,    // OSFIND_DEF
  kHandleEvent = 3,     // OSEVENT_DEF
  kHandleSection = 4,   // OSSECTION_DEF
  kHandleThread = 5,    // OSTHREAD_DEF
};

// The last operation done on behalf of an owner.
struct OSCALL_RECORD {
  const char* module;   // source module name
  uint32_t line;        // source line
  uint32_t os_error;    // errno after the call
  uint32_t status;      // the status the operation returned
  uint32_t reserved;    // always 0
};

struct OSHANDLE_ENTRY_DEF {
  OSHANDLE_ENTRY_DEF* next;   // free-list links (meaningless while in use)
  OSHANDLE_ENTRY_DEF* prev;
  uint32_t handle;            // entry number (bits 0-23) | reuse count << 24
  uint32_t pad0;
  void* object;               // the kind's record, from the local pool, zeroed
  uint32_t object_size;       // bytes
  uint32_t kind;              // OsHandleKind
  uint32_t owner;             // handle of the owner thread object; 0 none
  uint32_t pad1;
  OSCALL_RECORD call;         // filled after every operation for this owner
  uint32_t pad2[2];
};
static_assert(sizeof(OSHANDLE_ENTRY_DEF) == 80);

struct OSHANDLE_CHUNK_DEF {
  OSHANDLE_CHUNK_DEF* next;   // chunk list, ordered by entry numbers
  OSHANDLE_CHUNK_DEF* prev;
  uint32_t first;             // first entry number of the chunk
  uint32_t count;             // entries in the chunk
  uint8_t pad[56];
};
static_assert(sizeof(OSHANDLE_CHUNK_DEF) == sizeof(OSHANDLE_ENTRY_DEF));

// Sets the growth count (1024 for 0) and grows once; 1 when already initialised.
[[nodiscard]] Status oshandle_table_init(uint32_t growth);
// Takes an entry with a zeroed object record of object_size bytes. 1, or the
// local pool's status (no entry taken, *handle 0).
[[nodiscard]] Status oshandle_alloc(oshandle* handle, OSHANDLE_ENTRY_DEF** entry, uint32_t kind,
                                    uint32_t object_size, oshandle owner);
// 1; 460 beyond the table; 462 stale, free or 0 (*entry set for 462 when in range).
[[nodiscard]] Status oshandle_lookup(oshandle handle, OSHANDLE_ENTRY_DEF** entry);
// Releases the entry and its record; nothing for 0 or an invalid handle.
void oshandle_free(oshandle handle);
// Adds one chunk of growth-count entries.
[[nodiscard]] Status oshandle_table_grow();
[[nodiscard]] Status oshandle_entry_alloc_object(OSHANDLE_ENTRY_DEF* entry, uint32_t size);
void oshandle_entry_free_object(OSHANDLE_ENTRY_DEF* entry);
// Fills a call record (module, line, errno, status); returns the errno.
uint32_t rcutl_note_call(OSCALL_RECORD* rec, uint32_t line, Status status, uint32_t os_error);
// A thread object (kind 5) for the calling thread.
[[nodiscard]] Status rcutl_thread_object_current(oshandle* handle);
// The process's default owner (a thread object made on first need); 0 on failure.
[[nodiscard]] oshandle rcutl_default_owner();
// Looks up the owner (0 = default) for an operation; its status on failure.
[[nodiscard]] Status rcutl_owner_entry(oshandle owner, OSHANDLE_ENTRY_DEF** entry);

// Thread record (kind 5).
struct OSTHREAD_DEF {
  void* (*start)(void*);      // start routine; null for an existing thread
  void* parameter;
  uint64_t system_handle;     // platform thread handle; 0 for an existing thread
  uint32_t thread_id;
  uint32_t process_id;
};

}  // namespace tv::common
