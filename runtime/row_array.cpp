// Row arrays over the checked C-heap allocators of the pool manager.
#include "runtime/row_array.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/pool.h"

namespace tv::runtime {
namespace {

// Adds zeroed chunks until the array has `needed`; stops early when memory runs out.
void add_chunks(RowArray* ra, int64_t needed) {
  if (needed > INT32_MAX) needed = INT32_MAX;
  if (needed <= ra->chunk_count) return;
  auto** grown = static_cast<uint8_t**>(my_realloc(ra->chunks, size_t(needed) * sizeof(uint8_t*)));
  if (grown == nullptr) return;
  ra->chunks = grown;
  std::memset(grown + ra->chunk_count, 0, size_t(needed - ra->chunk_count) * sizeof(uint8_t*));
  while (ra->chunk_count < needed) {
    auto* chunk = static_cast<uint8_t*>(my_calloc(1, size_t(ra->bytes_per_chunk)));
    if (chunk == nullptr) break;
    ra->chunks[ra->chunk_count++] = chunk;
  }
  ra->total_bytes = int64_t(ra->chunk_count) * ra->bytes_per_chunk;
}

// Row numbers beyond this cannot be addressed (the chunk count is 32-bit); the
// bound also keeps rows x bytes per row far from overflow.
constexpr int64_t kMaxRows = int64_t(1) << 46;

int64_t chunks_for(const RowArray* ra, int64_t rows) {
  return (int64_t(ra->bytes_per_row) * rows + ra->bytes_per_chunk - 1) / ra->bytes_per_chunk;
}

}  // namespace

RowArray* rowarray$create(int32_t row_count, int32_t row_elements) {
  if (row_count < 0 || row_elements <= 0) {
    std::fprintf(stderr, "Invalid initial_row_count (%d), row_size (%d), or element_size (%d).\n", row_count,
                 row_elements, kRowElementSize);
    return nullptr;
  }
  int64_t bytes_per_row = int64_t(row_elements) * kRowElementSize;
  if (bytes_per_row == 0) {
    std::fprintf(stderr, "Invalid row size or element size.\n");
    return nullptr;
  }
  if (bytes_per_row > kRowChunkLimit) {
    std::fprintf(stderr, "Invalid ROWS_PER_CHUNK calculation. Bytes per row: %lld.\n", (long long)bytes_per_row);
    return nullptr;
  }
  auto* ra = static_cast<RowArray*>(my_calloc(1, sizeof(RowArray)));
  if (ra == nullptr) return nullptr;
  ra->element_size = kRowElementSize;
  ra->row_elements = row_elements;
  ra->bytes_per_row = int32_t(bytes_per_row);
  ra->bytes_per_chunk = ra->bytes_per_row * (kRowChunkLimit / ra->bytes_per_row);
  int64_t needed = chunks_for(ra, row_count);
  if (needed > 0) {
    add_chunks(ra, needed);
    if (ra->chunk_count < needed) {
      rowarray_free(ra);
      return nullptr;
    }
  }
  return ra;
}

void rowarray$grow(RowArray* ra, int64_t n) {
  if (ra == nullptr || n <= 0) return;
  if (n > kMaxRows) n = kMaxRows;
  int64_t needed = chunks_for(ra, n);
  if (ra->chunk_count >= needed) return;
  add_chunks(ra, needed);
}

uint8_t* rowarray$get_row(RowArray* ra, int64_t n) {
  if (ra == nullptr || n < 0 || n > kMaxRows) return nullptr;
  int64_t offset = n * ra->bytes_per_row;
  if (offset >= ra->total_bytes) rowarray$grow(ra, n + n / 2 + 100);
  int64_t chunk = offset / ra->bytes_per_chunk;
  if (chunk >= ra->chunk_count) return nullptr;
  return ra->chunks[chunk] + offset % ra->bytes_per_chunk;
}

void rowarray_free(RowArray* ra) {
  if (ra == nullptr) return;
  for (int32_t i = 0; i < ra->chunk_count; i++) std::free(ra->chunks[i]);
  std::free(ra->chunks);
  std::free(ra);
}

}  // namespace tv::runtime
