// A mark in memory shared between processes that shows whether its holder
// process still lives, read with one plain load (no system call): the holder
// keeps a robust process-shared mutex locked for its whole life, and when it
// dies, however it dies, the kernel marks the mutex's word as its owner's
// death before anything else of the process goes (its descriptors and
// sockets, its locks in other tables). Each take raises a generation, so a
// reader that noted one holder tells a later holder apart.
// Callers: kdx/ (the record-file service and the programs of its node).
// Thread-safety: take and end by the holder's one thread (the thread must
// live as long as the holder); reads from any process at any time.
#pragma once

#include <pthread.h>

#include <cstdint>

namespace tv::platform {

struct LifeMark {
  pthread_mutex_t mutex;    // robust, process-shared; locked by the holder
  uint32_t generation;      // raised at each take and at each end
  uint32_t spare;
};

// Makes the mark anew (whatever a dead holder left) and holds it in the
// calling thread. 0 or an errno value. REQUIRES: no live holder.
[[nodiscard]] int life_mark_take(LifeMark* m);
// Raises the generation without letting the mark go: every reader that noted
// the earlier one sees its holder as gone.
void life_mark_renew(LifeMark* m);
// A clean end by the holder: the generation moves and the mark goes.
void life_mark_end(LifeMark* m);
// The generation now (0: never taken).
[[nodiscard]] uint32_t life_mark_generation(const LifeMark* m);
// True while a live holder keeps the mark and its generation is still `gen`.
[[nodiscard]] bool life_mark_held(const LifeMark* m, uint32_t gen);

}  // namespace tv::platform
