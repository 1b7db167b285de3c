// Ring cache keyed by descriptor_serial.
#include "runtime/ring_cache.h"

#include "runtime/descriptor.h"

namespace tv::runtime {

void ring_cache$put(DESC_S* key, void* object, RingCache* cache) {
  if (cache == nullptr || cache->slot_count <= 0) return;
  int64_t sid = descriptor_serial(key);
  int32_t slot = cache->current + 1;
  if (slot >= cache->slot_count || slot < 0) slot = 0;
  cache->current = slot;
  if (cache->objects[slot] != nullptr && cache->release != nullptr) cache->release(cache->objects[slot]);
  cache->sids[slot] = sid;
  cache->objects[slot] = object;
}

void* ring_cache_lookup(DESC_S* key, RingCache* cache) {
  if (cache == nullptr || cache->slot_count <= 0) return nullptr;
  int64_t sid = descriptor_serial(key);
  int32_t cur = cache->current;
  if (cur >= 0 && cur < cache->slot_count && cache->objects[cur] != nullptr && cache->sids[cur] == sid) {
    return cache->objects[cur];
  }
  for (int32_t i = 0; i < cache->slot_count; i++) {
    if (cache->objects[i] != nullptr && cache->sids[i] == sid) {
      cache->current = i;
      return cache->objects[i];
    }
  }
  if (cache->build == nullptr) return nullptr;
  void* object = cache->build(key);
  if (object != nullptr) ring_cache$put(key, object, cache);
  return object;
}

}  // namespace tv::runtime
