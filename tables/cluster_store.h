// Clusters at run time: the row store of every cluster (contiguous storage
// per column), the binding of the column variables to the current row, row
// creation and growth, stepping, copying, reset, deletion, the extract
// collection of COLLECT CLUSTER, and the column indexes' upkeep. Called by
// the cluster statement handlers and the lookup built-ins through the hooks
// that tables/cluster_install.cpp fills. Interpreter thread only.
//
// Invariants:
//  (1) a column variable keeps its own storage; the current row's values are
//      copied into it when a row is bound (`bound_row`) and copied back
//      before any operation reads or moves rows (`cluster_sync`), so a plain
//      assignment to the variable changes the bound row;
//  (2) every column vector holds rows_allocated + 1 values (index 0 unused);
//      rows above rows_used keep their values until they are used again;
//  (3) an index is valid only while its column's stale flag is clear and it
//      was built over the cluster's current rows_used; any change of a
//      column's value in a row, of the row count or of row order sets it;
//  (4) every row or column number that reaches the store is checked against
//      the cluster's bounds first: nothing outside the rows is read or written;
//  (5) see Cluster::view: of the clusters that reach one row store, only one
//      set of column variables is bound at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "tables/cluster_index.h"

namespace tv::tables {

inline constexpr int32_t kClusterRowsMax = 1'100'000'000;
inline constexpr int32_t kClusterRowsSafe = 1'024'000;
inline constexpr int32_t kClusterRowsFirst = 100;

// The allocator of the INTEGER and REAL column vectors: a block of 4 MiB or
// more (a million REALs is 16 MiB) is aligned to 2 MiB and asked of the
// kernel in huge pages before it is first touched, so a pass over the column
// (a statistic, a sort) takes a TLB entry per 2 MiB instead of one per 4 KiB
// page; smaller blocks come from operator new as before.
void* column_block_allocate(size_t bytes);
void column_block_free(void* p, size_t bytes);

template <class T>
struct ColumnAllocator {
  using value_type = T;
  ColumnAllocator() = default;
  template <class U>
  ColumnAllocator(const ColumnAllocator<U>&) noexcept {}
  T* allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(column_block_allocate(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) noexcept { column_block_free(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const ColumnAllocator<U>&) const noexcept { return true; }
};

struct ClusterColumn {
  int32_t symbol = -1;             // the column variable
  uint8_t dtype = 0;               // 1 INTEGER, 2 REAL, 3 STRING
  std::vector<int32_t, ColumnAllocator<int32_t>> ints;     // INTEGER values by row
  std::vector<RealBits, ColumnAllocator<RealBits>> reals;  // REAL values by row (16 bytes each)
  std::vector<std::string> texts;  // STRING values by row
  bool indexed = false;            // looked up at least once: kept up to date
  bool stale = true;               // invariant (3)
  uint8_t case_mode = 0;           // 0 case-blind, 1 exact
  ColumnIndex index;
};

// One key of a COLLECT's SORT specification; `offset` counts from the start
// of an entry (the row number's 4 bytes come first).
struct ClusterSortKey {
  uint16_t type = 0;        // the sort's key type: 4-byte integer, 16-byte REAL or text
  uint16_t descending = 0;  // 1: descending
  uint16_t offset = 0;
  uint16_t length = 0;
};

struct Cluster {
  int32_t number = 0;              // its own cluster number
  // A routine's cluster parameter stands for the caller's cluster while the
  // call lasts: `alias` names the cluster whose rows it reaches (0: its own).
  // Only the cluster at the end of the links (the root) keeps rows.
  int32_t alias = 0;
  // The cluster number whose column variables show the root's rows (its
  // own, or an alias of it); `view_symbols` are those variables, column by
  // column. Invariant (5): only the view's variables are bound; a switch
  // copies the view's values into the new view's variables first.
  int32_t view = 0;
  std::vector<int32_t> view_symbols;
  bool initialised = false;        // the row store exists
  int32_t rows_used = 0;           // rows 1..rows_used
  int32_t rows_allocated = 0;      // rows prepared
  int32_t current_row = 0;         // 0: none
  int32_t bound_row = 0;           // the row the column variables show (invariant (1)); 0: none
  int32_t extracted = 0;           // rows collected by the last COLLECT
  int32_t unique_column = -1;      // COLLECT ... UNIQUE column; -1 / 0 none
  std::vector<int8_t> state;       // per row: -1 free, 0 in use
  std::vector<ClusterColumn> columns;
  // The extract collection (COLLECT CLUSTER and FOR EACH).
  std::vector<int32_t> collected;  // rows in visiting order
  bool collecting = false;         // a COLLECT block is running
  bool has_collection = false;     // a COLLECT finished
  size_t position = 0;             // FOR EACH: next entry of `collected`
  // RECOLLECT: the previous collection, walked instead of the rows.
  std::vector<int32_t> active;
  bool reextracting = false;
  size_t active_position = 0;
  // SORT BY inside a COLLECT: the keys of the row being collected (`entry`,
  // its row number first), the keys of every collected row side by side
  // (`sorted_keys`, `entry_length` bytes each, in the order of `collected`).
  std::vector<ClusterSortKey> sort_keys;
  bool sort_fixed = false;         // a row was collected: the key list is fixed
  int32_t keys_given = 0;          // SORT statements run for the current row
  int32_t entry_length = 4;
  std::string entry;
  std::string sorted_keys;
};

// The cluster numbered n (1..512) of the running program, made on first use
// from the compiler's cluster table; null for a number out of range.
Cluster* cluster_at(int32_t n);
// The cluster that keeps n's rows (n itself, or the end of its alias links),
// with n's column variables made its view; null for a number out of range.
// Every operation named by a cluster number goes through it.
Cluster* cluster_use(int32_t n);
// A routine's cluster parameter `formal` stands for the caller's cluster
// from now on (until the next call gives it another); its variables show
// the caller's current row. 0, or 204 when the two differ in columns.
int cluster_pass(int32_t formal, int32_t caller);

// Copies the column variables back into the bound row (invariant (1)).
void cluster_sync(Cluster& c);

// Makes `row` current (0: a new row after the last). 0, 53 beyond the row
// limit; raises 319 in SAFE mode above a million rows.
int cluster_set_row(Cluster& c, int32_t row);
// Copies the column variables back into their row and ties them to none,
// so rows can be filled directly (imports) without a later copy-back.
void cluster_unbind(Cluster& c);
// Appends an empty row without making it current: 0 with its number, 53
// beyond the row limit, 319 above a million rows in SAFE mode.
int cluster_append_unbound(Cluster& c, int32_t& row);
// The next (previous) row made current: 0, or 245 at the end.
int cluster_step_row(Cluster& c, bool backwards);
// RESET CLUSTER c: ALL (and DELETE FROM CLUSTER c: ALL).
void cluster_reset(Cluster& c);
// RESET CLUSTER c: the column variables' values become empty.
void cluster_clear_values(Cluster& c);
// DELETE FROM CLUSTER c: the current row (the last row fills its place).
void cluster_delete_row(Cluster& c);
// COPY CLUSTER: the current values, or every row (ALL), or appended rows.
int cluster_copy(Cluster& from, Cluster& to, bool all, bool append);
// A column's name as programs see it: after the last '>', no trailing type
// character, '_' as a blank, lower case.
std::string cluster_column_label(int32_t symbol);
// The column names joined by ','.
std::string cluster_column_names(int32_t n);
// The index lookup: the row holding the occurrence-th value equal to `key`
// (bytes of the column's storage for numbers), made current; 0 when none.
// `sensitivity` -1 keeps the column's mode, 1 exact, 0 case-blind. Sets
// `found_count` to the number of rows holding the value for occurrence 1, 1
// for a later one, 0 when not found.
int32_t cluster_find_row(int32_t n, int32_t column, std::string_view key, int32_t occurrence, int sensitivity,
                         int32_t& found_count);
// Rebuilds a column's index when stale (COLLECT ... UNIQUE).
void cluster_refresh_index(Cluster& c, int32_t column);

// EXTRACT/COLLECT over a cluster: starts the collection (0: rows to visit,
// 246 none); the block's loop steps (0 or 245); a row reaching END EXTRACT is
// collected; the end keeps the collection (sorted by its SORT keys) for FOR
// EACH. RECOLLECT starts a pass over the last collection's rows instead of
// every row (317 without one). SORT BY gives the current row a key (337 and
// 338 as for tables); CANCEL EXTRACT leaves an empty collection.
int cluster_extract_begin(Cluster& c, bool reverse, int32_t unique_column);
int cluster_reextract_begin(Cluster& c, bool reverse);
int cluster_extract_next(Cluster& c, bool backwards);
// `type` 1 INTEGER, 2 REAL, 3 text; `bytes` the key's value as stored.
int cluster_extract_sort_by(Cluster& c, bool ascending, int type, std::string_view bytes);
int cluster_extract_collect(Cluster& c);
int cluster_extract_end(Cluster& c);
void cluster_extract_cancel(Cluster& c);
// FOR EACH over a cluster: the collected rows of the last COLLECT, or every
// row when there was none.
void cluster_for_each_begin(Cluster& c);
int cluster_for_each_next(Cluster& c);

// Frees every cluster (end of a run, NEW).
void clusters_free_all();

// Fills the interpreter's and the lookup built-ins' cluster hooks and the
// release of clusters at a run's reset (called by install_structures).
void install_clusters();

}  // namespace tv::tables
