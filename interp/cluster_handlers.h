// The cluster statement handlers (154..159 RESET, DELETE FROM, SET/ADD
// CLUSTER rows and PREALLOCATE; 203 COPY CLUSTER; 202 ASK CLUSTER; 204..206
// CLUSTER INPUT, WRITE CLUSTER, PRINT CLUSTER) and the
// cluster forms of EXTRACT/COLLECT and FOR EACH (called by the record
// handlers). The row store is the table layer's: these handlers read their operands, check the row
// numbers and call it through cluster_hooks() (filled by tables/ at
// start-up); a null hook raises 270. Interpreter thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tv::interp {

// The options of CLUSTER INPUT (204), WRITE CLUSTER (205) and PRINT CLUSTER
// (206) as the statement gave them; an absent option is nullopt. The texts
// live until the hook returns.
struct ClusterTransfer {
  int opcode = 0;                           // 204, 205 or 206
  int32_t cluster = 0;                      // cluster number
  int32_t channel = -1;                     // user channel 1..239; -1 none
  std::optional<std::string_view> name;     // NAME file
  std::optional<std::string_view> data;     // DATA text (204)
  std::optional<std::string_view> include;  // column-range list
  std::optional<std::string_view> exclude;  // column-range list
  std::optional<std::string_view> match;    // MATCH pairs (204, 205)
  std::optional<std::string_view> field;    // separator: its first character
  std::optional<std::string_view> record;   // record terminator: its first character
  std::optional<std::string_view> header;   // PRINT CLUSTER's HEADERS text
  std::optional<int32_t> headers;           // HEADERS lines (204, 205)
  int32_t row = 0;                          // PRINT CLUSTER's ROW, 0 the current row
  bool tab = false, json = false, all = false, list = false, unquoted = false;
};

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
  // CLUSTER INPUT, WRITE CLUSTER and PRINT CLUSTER after the channel and
  // SAFE checks: 0, or a status with its text in `error_text`.
  int (*transfer)(const ClusterTransfer& t, std::string* error_text) = nullptr;
};
ClusterHooks& cluster_hooks();

void pcode$reset_cluster();        // 154
void pcode$reset_cluster_all();    // 155
void pcode$delete_from_cluster();  // 156
void pcode$new_cluster_row();      // 157
void pcode$set_cluster_row();      // 158
void pcode$preallocate_cluster();  // 159
void pcode$copy_cluster();         // 203
void pcode$cluster_input();        // 204
void pcode$write_cluster();        // 205
void pcode$print_cluster();        // 206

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
