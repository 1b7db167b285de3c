// Clusters to and from text: the value conversion of both imports, the
// column-range lists and MATCH pairs of the statements, the delimited import
// (CSV, TSV, any separator; from a channel or a DATA text), the JSON import
// and export (JSON$), and the row printer of PRINT CLUSTER and WRITE CLUSTER.
// Called by the cluster statements' transfer hook (tables/cluster_install.cpp)
// and the JSON$ built-in. Interpreter thread only.
//
// Invariants:
//  (1) every text buffer is a std::string grown under an explicit limit: a
//      field, name or value past its limit is refused with 217, never cut or
//      written past an end;
//  (2) imported rows are appended after the cluster's rows without binding
//      each one; the last imported row is made current at the end, so the
//      column variables show it (cluster_store invariant (1)).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "interp/cluster_handlers.h"
#include "tables/cluster_store.h"

namespace tv::tables {

inline constexpr int kFieldPositions = 8191;      // positions of a column-range list
inline constexpr int kImportPositions = 256;      // value positions an import can take
inline constexpr size_t kFieldTextMax = 41471;    // one delimited field, bytes
inline constexpr size_t kJsonNameMax = 8190;      // one JSON name
inline constexpr size_t kJsonQuotedMax = 102396;  // one quoted JSON value
inline constexpr size_t kJsonBareMax = 102397;    // one unquoted JSON value
inline constexpr int32_t kImportLineRoom = 1 << 20;  // longest line read, bytes

// cluster$store_text: converts `text` for column `column` (1-based) of row
// `row` and stores it there. STRING takes the text without its trailing NUL,
// TAB, LF and blanks; INTEGER and REAL gather a number (see the .cpp). A
// column above the cluster's is ignored. 0, 217 (a number text of 63
// characters kept), 271 (64 bytes or more, or a number the column cannot
// hold). REQUIRES: 1 <= row <= c.rows_allocated.
int cluster$store_text(std::string_view text, Cluster& c, int32_t row, int32_t column);

class LineReader;

// A field map: entry p (1..8191) is 1 when position p is taken.
using FieldMap = std::vector<uint8_t>;
// cluster$field_map: sets the positions of a column-range list ("1-3,7",
// "A-C,G") to `value`. 0, 78 (a character no list holds), 238 (an empty
// list or an item without a number), 239 (a position above 8191).
int cluster$field_map(FieldMap& map, std::string_view list, uint8_t value);
// The map of a statement's INCLUDE and EXCLUDE lists: only INCLUDE takes its
// positions alone; otherwise every position is taken but EXCLUDE's.
int build_field_map(FieldMap& map, const std::optional<std::string_view>& include,
                    const std::optional<std::string_view>& exclude);

// One MATCH pair: the column (1-based) that takes the value named `name`.
struct MatchPair {
  int32_t column = 0;
  std::string name;
};
// cluster$parse_match: the pairs of a MATCH text ("id=*, name=customer
// name"). 0, or 336 with its text in `error_text` (a column that does not
// exist, a value-name given twice).
int cluster$parse_match(const Cluster& c, int32_t n, std::string_view text, std::vector<MatchPair>& pairs,
                        std::string& error_text);

// Where an import reads: a user channel's lines, or one DATA text.
struct ImportSource {
  int32_t channel = -1;         // user channel, -1 for the DATA text
  std::string_view data;        // the DATA text
};

// The options of one import.
struct ImportOptions {
  std::optional<std::string_view> include, exclude, match, field, record;
  int32_t header_lines = 0;
  bool tab = false;
  bool json = false;
};

// cluster$import_text: appends the rows of the source to cluster n. 0 or a
// status with its text in `error_text`; `lines` gets the lines read (header
// lines included; 0 for JSON), also after an error.
int cluster$import_text(int32_t n, const ImportSource& source, const ImportOptions& options, int32_t& lines,
                        std::string& error_text);

// The delimited rows of the reader's lines appended to c (the parser of
// cluster$import_text): `terminator` -1 for line ends, else the record
// terminator's byte. `lines` counts on from its value; `last_row` gets the
// last row appended (0 none). 0 or a status with its text.
int cluster_import_delimited(Cluster& c, LineReader& reader, const FieldMap& map, char separator, int terminator,
                             bool tab, int32_t& lines, int32_t& last_row, std::string& error_text);

// cluster$import_json: the JSON rows of the reader's lines appended to c;
// values are placed by `map` (positions 1..256) or by the MATCH pairs. 0 or
// a status (217, 271, 336, channel statuses) with its text.
int cluster$import_json(Cluster& c, LineReader& reader, const FieldMap& map, const std::vector<MatchPair>& pairs,
                        std::string& error_text);

// cluster$to_json: cluster n as JSON text in `out`: every row for row < 0,
// the current row for 0, row `row` otherwise. 0, or 239 for a row beyond
// the last. A cluster without rows (or without a current row, for 0) gives
// no text.
int cluster$to_json(int32_t n, int32_t row, std::string& out);

// What PRINT CLUSTER and WRITE CLUSTER print.
struct DumpOptions {
  std::optional<std::string_view> include, exclude, field, record, header;
  int32_t start_row = 0;  // 0: the current row
  bool tab = false, list = false, unquoted = false, all = false;
  bool names_line = true;  // the column names line of a delimited dump of all rows
};
// cluster$dump_rows: the rows of cluster n written to user channel `channel`
// (0 the console). 0, 239 (a start row beyond the last), a list's status, or
// the channel's.
int cluster$dump_rows(int32_t n, int32_t channel, const DumpOptions& options);

// The transfer hook of the cluster statements (204..206): opens a NAME (the
// lowest free user channel; ".json" selects JSON, ".tsv" tab separation),
// imports, writes or prints, closes what it opened and sets `_integer` (the
// lines an import read; 0 after a print). 0 or a status with its text.
int cluster_transfer(const interp::ClusterTransfer& t, std::string* error_text);

}  // namespace tv::tables
