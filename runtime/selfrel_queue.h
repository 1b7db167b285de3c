// The runtime's side of the self-relative queues: taking the first entry off a
// queue and returning a whole queue of pool blocks to their pools, which the
// compiler and the interpreter use to release the temporary blocks of a compile
// or a build. The links follow the common library's self-relative queue layout:
// offsets instead of pointers, so a queue works at any mapping address.
// Thread safety: no lock of its own (the queue's owner serialises); pool$free_queue
// takes each block's pool lock for one release at a time.
//
// Layout (offsets are signed 64-bit byte distances):
//  (1) Head: first, last -- from the head to the first and the last entry; 0, 0
//      when empty.
//  (2) Entry: next, previous -- from the entry to the next and the previous entry.
//  (3) The chain is circular through the head: the last entry's next offset
//      leads back to the head, the first entry's previous offset too, and the
//      head's second word plays the previous-link role for the last entry.
#pragma once

#include <cstdint>

namespace tv::runtime {

struct SelfRelHead {
  int64_t first;  // head -> first entry; 0 when empty
  int64_t last;   // head -> last entry; 0 when empty
};
static_assert(sizeof(SelfRelHead) == 16);

struct SelfRelEntry {
  int64_t next;      // entry -> next entry (the head after the last)
  int64_t previous;  // entry -> previous entry (the head before the first)
};
static_assert(sizeof(SelfRelEntry) == 16);

// Appends entry at the tail (for the owners' and tests' use; the common library
// has its own interlocked form).
void selfrel_insert_tail(SelfRelHead* head, SelfRelEntry* entry);

// Takes the first entry off: 0 with it in *entry_out (its links cleared), or 1
// when the queue is empty.
[[nodiscard]] int selfrel$remove_head(SelfRelHead* head, SelfRelEntry** entry_out);

// Removes every entry of a queue of pool blocks (each entry is a block's data,
// its first 16 bytes the links) and returns each block to its pool under that
// pool's lock. A block whose lock cannot be had stays allocated and is skipped.
void pool$free_queue(SelfRelHead* head);

}  // namespace tv::runtime
