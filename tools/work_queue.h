// Work queues of the record-file tools: circular doubly linked lists of elements
// that carry their own two links at their start, shared between a tool's main
// thread and its worker threads. Each push and pop runs under the queue's owner
// lock; an element belongs to one queue at a time.
// Callers: the tools' worker pools. Thread-safety: every operation from any thread.
#pragma once

#include <cstdint>

#include "common/owner_lock.h"

namespace tv::tools {

// The links every queued element begins with.
struct kdxtool_qentry {
  kdxtool_qentry* flink;
  kdxtool_qentry* blink;
};

struct kdxtool_queue {
  kdxtool_qentry* first = nullptr;   // oldest element, null when empty
  kdxtool_qentry* last = nullptr;    // newest element
  common::OWNERLOCK_DEF lock{};      // held for one push or pop
  uint32_t count = 0;                // elements queued
  uint32_t high_water = 0;           // largest count seen
};

// Appends an element at the end (count + 1, high-water mark raised).
void kdxtool_queue_push(kdxtool_queue* queue, kdxtool_qentry* element);
// Takes the first element: 1 with *element set, 0 (and null) when the queue is empty.
[[nodiscard]] int kdxtool_queue_pop(kdxtool_queue* queue, kdxtool_qentry** element);

}  // namespace tv::tools
