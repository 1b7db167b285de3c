// Row arrays: the chunked arrays of 8-byte elements that hold the rows of
// in-memory row sets (clusters, and the statistics built-ins). Rows live in
// zeroed 32 KiB chunks and never straddle two chunks, so growing never moves a
// row and row addresses stay valid. Callers: the table layer and the built-ins.
// Thread safety: none of its own; a row array belongs to one thread at a time.
#pragma once

#include <cstdint>

namespace tv::runtime {

inline constexpr int32_t kRowElementSize = 8;
inline constexpr int32_t kRowChunkLimit = 0x8000;  // bytes per chunk at most

// Fields in the design's order.
struct RowArray {
  int32_t chunk_count;      // chunks allocated
  int64_t total_bytes;      // chunk_count x bytes_per_chunk
  int32_t element_size;     // always 8
  int32_t row_elements;     // elements per row, >= 1
  int32_t bytes_per_row;    // row_elements x 8, at most 32,768
  int32_t bytes_per_chunk;  // largest multiple of bytes_per_row <= 32,768
  uint8_t** chunks;         // chunk_count chunk addresses (C heap, zeroed)
};

// Room for row_count rows of row_elements elements, all zero. Null (with a
// message on the standard error stream) for row_count < 0, row_elements <= 0, a
// row above 32,768 bytes, or when memory cannot be had.
RowArray* rowarray$create(int32_t row_count, int32_t row_elements);

// Makes room for at least n rows; new rows are zero. When memory runs out the
// array keeps the chunks it could get (still consistent).
void rowarray$grow(RowArray* ra, int64_t n);

// The address of row n (0-based), growing the array to n + n/2 + 100 rows when n
// lies beyond it; null for n < 0 or when growth failed.
uint8_t* rowarray$get_row(RowArray* ra, int64_t n);

// Frees the chunks, the chunk array and the record.
void rowarray_free(RowArray* ra);

}  // namespace tv::runtime
