// Named sections and sync events over per-user shared memory and OFD locks
// (protocol in rcutl_section.h).
#include "common/rcutl_section.h"

#include <cerrno>
#include <cstring>

#include "common/rcpool.h"
#include "common/rcutl_file.h"
#include "common/run_identity.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/shm.h"

namespace tv::common {

namespace {

constexpr uint64_t kGateByte = 0;    // protocol (1): the build gate
constexpr uint64_t kUsersByte = 1;   // protocol (1): the users mark
constexpr uint32_t kSyncMagic = 0x436E7953;  // "SynC"

// The first bytes of an event object: who last built the section (diagnosis).
struct SyncRecord {
  uint32_t magic;          // kSyncMagic once written
  uint32_t builder_pid;    // process that built the section last
  uint64_t builder_start;  // its start time (clock ticks since boot)
};

void note(oshandle owner, uint32_t line, Status st, int err) {
  OSHANDLE_ENTRY_DEF* e = nullptr;
  if (rcutl_owner_entry(owner, &e) == kst::SUCCESS && e) {
    rcutl_note_call(&e->call, line, st, static_cast<uint32_t>(err));
  }
}

OSEVENT_DEF* event_of(oshandle h) {
  OSHANDLE_ENTRY_DEF* e = nullptr;
  if (oshandle_lookup(h, &e) != kst::SUCCESS || e->kind != kHandleEvent) return nullptr;
  return static_cast<OSEVENT_DEF*>(e->object);
}

OSSECTION_DEF* section_of(oshandle h) {
  OSHANDLE_ENTRY_DEF* e = nullptr;
  if (oshandle_lookup(h, &e) != kst::SUCCESS || e->kind != kHandleSection) return nullptr;
  return static_cast<OSSECTION_DEF*>(e->object);
}

// THE owner-died path of sections (protocol (2), (3)): with the gate held, true in
// *abandoned when no process holds the users mark -- every user (a builder that
// died mid-build included) is gone, and the caller builds the section anew.
// 1, or 162 when the lock call fails.
Status section_abandoned(OSEVENT_DEF* ev, bool* abandoned) {
  const int err = platform::file_lock(ev->fd, kUsersByte, 1, true, false);
  *abandoned = err == 0;
  return (err == 0 || err == EAGAIN) ? kst::SUCCESS : kst::SYNCERR;
}

Status section_steps(uint32_t size, void** view, oshandle* section, const char* name, const char* backing_file,
                     SectionInit creator, SectionInit attacher, SectionCallback after, void* context,
                     bool attach_only, uint32_t file_mode) {
  *view = nullptr;
  *section = 0;
  if (std::strlen(name) >= 32 || (backing_file && std::strlen(backing_file) >= 260)) return kst::PARTIAL;
  OSHANDLE_ENTRY_DEF* entry = nullptr;
  oshandle h = 0;
  Status st = oshandle_alloc(&h, &entry, kHandleSection, sizeof(OSSECTION_DEF), rcutl_default_owner());
  if (!status_ok(st)) return st;
  auto* rec = static_cast<OSSECTION_DEF*>(entry->object);
  rec->shm_fd = -1;
  std::strcpy(rec->name, name);
  if (backing_file) std::strcpy(rec->file_spec, backing_file);

  char event_name[64];
  std::strcpy(event_name, name);
  std::strcat(event_name, "_SYNC");
  st = rcutl_event_create(&rec->sync_event, event_name, 0);
  if (!status_ok(st)) {
    oshandle_free(h);
    return st;
  }
  OSEVENT_DEF* ev = event_of(rec->sync_event);
  bool build = false;
  st = section_abandoned(ev, &build);
  // Attaching only (a pool's further segment): the pool's control block says the
  // segment exists, so its content is kept even when every process that mapped it
  // has gone; a segment that does not exist fails below.
  if (attach_only) build = false;
  if (status_ok(st) && platform::file_lock(ev->fd, kUsersByte, 1, false, false) != 0) st = kst::SYNCERR;

  int err = 0;
  uint64_t mapped = size == 0 ? 0 : rcutl_round_up(size, rcutl_allocation_granularity());
  if (status_ok(st)) {
    if (backing_file && backing_file[0]) {
      if (build) {
        st = rcutl_file_create(&rec->file, backing_file, 0, 0);
        if (status_ok(st)) st = rcutl_file_extend(rec->file, static_cast<uint32_t>(mapped / 512));
      } else {
        st = rcutl_file_open(&rec->file, backing_file, file_mode, 0);
        uint64_t have = 0;
        if (status_ok(st) && platform::file_size(rcutl_file_fd(rec->file), &have) != 0) st = kst::SECTIONERR;
        mapped = have;
      }
      if (status_ok(st)) {
        if (mapped == 0 || mapped > 0xFFFFFFFFull) {
          st = kst::SECTIONERR;
        } else if (platform::file_map(rcutl_file_fd(rec->file), mapped, &rec->view) != 0) {
          st = kst::MAPERR;
        }
      }
    } else {
      platform::ShmSegment seg;
      if (build) {
        (void)platform::shm_unlink(name);  // stale content is never trusted
        err = mapped == 0 ? EINVAL : platform::shm_open_map(name, platform::ShmOpen::kCreateExclusive, mapped, &seg);
      } else {
        err = platform::shm_open_map(name, platform::ShmOpen::kAttach, 0, &seg);
      }
      if (err != 0) {
        st = kst::SECTIONERR;
      } else {
        rec->view = seg.addr;
        rec->shm_fd = seg.fd;
        mapped = seg.size;
      }
    }
  }
  rec->size = mapped;
  if (status_ok(st)) {
    if (build) {
      auto* sync = static_cast<SyncRecord*>(ev->view);
      sync->builder_pid = platform::current_pid();
      sync->builder_start = platform::current_process_start_time();
      sync->magic = kSyncMagic;
      Status init = creator ? creator(static_cast<uint32_t>(mapped), rec->view, h, context) : kst::SUCCESS;
      if (status_ok(init) && after) init = after(context, 0);
      if (!status_ok(init)) st = kst::SECTIONERR;
    } else {
      Status init = attacher ? attacher(static_cast<uint32_t>(mapped), rec->view, h, context) : kst::SUCCESS;
      if (!status_ok(init)) st = kst::SECTIONERR;
    }
  }
  // Release the gate whatever happened (the next process builds when we failed).
  // A built section has changed shared state already (a pool's free list), so a
  // failed release is retried once rather than undoing the build.
  if (!status_ok(rcutl_event_set(rec->sync_event)) && !status_ok(rcutl_event_set(rec->sync_event)) &&
      status_ok(st)) {
    st = kst::SYNCERR;
  }
  note(0, __LINE__, st, 0);
  if (!status_ok(st)) {
    (void)rcutl_close_global_section(h);
    return st;
  }
  *view = rec->view;
  *section = h;
  return build ? kst::CREATED : kst::SUCCESS;
}

}  // namespace

Status rcutl_event_create(oshandle* handle, const char* name, oshandle owner) {
  *handle = 0;
  if (std::strlen(name) >= 32) return kst::PARTIAL;
  OSHANDLE_ENTRY_DEF* oe = nullptr;
  Status st = rcutl_owner_entry(owner, &oe);
  if (!status_ok(st)) return st;
  OSHANDLE_ENTRY_DEF* entry = nullptr;
  oshandle h = 0;
  st = oshandle_alloc(&h, &entry, kHandleEvent, sizeof(OSEVENT_DEF), owner);
  if (!status_ok(st)) return st;
  auto* ev = static_cast<OSEVENT_DEF*>(entry->object);
  std::strcpy(ev->name, name);
  platform::ShmSegment seg;
  bool created = false;
  int err = platform::shm_open_map(name, platform::ShmOpen::kCreateOrAttach, platform::page_size(), &seg, &created);
  if (err == 0) {
    ev->fd = seg.fd;
    ev->view = seg.addr;
    err = platform::file_lock(ev->fd, kGateByte, 1, true, true);  // take the event
    if (err != 0) platform::shm_close(&seg);
  }
  st = err != 0 ? kst::SYNCERR : (created ? kst::CREATED : kst::SUCCESS);
  rcutl_note_call(&oe->call, __LINE__, st, static_cast<uint32_t>(err));
  if (err != 0) {
    oshandle_free(h);
    return st;
  }
  *handle = h;
  return st;
}

Status rcutl_event_set(oshandle handle) {
  OSEVENT_DEF* ev = event_of(handle);
  if (ev == nullptr) return kst::SYNCERR;
  return platform::file_unlock(ev->fd, kGateByte, 1) == 0 ? kst::SUCCESS : kst::SYNCERR;
}

Status rcutl_event_reset(oshandle handle) {
  OSEVENT_DEF* ev = event_of(handle);
  if (ev == nullptr) return kst::SYNCERR;
  const int err = platform::file_lock(ev->fd, kGateByte, 1, true, false);
  return (err == 0 || err == EAGAIN) ? kst::SUCCESS : kst::SYNCERR;
}

Status rcutl_event_wait(oshandle handle) {
  OSEVENT_DEF* ev = event_of(handle);
  if (ev == nullptr) return kst::SYNCERR;
  return platform::file_lock(ev->fd, kGateByte, 1, true, true) == 0 ? kst::SUCCESS : kst::SYNCERR;
}

void rcutl_event_close(oshandle handle) {
  OSEVENT_DEF* ev = event_of(handle);
  if (ev == nullptr) return;
  platform::ShmSegment seg;
  seg.addr = ev->view;
  seg.size = platform::page_size();
  seg.fd = ev->fd;
  platform::shm_close(&seg);  // closing the descriptor drops its OFD locks
  oshandle_free(handle);
}

Status rcutl_create_global_section(uint32_t size, void** view, oshandle* section, const char* name,
                                   const char* backing_file, SectionInit creator, SectionInit attacher,
                                   SectionCallback after, void* context, uint32_t flags) {
  return section_steps(size, view, section, name, backing_file, creator, attacher, after, context,
                       (flags & 1) != 0, 3);
}

Status rcutl_open_global_section(uint32_t size, void** view, oshandle* section, const char* name,
                                 const char* backing_file, void* context) {
  (void)size;  // the segment's own size is taken (it may exceed the default)
  return section_steps(0, view, section, name, backing_file, nullptr, rcpool_record_extension, nullptr,
                       context, true, 0);
}

Status rcutl_close_global_section(oshandle handle) {
  OSSECTION_DEF* rec = section_of(handle);
  if (rec == nullptr) return kst::STALEHANDLE;
  if (rec->view) {
    if (rec->shm_fd >= 0) {
      platform::ShmSegment seg;
      seg.addr = rec->view;
      seg.size = rec->size;
      seg.fd = rec->shm_fd;
      platform::shm_close(&seg);
    } else {
      platform::file_unmap(rec->view, rec->size);
    }
  }
  if (rec->file) rcutl_file_close(rec->file);
  if (rec->sync_event) rcutl_event_close(rec->sync_event);
  oshandle_free(handle);
  return kst::SUCCESS;
}

Status rcutl_reclaim_global_section(const char* name) {
  if (std::strlen(name) >= 27) return kst::PARTIAL;
  char event_name[64];
  std::strcpy(event_name, name);
  std::strcat(event_name, "_SYNC");
  oshandle ev_handle = 0;
  Status st = rcutl_event_create(&ev_handle, event_name, 0);  // the gate: no build runs now
  if (!status_ok(st)) return st;
  bool abandoned = false;
  st = section_abandoned(event_of(ev_handle), &abandoned);
  if (status_ok(st)) {
    if (abandoned) {
      const int un = platform::shm_unlink(name);
      st = (un == 0 || un == ENOENT) ? kst::SUCCESS : kst::SYNCERR;
    } else {
      st = kst::FILEINUSE;
    }
  }
  (void)rcutl_event_set(ev_handle);
  rcutl_event_close(ev_handle);
  return st;
}

uint64_t rcutl_section_size(oshandle handle) {
  OSSECTION_DEF* rec = section_of(handle);
  return rec ? rec->size : 0;
}

Status rcutl_process_exists(uint32_t pid) {
  if (pid == platform::current_pid()) return kst::SUCCESS;
  return os_process_alive(pid) ? kst::SUCCESS : kst::NOPROCESS;
}

Status rcutl_thread_exists(uint32_t tid) {
  return platform::thread_alive(tid) ? kst::SUCCESS : kst::NOTHREAD;
}

uint32_t rcutl_current_process_id() { return platform::current_pid(); }
uint32_t rcutl_current_thread_id() { return platform::current_tid(); }

}  // namespace tv::common
