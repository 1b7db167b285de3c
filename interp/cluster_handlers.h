// The cluster statement handlers (154..159 RESET, DELETE FROM, SET/ADD
// CLUSTER rows and PREALLOCATE; 203 COPY CLUSTER; 202 ASK CLUSTER) and the
// cluster forms of EXTRACT/COLLECT and FOR EACH (called by the record
// handlers). The row store is the table layer's: these handlers read their operands, check the row
// numbers and call it through cluster_hooks() (filled by tables/ at
// start-up); a null hook raises 270. Interpreter thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tv::interp {

// Filled by the table layer; every entry answers 0 or a run-time status.
struct ClusterHooks {
  int (*clear_values)(int32_t cluster) = nullptr;             // RESET CLUSTER c
  int (*reset_all)(int32_t cluster) = nullptr;                // RESET CLUSTER c: ALL
  int (*delete_rows)(int32_t cluster, bool all) = nullptr;    // DELETE FROM CLUSTER c [: ALL]
  int (*set_row)(int32_t cluster, int32_t row) = nullptr;     // 0: a new row after the last
  int (*preallocate)(int32_t cluster, int32_t rows) = nullptr;
  // ASK CLUSTER item 0..5; text answers (item 2) go to `text`, others to `number`.
  int (*ask)(int32_t cluster, int item, int64_t* number, std::string* text) = nullptr;
  int (*copy)(int32_t from, int32_t to, bool all, bool append) = nullptr;
  // EXTRACT/COLLECT CLUSTER: 0 to run the block, 246 when there are no rows.
  int (*extract_begin)(int32_t cluster, bool reverse, int32_t unique_column) = nullptr;
  // RECOLLECT/REEXTRACT CLUSTER: 0, 246 when the last collection is empty,
  // 317 without one.
  int (*reextract_begin)(int32_t cluster, bool reverse) = nullptr;
  int (*extract_next)(int32_t cluster, bool backwards) = nullptr;  // 0 or 245
  // SORT BY in the block: `type` 1 INTEGER, 2 REAL, 3 text; the key's bytes.
  int (*extract_sort_by)(int32_t cluster, bool ascending, int type, std::string_view bytes) = nullptr;
  int (*extract_collect)(int32_t cluster) = nullptr;
  int (*extract_end)(int32_t cluster) = nullptr;
  int (*extract_cancel)(int32_t cluster) = nullptr;                // CANCEL EXTRACT
  // A whole cluster passed to a routine: `formal` stands for `caller`'s rows
  // (204 when their columns differ); after the call the caller's variables
  // show the rows again.
  int (*pass)(int32_t formal, int32_t caller) = nullptr;
  int (*take_back)(int32_t caller) = nullptr;
  int (*for_each_begin)(int32_t cluster) = nullptr;
  int (*for_each_next)(int32_t cluster) = nullptr;                 // 0 or 245
};
ClusterHooks& cluster_hooks();

void pcode$reset_cluster();        // 154
void pcode$reset_cluster_all();    // 155
void pcode$delete_from_cluster();  // 156
void pcode$new_cluster_row();      // 157
void pcode$set_cluster_row();      // 158
void pcode$preallocate_cluster();  // 159
void pcode$copy_cluster();         // 203

// The cluster forms of the record handlers; each raises what the hook
// answers (EOFINP and NORECORD are answered back, not raised).
int cluster$extract_begin(int32_t cluster, bool reverse, int32_t unique_column);
int cluster$reextract_begin(int32_t cluster, bool reverse);
void cluster$extract_sort_by(int32_t cluster, bool ascending, int type, std::string_view bytes);
void cluster$extract_cancel(int32_t cluster);
// Routine calls: a whole cluster parameter in, and the caller's view back.
void cluster$pass(int32_t formal, int32_t caller);
void cluster$take_back(int32_t caller);
int cluster$extract_next(int32_t cluster, bool backwards);
void cluster$extract_collect(int32_t cluster);
void cluster$extract_end(int32_t cluster);
void cluster$for_each_begin(int32_t cluster);
int cluster$for_each_next(int32_t cluster);

}  // namespace tv::interp
