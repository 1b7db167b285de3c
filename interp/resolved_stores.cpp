// The side table of resolved simple_let stores.
#include "interp/resolved_stores.h"

namespace tv::interp {

ResolvedStores resolved$stores;

void ResolvedStores::add_list_after_loads(compiler::PCODE_INSTR* instr, const compiler::PCODE_INSTR* args_of,
                                          const NumericCopy* loads, uint32_t k, const NumericCopy* copies,
                                          uint32_t n) {
  // Invariant (2): entries of an older epoch go all at once; a table that
  // keeps growing (many distinct stores run once) starts afresh.
  if (epoch_ != compiler::symbol_storage_epoch || entries_.size() + k + n > kMaxEntries) {
    entries_.clear();
    epoch_ = compiler::symbol_storage_epoch;
  }
  // Invariant (4): the loads name the instruction too, but its slot is the
  // list's first entry, so find never gives one of them.
  for (uint32_t i = 0; i < k; ++i) {
    ResolvedStore load;
    load.instr = instr;
    load.copy = loads[i];
    entries_.push_back(load);
  }
  const auto slot = static_cast<uint32_t>(entries_.size() + 1);
  bool integers = true;
  for (uint32_t i = 0; i < n; ++i) integers = integers && copies[i].type == compiler::kInteger;
  bool args_integers = integers;
  for (uint32_t i = 0; i < k; ++i) args_integers = args_integers && loads[i].type == compiler::kInteger;
  for (uint32_t i = 0; i < n; ++i) {
    ResolvedStore e;
    e.instr = instr;
    e.copy = copies[i];
    if (i == 0) {
      e.list_size = static_cast<uint16_t>(n);
      e.integers = integers;
      e.arg_loads = static_cast<uint8_t>(k);
      e.args_integers = args_integers;
      e.args_sought = args_of != nullptr;
      e.args_of = args_of;
    }
    entries_.push_back(e);
  }
  std::memcpy(instr->reserved, &slot, sizeof slot);
}

}  // namespace tv::interp
