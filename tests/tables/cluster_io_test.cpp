// The value conversion of the cluster imports and the column-range lists of
// their statements.
#include <gtest/gtest.h>

#include <string>

#include "runtime/status_codes.h"
#include "tables/cluster_io.h"

namespace tv::tables {
namespace {

// A cluster of one INTEGER, one REAL and one STRING column with row 1 ready.
Cluster three_columns() {
  Cluster c;
  for (uint8_t dtype : {1, 2, 3}) {
    ClusterColumn col;
    col.dtype = dtype;
    col.ints.resize(2);
    col.reals.resize(2);
    col.texts.resize(2);
    c.columns.push_back(std::move(col));
  }
  c.rows_allocated = c.rows_used = 1;
  return c;
}

TEST(ClusterStoreText, NumbersGatheredFromText) {
  constexpr int64_t kE15 = 1'000'000'000'000'000;
  struct Case {
    const char* text;
    int status_int;      // storing into the INTEGER column
    int32_t integer;
    int status_real;     // into the REAL column
    int64_t whole, fraction;
  } cases[] = {
      {"12abc", 0, 12, 0, 12, 0},
      {"abc", 0, 0, 0, 0, 0},
      {"", 0, 0, 0, 0, 0},
      {"1.5", status::CVTERROR, 0, 0, 1, 5 * kE15},
      {".05", status::CVTERROR, 0, 0, 0, kE15 / 2},    // a '.' before 0 starts the number
      {"-.9", status::CVTERROR, 0, 0, 0, -9 * kE15},   // and before 9
      {"x -3.5.1", status::CVTERROR, 0, 0, -3, -51 * kE15 / 10},
      {"$1,234.50  ", status::CVTERROR, 0, 0, 1234, 5 * kE15},
      {"(42)", 0, 42, 0, 42, 0},
      {"5-", 0, 5, 0, 5, 0},
      {"2147483647", 0, 2147483647, 0, 2147483647, 0},
      {"999999999999999999", status::CVTERROR, 0, 0, 999999999999999999LL, 0},
      {"9999999999999999999", status::CVTERROR, 0, status::CVTERROR, 0, 0},  // 19 whole digits
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    Cluster c = three_columns();
    EXPECT_EQ(cluster$store_text(k.text, c, 1, 1), k.status_int);
    if (k.status_int == 0) {
      EXPECT_EQ(c.columns[0].ints[1], k.integer);
    }
    EXPECT_EQ(cluster$store_text(k.text, c, 1, 2), k.status_real);
    if (k.status_real == 0) {
      EXPECT_EQ(c.columns[1].reals[1].whole, k.whole);
      EXPECT_EQ(c.columns[1].reals[1].fraction, k.fraction);
    }
  }
}

TEST(ClusterStoreText, LengthLimitsAndText) {
  Cluster c = three_columns();
  EXPECT_EQ(cluster$store_text(std::string(64, '1'), c, 1, 2), status::CVTERROR);  // 64 bytes
  EXPECT_EQ(cluster$store_text(std::string(63, '1'), c, 1, 2), status::STROVF);    // 63 kept
  EXPECT_EQ(cluster$store_text("0000000000000000000000000000000000000000000000001", c, 1, 1), 0);
  EXPECT_EQ(c.columns[0].ints[1], 1);
  // A STRING keeps its text without trailing NUL, TAB, LF and blanks; a CR stays.
  EXPECT_EQ(cluster$store_text(std::string(" a b\r\t\n \0", 10), c, 1, 3), 0);
  EXPECT_EQ(c.columns[2].texts[1], " a b\r");
  // A column beyond the cluster's is passed over.
  EXPECT_EQ(cluster$store_text("x", c, 1, 4), 0);
}

TEST(ClusterFieldMap, ColumnRangeLists) {
  struct Case {
    const char* list;
    int status;
    std::vector<int> taken;  // positions set, when the list is good
  } cases[] = {
      {"A-C,AA", 0, {1, 2, 3, 27}},
      {"1-3,7", 0, {1, 2, 3, 7}},
      {" 2 , b ", 0, {2}},
      {"5-3", 0, {}},
      {"8191", 0, {8191}},
      {"3-", status::LBOUNDERR, {}},
      {"", status::LBOUNDERR, {}},
      {"1,,2", status::LBOUNDERR, {}},
      {"-2", status::LBOUNDERR, {}},
      {"1;2", status::BADEXPR, {}},
      {"8192", status::UBOUNDERR, {}},
      {"ZZZZ", status::UBOUNDERR, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.list);
    FieldMap map;
    EXPECT_EQ(cluster$field_map(map, k.list, 1), k.status);
    if (k.status != 0) continue;
    std::vector<int> taken;
    for (size_t p = 0; p < map.size(); ++p)
      if (map[p]) taken.push_back(static_cast<int>(p));
    EXPECT_EQ(taken, k.taken);
  }
}

TEST(ClusterFieldMap, IncludeAloneOrExclude) {
  FieldMap map;
  ASSERT_EQ(build_field_map(map, std::string_view("2"), std::nullopt), 0);
  EXPECT_EQ(map[1], 0);
  EXPECT_EQ(map[2], 1);
  ASSERT_EQ(build_field_map(map, std::nullopt, std::string_view("2")), 0);
  EXPECT_EQ(map[1], 1);
  EXPECT_EQ(map[2], 0);
  EXPECT_EQ(map[300], 1);
  ASSERT_EQ(build_field_map(map, std::nullopt, std::nullopt), 0);
  EXPECT_EQ(map[8191], 1);
}

}  // namespace
}  // namespace tv::tables
