// Memory and string statistics printouts: the block summary of one pool and the
// megabytes of every pool (read from the pools' block chains under each pool's
// lock, one pool at a time), and the string heap and string operation counters.
// Callers: the internal debug facility and the full state dump.
// Thread safety: each walk holds only the lock of the pool it walks; prints
// happen after the lock is released.
#pragma once

#include <cstdint>

namespace tv::runtime {

// What one walk of a pool's blocks found.
struct PoolWalk {
  int64_t allocated_blocks;
  int64_t free_blocks;
  int64_t allocated_bytes;
  int64_t free_bytes;
  bool stopped;  // a break, or a damaged tag chain ("BLOCK IS BAD!/" was printed)
};

// Walks pool n's blocks. REQUIRES: the caller holds pool n's lock.
[[nodiscard]] PoolWalk pool_walk_locked(int n);

// Prints pool n's block summary in the debug window: "------" and
// "<name> <n>  Allocated/Total: blocks A/T  MBYTES a/t". Nothing when the pool's
// lock cannot be had or the walk stopped; zeros for a pool never set up.
void pool$print_summary(int n);

// Prints "<name>   MB: <megabytes>" on the LUN for each pool 1..20 holding at
// least 1,000,000 bytes in blocks; a pool whose lock cannot be had is skipped.
// The current output LUN is restored afterwards.
void pool$print_sizes(int lun);

// Prints the FDA and string statistics in the debug window (the memory line from
// process_memory_used, then every counter) and resets the counters.
void fda$statistics();

}  // namespace tv::runtime
