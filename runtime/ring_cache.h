// A small ring cache of objects keyed by string identity: equal SIDs mean equal
// text, so an object built for one descriptor's text is found again for any
// descriptor holding that text without comparing texts. Owners (the markup-form
// parser and other parse caches) set the record up with their own slot arrays
// and operations. Thread safety: a cache belongs to one thread.
#pragma once

#include <cstdint>

namespace tv::runtime {

struct DESC_S;

// Fields in the design's order; the arrays and operations belong to the owner.
struct RingCache {
  int32_t slot_count;                    // slots in sids and objects, >= 1
  void (*release)(void* object);         // called with an evicted object
  void* (*build)(DESC_S* key);           // makes the object for a key not cached
  int64_t* sids;                         // one SID per slot
  void** objects;                        // one object per slot; null = empty
  int32_t current;                       // the slot stored or found last
};

// Stores object under the key's SID in the next slot (after the current one,
// wrapping to slot 0), releasing the object that slot held.
void ring_cache$put(DESC_S* key, void* object, RingCache* cache);

// The owners' lookup: the current slot first, then every slot from 0 upward; a
// hit becomes current. A miss builds the object (build operation) and puts it.
// Returns the object (null when build gives null; nothing is stored then).
void* ring_cache_lookup(DESC_S* key, RingCache* cache);

}  // namespace tv::runtime
