// The hash index of a cluster column.
#include "tables/cluster_index.h"

#include <cstring>

#include "kdx/key_compare.h"
#include "platform/clock.h"

namespace tv::tables {

namespace {

// One seed per process, so that the probe order cannot be chosen by the data.
uint64_t process_seed() {
  static const uint64_t seed = platform::tick_ns() * 0x9E3779B97F4A7C15ull | 1u;
  return seed;
}

uint64_t mix(uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ull;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebull;
  x ^= x >> 31;
  return x;
}

}  // namespace

std::string_view ColumnValues::at(int32_t row) const {
  const size_t r = static_cast<size_t>(row);
  switch (dtype) {
    case 1: return {reinterpret_cast<const char*>(ints + r), sizeof(int32_t)};
    case 2: return {reinterpret_cast<const char*>(reals + r), sizeof(RealBits)};
    default: return texts[r];
  }
}

uint64_t ColumnIndex::hash(std::string_view bytes) const {
  uint64_t h = process_seed() ^ bytes.size();
  size_t i = 0;
  const size_t n = bytes.size();
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  if (exact_) {
    for (; i + 8 <= n; i += 8) {
      uint64_t w;
      std::memcpy(&w, p + i, 8);
      h = mix(h ^ w);
    }
  }
  if (i < n) {
    uint64_t w = 0;
    int shift = 0;
    for (; i < n; ++i) {
      const uint8_t b = exact_ ? p[i] : kdx::key_fold_byte(p[i]);
      w |= uint64_t{b} << shift;
      shift += 8;
      if (shift == 64) {
        h = mix(h ^ w);
        w = 0;
        shift = 0;
      }
    }
    if (shift != 0) h = mix(h ^ w);
  }
  return mix(h);
}

bool ColumnIndex::equal(std::string_view a, std::string_view b) const {
  if (a.size() != b.size()) return false;
  if (a.size() == 4) return std::memcmp(a.data(), b.data(), 4) == 0;  // INTEGER cells: no call
  if (std::memcmp(a.data(), b.data(), a.size()) == 0) return true;
  if (exact_) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (kdx::key_fold_byte(static_cast<uint8_t>(a[i])) != kdx::key_fold_byte(static_cast<uint8_t>(b[i])))
      return false;
  return true;
}

uint32_t ColumnIndex::check_of(std::string_view bytes, uint64_t h) const {
  if (int_values_) {
    uint32_t v;
    std::memcpy(&v, bytes.data(), 4);
    return v;
  }
  return static_cast<uint32_t>(h >> 32);
}

bool ColumnIndex::matches(const Slot& slot, const ColumnValues& values, std::string_view key, uint32_t check) const {
  if (slot.check != check) return false;
  return int_values_ || equal(values.at(slot.first), key);
}

int64_t ColumnIndex::probe(const ColumnValues& values, std::string_view key) const {
  const uint64_t h = hash(key);
  const uint32_t check = check_of(key, h);
  for (uint64_t s = h & mask_;; s = (s + 1) & mask_) {
    const Slot& slot = slots_[s];
    if (slot.first == 0) return -1;
    if (matches(slot, values, key, check)) return static_cast<int64_t>(s);
  }
}

void ColumnIndex::clear() {
  built_ = false;
  rows_ = 0;
  mask_ = 0;
  slots_.clear();
  row_slot_.clear();
  order_.clear();
}

void ColumnIndex::build(const ColumnValues& values, int32_t rows, bool exact) {
  clear();
  exact_ = exact || values.dtype != 3;
  int_values_ = values.dtype == 1;
  rows_ = rows;
  uint64_t size = 16;
  while (size < static_cast<uint64_t>(rows) * 2) size <<= 1;
  mask_ = size - 1;
  slots_.assign(size, Slot{});
  row_slot_.assign(static_cast<size_t>(rows) + 1, 0);
  std::vector<uint32_t> values_in_order;  // the slots of the distinct values, first rows ascending
  for (int32_t r = 1; r <= rows; ++r) {
    const std::string_view v = values.at(r);
    const uint64_t h = hash(v);
    const uint32_t check = check_of(v, h);
    uint64_t s = h & mask_;
    while (slots_[s].first != 0 && !matches(slots_[s], values, v, check)) s = (s + 1) & mask_;
    Slot& slot = slots_[s];
    if (slot.first == 0) {
      slot.check = check;
      slot.first = r;
      values_in_order.push_back(static_cast<uint32_t>(s));
    }
    ++slot.count;
    row_slot_[static_cast<size_t>(r)] = static_cast<uint32_t>(s);
  }
  // Rows of each value side by side, in row order (a counting sort).
  int32_t start = 0;
  for (uint32_t s : values_in_order) {
    slots_[s].start = start;
    start += slots_[s].count;
  }
  order_.assign(static_cast<size_t>(rows), 0);
  for (int32_t r = 1; r <= rows; ++r) {
    Slot& slot = slots_[row_slot_[static_cast<size_t>(r)]];
    // The slot's start moves along while its rows are placed; put back below.
    order_[static_cast<size_t>(slot.start++)] = r;
  }
  for (uint32_t s : values_in_order) slots_[s].start -= slots_[s].count;
  built_ = true;
}

int32_t ColumnIndex::find(const ColumnValues& values, std::string_view key, int32_t occurrence, int32_t& count) const {
  count = 0;
  if (!built_ || rows_ == 0) return 0;
  const int64_t s = probe(values, key);
  if (s < 0) return 0;
  const Slot& slot = slots_[static_cast<size_t>(s)];
  count = slot.count;
  if (occurrence <= 1) return slot.first;  // no read of order_ for the first row
  if (occurrence > count) return 0;
  return order_[static_cast<size_t>(slot.start + occurrence - 1)];
}

bool ColumnIndex::first_of_value(int32_t row, int32_t& count) const {
  const Slot& slot = slots_[row_slot_[static_cast<size_t>(row)]];
  count = slot.count;
  return slot.first == row;
}

}  // namespace tv::tables
