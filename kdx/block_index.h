// The block index of a file context: a three-level radix table from a block
// number to the in-memory copy of the bucket or definition block that starts
// there (key definitions, the record-update block, resident buckets), found in
// constant time; beside it two free chains of released buffers (single blocks,
// and other sizes) for reuse. The index does not own the objects it points to;
// the chains own their buffers.
// Callers: open, create and close; key search; record operations; the cache.
// Thread-safety: per context (one thread at a time).
#pragma once

#include <cstddef>
#include <cstdint>

#include "kdx/status.h"

namespace tv::kdx {

// One block of the chain: 2,048 leaves of 128 entries cover 262,144 block numbers.
class CBaseBlock {
 public:
  static constexpr uint32_t kLeaves = 2048;
  static constexpr uint32_t kEntries = 128;
  CBaseBlock() = default;
  virtual ~CBaseBlock();   // frees the leaves, never the objects
  CBaseBlock(const CBaseBlock&) = delete;
  CBaseBlock& operator=(const CBaseBlock&) = delete;

  CBaseBlock* next = nullptr;            // next block of the chain
  void** leaves[kLeaves] = {};           // each null or 128 object pointers (1,024 bytes)
};

class CBlockedIndexedList {
 public:
  CBlockedIndexedList();                 // creates the first CBaseBlock
  virtual ~CBlockedIndexedList();        // deletes every CBaseBlock
  CBlockedIndexedList(const CBlockedIndexedList&) = delete;
  CBlockedIndexedList& operator=(const CBlockedIndexedList&) = delete;

  CBaseBlock* first = nullptr;
};

// The block index record of a context.
struct kdx_idlist_def {
  uint32_t capacity[2];                  // both 0x40000: numbers one CBaseBlock covers
  CBlockedIndexedList* list;
  void* free_single;                     // chain of released single-block buffers
  void* free_sized;                      // chain of released buffers of other sizes
};

// 1, or 2 without memory (*out null).
[[nodiscard]] KDX_STATUS kdx_idlist_create(kdx_idlist_def** out);
// Deletes the list and frees every buffer on both chains; null is accepted.
void kdx_idlist_destroy(kdx_idlist_def* idx);
// The object stored for n (its absolute value), or null (also for 0).
[[nodiscard]] void* kdx_idlist_find(const kdx_idlist_def* idx, int64_t n);
[[nodiscard]] bool kdx_idlist_has(const kdx_idlist_def* idx, int64_t n);
// Stores the object (null clears) for |n|; n = 0 does nothing. 1, or 2 when a
// block or leaf could not be made (nothing stored).
KDX_STATUS kdx_idlist_set(kdx_idlist_def* idx, int64_t n, void* object);
void kdx_idlist_split(int64_t n, uint32_t* block, uint32_t* slot, uint32_t* entry);

// Free chains: take unlinks the first node (of that size) with its first 64
// bytes zeroed, or null; put pushes a released buffer (at least 64 bytes).
[[nodiscard]] void* kdx_idlist_take_single(kdx_idlist_def* idx);
[[nodiscard]] void* kdx_idlist_take_sized(kdx_idlist_def* idx, size_t size);
void kdx_idlist_put_single(kdx_idlist_def* idx, void* node);
void kdx_idlist_put_sized(kdx_idlist_def* idx, void* node, size_t size);

}  // namespace tv::kdx
