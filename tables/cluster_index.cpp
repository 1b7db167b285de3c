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
  if (std::memcmp(a.data(), b.data(), a.size()) == 0) return true;
  if (exact_) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (kdx::key_fold_byte(static_cast<uint8_t>(a[i])) != kdx::key_fold_byte(static_cast<uint8_t>(b[i])))
      return false;
  return true;
}

int32_t ColumnIndex::probe(const ColumnValues& values, std::string_view key, uint64_t h) const {
  for (uint64_t s = h & mask_;; s = (s + 1) & mask_) {
    const int32_t g = slots_[s] - 1;
    if (g < 0) return -1;
    if (group_hash_[static_cast<size_t>(g)] == h && equal(values.at(group_first_[static_cast<size_t>(g)]), key))
      return g;
  }
}

void ColumnIndex::clear() {
  built_ = false;
  rows_ = 0;
  mask_ = 0;
  slots_.clear();
  group_hash_.clear();
  group_first_.clear();
  group_start_.clear();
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
  std::vector<int32_t> counts;
  for (int32_t r = 1; r <= rows; ++r) {
    const std::string_view v = values.at(r);
    const uint64_t h = hash(v);
    uint64_t s = h & mask_;
    int32_t g = -1;
    for (;; s = (s + 1) & mask_) {
      const int32_t at = slots_[s] - 1;
      if (at < 0) break;
      if (group_hash_[static_cast<size_t>(at)] == h && equal(values.at(group_first_[static_cast<size_t>(at)]), v)) {
        g = at;
        break;
      }
    }
    if (g < 0) {
      g = static_cast<int32_t>(group_first_.size());
      group_first_.push_back(r);
      group_hash_.push_back(h);
      counts.push_back(0);
      slots_[s] = g + 1;
    }
    row_group_[static_cast<size_t>(r)] = g;
    ++counts[static_cast<size_t>(g)];
  }
  // Rows of each value side by side, in row order (a counting sort).
  group_start_.assign(counts.size() + 1, 0);
  for (size_t g = 0; g < counts.size(); ++g) group_start_[g + 1] = group_start_[g] + counts[g];
  std::vector<int32_t> fill(group_start_.begin(), group_start_.end() - 1);
  order_.assign(static_cast<size_t>(rows), 0);
  for (int32_t r = 1; r <= rows; ++r) order_[static_cast<size_t>(fill[static_cast<size_t>(row_group_[static_cast<size_t>(r)])]++)] = r;
  built_ = true;
}

int32_t ColumnIndex::find(const ColumnValues& values, std::string_view key, int32_t occurrence, int32_t& count) const {
  count = 0;
  if (!built_ || rows_ == 0) return 0;
  const int32_t g = probe(values, key, hash(key));
  if (g < 0) return 0;
  const int32_t start = group_start_[static_cast<size_t>(g)];
  count = group_start_[static_cast<size_t>(g) + 1] - start;
  if (occurrence < 1) occurrence = 1;
  if (occurrence > count) return 0;
  return order_[static_cast<size_t>(start + occurrence - 1)];
}

bool ColumnIndex::first_of_value(int32_t row, int32_t& count) const {
  const size_t g = static_cast<size_t>(row_group_[static_cast<size_t>(row)]);
  count = group_start_[g + 1] - group_start_[g];
  return group_first_[g] == row;
}

}  // namespace tv::tables
