// Kept records: an open-addressing table from record pointer to the record's
// bytes in one growing buffer.
#include "channels/kept_records.h"

#include <cstring>

namespace tv::channels {

namespace {

constexpr size_t kFirstEntries = 1024;

uint64_t mixed(uint64_t v) {
  v ^= v >> 33;
  v *= 0xff51afd7ed558ccdull;
  v ^= v >> 33;
  return v;
}

}  // namespace

size_t KeptRecords::slot_of(uint64_t pointer) const {
  const size_t mask = table_.size() - 1;
  size_t i = static_cast<size_t>(mixed(pointer)) & mask;
  while (table_[i].pointer != 0 && table_[i].pointer != pointer) i = (i + 1) & mask;
  return i;
}

// Doubles the table (at most half full afterwards); false past kMaxBytes.
bool KeptRecords::grow() {
  const size_t entries = table_.empty() ? kFirstEntries : table_.size() * 2;
  if ((bytes_.size() + entries * sizeof(Entry)) > max_bytes_) return false;
  std::vector<Entry> old;
  old.swap(table_);
  table_.assign(entries, Entry{0, 0, 0});
  for (const Entry& e : old)
    if (e.pointer != 0) table_[slot_of(e.pointer)] = e;
  return true;
}

void KeptRecords::keep(const kdx::KdxWriteCounts& before, uint64_t pointer, std::string_view record) {
  if (pointer == 0 || record.empty()) return;
  if (used_ != 0 && !(before == counts_)) clear();
  if (used_ == 0) counts_ = before;
  if (full_) return;
  if ((used_ + 1) * 2 > table_.size() && !grow()) {
    full_ = true;
    return;
  }
  if (bytes_.size() + record.size() + table_.size() * sizeof(Entry) > max_bytes_ || bytes_.size() > UINT32_MAX) {
    full_ = true;
    return;
  }
  Entry& e = table_[slot_of(pointer)];
  if (e.pointer == 0) ++used_;
  e.pointer = pointer;
  e.offset = static_cast<uint32_t>(bytes_.size());
  e.length = static_cast<uint32_t>(record.size());
  bytes_.insert(bytes_.end(), record.begin(), record.end());
}

std::string_view KeptRecords::find(const kdx::KdxWriteCounts& now, uint64_t pointer) {
  if (used_ == 0 || pointer == 0) return {};
  if (!(now == counts_)) {
    clear();
    return {};
  }
  const Entry& e = table_[slot_of(pointer)];
  if (e.pointer == 0) return {};
  return std::string_view(bytes_.data() + e.offset, e.length);
}

void KeptRecords::clear() {
  std::vector<char>().swap(bytes_);
  std::vector<Entry>().swap(table_);
  used_ = 0;
  full_ = false;
  counts_ = {};
}

}  // namespace tv::channels
