// The side table of resolved simple_let stores.
#include "interp/resolved_stores.h"

namespace tv::interp {

ResolvedStores resolved$stores;

void ResolvedStores::add(compiler::PCODE_INSTR* instr, void* target, const void* source, uint8_t type) {
  // Invariant (2): entries of an older epoch go all at once; a table that
  // keeps growing (many distinct stores run once) starts afresh.
  if (epoch_ != compiler::symbol_storage_epoch || entries_.size() >= kMaxEntries) {
    entries_.clear();
    epoch_ = compiler::symbol_storage_epoch;
  }
  entries_.push_back(ResolvedStore{instr, target, source, type});
  const auto slot = static_cast<uint32_t>(entries_.size());
  std::memcpy(instr->reserved, &slot, sizeof slot);
}

}  // namespace tv::interp
