// What FINDROW, FINDVALUE and FINDVALUE$ need of the cluster layer (tables/,
// a later folder), filled by it at start-up; a null member makes the
// functions raise 270. Interpreter thread only.
#pragma once

#include <cstdint>
#include <string_view>

namespace tv::builtins {

struct ClusterLookupHooks {
  // The row holding the occurrence-th match of `key` in a column (bytes of
  // the column's storage for numbers), made current; 0 when none. `count`
  // gets the rows holding the value (occurrence 1), 1 (a later one) or 0.
  int32_t (*find_row)(int32_t cluster, int32_t column, std::string_view key, int32_t occurrence, int sensitivity,
                      int32_t* count) = nullptr;
  // The cluster's current row, 0 when it has no rows.
  int32_t (*current_row)(int32_t cluster) = nullptr;
  // Makes a row current again (after FINDVALUE's lookup).
  void (*set_row)(int32_t cluster, int32_t row) = nullptr;
  // The cluster's row count (SIZE of a column).
  int32_t (*row_count)(int32_t cluster) = nullptr;
};
ClusterLookupHooks& cluster_lookup_hooks();

}  // namespace tv::builtins
