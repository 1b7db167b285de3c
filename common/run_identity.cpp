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
  return tid != 0 && !os_thread_alive(tid);
}

namespace {

// The ids are asked of the system once per thread and again after a fork: the
// lock fast paths read them on every acquisition.
struct IdCache {
  uint32_t generation = 0;
  uint32_t pid = 0;   // 0 until first asked (no process has pid 0)
  uint32_t tid = 0;
};
thread_local IdCache t_ids;

const IdCache& ids() {
  uint32_t gen = tv::platform::fork_generation();
  if (t_ids.pid == 0 || t_ids.generation != gen) {
    t_ids.pid = tv::platform::current_pid();
    t_ids.tid = tv::platform::current_tid();
    t_ids.generation = gen;
  }
  return t_ids;
}

}  // namespace

uint32_t self_pid() { return ids().pid; }
uint32_t self_tid() { return ids().tid; }
uint64_t self_owner_word() {
  const IdCache& c = ids();
  return (uint64_t(c.pid) << 32) | c.tid;
}

}  // namespace tv::common
