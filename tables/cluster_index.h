// A cluster column's search index: every distinct value of the column once
// in an open-addressing hash table, and the rows of each value contiguous in
// row order, so that the k-th row holding a value is one probe sequence and
// one array read away. Built from all rows at once (cluster_store decides
// when); case-blind indexes fold only a..z onto A..Z, the record-file keys'
// rule. Interpreter thread only.
#pragma once

#include <cstdint>
#include <string>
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
  int64_t probe(const ColumnValues& values, std::string_view key) const;  // the slot, or -1

  // One slot of the open-addressing table holds a whole value's record, so
  // that a probe that hits reads one place. `check` is the value itself in
  // an INTEGER column (equal checks mean equal values: no cell is read) and
  // the upper half of the hash otherwise (the cell is compared only when the
  // checks agree).
  struct Slot {
    uint32_t check = 0;
    int32_t first = 0;  // the value's first row; 0: an empty slot
    int32_t start = 0;  // its rows' start in order_
    int32_t count = 0;  // rows holding the value
  };
  uint32_t check_of(std::string_view bytes, uint64_t h) const;
  bool matches(const Slot& slot, const ColumnValues& values, std::string_view key, uint32_t check) const;

  bool built_ = false;
  bool exact_ = true;
  bool int_values_ = false;           // an INTEGER column: checks are the values
  int32_t rows_ = 0;
  uint64_t mask_ = 0;
  std::vector<Slot> slots_;           // the table
  std::vector<uint32_t> row_slot_;    // per row: the slot of its value
  std::vector<int32_t> order_;        // rows grouped by value, in row order within a group
};

}  // namespace tv::tables
