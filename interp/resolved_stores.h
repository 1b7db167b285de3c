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
//      entry are all there;
//  (4) a parameters-in list may have, just before its first entry, the
//      literal loads of the expression instruction right before it (args_of,
//      arg_loads: a literal of that instruction's own bytes into a
//      temporary of the literal's type), made and dropped with the list; the
//      list alone (find, run_kept_list) never runs them;
//  (5) call_known, call_body and call_return of a parameters-in list's first
//      entry say what the instruction's bytes give (invariant (1)): whether
//      the call after it names a plain routine entry (linked, not ONCE, not
//      scoped), and then that routine's first statement and the instruction
//      after the call; each use first finds the call's target operand still
//      the one looked at (call_target), so a call linked again elsewhere is
//      looked at again.
#pragma once

#include <cstdint>
#include <cstring>

#include "compiler/pcode.h"
#include "compiler/symbol_table.h"
#include "interp/counted_vector.h"
#include "interp/program_symbols.h"

namespace tv::interp {

// What a parameters-in list's first entry knows of the call after it
// (invariant (5)).
enum class KnownCall : uint8_t {
  kUnknown,  // not looked at yet
  kPlain,    // a plain routine entry: call_body and call_return are set
  kOther,    // anything else (the handlers' way on every call)
};

struct ResolvedStore {
  const compiler::PCODE_INSTR* instr = nullptr;  // the instruction the entry belongs to
  NumericCopy copy;                              // the two storages and their type
  uint16_t list_size = 0;  // in the first entry of a list: its number of entries, 1 .. kMaxList
  bool integers = false;   // in the first entry of a list: every copy of the list is an INTEGER one
  // The rest only in a parameters-in list's first entry. Invariant (4): the
  // entries before this one that load the expression's literals, 0 .. kMaxList.
  uint8_t arg_loads = 0;
  bool args_integers = false;  // those loads and the list's copies are all INTEGER ones
  bool args_sought = false;                        // the expression before was looked at (args_of set if it fits)
  KnownCall call_known = KnownCall::kUnknown;      // invariant (5)
  const compiler::PCODE_INSTR* args_of = nullptr;  // the expression whose literal loads come before
  int64_t call_target = 0;                         // the call's target operand when it was looked at (kPlain)
  compiler::PCODE_INSTR* call_body = nullptr;      // the routine's first statement (kPlain)
  compiler::PCODE_INSTR* call_return = nullptr;    // the instruction after the call (kPlain)
};

// Makes the copies of the list whose first entry `first` is (ResolvedStores::
// find of its instruction): all of them, invariant (3).
// Makes the copies of n consecutive entries from `from`, in order;
// `integers`: every one is an INTEGER copy.
inline void run_kept_copies(const ResolvedStore* from, uint32_t n, bool integers) {
  if (integers) {
    for (uint32_t i = 0; i < n; ++i) std::memcpy(from[i].copy.to, from[i].copy.from, 4);
    return;
  }
  for (uint32_t i = 0; i < n; ++i) run_copy(from[i].copy);
}
inline void run_kept_list(const ResolvedStore* first) { run_kept_copies(first, first->list_size, first->integers); }

class ResolvedStores {
 public:
  // The entry of `instr`, or null when it has none (never made, or dropped
  // since: invariants (1) and (2)).
  const ResolvedStore* find(const compiler::PCODE_INSTR* instr) const {
    return const_cast<ResolvedStores*>(this)->find(instr);
  }
  // The same, for the routine calls, which note in a parameters-in list's
  // first entry what they learn of the call (invariants (4), (5)).
  ResolvedStore* find(const compiler::PCODE_INSTR* instr) {
    if (epoch_ != compiler::symbol_storage_epoch) return nullptr;
    uint32_t slot;
    std::memcpy(&slot, instr->reserved, sizeof slot);
    if (slot - 1u >= entries_.size()) return nullptr;  // slot 0 wraps round
    ResolvedStore& e = entries_[slot - 1u];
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
  void add_list(compiler::PCODE_INSTR* instr, const NumericCopy* copies, uint32_t n) {
    add_list_after_loads(instr, nullptr, nullptr, 0, copies, n);
  }
  // The same for a parameters-in instruction, with the k literal loads of
  // `args_of`, the expression instruction before it, as entries before the
  // list (invariant (4)). REQUIRES: 1 <= n <= kMaxList, k <= kMaxList.
  void add_list_after_loads(compiler::PCODE_INSTR* instr, const compiler::PCODE_INSTR* args_of,
                            const NumericCopy* loads, uint32_t k, const NumericCopy* copies, uint32_t n);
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
