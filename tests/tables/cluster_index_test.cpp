// The cluster column index: occurrences in row order, case-blind folding of
// a..z only, numbers by their bytes, unique-value stepping.
#include "tables/cluster_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tv::tables {
namespace {

struct TextColumn {
  std::vector<std::string> texts{""};  // row 0 unused
  ColumnValues values() const {
    ColumnValues v;
    v.dtype = 3;
    v.texts = texts.data();
    return v;
  }
};

TEST(ClusterIndex, OccurrencesInRowOrder) {
  TextColumn c;
  for (const char* t : {"Jones", "Smith", "Brown", "SMITH", "x", "y", "z", "w", "smith"}) c.texts.push_back(t);
  ColumnIndex ix;
  ix.build(c.values(), 9, false);
  struct Case {
    const char* key;
    int32_t occurrence, row, count;
  } cases[] = {{"smith", 1, 2, 3}, {"smith", 2, 4, 3}, {"smith", 3, 9, 3}, {"smith", 4, 0, 3},
               {"SmItH", 0, 2, 3}, {"Smyth", 1, 0, 0}, {"", 1, 0, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.key);
    int32_t count = -1;
    EXPECT_EQ(ix.find(c.values(), k.key, k.occurrence, count), k.row);
    EXPECT_EQ(count, k.count);
  }
  ix.build(c.values(), 9, true);
  int32_t count = 0;
  EXPECT_EQ(ix.find(c.values(), "smith", 1, count), 9);
  EXPECT_EQ(count, 1);
}

// Only a..z fold onto A..Z: the pairs that differ in bit 5 but are not
// letters stay apart, as in the record files' case-blind keys.
TEST(ClusterIndex, CaseBlindFoldsLettersOnly) {
  TextColumn c;
  for (const char* t : {"a@", "a[", "q"}) c.texts.push_back(t);
  c.texts.push_back(std::string("n\0", 2));
  ColumnIndex ix;
  ix.build(c.values(), 4, false);
  struct Case {
    std::string key;
    int32_t row;
  } cases[] = {{"A@", 1}, {"a`", 0}, {"A[", 2}, {"a{", 0}, {"Q", 3}, {std::string("N\0", 2), 4}, {"N ", 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.key);
    int32_t count = 0;
    EXPECT_EQ(ix.find(c.values(), k.key, 1, count), k.row);
  }
}

TEST(ClusterIndex, IntegersAndUniqueSteps) {
  std::vector<int32_t> ints = {0, 7, 5, 7, 0, 5, 7};
  ColumnValues v;
  v.dtype = 1;
  v.ints = ints.data();
  ColumnIndex ix;
  ix.build(v, 6, false);
  int32_t seven = 7, count = 0;
  const std::string_view key(reinterpret_cast<const char*>(&seven), 4);
  EXPECT_EQ(ix.find(v, key, 3, count), 6);
  EXPECT_EQ(count, 3);
  // Rows 1 (7), 2 (5) and 4 (0) are the first of their values.
  std::vector<int32_t> firsts, counts;
  for (int32_t r = 1; r <= 6; ++r)
    if (ix.first_of_value(r, count)) {
      firsts.push_back(r);
      counts.push_back(count);
    }
  EXPECT_EQ(firsts, (std::vector<int32_t>{1, 2, 4}));
  EXPECT_EQ(counts, (std::vector<int32_t>{3, 2, 1}));
}

TEST(ClusterIndex, ManyRowsAllFound) {
  std::vector<int32_t> ints(100001);
  for (int32_t r = 1; r <= 100000; ++r) ints[static_cast<size_t>(r)] = r % 1000;
  ColumnValues v;
  v.dtype = 1;
  v.ints = ints.data();
  ColumnIndex ix;
  ix.build(v, 100000, true);
  for (int32_t value : {0, 1, 999}) {
    int32_t count = 0;
    const std::string_view key(reinterpret_cast<const char*>(&value), 4);
    const int32_t first = ix.find(v, key, 1, count);
    EXPECT_EQ(first, value == 0 ? 1000 : value);
    EXPECT_EQ(count, 100);
    EXPECT_EQ(ix.find(v, key, 100, count), 99000 + (value == 0 ? 1000 : value));
  }
}

}  // namespace
}  // namespace tv::tables
