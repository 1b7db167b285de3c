// The ODBC back end (channel kind 13): a structure NAMEd "<table> in <source>"
// is a table of an ODBC data source. This header has the open and close of the
// kind, the connections, the discovery of columns, keys and row identity, the
// record layout and the structure's fields, and the pure helpers they are made
// of (name splitting, connection strings, name quoting, decimal slots).
// Thread safety: interpreter thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/channel_block.h"
#include "tables/odbc/odbc_api.h"

namespace tv::tables {
struct StructureBlock;
}

namespace tv::odbc {

// ---- pure helpers --------------------------------------------------------

// A channel name split into its parts.
struct OdbcName {
  std::string table;        // quotes removed
  std::string data_source;  // the text before any '?', quotes removed
  std::string user;         // from "?user=", else empty
  std::string password;     // from "&password=", else empty
  bool has_request = false; // the name held a '?' part
};
// odbc$split_name: "<table> <word> <data source>[?user=u[&password=p]]".
OdbcName odbc$split_name(std::string_view name);
// The name as it may be shown: everything from the first '?' of the data-source
// part on is cut, so a user and password given in the NAME never show.
std::string odbc$shown_name(std::string_view name);
// A data-source name this back end connects to: not empty, no ';', '{',
// '}', '=' and no control character.
bool odbc$valid_dsn(std::string_view dsn);
// How a database folds names written without quotes (SQL_IDENTIFIER_CASE).
enum class NameFolding { kNone, kLower, kUpper };
// A name quoted for an SQL text: bare when it is only ASCII letters and
// digits (and, where the database folds bare names, only letters of the case
// it folds to, so that the bare name still means this column); otherwise
// between two copies of `quote` with the quote's first character doubled
// inside. false (nothing appended) for an empty name, a control character,
// or a name that needs quotes where the driver has none.
bool odbc$append_name(std::string& text, std::string_view name, std::string_view quote, bool brackets = false,
                      NameFolding folding = NameFolding::kNone);
// A declared type name "DECIMAL(p,s)" or "NUMERIC(p)" (any case, blanks
// allowed): true with its SQL type, precision and scale. Drivers without a
// decimal type of their own (SQLite's) report such columns as texts or
// doubles with a wrong size; the declared name is then what counts.
bool odbc$declared_decimal(std::string_view type_name, int* sql_type, int64_t* precision, int* scale);
// The buffer size of a column of this SQL type and column size.
int64_t odbc$buffer_size(int sql_type, int64_t column_size);
// A decimal text of the driver as the slot's digits: the sign and digits with
// exactly `digits` places after the (dropped) point, right-justified over
// `slot` bytes with leading blanks. false when the text is no decimal number
// or does not fit.
bool odbc$decimal_slot(std::string_view text, int digits, char* slot, int64_t slot_size);
// The decimal text a numeric slot stands for: its digits (at most 80) and a
// '-' anywhere make the value, with `digits` places after the point ("1250"
// with 2 places gives "12.50", "5" gives "0.05", "-5" gives "-0.05"; no
// digits give "0"). Other characters are ignored.
std::string odbc$numeric_text(std::string_view slot, int digits);
// The 64-bit count of 100-nanosecond units since 1601-01-01 of a moment
// (the fraction kept to the 100 nanoseconds, so a microsecond time stamp
// comes back unchanged), and the moment of such a count.
uint64_t odbc$filetime(const SQL_TIMESTAMP_STRUCT& ts);
SQL_TIMESTAMP_STRUCT odbc$timestamp(uint64_t filetime);

// ---- connections and tables ---------------------------------------------

struct TypeLiteral {
  int16_t sql_type = 0;
  std::string prefix, suffix;
};

struct OdbcConnection {
  int use_count = 0;
  std::string data_source;   // compared without regard to case
  std::string user;          // compared exactly
  std::string password;      // compared exactly; never shown or logged
  bool read_only = false;
  SQLHDBC dbc = SQL_NULL_HDBC;
  bool info_read = false;
  std::vector<TypeLiteral> literals;
  char quote[4] = {};
  NameFolding folding = NameFolding::kNone;
  char catalog_separator[4] = {};
  int odbc_major = 0;
  int batch_size = 2500;
  std::string dbms_name;
  bool excel = false, foxpro = false, mysql = false, kdx = false, firebird = false;
};

// One bound parameter of a prepared statement: the column it is of, where
// its value comes from (a record slot, or the current address for the row
// identity of UPDATE and DELETE), and the storage the driver reads at each
// execution. The storage never moves once bound.
struct OdbcParameter {
  int column = -1;
  bool identity = false;         // valued from the current address
  int64_t at = 0;                // the value's place in the current address
  SQLSMALLINT ctype = SQL_C_CHAR;
  std::vector<char> value;
  SQL_TIMESTAMP_STRUCT timestamp{};
  SQL_DATE_STRUCT date{};
  SQLLEN indicator = 0;
};

// A prepared statement (insert, update or delete) and its parameters.
struct OdbcPrepared {
  std::string text;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  std::vector<OdbcParameter> parameters;
};

struct OdbcColumn {
  std::string name;
  int64_t column_size = 0;
  int64_t buffer_size = 0;
  int32_t position = 0;
  int16_t sql_type = 0;
  int16_t digits = 0;
  bool auto_increment = false;
};

// The kind block of an ODBC channel.
struct OdbcTable {
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  OdbcConnection* connection = nullptr;
  std::string table_name;
  std::vector<OdbcColumn> columns;
  std::vector<int32_t> unique_ids;   // column indexes of the row identity
  bool bookmarks = false;            // rows identified only by driver bookmarks
  std::vector<unsigned char> rows;   // batch size x row size, row-wise bound
  std::vector<unsigned char> spare_rows;  // the batch before the fetch that found the end
  std::vector<uint8_t> stale;        // rows of the batch rewritten or deleted since their fetch
  std::vector<char> record;          // a row made into a record for a read buffer shorter than it
  int64_t row_size = 0;
  SQLULEN rows_fetched = 0;
  int32_t current_row = 0;
  bool re_execute = false;           // the next GET runs the select again
  bool exhausted = false;            // the select's rows are all read
  std::string plain_select;          // "select T.F1, ... from T"
  std::string prepared_text;         // the select prepared on the statement now
  bool columns_bound = false;        // the result columns are bound to the row array
  std::string seek_select;           // the plain select " where U1 = ? and ..."
  std::vector<std::string> seek_values;  // one per identity column, bound while the seek runs
  std::vector<SQLLEN> seek_indicators;
  std::string keyed_select;          // the select of the last FIND, '?' for its values
  std::vector<std::string> find_values;  // the FIND's values, bound at each execution
  std::vector<SQLLEN> find_indicators;
  std::vector<SQLSMALLINT> find_ctypes;
  int find_column = -1;              // the column the FIND's values are of
  bool keyed = false;                // the next execution runs the keyed select
  bool keyed_by_query = false;       // the keyed select is the structure's query text
  std::vector<SQL_TIMESTAMP_STRUCT> seek_timestamps;  // date-time identity values of the seek
  std::vector<SQL_DATE_STRUCT> seek_dates;
  // The writes, built when the channel may write; prepared at first use.
  OdbcPrepared insert, update, remove;
};

// The kind block of a channel of kind 13, or null.
OdbcTable* odbc$table(runtime::ChannelBlock* b);
// The connections open now (creation order).
const std::vector<OdbcConnection*>& odbc$connections();

// odbc$open: the kind-13 open. 0, 320 (driver manager, connection, invalid
// data-source name), 333 (a discovery step failed, or a name that cannot be
// written in SQL), 316 (no row identity).
[[nodiscard]] int odbc$open(runtime::ChannelBlock* b);
// odbc$close: the kind-13 close; gives back the channel's use of its connection.
int odbc$close(runtime::ChannelBlock* b, bool record_flag);
// Discovery steps (called by odbc$open).
[[nodiscard]] int odbc$count_columns(runtime::ChannelBlock* b, int* count);
[[nodiscard]] int odbc$read_columns(runtime::ChannelBlock* b, int count);
[[nodiscard]] int odbc$read_keys(runtime::ChannelBlock* b);
[[nodiscard]] int odbc$find_row_identity(runtime::ChannelBlock* b);
// Appends the table's name, or a column's, quoted for the connection.
// false as odbc$append_name.
bool odbc$quote_table(std::string& text, const OdbcTable& t);
bool odbc$quote_column(std::string& text, const OdbcTable& t, std::string_view name);
// odbc$define_fields: the structure's fields from the columns, and the row
// arrays on the table's statement. 0, 193 or 324.
[[nodiscard]] int odbc$define_fields(tables::StructureBlock* block, runtime::ChannelBlock* b);
// odbc$bind_columns: binds the result columns of the select just executed on
// the table's statement to the first row of the row array. 0 or 324.
[[nodiscard]] int odbc$bind_columns(runtime::ChannelBlock* b);
// odbc$row_to_record: the current row of the row array into `record`
// (reclen bytes), and its identity into the current address.
void odbc$row_to_record(runtime::ChannelBlock* b, char* record);

// odbc$prepare_statements: the SQL texts, after the fields are made. 0, or
// 333 for a name that cannot be written in SQL.
[[nodiscard]] int odbc$prepare_statements(runtime::ChannelBlock* b);
// RESET: the next GET runs the select again. 0.
int odbc$rewind(runtime::ChannelBlock* b);
// GET: the next row into the channel's read buffer (its first reclen bytes
// at most). The first GET after the open or a RESET runs the select. 0, 245
// at the end of the rows, 324 for a failed execution or fetch. While the
// structure has a query text, each execution selects by it.
[[nodiscard]] int odbc$get_next(runtime::ChannelBlock* b);

// The re-read of the row whose identity is in the channel's current address
// (GET with the seek-pending bit set): from the rows fetched when it is among
// them, else through the seek select with the identity as bound parameters.
// 0, 245 when the row no longer exists, 324, or 319 for a table identified
// by bookmarks.
[[nodiscard]] int odbc$seek(runtime::ChannelBlock* b);

// The row of the current batch whose identity is the channel's current
// address, or -1 (rows rewritten or deleted through the channel since they
// were fetched are not taken).
int odbc$batch_row(runtime::ChannelBlock* b);

// FIND: the select of the rows whose key column (the channel's key number)
// equals the key value (key flag bit 0), lies between the key value and the
// range end, or starts with the key value (match mode 99). The values are
// bound parameters, never part of the text; a pattern's '%', '_' and '\'
// are escaped. A structure's query text is trusted program SQL and is
// appended as written. No SQL runs until the next GET. 0, or 319 when the
// key names no column.
[[nodiscard]] int odbc$find(runtime::ChannelBlock* b);
// The pattern of a starts-with FIND: the value with '%', '_' and '\'
// escaped by '\', then '%'.
std::string odbc$like_pattern(std::string_view value);

// ADD, UPDATE and DELETE: prepared statements (made at their first use)
// whose values are bound parameters taken from the structure's record
// buffer; UPDATE and DELETE name the row by the identity of the row last
// read (the current address). Columns made by the database (auto-increment,
// GUID) are never written. 0, 316 for a table identified only by bookmarks,
// 319 on a channel that may not write, 324 when the statement fails; a
// DELETE of a row that no longer exists answers 0.
[[nodiscard]] int odbc$insert(runtime::ChannelBlock* b);
[[nodiscard]] int odbc$update(runtime::ChannelBlock* b);
[[nodiscard]] int odbc$delete(runtime::ChannelBlock* b);
// The text of a parameter from a record slot of column c, as it is sent:
// numeric digit slots as a decimal text of the column's places, other texts
// up to their NUL (variable-length texts without their trailing blanks when
// `trim` is set: a field of the record is blank-padded). false when the
// value is NULL (an empty text, an all-blank digit slot).
bool odbc$text_parameter(const OdbcColumn& c, std::string_view slot, bool trim, std::string* out);
// The column is left out of insert and update texts (made by the database).
bool odbc$excluded(const OdbcColumn& c);

// Registers kind 13 with the channel layer.
void odbc$install();

}  // namespace tv::odbc
