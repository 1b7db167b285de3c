// Resolved stores: for a simple_let that copies an INTEGER or a REAL variable
// into one of its own type, and for parameters in and results out of a
// routine call whose every item is such a copy, the value addresses, found
// once and kept in a side table, so the next runs of the instruction copy
// without looking up any symbol. Filled and read by simple_let
// (interp/assign.h) and the routine calls (interp/routine_calls.cpp).
// Interpreter thread only.
//
// Invariants:
//  (1) the instruction's bytes never change: the instruction's in-memory
//      header keeps only its entry's slot number (1-based) in its reserved
//      word, which is 0 in every instruction the compiler makes; an entry
//      counts only while it names that very instruction;
//  (2) entries hold value addresses, valid while
//      compiler::symbol_storage_epoch is unchanged (it moves whenever a
//      symbol's storage is given or released and when a program context is
//      made or freed): when it moves, every entry is dropped at once;
//  (3) an entry is made only when the store's two symbols are program
//      variables of the same type, INTEGER or REAL, with storage; the copy
//      through it is the copy the general handler makes. A list's entries
//      are made together and dropped together, so the n after a found first
//      entry are all there.
#pragma once

#include <cstdint>
#include <cstring>

#include "compiler/pcode.h"
#include "compiler/symbol_table.h"
#include "interp/counted_vector.h"
#include "interp/program_symbols.h"

namespace tv::interp {

struct ResolvedStore {
  const compiler::PCODE_INSTR* instr = nullptr;  // the instruction the entry belongs to
  NumericCopy copy;                              // the two storages and their type
  uint16_t list_size = 0;  // in the first entry of a list: its number of entries, 1 .. kMaxList
  bool integers = false;   // in the first entry of a list: every copy of the list is an INTEGER one
};

// Makes the copies of the list whose first entry `first` is (ResolvedStores::
// find of its instruction): all of them, invariant (3).
inline void run_kept_list(const ResolvedStore* first) {
  const uint32_t n = first->list_size;
  if (first->integers) {
    for (uint32_t i = 0; i < n; ++i) std::memcpy(first[i].copy.to, first[i].copy.from, 4);
    return;
  }
  for (uint32_t i = 0; i < n; ++i) run_copy(first[i].copy);
}

class ResolvedStores {
 public:
  // The entry of `instr`, or null when it has none (never made, or dropped
  // since: invariants (1) and (2)).
  const ResolvedStore* find(const compiler::PCODE_INSTR* instr) const {
    if (epoch_ != compiler::symbol_storage_epoch) return nullptr;
    uint32_t slot;
    std::memcpy(&slot, instr->reserved, sizeof slot);
    if (slot - 1u >= entries_.size()) return nullptr;  // slot 0 wraps round
    const ResolvedStore& e = entries_[slot - 1u];
    return e.instr == instr ? &e : nullptr;
  }
  // Makes the entry of `instr` (dropping all entries first when the epoch
  // moved, or when the table has grown to kMaxEntries) and writes its slot
  // into the instruction's reserved word. REQUIRES: invariant (3) holds.
  void add(compiler::PCODE_INSTR* instr, const NumericCopy& copy) { add_list(instr, &copy, 1); }
  // The same for an instruction of n copies (parameters in, results out):
  // n consecutive entries, all naming `instr`; find gives the first, which
  // holds n and whether all are INTEGER copies (run_kept_list).
  // REQUIRES: 1 <= n <= kMaxList.
  void add_list(compiler::PCODE_INSTR* instr, const NumericCopy* copies, uint32_t n);
  // Drops every entry (tests; a new epoch does it by itself).
  void clear() { entries_.clear(); }
  size_t size() const { return entries_.size(); }

  static constexpr size_t kMaxEntries = 1 << 16;
  static constexpr uint32_t kMaxList = 16;

 private:
  uint64_t epoch_ = ~uint64_t{0};
  CountedVector<ResolvedStore> entries_;
};

// The table of the interpreter thread.
extern ResolvedStores resolved$stores;

}  // namespace tv::interp
