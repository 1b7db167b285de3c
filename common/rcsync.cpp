// Named sync objects over the event registry, and the service's named memory.
#include "common/rcsync.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/thread.h"

namespace tv::common {
namespace {

NamedEvent event_of(const RCSYNC_DEF* s) {
  NamedEvent ev;
  if (s->entry) ev.slot = reinterpret_cast<NamedEventSlot*>(rchandle_handle(s->entry));
  return ev;
}

std::string g_gblmem_base = "KdxX_GBLMEM";

// How long a later process waits on the build event before it looks whether the
// builder still lives.
constexpr int64_t kBuilderCheckMs = 200;

}  // namespace

NamedEvent rcsync_event(const RCSYNC_DEF* s) { return event_of(s); }

bool rcsync_create(RCSYNC_DEF* s, const char* name, bool* created) {
  if (created) *created = false;
  std::snprintf(s->name, sizeof s->name, "%s_event", name ? name : "");
  s->entry = rchandle_alloc_sync(__LINE__);
  if (!s->entry) return false;
  NamedEvent ev;
  if (!named_event_open(name, EventReset::kAuto, &ev, created)) {
    (void)rchandle_free(s->entry, kRcHandleTypeSync);
    s->entry = nullptr;
    return false;
  }
  rchandle_set_handle(s->entry, reinterpret_cast<uint64_t>(ev.slot));
  s->magic = kRcSyncMagic;
  return true;
}

void rcsync_close(RCSYNC_DEF* s) {
  if (!s->entry) return;
  NamedEvent ev = event_of(s);
  named_event_close(&ev);
  rchandle_set_handle(s->entry, 0);
  if (rchandle_type_ok(s->entry, kRcHandleTypeSync)) (void)rchandle_free(s->entry, kRcHandleTypeSync);
  s->entry = nullptr;
}

void rcsync_delete(RCSYNC_DEF* s) {
  if (s->magic != kRcSyncMagic) return;
  rcsync_close(s);
  s->name[0] = 0;
  s->magic = 0;
}

bool rcsync_set(RCSYNC_DEF* s) {
  NamedEvent ev = event_of(s);
  if (!named_event_set(&ev)) return false;
  tv::platform::thread_yield();
  return true;
}

bool rcsync_reset(RCSYNC_DEF* s) {
  NamedEvent ev = event_of(s);
  return named_event_reset(&ev);
}

bool rcsync_wait(RCSYNC_DEF* s) {
  NamedEvent ev = event_of(s);
  return named_event_wait(&ev, -1) == 1;
}

bool rcsync_wait_timed(RCSYNC_DEF* s, uint32_t ms) {
  NamedEvent ev = event_of(s);
  return named_event_wait(&ev, int64_t(ms)) == 1;
}

// ---- Service memory ----------------------------------------------------------

void kdxx_gblmem_use_base_name(const char* base) { g_gblmem_base = base; }
const std::string& kdxx_gblmem_base_name() { return g_gblmem_base; }

size_t kdxx_gblmem_view_size() {
  size_t page = tv::platform::page_size();
  return page * ((kKdxxGblmemBytes + page - 1) / page + 4);
}

bool kdxx_gblmem_event(KdxxGblmem* m, bool* created) {
  bool made = false;
  std::string name = g_gblmem_base + "_event";
  if (!named_event_open(name.c_str(), EventReset::kManual, &m->event, &made)) return false;
  if (!made) {
    // Wait for the builder's signal, but never for a builder that has died.
    for (;;) {
      int r = named_event_wait(&m->event, kBuilderCheckMs);
      if (r == 1) break;
      if (r < 0) {
        named_event_close(&m->event);
        return false;
      }
      if (named_event_claim_dead_creator(&m->event)) {
        made = true;
        break;
      }
    }
  }
  if (created) *created = made;
  return true;
}

bool kdxx_gblmem_section(KdxxGblmem* m, bool* created) {
  bool made = false;
  m->size = kdxx_gblmem_view_size();
  std::string name = g_gblmem_base + "_section";
  if (tv::platform::shm_open_map(name.c_str(), tv::platform::ShmOpen::kCreateOrAttach, m->size,
                                 &m->section, &made) != 0) {
    return false;
  }
  m->base = m->section.addr;
  if (created) *created = made;
  return true;
}

void* kdxx_gblmem_open(KdxxGblmem* m) {
  bool event_created = false;
  if (!kdxx_gblmem_event(m, &event_created)) return nullptr;
  bool section_created = false;
  if (!kdxx_gblmem_section(m, &section_created)) {
    named_event_close(&m->event);
    return nullptr;
  }
  // The builder starts from zeros, whatever a dead earlier builder left behind.
  if (event_created) kdxx_gblmem_clear(m);
  return m->base;
}

bool kdxx_gblmem_signal(KdxxGblmem* m) { return named_event_set(&m->event); }
bool kdxx_gblmem_reset(KdxxGblmem* m) { return named_event_reset(&m->event); }
bool kdxx_gblmem_wait(KdxxGblmem* m) { return named_event_wait(&m->event, -1) == 1; }

void kdxx_gblmem_clear(KdxxGblmem* m) {
  if (m->base) std::memset(m->base, 0, m->size);
}

bool kdxx_gblmem_remap(KdxxGblmem* m) {
  kdxx_gblmem_unmap(m);
  return kdxx_gblmem_section(m, nullptr);
}

void kdxx_gblmem_unmap(KdxxGblmem* m) {
  tv::platform::shm_close(&m->section);
  m->base = nullptr;
}

void kdxx_gblmem_close(KdxxGblmem* m) {
  kdxx_gblmem_unmap(m);
  named_event_close(&m->event);
}

}  // namespace tv::common
