// Operand layouts of the cluster and group instructions (152..159, 203..206),
// shared by the cluster parsers (compiler/cluster_parser) and their handlers
// (interp/cluster_handlers). Packed, operands only (after the PCODE_INSTR
// header).
#pragma once

#include <cstdint>

namespace tv::compiler {

// 154 resetstruct, 155 resetstructall.
struct __attribute__((packed)) ClusterOperands {
  int32_t cluster;  // cluster number (1-based)
};
static_assert(sizeof(ClusterOperands) == 4);

// 157 newstructrow: SET CLUSTER c: NEW, and ADD CLUSTER c, which opens a
// block that END ADD closes.
struct __attribute__((packed)) NewRowOperands {
  int32_t cluster;    // cluster number
  uint8_t add_block;  // 1: ADD CLUSTER (the block linker pairs it with END ADD)
};
static_assert(sizeof(NewRowOperands) == 5);

// 156 delete_from_cluster.
struct __attribute__((packed)) DeleteClusterOperands {
  int32_t cluster;  // cluster number
  uint8_t all;      // 1: every row; 0: the current row
};
static_assert(sizeof(DeleteClusterOperands) == 5);

// 158 setstructrow, 159 preallocate_cluster.
struct __attribute__((packed)) ClusterRowOperands {
  int32_t cluster;  // cluster number
  int32_t row;      // value reference of the row (count), INTEGER
};
static_assert(sizeof(ClusterRowOperands) == 8);

// 203 copycluster.
struct __attribute__((packed)) CopyClusterOperands {
  int32_t from;     // source cluster number
  int32_t to;       // target cluster number
  uint8_t all;      // ALL: every row, replacing the target's
  uint8_t append;   // APPEND: every row, after the target's
  uint8_t reset;    // RESET: recorded, not used by the copy
};
static_assert(sizeof(CopyClusterOperands) == 11);

// 153 printgroup (152 resetgroup has the group number alone).
struct __attribute__((packed)) PrintGroupOperands {
  int32_t group;    // group number (1-based)
  int32_t channel;  // value reference of the channel, -1: channel 0
};
static_assert(sizeof(PrintGroupOperands) == 8);

// 204 clusterinput (CLUSTER INPUT, INPUT CLUSTER) and 205 writecluster.
// Every member after the cluster number is a value reference, -1 when the
// option is absent.
struct __attribute__((packed)) ClusterInputOperands {
  int32_t cluster;  // cluster number
  int32_t channel;  // '#' channel, INTEGER
  int32_t include;  // INCLUDE column-range list, STRING
  int32_t exclude;  // EXCLUDE column-range list, STRING
  int32_t match;    // MATCH pairs, STRING
  int32_t field;    // FIELD separator, STRING (its first character)
  int32_t record;   // RECORD terminator, STRING (its first character)
  int32_t data;     // DATA text, STRING (204 only)
  int32_t name;     // NAME file, STRING
  int32_t headers;  // HEADERS lines, INTEGER
  uint8_t flags;    // kClusterTab | kClusterJson
};
static_assert(sizeof(ClusterInputOperands) == 41);
inline constexpr uint8_t kClusterTab = 1;   // tab-separated columns
inline constexpr uint8_t kClusterJson = 2;  // JSON instead of delimited text

// 206 printcluster. Value references as above.
struct __attribute__((packed)) PrintClusterOperands {
  int32_t cluster;   // cluster number
  int32_t channel;   // '#' channel, INTEGER
  int32_t include;   // INCLUDE list, STRING
  int32_t exclude;   // EXCLUDE list, STRING
  int32_t field;     // FIELD separator, STRING
  int32_t record;    // RECORD end, STRING
  int32_t name;      // NAME file, STRING
  int32_t headers;   // HEADERS line, STRING
  int32_t row;       // ROW n, INTEGER
  uint8_t all;       // every row
  uint8_t tab;       // TAB separates the values
  uint8_t list;      // "name = value" lines per row
  uint8_t unquoted;  // STRING values without quotes
};
static_assert(sizeof(PrintClusterOperands) == 40);

}  // namespace tv::compiler
