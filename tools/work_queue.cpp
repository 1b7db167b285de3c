// Work queues: push at the end, pop at the front, each under the queue's lock.
#include "tools/work_queue.h"

namespace tv::tools {

void kdxtool_queue_push(kdxtool_queue* queue, kdxtool_qentry* element) {
  common::ownerlock_acquire(&queue->lock);
  if (queue->last == nullptr) {
    element->flink = element;
    element->blink = element;
    queue->first = element;
  } else {
    // The ring closes through the first element: last -> new -> first.
    element->blink = queue->last;
    element->flink = queue->first;
    queue->last->flink = element;
    queue->first->blink = element;
  }
  queue->last = element;
  ++queue->count;
  if (queue->count > queue->high_water) queue->high_water = queue->count;
  common::ownerlock_release(&queue->lock);
}

int kdxtool_queue_pop(kdxtool_queue* queue, kdxtool_qentry** element) {
  common::ownerlock_acquire(&queue->lock);
  kdxtool_qentry* e = queue->first;
  if (e == nullptr) {
    common::ownerlock_release(&queue->lock);
    *element = nullptr;
    return 0;
  }
  if (e == queue->last) {
    queue->first = nullptr;
    queue->last = nullptr;
  } else {
    queue->first = e->flink;
    queue->first->blink = queue->last;
    queue->last->flink = queue->first;
  }
  --queue->count;
  common::ownerlock_release(&queue->lock);
  e->flink = nullptr;
  e->blink = nullptr;
  *element = e;
  return 1;
}

}  // namespace tv::tools
