// Operand layouts of the record and extract instructions over structures:
// ADD and its block ends (113..116), DELETE and LOCK (117, 118), EXTRACT and
// REEXTRACT (122, 125) with the record loop (150), the block's exits and end
// (123, 124, 126, 131, 194), INCLUDE and EXCLUDE (127, 128), SORT BY (129)
// and FOR EACH over a table (110, 111; NEXT is 112 in pcode_operands.h).
// Written by compiler/record_parser.cpp, targets filled by the block linker,
// read by interp/record_handlers.cpp. Stored in run files -- never reorder.
#pragma once

#include <cstddef>
#include <cstdint>

#include "compiler/pcode.h"

namespace tv::compiler {

// 113 ADD TABLE name.
struct __attribute__((packed)) AddOperands {
  int32_t table;            // table symbol reference
  JumpTarget end;           // the statement after END ADD (linker)
  int32_t reserved;         // 0
};
static_assert(sizeof(AddOperands) == 16 && offsetof(AddOperands, end) == 4);

// 114 CANCEL ADD, 115 EXIT ADD, 123 EXIT EXTRACT, 124 CANCEL EXTRACT.
struct __attribute__((packed)) BlockExitOperands {
  int32_t table;            // the block's table, copied by the linker; in a cluster's COLLECT minus the cluster's number
  JumpTarget target;        // where the exit goes (linker)
};
static_assert(sizeof(BlockExitOperands) == 12);

// 116 END ADD, 117 DELETE TABLE, 118 LOCK TABLE, 120 CLOSE TABLE.
struct __attribute__((packed)) TableOperands {
  int32_t table;            // table symbol reference; END ADD: -1 after ADD CLUSTER
  uint8_t reserved[2];
};
static_assert(sizeof(TableOperands) == 6);

// 122 EXTRACT, 125 REEXTRACT.
inline constexpr uint8_t kExtractAppend = 0x01;
inline constexpr uint8_t kExtractExactKey = 0x02;
inline constexpr uint8_t kExtractKeyRange = 0x04;
inline constexpr uint8_t kExtractReverse = 0x08;
// A USING clause was given: reference 0 is a real symbol (the program's first
// name), so the reference alone cannot tell "USING that table" from "none".
inline constexpr uint8_t kExtractUsing = 0x10;
inline constexpr uint8_t kKeyKindNone = 0, kKeyKindKey = 1, kKeyKindPartial = 99;
inline constexpr int kExtractKeyNameMax = 255;
struct __attribute__((packed)) ExtractOperands {
  int32_t table;            // +48 table symbol reference (0 for a cluster)
  int32_t cluster;          // +52 cluster number (0 for a table)
  JumpTarget end;           // +56 the statement after END EXTRACT (linker)
  int32_t field;            // +64 FIELD operand, -1 when absent
  int32_t key_type;         // +68 dtype of the KEY value
  int32_t key;              // +72 KEY value
  int32_t upper_type;       // +76 dtype of the upper KEY value
  int32_t upper;            // +80 upper KEY value (the key itself without TO)
  uint8_t reserved1[20];    // +84 0
  uint8_t key_kind;         // +104 kKeyKind*
  int32_t field_part;       // +105 the FIELD operand's second slot
  int32_t reserved2;        // +109 0
  int32_t expression;       // +113 EXPRESSION (STRING), -1
  int32_t fields;           // +117 FIELDS (STRING), -1
  int32_t set;              // +121 SET (STRING), -1
  int32_t using_table;      // +125 USING table reference, 0 (kExtractUsing tells 0 from none)
  int32_t unique_column;    // +129 -1 when absent
  int32_t cache_size;       // +133 CACHESIZE (INTEGER), -1
  uint8_t flags;            // +137 kExtract*
  uint8_t reserved3;        // +138 0
  uint8_t key_name_length;  // +139; the key's name (KEY name = ...) follows at +140
};
static_assert(offsetof(ExtractOperands, key_kind) == 104 - 48);
static_assert(offsetof(ExtractOperands, unique_column) == 129 - 48);
static_assert(offsetof(ExtractOperands, flags) == 137 - 48);
static_assert(sizeof(ExtractOperands) == 140 - 48);

// 150 next record of an extract pass.
struct __attribute__((packed)) RecordLoopOperands {
  int32_t table;            // +48 table symbol reference (0 for a cluster)
  int32_t cluster;          // +52 cluster number (0 for a table)
  uint8_t flags;            // +56 bit 0: previous row (cluster REVERSE)
  uint8_t reserved[7];
  JumpTarget end;           // +64 the END EXTRACT's last instruction (linker)
};
static_assert(sizeof(RecordLoopOperands) == 24 && offsetof(RecordLoopOperands, end) == 16);

// 127 INCLUDE, 128 EXCLUDE.
struct __attribute__((packed)) IncludeOperands {
  JumpTarget target;        // +48 the END EXTRACT loop-back (next record), linker
  int32_t condition;        // +56 INTEGER value reference
};
static_assert(sizeof(IncludeOperands) == 12);

// 131 collect, 126 loop back, 194 finish: the three instructions of END EXTRACT.
struct __attribute__((packed)) ExtractEndOperands {
  int32_t table;            // +48 table symbol reference (linker)
  int32_t cluster;          // +52 cluster number (linker)
  JumpTarget target;        // +56 126: the record loop instruction (linker); else 0
};
static_assert(sizeof(ExtractEndOperands) == 16);

// 129 SORT [ASCENDING | DESCENDING] BY key [, LENGTH n].
inline constexpr uint8_t kSortAscending = 0x01;
inline constexpr uint8_t kSortFieldKey = 0x20;  // header flag: the key is a structure field
struct __attribute__((packed)) SortOperands {
  int32_t table;            // +48 (linker, from the EXTRACT)
  int32_t cluster;          // +52 (linker)
  int32_t key;              // +56 key value reference
  int32_t field;            // +60 field reference of a field key (header flag kSortFieldKey)
  uint8_t flags;            // +64 kSortAscending
  uint8_t reserved1[3];
  uint8_t key_type;         // +68 the key's dtype (0 dynamic)
  uint8_t reserved2[8];
  int32_t length;           // +77 LENGTH (INTEGER), -1
  uint8_t reserved3[20];
};
static_assert(sizeof(SortOperands) == 53 && offsetof(SortOperands, length) == 29);

// 110 FOR EACH start over a table.
struct __attribute__((packed)) ForEachStartOperands {
  int32_t table;            // table symbol reference (0 for a cluster)
  int32_t cluster;          // cluster number (0 for a table)
};
static_assert(sizeof(ForEachStartOperands) == 8);

}  // namespace tv::compiler
