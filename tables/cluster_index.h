// A cluster column's search index: every distinct value of the column once
// in an open-addressing hash table, and the rows of each value contiguous in
// row order, so that the k-th row holding a value is one probe sequence and
// one array read away. Built from all rows at once (cluster_store decides
// when); case-blind indexes fold only a..z onto A..Z, the record-file keys'
// rule. Interpreter thread only.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace tv::tables {

// A REAL cell: whole part and fraction, compared as 16 bytes.
struct RealBits {
  int64_t whole = 0;
  int64_t fraction = 0;
};

// How the index reads the value of a row (bytes of the cell).
struct ColumnValues {
  uint8_t dtype = 0;                        // 1 INTEGER, 2 REAL, 3 STRING
  const int32_t* ints = nullptr;
  const RealBits* reals = nullptr;
  const std::string* texts = nullptr;
  std::string_view at(int32_t row) const;   // the row's value bytes
};

class ColumnIndex {
 public:
  // Builds over rows 1..rows. `exact` false folds a..z for STRING values.
  void build(const ColumnValues& values, int32_t rows, bool exact);
  void clear();
  bool built() const { return built_; }
  int32_t rows() const { return rows_; }
  // The row holding the occurrence-th (1-based) match of key, 0 when none;
  // `count` gets the number of rows holding the value (0 when absent).
  int32_t find(const ColumnValues& values, std::string_view key, int32_t occurrence, int32_t& count) const;
  // True when `row` is the first row holding its value; `count` the rows
  // holding it. REQUIRES: 1 <= row <= rows().
  bool first_of_value(int32_t row, int32_t& count) const;

 private:
  uint64_t hash(std::string_view bytes) const;
  bool equal(std::string_view a, std::string_view b) const;
  int32_t probe(const ColumnValues& values, std::string_view key, uint64_t h) const;  // group or -1

  // One slot: the upper 32 bits of the value's hash (compared before any
  // value is read), then its group + 1 (0: empty).
  static uint64_t slot_of(uint64_t h, int32_t group) { return (h & ~uint64_t{0xffffffff}) | uint32_t(group + 1); }
  struct Group {
    int32_t first;  // its first row
    int32_t start;  // its rows' start in order_
    int32_t count;  // rows holding the value
  };

  bool built_ = false;
  bool exact_ = true;
  int32_t rows_ = 0;
  uint64_t mask_ = 0;
  std::vector<uint64_t> slots_;       // slot_of(hash, group), 0 empty
  std::vector<Group> groups_;         // one per distinct value
  std::vector<int32_t> row_group_;    // per row: its group
  std::vector<int32_t> order_;        // rows grouped by value, in row order within a group
};

}  // namespace tv::tables
