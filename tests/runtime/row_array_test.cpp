// Row arrays: chunk geometry, growth without moving rows, zeroed new rows, and
// the parameter errors.
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/row_array.h"

namespace tv::runtime {
namespace {

TEST(RowArray, Geometry) {
  struct Case {
    int32_t rows, elements;
    int32_t bytes_per_row, bytes_per_chunk, chunks;
  } cases[] = {
      {10, 3, 24, 32760, 1},       // 1,365 rows per chunk
      {1365, 3, 24, 32760, 1},
      {1366, 3, 24, 32760, 2},
      {0, 3, 24, 32760, 0},        // no chunk at all
      {5, 4096, 32768, 32768, 5},  // one row per chunk
      {100, 1, 8, 32768, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rows << " x " << c.elements);
    RowArray* ra = rowarray$create(c.rows, c.elements);
    ASSERT_NE(ra, nullptr);
    EXPECT_EQ(ra->element_size, 8);
    EXPECT_EQ(ra->row_elements, c.elements);
    EXPECT_EQ(ra->bytes_per_row, c.bytes_per_row);
    EXPECT_EQ(ra->bytes_per_chunk, c.bytes_per_chunk);
    EXPECT_EQ(ra->chunk_count, c.chunks);
    EXPECT_EQ(ra->total_bytes, int64_t(c.chunks) * c.bytes_per_chunk);
    rowarray_free(ra);
  }
}

TEST(RowArray, ParameterErrorsPrintAndGiveNull) {
  struct Case {
    int32_t rows, elements;
    const char* message;
  } cases[] = {
      {-1, 3, "Invalid initial_row_count (-1), row_size (3), or element_size (8).\n"},
      {5, 0, "Invalid initial_row_count (5), row_size (0), or element_size (8).\n"},
      {5, 4097, "Invalid ROWS_PER_CHUNK calculation. Bytes per row: 32776.\n"},
      {5, 0x7FFFFFFF, "Invalid ROWS_PER_CHUNK calculation. Bytes per row: 17179869176.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(rowarray$create(c.rows, c.elements), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
  }
}

TEST(RowArray, GetRowGrowsWithoutMovingRows) {
  // An empty array grows to 100 rows (one chunk) at the first row.
  RowArray* empty = rowarray$create(0, 3);
  ASSERT_NE(empty, nullptr);
  uint8_t* row0 = rowarray$get_row(empty, 0);
  ASSERT_NE(row0, nullptr);
  EXPECT_EQ(empty->chunk_count, 1);
  EXPECT_EQ(row0, empty->chunks[0]);
  rowarray_free(empty);

  RowArray* ra = rowarray$create(10, 3);
  ASSERT_NE(ra, nullptr);
  uint8_t* first = rowarray$get_row(ra, 0);
  uint8_t* last_in_chunk = rowarray$get_row(ra, 1364);
  ASSERT_NE(last_in_chunk, nullptr);
  EXPECT_EQ(last_in_chunk, first + 1364 * 24);
  std::memset(first, 0xA5, 24);
  std::memset(last_in_chunk, 0x5A, 24);

  // Row 1,365 lies beyond the one chunk: the array grows, the row starts chunk 2.
  uint8_t* next = rowarray$get_row(ra, 1365);
  ASSERT_NE(next, nullptr);
  EXPECT_GE(ra->chunk_count, 2);
  EXPECT_EQ(next, ra->chunks[1]);
  // Old rows kept their addresses and contents; new rows are zero.
  EXPECT_EQ(rowarray$get_row(ra, 0), first);
  EXPECT_EQ(first[0], 0xA5);
  EXPECT_EQ(last_in_chunk[23], 0x5A);
  for (int i = 0; i < 24; i++) EXPECT_EQ(next[i], 0);

  // Growth is by half again plus 100 rows: row 10,000 makes room for 15,100.
  ASSERT_NE(rowarray$get_row(ra, 10'000), nullptr);
  EXPECT_EQ(ra->chunk_count, (15'100 * 24 + 32'759) / 32'760);
  EXPECT_EQ(rowarray$get_row(ra, -1), nullptr);
  rowarray_free(ra);
}

TEST(RowArray, GrowIsMonotonic) {
  RowArray* ra = rowarray$create(2000, 2);  // 16 bytes per row, 2,048 rows per chunk
  ASSERT_NE(ra, nullptr);
  EXPECT_EQ(ra->chunk_count, 1);
  rowarray$grow(ra, 100);  // fewer rows than held: nothing happens
  EXPECT_EQ(ra->chunk_count, 1);
  rowarray$grow(ra, 2049);
  EXPECT_EQ(ra->chunk_count, 2);
  rowarray$grow(ra, -5);
  EXPECT_EQ(ra->chunk_count, 2);
  EXPECT_EQ(ra->total_bytes, 2 * 32768);
  rowarray_free(ra);
}

}  // namespace
}  // namespace tv::runtime
