// The hash index of a cluster column.
#include "tables/cluster_index.h"

#include <chrono>
#include <cstring>

#include "kdx/key_compare.h"

namespace tv::tables {

namespace {

// One seed per process, so that the probe order cannot be chosen by the data.
uint64_t process_seed() {
  static const uint64_t seed =
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) * 0x9E3779B97F4A7C15ull |
      1u;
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

int32_t ColumnIndex::probe(const ColumnValues& values, std::string_view key, uint64_t h) const {
  const uint64_t tag = h & ~uint64_t{0xffffffff};
  for (uint64_t s = h & mask_;; s = (s + 1) & mask_) {
    const uint64_t e = slots_[s];
    if (e == 0) return -1;
    if ((e & ~uint64_t{0xffffffff}) != tag) continue;
    const int32_t g = static_cast<int32_t>(uint32_t(e)) - 1;
    if (equal(values.at(groups_[static_cast<size_t>(g)].first), key)) return g;
  }
}

void ColumnIndex::clear() {
  built_ = false;
  rows_ = 0;
  mask_ = 0;
  slots_.clear();
  groups_.clear();
  row_group_.clear();
  order_.clear();
}

void ColumnIndex::build(const ColumnValues& values, int32_t rows, bool exact) {
  clear();
  exact_ = exact || values.dtype != 3;
  rows_ = rows;
  uint64_t size = 16;
  while (size < static_cast<uint64_t>(rows) * 2) size <<= 1;
  mask_ = size - 1;
  slots_.assign(size, 0);
  row_group_.assign(static_cast<size_t>(rows) + 1, 0);
  for (int32_t r = 1; r <= rows; ++r) {
    const std::string_view v = values.at(r);
    const uint64_t h = hash(v);
    const uint64_t tag = h & ~uint64_t{0xffffffff};
    uint64_t s = h & mask_;
    int32_t g = -1;
    for (;; s = (s + 1) & mask_) {
      const uint64_t e = slots_[s];
      if (e == 0) break;
      if ((e & ~uint64_t{0xffffffff}) != tag) continue;
      const int32_t at = static_cast<int32_t>(uint32_t(e)) - 1;
      if (equal(values.at(groups_[static_cast<size_t>(at)].first), v)) {
        g = at;
        break;
      }
    }
    if (g < 0) {
      g = static_cast<int32_t>(groups_.size());
      groups_.push_back(Group{r, 0, 0});
      slots_[s] = slot_of(h, g);
    }
    row_group_[static_cast<size_t>(r)] = g;
    ++groups_[static_cast<size_t>(g)].count;
  }
  // Rows of each value side by side, in row order (a counting sort).
  int32_t start = 0;
  for (Group& g : groups_) {
    g.start = start;
    start += g.count;
  }
  std::vector<int32_t> fill(groups_.size());
  for (size_t g = 0; g < groups_.size(); ++g) fill[g] = groups_[g].start;
  order_.assign(static_cast<size_t>(rows), 0);
  for (int32_t r = 1; r <= rows; ++r)
    order_[static_cast<size_t>(fill[static_cast<size_t>(row_group_[static_cast<size_t>(r)])]++)] = r;
  built_ = true;
}

int32_t ColumnIndex::find(const ColumnValues& values, std::string_view key, int32_t occurrence, int32_t& count) const {
  count = 0;
  if (!built_ || rows_ == 0) return 0;
  const int32_t g = probe(values, key, hash(key));
  if (g < 0) return 0;
  const Group& group = groups_[static_cast<size_t>(g)];
  count = group.count;
  if (occurrence <= 1) return group.first;  // no read of order_ for the first row
  if (occurrence > count) return 0;
  return order_[static_cast<size_t>(group.start + occurrence - 1)];
}

bool ColumnIndex::first_of_value(int32_t row, int32_t& count) const {
  const Group& g = groups_[static_cast<size_t>(row_group_[static_cast<size_t>(row)])];
  count = g.count;
  return g.first == row;
}

}  // namespace tv::tables
