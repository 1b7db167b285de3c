// What the column statistics (MAX, MIN, SUM and the STATS$ functions) need of
// the cluster layer (tables/, a later folder): a read-only view of one
// column's cells, filled by it at start-up; a null hook makes the functions
// raise 270. Interpreter thread only.
#pragma once

#include <cstdint>

namespace tv::builtins {

// One column's cells for rows 1..rows (element 0 of each array is unused).
// Valid until the next statement changes the cluster.
struct ColumnCells {
  int32_t rows = 0;                // the cluster's row count
  uint8_t dtype = 0;               // 1 INTEGER, 2 REAL, 3 STRING
  const int32_t* ints = nullptr;   // INTEGER cells
  const void* reals = nullptr;     // REAL cells: 16 bytes each, whole part then fraction
};

struct ClusterColumnHooks {
  // The column's cells after the column variables were copied back into the
  // current row; false when the cluster or the column does not exist.
  bool (*cells)(int32_t cluster, int32_t column, ColumnCells& out) = nullptr;
};
ClusterColumnHooks& cluster_column_hooks();

}  // namespace tv::builtins
