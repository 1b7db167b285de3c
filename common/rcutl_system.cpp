// Threads, system facts and memory routines over platform/thread and
// platform/system_info.
#include "common/rcutl_system.h"

#include <cerrno>
#include <cstring>

#include "platform/process.h"
#include "platform/system_info.h"
#include "platform/thread.h"

namespace tv::common {

namespace {

struct Start {
  void* (*routine)(void*);
  void* parameter;
  OSTHREAD_DEF* record;
};

void thread_main(void* arg) {
  Start s = *static_cast<Start*>(arg);
  delete static_cast<Start*>(arg);
  s.record->thread_id = platform::current_tid();
  (void)s.routine(s.parameter);
}

}  // namespace

Status rcutl_thread_create(oshandle* handle, void* (*routine)(void*), void* parameter) {
  *handle = 0;
  OSHANDLE_ENTRY_DEF* e = nullptr;
  oshandle h = 0;
  Status st = oshandle_alloc(&h, &e, kHandleThread, sizeof(OSTHREAD_DEF), 0);
  if (!status_ok(st)) return st;
  auto* rec = static_cast<OSTHREAD_DEF*>(e->object);
  rec->start = routine;
  rec->parameter = parameter;
  rec->process_id = platform::current_pid();
  auto* start = new Start{routine, parameter, rec};
  platform::ThreadHandle th;
  if (platform::thread_start(thread_main, start, &th) != 0) {
    delete start;
    oshandle_free(h);
    return kst::THREADERR;
  }
  rec->system_handle = th.native;
  (void)platform::thread_detach(&th);
  *handle = h;
  return kst::SUCCESS;
}

int rcutl_thread_exit(oshandle handle, Status status) {
  OSHANDLE_ENTRY_DEF* e = nullptr;
  if (oshandle_lookup(handle, &e) == kst::SUCCESS && e->kind == kHandleThread) oshandle_free(handle);
  return status_ok(status) ? 0 : 22;
}

Status rcutl_os_error_text(char* buffer, size_t size, int error) {
  platform::error_text(error, buffer, size);
  return kst::SUCCESS;
}

uint32_t rcutl_memory_budget() {
  constexpr uint64_t kMax = 2147483647;
  uint64_t avail = platform::available_memory_bytes() / 10 * 9;
  uint64_t phys = platform::physical_memory_bytes() / 5;
  if (avail > kMax) avail = kMax;
  if (phys > kMax) phys = kMax;
  return static_cast<uint32_t>(avail < phys ? avail : phys);
}

uint32_t rcutl_platform_record(uint32_t record[2]) {
  record[0] = 1;
  record[1] = 0;
  return 0;
}

int rcutl_last_os_error() { return errno; }

void rcutl_zero(size_t length, void* area) { std::memset(area, 0, length); }
void rcutl_fill(size_t length, void* area, uint8_t byte) { std::memset(area, byte, length); }
void rcutl_copy_bytes(size_t length, const void* source, void* target) { std::memmove(target, source, length); }

int rcutl_compare_bytes(size_t length, const void* first, const void* second) {
  return std::memcmp(second, first, length);
}

}  // namespace tv::common
