// The radix block index and its free buffer chains.
#include "kdx/block_index.h"

#include <cstring>
#include <initializer_list>
#include <new>

#include "kdx/memory.h"

namespace tv::kdx {

namespace {

struct FreeNode {
  FreeNode* next;   // first word: link
  size_t size;      // second word: size (1 on the single-block chain)
};

uint64_t magnitude(int64_t n) { return n < 0 ? static_cast<uint64_t>(-(n + 1)) + 1 : static_cast<uint64_t>(n); }

}  // namespace

CBaseBlock::~CBaseBlock() {
  for (void**& leaf : leaves) {
    delete[] leaf;
    leaf = nullptr;
  }
}

CBlockedIndexedList::CBlockedIndexedList() : first(new CBaseBlock) {}

CBlockedIndexedList::~CBlockedIndexedList() {
  while (first != nullptr) {
    CBaseBlock* next = first->next;
    delete first;
    first = next;
  }
}

void kdx_idlist_split(int64_t n, uint32_t* block, uint32_t* slot, uint32_t* entry) {
  const uint64_t m = magnitude(n);
  *entry = static_cast<uint32_t>(m & 0x7F);
  *slot = static_cast<uint32_t>((m >> 7) & 0x7FF);
  *block = static_cast<uint32_t>(m >> 18);
}

KDX_STATUS kdx_idlist_create(kdx_idlist_def** out) {
  *out = nullptr;
  auto* idx = new (std::nothrow) kdx_idlist_def{};
  if (idx == nullptr) return ks::NOMEM;
  idx->list = new (std::nothrow) CBlockedIndexedList;
  if (idx->list == nullptr || idx->list->first == nullptr) {
    delete idx->list;
    delete idx;
    return ks::NOMEM;
  }
  idx->capacity[0] = idx->capacity[1] = 0x40000;
  *out = idx;
  return ks::SUCCESS;
}

void kdx_idlist_destroy(kdx_idlist_def* idx) {
  if (idx == nullptr) return;
  delete idx->list;
  for (void* head : {idx->free_single, idx->free_sized}) {
    auto* node = static_cast<FreeNode*>(head);
    while (node != nullptr) {
      FreeNode* next = node->next;
      kdx_free(node);
      node = next;
    }
  }
  delete idx;
}

void* kdx_idlist_find(const kdx_idlist_def* idx, int64_t n) {
  if (idx == nullptr || n == 0) return nullptr;
  uint32_t block, slot, entry;
  kdx_idlist_split(n, &block, &slot, &entry);
  const CBaseBlock* b = idx->list->first;
  for (uint32_t i = 0; i < block && b != nullptr; ++i) b = b->next;
  if (b == nullptr || b->leaves[slot] == nullptr) return nullptr;
  return b->leaves[slot][entry];
}

bool kdx_idlist_has(const kdx_idlist_def* idx, int64_t n) { return kdx_idlist_find(idx, n) != nullptr; }

KDX_STATUS kdx_idlist_set(kdx_idlist_def* idx, int64_t n, void* object) {
  if (n == 0) return ks::SUCCESS;
  uint32_t block, slot, entry;
  kdx_idlist_split(n, &block, &slot, &entry);
  CBaseBlock* b = idx->list->first;
  for (uint32_t i = 0; i < block; ++i) {
    if (b->next == nullptr) {
      if (object == nullptr) return ks::SUCCESS;   // nothing stored that far
      b->next = new (std::nothrow) CBaseBlock;
      if (b->next == nullptr) return ks::NOMEM;
    }
    b = b->next;
  }
  if (b->leaves[slot] == nullptr) {
    if (object == nullptr) return ks::SUCCESS;
    b->leaves[slot] = new (std::nothrow) void*[CBaseBlock::kEntries]();
    if (b->leaves[slot] == nullptr) return ks::NOMEM;
  }
  b->leaves[slot][entry] = object;
  return ks::SUCCESS;
}

void* kdx_idlist_take_single(kdx_idlist_def* idx) {
  auto* node = static_cast<FreeNode*>(idx->free_single);
  if (node == nullptr) return nullptr;
  idx->free_single = node->next;
  std::memset(node, 0, 64);
  return node;
}

void* kdx_idlist_take_sized(kdx_idlist_def* idx, size_t size) {
  auto** link = reinterpret_cast<FreeNode**>(&idx->free_sized);
  while (*link != nullptr) {
    FreeNode* node = *link;
    if (node->size == size) {
      *link = node->next;
      std::memset(node, 0, 64);
      return node;
    }
    link = &node->next;
  }
  return nullptr;
}

void kdx_idlist_put_single(kdx_idlist_def* idx, void* p) {
  auto* node = static_cast<FreeNode*>(p);
  node->next = static_cast<FreeNode*>(idx->free_single);
  node->size = 1;
  idx->free_single = node;
}

void kdx_idlist_put_sized(kdx_idlist_def* idx, void* p, size_t size) {
  auto* node = static_cast<FreeNode*>(p);
  node->next = static_cast<FreeNode*>(idx->free_sized);
  node->size = size;
  idx->free_sized = node;
}

}  // namespace tv::kdx
