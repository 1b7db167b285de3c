// The side table of resolved simple_let stores.
#include "interp/resolved_stores.h"

namespace tv::interp {

ResolvedStores resolved$stores;

void ResolvedStores::add_list(compiler::PCODE_INSTR* instr, const NumericCopy* copies, uint32_t n) {
  // Invariant (2): entries of an older epoch go all at once; a table that
  // keeps growing (many distinct stores run once) starts afresh.
  if (epoch_ != compiler::symbol_storage_epoch || entries_.size() + n > kMaxEntries) {
    entries_.clear();
    epoch_ = compiler::symbol_storage_epoch;
  }
  const auto slot = static_cast<uint32_t>(entries_.size() + 1);
  bool integers = true;
  for (uint32_t i = 0; i < n; ++i) integers = integers && copies[i].type == compiler::kInteger;
  for (uint32_t i = 0; i < n; ++i)
    entries_.push_back(ResolvedStore{instr, copies[i], static_cast<uint16_t>(i == 0 ? n : 0), i == 0 && integers});
  std::memcpy(instr->reserved, &slot, sizeof slot);
}

}  // namespace tv::interp
