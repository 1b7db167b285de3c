// Run identity and liveness over the platform's process services.
#include "common/run_identity.h"

#include <cstdio>

#include "platform/fork_generation.h"
#include "platform/process.h"

namespace tv::common {

OSRUNID_DEF* osrunid_init(OSRUNID_DEF* rec, uint32_t cluid) {
  rec->pid = self_pid();
  rec->tid = self_tid();
  rec->cluid = cluid;
  rec->reserved = 0;
  return rec;
}

std::string osrunid_dump(const OSRUNID_DEF& rec) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "pid      %u\ntid      %u\ncluid    %u\nreserved %u\n", rec.pid,
                rec.tid, rec.cluid, rec.reserved);
  return buf;
}

bool os_thread_alive(uint32_t tid) { return tid == 0 || tv::platform::thread_alive(tid); }

bool os_thread_in_snapshot(uint32_t tid) { return tid != 0 && tv::platform::thread_alive(tid); }

bool os_process_alive(uint32_t pid) {
  return tv::platform::process_alive(pid);
}

bool os_process_in_snapshot(uint32_t pid) { return tv::platform::process_exists(pid); }

bool os_process_openable(uint32_t pid) { return tv::platform::process_alive(pid); }

bool os_owner_dead(uint32_t pid, uint32_t tid) {
  if (!os_process_alive(pid)) return true;
  // A thread that ended while holding a lock leaves its live process behind.
  return tid != 0 && !tv::platform::thread_alive_in(pid, tid);
}

constinit thread_local detail::IdCache detail::t_ids{};

uint64_t detail::refresh_ids() {
  const uint32_t gen = tv::platform::fork_generation();
  t_ids.word = (uint64_t(tv::platform::current_pid()) << 32) | tv::platform::current_tid();
  t_ids.generation = gen;
  return t_ids.word;
}

}  // namespace tv::common
